/*
 * Names what the bytes from From to To, left over after the chunks, most likely are.
 * LookAtTrailing tries its tests in a fixed order, and the first match wins. A run of zeros is
 * therefore never reported as samples. A whole appended RIFF/WAVE file is never taken for text or
 * for a copy.
 */
#include "TrailingBytes.h"

#include "HeaderSearch.h"
#include "Hex.h"

#include <algorithm>
#include <vector>

namespace wavpeek::check {

namespace {

// Compares Count bytes at A with Count bytes at B, 64 KiB at a time, and stops at the first block
// that differs.
bool Equal(const TByteSource& Source, std::uint64_t A, std::uint64_t B, std::uint64_t Count)
{
    constexpr std::size_t Block = 64 * 1024;
    std::vector<std::uint8_t> X(Block), Y(Block);
    for (std::uint64_t Done = 0; Done < Count;) {
        const std::size_t N = static_cast<std::size_t>(std::min<std::uint64_t>(Block, Count - Done));
        Source.ReadAt(A + Done, X.data(), N);
        Source.ReadAt(B + Done, Y.data(), N);
        if (!std::equal(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(N), Y.begin()))
            return false;
        Done += N;
    }
    return true;
}

bool IsTextByte(std::uint8_t B)
{
    return (B >= 0x20 && B <= 0x7E) || B == '\t' || B == '\n' || B == '\r';
}

}  // namespace

TTrailing LookAtTrailing(const TByteSource& Source, std::uint64_t From, std::uint64_t To, std::uint32_t Align)
{
    const std::uint64_t Count = To - From;
    // Align is the frame size in bytes; 0 counts as 1 so that the divisions below are defined.
    const std::uint64_t A = std::max<std::uint32_t>(Align, 1);
    if (Count > ChainWindow)
        return {TTrailingLook::TooMany, "more bytes than are looked at"};
    if (Source.FindNonZero(From, To) == To)
        return {TTrailingLook::Zeros, "zeros"};
    // Only the first 64 KiB are read here, so the text test below can hold only for runs no longer
    // than that.
    std::vector<std::uint8_t> Head(static_cast<std::size_t>(std::min<std::uint64_t>(Count, 64 * 1024)));
    Source.ReadAt(From, Head.data(), Head.size());
    const auto Starts = [&](std::string_view Text) {
        return Head.size() >= Text.size() && std::equal(Text.begin(), Text.end(), Head.begin());
    };
    if ((Starts("RIFF") || Starts("RIFX") || Starts("RF64") || Starts("BW64")) && Head.size() >= 12 &&
        std::equal(Head.begin() + 8, Head.begin() + 12, "WAVE"))
        return {TTrailingLook::SecondRecording, "a second recording: a whole RIFF/WAVE file"};
    if (Starts("ID3"))
        return {TTrailingLook::Id3v2, "an ID3v2 tag"};
    // An ID3v1 tag fills the last 128 bytes, so its marker is read at To - 128.
    if (Count >= 128) {
        std::uint8_t Tag[3];
        Source.ReadAt(To - 128, Tag, 3);
        if (Tag[0] == 'T' && Tag[1] == 'A' && Tag[2] == 'G')
            return {TTrailingLook::Id3v1, Count == 128 ? "an ID3v1 tag" : "bytes that end in an ID3v1 tag"};
    }
    if (Head.size() == Count && std::all_of(Head.begin(), Head.end(), IsTextByte))
        return {TTrailingLook::Text, "text"};
    // A copy that was resumed writes again what it had already written.
    if (From >= Count && Equal(Source, From - Count, From, Count))
        return {TTrailingLook::Copy, "a copy of the " + Bytes(Count) + " just before them"};
    bool Known = false;
    // Each printable byte is tried as the first of a four-byte identifier, and the callback
    // returns true once one is known.
    ScanNonZeroBytes(Source, From, To, 3, [&](std::uint64_t, const std::uint8_t* P, std::size_t N) {
        for (std::size_t I = 0; I < N && !Known; ++I)
            Known = P[I] >= 0x20 && P[I] <= 0x7E && IsKnownId(FourCCAt(P + I));
        return Known;
    });
    if (Known)
        return {TTrailingLook::KnownId, "bytes that hold a chunk identifier"};
    if (Count < A)
        return {TTrailingLook::TooFew, "fewer bytes than a frame"};
    // Count 10 with Align 4 gives 2 whole frames and 2 bytes of a partial one.
    std::string Text = "the recording going on: " + Num(Count / A) + " whole frames";
    if (Count % A != 0)
        Text += " and " + Bytes(Count % A) + " of a partial one";
    return {TTrailingLook::Samples, Text};
}

}  // namespace wavpeek::check

/*
 * Turns the raw bytes of chunk bodies into TText values, cut at the first zero and at TextLimit
 * characters. ByteText copies the bytes as they are. The UTF-8 paths share DecodeUtf8, in its
 * lenient or strict mode. Utf16Text pairs surrogates and re-encodes the result through AppendUtf8.
 */
#include "TextFields.h"

#include "Utf8.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes UTF-8 up to the first zero or TextLimit characters. Strict stops with no
// result at an invalid sequence; otherwise it becomes U+FFFD and the next byte is read.
std::optional<TText> DecodeUtf8(TByteSpan Bytes, bool Strict)
{
    Bytes = BeforeZero(Bytes);
    const std::string_view View(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    TText Text;
    Text.Utf8 = true;
    std::size_t At = 0;
    // Count counts characters, and each invalid byte counts as one. The limit check comes first,
    // so Cut is set only when input remains past TextLimit.
    for (std::size_t Count = 0; At < Bytes.size(); ++Count) {
        if (Count == TextLimit) {
            Text.Cut = true;
            break;
        }
        // A length of 0 marks an invalid sequence; skipping just one byte lets decoding pick up
        // again at the next.
        const std::size_t Length = Utf8SequenceLength(View, At);
        if (Length == 0 && Strict)
            return std::nullopt;
        if (Length == 0)
            Text.Bytes += Utf8Replacement;
        else
            Text.Bytes.append(View, At, Length);
        At += Length == 0 ? 1 : Length;
    }
    return Text;
}

}  // namespace

TByteSpan BeforeZero(TByteSpan Bytes)
{
    return Bytes.first(static_cast<std::size_t>(std::find(Bytes.begin(), Bytes.end(), 0) - Bytes.begin()));
}

TByteSpan Part(TByteSpan Bytes, std::size_t Offset, std::size_t Count)
{
    if (Offset >= Bytes.size())
        return {};
    return Bytes.subspan(Offset, std::min(Count, Bytes.size() - Offset));
}

TText ByteText(TByteSpan Bytes)
{
    Bytes = BeforeZero(Bytes);
    TText Text;
    // Here the limit counts bytes, which are one per character in 8-bit text.
    Text.Cut = Bytes.size() > TextLimit;
    Bytes = Bytes.first(std::min(Bytes.size(), TextLimit));
    Text.Bytes.assign(Bytes.begin(), Bytes.end());
    return Text;
}

TText Utf8Text(TByteSpan Bytes)
{
    // The lenient decoder never returns none, so the dereference holds.
    return *DecodeUtf8(Bytes, false);
}

std::optional<TText> StrictUtf8Text(TByteSpan Bytes)
{
    return DecodeUtf8(Bytes, true);
}

TText Utf16Text(TByteSpan Bytes, bool BigEndian)
{
    const auto Unit = [&](std::size_t I) -> char32_t {
        return BigEndian ? (Bytes[I] << 8) | Bytes[I + 1] : Bytes[I] | (Bytes[I + 1] << 8);
    };
    TText Text;
    Text.Utf8 = true;
    std::size_t Count = 0;
    // An odd last byte is ignored.
    for (std::size_t I = 0; I + 2 <= Bytes.size();) {
        char32_t C = Unit(I);
        if (C == 0)
            break;
        if (Count == TextLimit) {
            Text.Cut = true;
            break;
        }
        I += 2;
        if (C >= 0xD800 && C <= 0xDBFF && I + 2 <= Bytes.size() && Unit(I) >= 0xDC00 && Unit(I) <= 0xDFFF) {
            // 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is one
            // character for two units.
            C = 0x10000 + ((C - 0xD800) << 10) + (Unit(I) - 0xDC00);
            I += 2;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            C = Replacement;
        }
        AppendUtf8(Text.Bytes, C);
        ++Count;
    }
    return Text;
}

}  // namespace wavpeek::check

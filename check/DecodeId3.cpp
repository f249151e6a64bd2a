// The id3 family: "id3 " and "ID3 ", which hold an ID3v2 tag (versions 2.2 to 2.4).
// Only the text frames people read are decoded, each to valid UTF-8.
#include "Decoders.h"
#include "FieldCursor.h"

#include <algorithm>
#include <cstring>

namespace wavpeek::check {

namespace {

// The tag header is 10 bytes: "ID3", a major and a revision byte, a flags byte, and four size
// bytes.
constexpr std::size_t TagHeaderSize = 10;

// Each byte carries 7 bits, the high byte first. For example, 00 00 02 01 gives (2 << 7) | 1 =
// 257.
std::uint32_t SyncSafe(const std::uint8_t* P)
{
    return (std::uint32_t{P[0]} << 21) | (std::uint32_t{P[1]} << 14) | (std::uint32_t{P[2]} << 7) | P[3];
}

// A header size byte with its top bit set cannot be sync-safe. DecodeId3 treats such a header as
// not an ID3v2 header.
bool IsSyncSafe(const std::uint8_t* P)
{
    return std::all_of(P, P + 4, [](std::uint8_t Byte) { return Byte < 0x80; });
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<std::uint8_t> Resynchronised(TByteSpan Bytes)
{
    // For example, FF 00 E0 becomes FF E0. A final FF with nothing after it is kept as it is.
    std::vector<std::uint8_t> Out;
    Out.reserve(Bytes.size());
    for (std::size_t I = 0; I < Bytes.size(); ++I) {
        Out.push_back(Bytes[I]);
        if (Bytes[I] == 0xFF && I + 1 < Bytes.size() && Bytes[I + 1] == 0)
            ++I;
    }
    return Out;
}

// Text in one of the four encodings a frame names; none for an encoding not defined.
std::optional<TText> EncodedText(std::uint8_t Encoding, TByteSpan Bytes)
{
    // Encoding 1 honours a byte-order mark and drops it; without one, big-endian is assumed.
    // Encoding 2 is big-endian UTF-16, 3 is UTF-8, and 0 is single-byte text.
    switch (Encoding) {
    case 0: return ByteText(Bytes);
    case 1:
        if (Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE)
            return Utf16Text(Bytes.subspan(2), false);
        if (Bytes.size() >= 2 && Bytes[0] == 0xFE && Bytes[1] == 0xFF)
            return Utf16Text(Bytes.subspan(2), true);
        return Utf16Text(Bytes, true);
    case 2: return Utf16Text(Bytes, true);
    case 3: return Utf8Text(Bytes);
    default: return std::nullopt;
    }
}

// Where the text after a terminated string in Encoding begins: after one zero byte, or
// after an aligned zero pair in UTF-16.
std::size_t AfterTerminator(std::uint8_t Encoding, TByteSpan Bytes)
{
    // In UTF-16 the scan steps by 2, so a zero pair that straddles two characters is not taken for
    // the end. With no terminator, the whole span counts as the string, and nothing is left after
    // it.
    const bool Wide = Encoding == 1 || Encoding == 2;
    for (std::size_t I = 0; I + (Wide ? 2 : 1) <= Bytes.size(); I += Wide ? 2 : 1)
        if (Bytes[I] == 0 && (!Wide || Bytes[I + 1] == 0))
            return I + (Wide ? 2 : 1);
    return Bytes.size();
}

// The slot a frame's text goes in, by its identifier in the tag's version.
std::optional<TText>* Slot(TId3& Tag, std::string_view Id, bool& IsComment)
{
    // IsComment is set on every call, so the caller learns whether the extra comment fields must
    // be skipped. Identifiers of three letters are version 2.2 names.
    IsComment = Id == "COMM" || Id == "COM";
    if (Id == "TIT2" || Id == "TT2")
        return &Tag.Title;
    if (Id == "TPE1" || Id == "TP1")
        return &Tag.Artist;
    if (Id == "TALB" || Id == "TAL")
        return &Tag.Album;
    return IsComment ? &Tag.Comment : nullptr;
}

// The state shared by every frame of one tag. Flags holds the tag header's flags, which ReadFrame
// consults for whole-tag unsynchronisation in version 2.4.
struct TFrameWalk {
    TCheckState& State;
    const TChunk& Chunk;
    TId3& Tag;
    std::uint8_t Flags;
    std::uint64_t FramesAt;  // in the file, for messages
};

void FrameFault(const TFrameWalk& W, std::size_t At, std::string_view Id, const std::string& What)
{
    W.State.Diagnose(TCode::Id3Frame, W.FramesAt + At,
                     "ID3v2 frame \"" + std::string(Id) + "\" in " + ChunkName(W.Chunk) + " " + What);
}

// Decodes one wanted frame's data into its slot, unless an earlier frame filled it.
void ReadFrame(const TFrameWalk& W, std::size_t At, std::string_view Id, std::uint8_t Format, TByteSpan Data)
{
    bool IsComment = false;
    std::optional<TText>* Target = Slot(W.Tag, Id, IsComment);
    // The first frame for a slot wins; later frames with the same identifier are ignored.
    if (!Target || *Target)
        return;
    const std::uint8_t Major = W.Tag.Major;
    // In 2.3, flag bits 0xC0 mark compression or encryption; in 2.4, bits 0x0C mark them. Version
    // 2.2 frames carry no flags.
    const bool Packed = Major == 3 ? (Format & 0xC0) != 0 : Major == 4 && (Format & 0x0C) != 0;
    if (Packed) {
        FrameFault(W, At, Id, "is compressed or encrypted; its text is not read");
        return;
    }
    // Plain must outlive Data, which may view its bytes after resynchronisation, so it is declared
    // outside the branch.
    std::vector<std::uint8_t> Plain;
    if (Major == 3 && (Format & 0x20))
        Data = Part(Data, 1);  // group id
    if (Major == 4) {
        // In 2.4, bit 0x40 adds a 1-byte group id and bit 0x01 adds a 4-byte data length ahead of
        // the frame's data. Both are stepped over.
        Data = Part(Data, ((Format & 0x40) ? 1 : 0) + ((Format & 0x01) ? 4 : 0));  // group id, data length
        if ((Format & 0x02) || (W.Flags & 0x80)) {
            Plain = Resynchronised(Data);
            Data = Plain;
        }
    }
    // An empty frame leaves its slot empty, so a later frame with the same identifier can still
    // fill it.
    if (Data.empty())
        return;
    const std::uint8_t Encoding = Data[0];
    TByteSpan Text = Data.subspan(1);
    if (IsComment)
        Text = Part(Text, 3 + AfterTerminator(Encoding, Part(Text, 3)));  // language, short description
    std::optional<TText> Decoded = EncodedText(Encoding, Text);
    // An unknown encoding stores an empty optional. The slot then still tests empty, and a later
    // frame of the same kind may fill it.
    if (!Decoded)
        FrameFault(W, At, Id, "names text encoding " + Num(Encoding) + ", not one of 0 to 3");
    *Target = std::move(Decoded);
}

void ReadFrames(const TFrameWalk& W, TByteSpan Frames, std::size_t At)
{
    const std::uint8_t Major = W.Tag.Major;
    const std::size_t IdSize = Major == 2 ? 3 : 4;
    const std::size_t HeaderSize = Major == 2 ? 6 : 10;
    // The walk stops at the first zero byte or when no whole frame header is left.
    while (At + HeaderSize <= Frames.size() && Frames[At] != 0) {  // a zero byte begins the padding
        const std::uint8_t* H = &Frames[At];
        const std::string Id(H, H + IdSize);
        // Frame sizes are 24-bit big-endian in 2.2, plain 32-bit big-endian in 2.3, and sync-safe
        // in 2.4.
        const std::uint32_t Size = Major == 2   ? (std::uint32_t{H[3]} << 16) | (H[4] << 8) | H[5]
                                   : Major == 3 ? GetU32Be(H + 4)
                                                : SyncSafe(H + 4);
        const std::uint8_t Format = Major == 2 ? 0 : H[9];
        // The loop test guarantees At + HeaderSize is at most the size, so this subtraction cannot
        // wrap. When the tag was cut by the read cap, an overrun is expected, and no fault is
        // raised.
        if (Size > Frames.size() - At - HeaderSize) {
            if (!W.Tag.FramesCut)
                FrameFault(W, At, Id, "has size " + Num(Size) + " and runs past the end of the tag");
            return;
        }
        ReadFrame(W, At, Id, Format, Frames.subspan(At + HeaderSize, Size));
        At += HeaderSize + Size;
    }
}

}  // namespace

void DecodeId3(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    // Only Id3ReadLimit bytes are read, so a large tag is walked only as far as that prefix.
    const std::vector<std::uint8_t> B = Body.Read(Id3ReadLimit);
    if (DiagnoseShort(State, Chunk, Body.Length(), TagHeaderSize))
        return;
    TFieldCursor C(State, B, Body.Start());
    const TByteSpan Magic = C.Take(3);
    TId3 Tag;
    Tag.Major = C.U8();
    const std::uint64_t VersionAt = C.At();
    Tag.Revision = C.U8();
    const std::uint8_t Flags = C.U8();
    const std::array<std::uint8_t, 4> SizeField = C.Raw<4>();
    const std::uint64_t SizeAt = C.At();
    // A version byte of 0xFF is rejected along with a bad magic or a size that is not sync-safe.
    if (std::memcmp(Magic.data(), "ID3", 3) != 0 || Tag.Major == 0xFF || Tag.Revision == 0xFF ||
        !IsSyncSafe(SizeField.data())) {
        State.Diagnose(TCode::Id3Header, Body.Start(), ChunkName(Chunk) + " does not begin with an ID3v2 tag header");
        return;
    }
    Tag.Size = SyncSafe(SizeField.data());
    // TagEnd is summed in 64 bits, so it cannot wrap.
    const std::uint64_t TagEnd = TagHeaderSize + std::uint64_t{Tag.Size};
    if (TagEnd > Body.Length())
        State.Diagnose(TCode::Id3Size, SizeAt,
                       "the ID3v2 tag in " + ChunkName(Chunk) + " states " + Bytes(Tag.Size) + ", but " +
                           Bytes(Body.Length() - TagHeaderSize) + " follow its header",
                       {{"tag_size", Tag.Size}, {"room", Body.Length() - TagHeaderSize}});
    // FramesCut is set when the tag reaches past the bytes read and the body really goes on beyond
    // them. It tells ReadFrames that an overrun comes from the read cap.
    Tag.FramesCut = TagEnd > B.size() && Body.Length() > B.size();
    // Version 2.2 with flag 0x40 means the tag is compressed, so its frames cannot be read.
    if (Tag.Major < 2 || Tag.Major > 4 || (Tag.Major == 2 && (Flags & 0x40))) {
        State.Diagnose(TCode::Id3Header, VersionAt,
                       "the tag in " + ChunkName(Chunk) + " is ID3v2." + Num(Tag.Major) +
                           (Tag.Major == 2 ? " with compression" : ", not 2.2, 2.3 or 2.4") +
                           "; its frames are not read");
        // The header values are still stored, so the tag's version and size are reported even
        // though its frames are not read.
        Chunk.Fields = std::move(Tag);
        return;
    }
    TByteSpan Frames = C.Take(Tag.Size);
    const std::uint64_t FramesAt = C.At();
    std::vector<std::uint8_t> Plain;
    // In 2.4 the whole-tag flag is applied to each frame in ReadFrame instead, since there the
    // frame headers are not unsynchronised.
    if (Tag.Major < 4 && (Flags & 0x80)) {  // the whole tag unsynchronised
        Plain = Resynchronised(Frames);
        Frames = Plain;
    }
    std::size_t At = 0;
    // In 2.4 the sync-safe extended-header size counts its own four bytes, so it is used as it
    // stands.
    if (Tag.Major == 3 && (Flags & 0x40) && Frames.size() >= 4)
        At = 4 + std::uint64_t{GetU32Be(Frames.data())};  // the extended header's size leaves itself out
    else if (Tag.Major == 4 && (Flags & 0x40) && Frames.size() >= 4)
        At = SyncSafe(Frames.data());
    ReadFrames({State, Chunk, Tag, Flags, FramesAt}, Frames, At);
    Chunk.Fields = std::move(Tag);
}

}  // namespace wavpeek::check

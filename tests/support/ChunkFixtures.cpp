// Crafted files for the chunks the check decodes: a good and a bad variant of each.
#include "Fixtures.h"

#include <algorithm>
#include <cstdint>

namespace wavpeek::test {

namespace {

// 16-bit mono at 44,100 Hz and two frames of data: positions 0 to 2 lie within it.
const TBytes Fmt = FmtBody(16);
const TBytes Data = {1, 2, 3, 4};

// A file with the format, then Chunks, then the data.
TBytes Around(const TBytes& Chunks)
{
    return WaveFile(TRiff().Chunk("fmt ", Fmt).Raw(Chunks).Chunk("data", Data));
}

TBytes Ascii(std::string_view Text)
{
    return TBytes(Text.begin(), Text.end());
}

TBytes Resized(TBytes Bytes, std::size_t Size)
{
    Bytes.resize(Size, 0);
    return Bytes;
}

TBytes Cart(std::size_t Size, std::string_view EndDate)
{
    TRiff C;
    C.Raw(Ascii("0101")).Raw(Resized(Ascii("Station ID"), 64)).Raw(Resized(Ascii("Artist"), 64));
    C.Raw(Resized(Ascii("CUT-42"), 64)).Fill(452 - 196);
    C.Raw(Ascii("2024-01-01")).Raw(Ascii("00:00:00")).Raw(Ascii(EndDate)).Raw(Ascii("23:59:59"));
    return Resized(C, Size);
}

TBytes Point(std::uint32_t Id, std::uint32_t Position)
{
    return TRiff().U32(Id).U32(Position).Id("data").U32(0).U32(0).U32(Position);
}

TBytes Cue(std::uint32_t Count, const std::vector<TBytes>& Points)
{
    TRiff C;
    C.U32(Count);
    for (const TBytes& P : Points)
        C.Raw(P);
    return C;
}

TBytes Label(std::uint32_t CueId, std::string_view Text)
{
    return TRiff().U32(CueId).Raw(Ascii(Text)).Fill(1);
}

TBytes Adtl(const TBytes& Labels)
{
    return TRiff().Chunk("LIST", TRiff().Id("adtl").Raw(Labels));
}

TBytes Sampler(std::uint32_t LoopCount, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Loops)
{
    TRiff S;
    S.U32(0).U32(0).U32(22676).U32(60).U32(0).U32(0).U32(0).U32(LoopCount).U32(0);
    for (const auto& [Start, End] : Loops)
        S.U32(0).U32(0).U32(Start).U32(End).U32(0).U32(0);
    return S;
}

TBytes Acid(std::uint32_t TempoBits)
{
    // 120 beats a minute is 0x42f00000 as a 32-bit float.
    return TRiff().U32(0x2).U16(60).U16(0x8000).U32(0).U32(4).U16(4).U16(4).U32(TempoBits);
}

TBytes Peak(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Channels)
{
    TRiff P;
    P.U32(1).U32(1700000000);
    for (const auto& [ValueBits, Position] : Channels)
        P.U32(ValueBits).U32(Position);
    return P;
}

TBytes SyncSafe(std::uint32_t Value)
{
    return {static_cast<std::uint8_t>((Value >> 21) & 0x7F), static_cast<std::uint8_t>((Value >> 14) & 0x7F),
            static_cast<std::uint8_t>((Value >> 7) & 0x7F), static_cast<std::uint8_t>(Value & 0x7F)};
}

// Frames as each version writes their headers: 2.2 a 3-byte size, 2.3 a 4-byte one,
// 2.4 a syncsafe one; Sizes overrides a frame's stated size.
struct TFrame {
    std::string Id;
    TBytes Data;
    std::uint8_t Format = 0;  // the second flag byte, 2.3 and 2.4
    std::int64_t StatedSize = -1;
};

TBytes Frames(std::uint8_t Major, const std::vector<TFrame>& List)
{
    TBytes Out;
    for (const TFrame& F : List) {
        Out.insert(Out.end(), F.Id.begin(), F.Id.end());
        const auto Size = static_cast<std::uint32_t>(F.StatedSize < 0 ? F.Data.size() : F.StatedSize);
        TBytes SizeBytes = Major == 4
                               ? SyncSafe(Size)
                               : TBytes{static_cast<std::uint8_t>(Size >> 24), static_cast<std::uint8_t>(Size >> 16),
                                        static_cast<std::uint8_t>(Size >> 8), static_cast<std::uint8_t>(Size)};
        if (Major == 2)
            SizeBytes.erase(SizeBytes.begin());
        Out.insert(Out.end(), SizeBytes.begin(), SizeBytes.end());
        if (Major != 2)
            Out.insert(Out.end(), {0, F.Format});
        Out.insert(Out.end(), F.Data.begin(), F.Data.end());
    }
    return Out;
}

TBytes Id3(std::uint8_t Major, const TBytes& FrameBytes, std::int64_t StatedSize = -1)
{
    TBytes Tag = {'I', 'D', '3', Major, 0, 0};
    const TBytes Size = SyncSafe(static_cast<std::uint32_t>(StatedSize < 0 ? FrameBytes.size() : StatedSize));
    Tag.insert(Tag.end(), Size.begin(), Size.end());
    Tag.insert(Tag.end(), FrameBytes.begin(), FrameBytes.end());
    if (Tag.size() % 2 == 1)
        Tag.push_back(0);  // padding, as writers add it
    return Tag;
}

TBytes Latin1Frame(std::string_view Text)
{
    TBytes Data(1 + Text.size(), 0);  // encoding 0, Latin-1
    std::copy(Text.begin(), Text.end(), Data.begin() + 1);
    return Data;
}

std::vector<TNamedFile> Id3Files()
{
    // "Art" and U+1F3B5 as UTF-16 with a little-endian byte order mark.
    const TBytes Utf16Artist = {1, 0xFF, 0xFE, 'A', 0, 'r', 0, 't', 0, 0x3C, 0xD8, 0xB5, 0xDF};
    const TBytes Comment = {0, 'e', 'n', 'g', 'd', 'e', 's', 'c', 0, 'N', 'i', 'c', 'e'};
    // A title in UTF-8; an album unsynchronised in its frame: 0xFF 0x00 stands for 0xFF.
    const TBytes Utf8Title = {3, 'T', 0xC3, 0xAF, 't', 'l', 'e'};
    const TBytes Unsynced = {0, 'A', 0xFF, 0x00, 'B'};
    return {
        {"id3_v22", Around(TRiff().Chunk("id3 ", Id3(2, Frames(2, {{"TT2", Latin1Frame("Title")},
                                                                   {"TP1", Latin1Frame("Artist")},
                                                                   {"TAL", Latin1Frame("Album")},
                                                                   {"COM", Comment}}))))},
        {"id3_v23",
         Around(TRiff().Chunk(
             "ID3 ", Id3(3, Frames(3, {{"TIT2", Latin1Frame("Title")}, {"TPE1", Utf16Artist}, {"COMM", Comment}}))))},
        {"id3_v24",
         Around(TRiff().Chunk(
             "id3 ",
             Id3(4, Frames(4, {{"TIT2", Utf8Title}, {"TALB", Unsynced, 0x02}, {"TPE1", {2, 0, 'A', 0, 'r'}}}))))},
        {"id3_bad_sizes",
         Around(
             TRiff().Chunk("id3 ", Id3(3, Frames(3, {{"TALB", {7, 'x'}}, {"TIT2", Latin1Frame("T"), 0, 500}}), 1000)))},
        {"id3_not_a_tag", Around(TRiff().Chunk("ID3 ", Ascii("TAG0123456")))},
    };
}

}  // namespace

TBytes BextBody(std::uint16_t Version, std::string_view Date, std::string_view Time)
{
    TRiff B;
    B.Raw(Resized(Ascii("Take 1"), 256)).Raw(Resized(Ascii("wavpeek"), 32)).Raw(Resized(Ascii("REF-0001"), 32));
    B.Raw(Resized(Ascii(Date), 10)).Raw(Resized(Ascii(Time), 8));
    B.U32(158760000).U32(0);  // one hour at 44,100 Hz
    B.U16(Version);
    B.Raw({0x06, 0x0a, 0x2b, 0x34}).Fill(60);
    // -23 LUFS, 5 LU, -1 dBTP, -20 LUFS, -21 LUFS, in hundredths.
    B.U16(static_cast<std::uint16_t>(-2300)).U16(500).U16(static_cast<std::uint16_t>(-100));
    B.U16(static_cast<std::uint16_t>(-2000)).U16(static_cast<std::uint16_t>(-2100)).Fill(180);
    B.Raw(Ascii("A=PCM,F=44100,W=16,M=mono\r\n"));
    return Resized(B, B.Bytes().size() + B.Bytes().size() % 2);
}

std::vector<TNamedFile> ChunkFixtures()
{
    const std::string Xml = "<?xml version=\"1.0\"?>\n<BWFXML><PROJECT>wavpeek</PROJECT></BWFXML>";
    std::vector<TNamedFile> Files = {
        {"bext_v2_before_fmt", WaveFile(TRiff().Chunk("bext", BextBody(2)).Chunk("fmt ", Fmt).Chunk("data", Data))},
        {"bext_short_bad_dates", Around(TRiff().Chunk("bext", Resized(BextBody(3, "2024-13-01", "12:60:00"), 400)))},
        {"cart_good", Around(TRiff().Chunk("cart", Cart(2048, "2024-12-31")))},
        {"cart_short_bad_date", Around(TRiff().Chunk("cart", Cart(500, "31.12.24  ")))},
        {"ixml_good", Around(TRiff().Chunk("iXML", Resized(Ascii(Xml), 96)))},
        {"axml_malformed", Around(TRiff().Chunk("axml", Ascii("<ebuCoreMain>\n<a></b>\n</ebuCoreMain>\n\n")))},
        {"cue_labels_good",
         Around(
             TRiff()
                 .Chunk("cue ", Cue(2, {Point(1, 0), Point(2, 2)}))
                 .Raw(Adtl(TRiff()
                               .Chunk("labl", Label(1, "Intro"))
                               .Chunk("note", Label(2, "end"))
                               .Chunk("ltxt", TRiff().U32(1).U32(2).Id("rgn ").U16(0).U16(0).U16(0).U16(0)))))},
        // Four points stated, three held, one id twice, one past the data; a label of no point; a cut label.
        {"cue_labels_bad", Around(
                               TRiff()
                                   .Chunk("cue ", Cue(4, {Point(1, 0), Point(1, 1), Point(2, 3)}))
                                   .Raw(Adtl(TRiff().Chunk("labl", Label(9, "Ghost")).Chunk("labl", {1, 0}))))},
        {"smpl_good", Around(TRiff().Chunk("smpl", Sampler(1, {{0, 1}})))},
        // Three loops stated, two held; the first backwards and past the data.
        {"smpl_bad", Around(TRiff().Chunk("smpl", Sampler(3, {{5, 3}, {0, 1}})))},
        {"inst_good", Around(TRiff().Chunk("inst", {60, 0, 0, 0, 127, 1, 127}).Fill(1))},
        {"inst_bad", Around(TRiff().Chunk("inst", {200, 60, 0, 0, 127, 0, 127}).Fill(1))},
        {"acid_good", Around(TRiff().Chunk("acid", Acid(0x42f00000)))},
        {"acid_bad_tempo", Around(TRiff().Chunk("acid", Acid(0)))},
        {"peak_good", Around(TRiff().Chunk("PEAK", Peak({{0x3f000000, 1}})))},  // 0.5 at frame 1
        {"peak_bad", Around(TRiff().Chunk("PEAK", Peak({{0x3f000000, 5}, {0x3f000000, 0}})))},
        // The digest 08d6c05a...262f as a little-endian number, as archive tools store it.
        {"md5_good", Around(TRiff().Chunk("MD5 ", {0x2f, 0x26, 0x8f, 0x2a, 0x9d, 0xeb, 0xdf, 0xa1, 0x79, 0x2a, 0x51,
                                                   0x21, 0x5a, 0xc0, 0xd6, 0x08}))},
        // The same digest in the order it is printed, as earlier versions wrote it.
        {"md5_printed", Around(TRiff().Chunk("MD5 ", {0x08, 0xd6, 0xc0, 0x5a, 0x21, 0x51, 0x2a, 0x79, 0xa1, 0xdf, 0xeb,
                                                      0x9d, 0x2a, 0x8f, 0x26, 0x2f}))},
        {"md5_wrong", Around(TRiff().Chunk("MD5 ", TBytes(16, 0xAB)))},
        {"junk_zero", Around(TRiff().Chunk("JUNK", TBytes(28, 0)))},
        {"padding_pad_nonzero", Around(TRiff().Chunk("FLLR", TBytes(12, 0)).Chunk("PAD ", {0, 0, 7, 0}))},
    };
    for (TNamedFile& File : Id3Files())
        Files.push_back(std::move(File));
    return Files;
}

}  // namespace wavpeek::test

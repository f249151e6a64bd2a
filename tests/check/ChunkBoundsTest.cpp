// What the decoders leave unread or cut: texts, XML past its limit, padding, the
// entries a file keeps, and the bytes a check reads.
#include "ChunkTestSupport.h"
#include "TextFields.h"

#include <algorithm>
#include <map>

using namespace wavpeek;
using namespace wavpeek::check;
using namespace wavpeek::test;

namespace {

// ClockText turns a sample count and a rate into hours:minutes:seconds.milliseconds, cutting the
// milliseconds instead of rounding them and letting the hour field grow past 24 without wrapping.
TEST(ChunkBounds, ClockCutsMillisecondsAndNeverWrapsHours)
{
    EXPECT_EQ(ClockText(0, 48000), "00:00:00.000");
    // 44100 × 3600 × 30 samples at 44100 Hz is exactly 30 hours, and 22050 more samples is half a
    // second, so the text ends in .500 and the hours stay 30.
    EXPECT_EQ(ClockText(44100ull * 3600 * 30 + 22050, 44100), "30:00:00.500");
    // Two samples at 3 Hz is 0.6666… seconds; the milliseconds are cut to 666, not rounded to 667.
    EXPECT_EQ(ClockText(2, 3), "00:00:00.666");
    // The largest count at 1 Hz is 2^64 − 1 seconds, which is 5124095576030431 hours and 15
    // seconds, so the hour field simply widens.
    EXPECT_EQ(ClockText(~0ull, 1), "5124095576030431:00:15.000");
}

// One decoding case: the raw bytes, the TText they should become, and a name streamed into the
// failure message.
struct TTextCase {
    std::string Name;
    TBytes Bytes;
    TText Expected;
};

TEST(ChunkBounds, TextsBecomeValidUtf8AndAreCutByCharacters)
{
    // TextLimit + 5 copies of the two-byte character é: the expected cut keeps TextLimit whole
    // characters (2 × TextLimit bytes), so a cut never splits a sequence.
    TBytes TwoByteChars;
    for (std::size_t I = 0; I < TextLimit + 5; ++I)
        TwoByteChars.insert(TwoByteChars.end(), {0xC3, 0xA9});
    std::string Cut;
    for (std::size_t I = 0; I < TextLimit; ++I)
        Cut += "\xC3\xA9";
    // A zero byte ends the text. Each byte that cannot start or continue a valid sequence becomes
    // U+FFFD, so the overlong pair gives two, the encoded surrogate gives three, and the
    // unfinished E2 82 at the end gives two.
    const std::vector<TTextCase> Utf8Cases = {
        {"stops_at_zero", {'a', 0, 'b'}, Text("a", true)},
        {"bad_byte",
         {'a', 0xFF, 'b'},
         Text("a\xEF\xBF\xBD"
              "b",
              true)},
        {"overlong", {0xC0, 0xAF}, Text("\xEF\xBF\xBD\xEF\xBF\xBD", true)},
        {"surrogate", {0xED, 0xA0, 0x80}, Text("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true)},
        {"cut_sequence", {'a', 0xE2, 0x82}, Text("a\xEF\xBF\xBD\xEF\xBF\xBD", true)},
        {"cut_by_characters", TwoByteChars, Text(Cut, true, true)},
    };
    for (const TTextCase& Case : Utf8Cases)
        EXPECT_EQ(Utf8Text(Case.Bytes), Case.Expected) << Case.Name;
    // The strict decoder gives nothing for the stray 0xFF instead of substituting it, yet it still
    // accepts valid text and cuts it the same way.
    EXPECT_FALSE(StrictUtf8Text(Utf8Cases[1].Bytes));
    EXPECT_EQ(StrictUtf8Text(TwoByteChars), Text(Cut, true, true));

    // With the second argument true, each pair of bytes is read high byte first: D83C DFB5 is one
    // surrogate pair and becomes four UTF-8 bytes. A surrogate without its partner becomes U+FFFD,
    // a zero unit ends the text, and a last odd byte is dropped.
    const std::vector<TTextCase> Utf16Cases = {
        {"pair",
         {0xD8, 0x3C, 0xDF, 0xB5, 0, 'a'},
         Text("\xF0\x9F\x8E\xB5"
              "a",
              true)},
        {"lone_high",
         {0xD8, 0x3C, 0, 'a'},
         Text("\xEF\xBF\xBD"
              "a",
              true)},
        {"lone_low", {0xDF, 0xB5}, Text("\xEF\xBF\xBD", true)},
        {"stops_at_zero_unit", {0, 'a', 0, 0, 0, 'b'}, Text("a", true)},
        {"odd_byte_left", {0, 'a', 0}, Text("a", true)},
    };
    for (const TTextCase& Case : Utf16Cases)
        EXPECT_EQ(Utf16Text(Case.Bytes, true), Case.Expected) << Case.Name;
}

TEST(ChunkBounds, XmlRootWellFormednessAndPreview)
{
    const TCheckResult GoodFile = CheckBytes(ChunkFixture("ixml_good"));
    const TXml& Good = First<TXml>(GoodFile.Chunks);
    EXPECT_EQ(Good.Root, Text("BWFXML", true));
    EXPECT_EQ(Good.WellFormed, true);
    EXPECT_TRUE(Good.Whole);
    EXPECT_EQ(Good.TextLength, 65u);  // the zero bytes after the text are padding
    // The preview keeps the text from its start, declaration included.
    EXPECT_EQ(Good.Preview.Bytes.substr(0, 22), "<?xml version=\"1.0\"?>\n");

    const TCheckResult BadFile = CheckBytes(ChunkFixture("axml_malformed"));
    const TXml& Bad = First<TXml>(BadFile.Chunks);
    // The root name is still reported when the document is not well formed, and Error carries the
    // parser's message with line and column.
    EXPECT_EQ(Bad.Root, Text("ebuCoreMain", true));
    EXPECT_EQ(Bad.WellFormed, false);
    EXPECT_EQ(Bad.Error, "mismatched tag at line 2, column 6");

    // UTF-16 holds zero bytes of its own; only those after the text are padding.
    TBytes Wide = {0xFF, 0xFE};
    // After the FF FE mark, each character of the Latin-1 string becomes a unit of its byte
    // followed by a zero, so é is E9 00.
    for (const char C : std::string("<r\xE9sum\xE9/>"))
        Wide.insert(Wide.end(), {static_cast<std::uint8_t>(C), 0});
    // Six zero bytes, three zero units, follow the text; the decoder must trim them without
    // treating the zero halves inside the text as an end.
    Wide.resize(Wide.size() + 6, 0);
    const TCheckResult WideFile = CheckBytes(WaveFile(TRiff().Chunk("iXML", Wide)));
    const TXml& W = First<TXml>(WideFile.Chunks);
    EXPECT_EQ(W.WellFormed, true) << W.Error;
    EXPECT_EQ(W.Root, Text("r\xC3\xA9sum\xC3\xA9", true));
    EXPECT_EQ(W.Preview, Text("<r\xC3\xA9sum\xC3\xA9/>", true));
}

// The audio an "iXML" describes: only its own elements, only whole numbers, the first of each.
TEST(ChunkBounds, IxmlTellsTheAudioWhereItsElementsSayIt)
{
    // Each case gives the chunk id, the XML body, and the rate, bit depth and track count
    // expected; nullopt means the XML tells nothing.
    const struct {
        std::string Id, Xml;
        std::optional<std::uint32_t> Rate;
        std::optional<std::uint16_t> Bits, Tracks;
    } Cases[] = {
        {"iXML",
         "<BWFXML><SPEED><FILE_SAMPLE_RATE> 48000\n</FILE_SAMPLE_RATE><AUDIO_BIT_DEPTH>24</AUDIO_BIT_DEPTH>"
         "<FILE_SAMPLE_RATE>44100</FILE_SAMPLE_RATE></SPEED><TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT></TRACK_LIST>"
         "</BWFXML>",
         48000, 24, 2},
        // Elsewhere in the tree, not a number, or too large: untold.
        {"iXML",
         "<BWFXML><FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE><SPEED><AUDIO_BIT_DEPTH>24 bit</AUDIO_BIT_DEPTH>"
         "<X><FILE_SAMPLE_RATE>96000</FILE_SAMPLE_RATE></X></SPEED>"
         "<TRACK_LIST><TRACK_COUNT>70000</TRACK_COUNT></TRACK_LIST></BWFXML>",
         std::nullopt, std::nullopt, std::nullopt},
        {"iXML", "<OTHER><SPEED><FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE></SPEED></OTHER>", std::nullopt, std::nullopt,
         std::nullopt},
        {"axml", "<BWFXML><SPEED><FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE></SPEED></BWFXML>", std::nullopt,
         std::nullopt, std::nullopt},
    };
    // Each case is a one-chunk wave file holding the XML bytes as they are, with no zero after
    // them.
    for (const auto& Case : Cases) {
        const TCheckResult R = CheckBytes(WaveFile(TRiff().Chunk(Case.Id, TBytes(Case.Xml.begin(), Case.Xml.end()))));
        const TXml& X = First<TXml>(R.Chunks);
        EXPECT_EQ(X.SampleRate, Case.Rate) << Case.Xml;
        EXPECT_EQ(X.BitDepth, Case.Bits) << Case.Xml;
        EXPECT_EQ(X.TrackCount, Case.Tracks) << Case.Xml;
    }
}

TEST(ChunkBounds, XmlBeyondTheParseLimitIsJudgedOnItsPrefix)
{
    // The text is XmlParseLimit + 7 bytes, so the parser sees only "<a>" and x's with no closing
    // tag. The verdict is then left unknown rather than false, while TextLength still counts every
    // byte.
    std::string Long = "<a>" + std::string(XmlParseLimit, 'x') + "</a>";
    const TCheckResult R = CheckBytes(WaveFile(TRiff().Chunk("iXML", TBytes(Long.begin(), Long.end()))));
    const TXml& X = First<TXml>(R.Chunks);
    EXPECT_EQ(X.Checked, XmlParseLimit);
    EXPECT_FALSE(X.Whole);
    EXPECT_FALSE(X.WellFormed.has_value());
    EXPECT_EQ(X.TextLength, Long.size());
    EXPECT_TRUE(X.Preview.Cut);

    Long.replace(10, 4, "</b>");  // a fault inside the prefix is still found
    const TCheckResult YFile = CheckBytes(WaveFile(TRiff().Chunk("iXML", TBytes(Long.begin(), Long.end()))));
    const TXml& Y = First<TXml>(YFile.Chunks);
    // A mismatched closing tag found in the prefix gives a definite false, so only a prefix
    // without a fault leaves the verdict open.
    EXPECT_EQ(Y.WellFormed, false);
}

TEST(ChunkBounds, CuePointsLoopsAndPeaksShareOneLimitForTheFile)
{
    TRiff Cue;
    // A point count, then CuePointLimit points of 24 bytes each: id, position, the id "data" and
    // three zero fields.
    Cue.U32(CuePointLimit);
    for (std::uint32_t I = 0; I < CuePointLimit; ++I)
        Cue.U32(I).U32(0).Id("data").U32(0).U32(0).U32(0);
    TRiff Chunks;
    // Full is how many complete cue chunks fit in the file-wide entry limit, and Full + 1 chunks
    // go past it. With a limit of 10 and 4 points per chunk, Full is 2 and the third chunk keeps 2
    // points.
    const std::size_t Full = DecodedEntryLimit / CuePointLimit;
    for (std::size_t I = 0; I < Full + 1; ++I)
        Chunks.Chunk("cue ", Cue);
    const TCheckResult R = CheckBytes(WaveFile(Chunks));
    for (std::size_t I = 0; I < Full; ++I)
        EXPECT_EQ(std::get<TCue>(R.Chunks[I].Fields).Points.size(), CuePointLimit) << I;
    const TCue& Last = std::get<TCue>(R.Chunks[Full].Fields);
    EXPECT_EQ(Last.Points.size(), DecodedEntryLimit - Full * CuePointLimit);
    EXPECT_TRUE(Last.Cut);
}

TEST(ChunkBounds, PaddingIsLookedAtUpToItsLimit)
{
    // The only non-zero byte sits 10 bytes past the check limit, so it is never seen: the check
    // stops at the limit and reports no non-zero byte.
    TBytes Junk(PaddingCheckLimit + 100, 0);
    Junk[PaddingCheckLimit + 10] = 1;
    const TCheckResult FarFile = CheckBytes(WaveFile(TRiff().Chunk("JUNK", Junk)));
    const TPadding& Far = First<TPadding>(FarFile.Chunks);
    EXPECT_EQ(Far.Checked, PaddingCheckLimit);
    EXPECT_FALSE(Far.NonZeroAt);

    Junk[100] = 2;
    const TCheckResult NearFile = CheckBytes(WaveFile(TRiff().Chunk("JUNK", Junk)));
    const TPadding& Near = First<TPadding>(NearFile.Chunks);
    // NonZeroAt is a file offset: 12 bytes of RIFF header, 8 of the JUNK chunk's header, then 100
    // into its body, which makes 120.
    EXPECT_EQ(Near.NonZeroAt, 12u + 8 + 100);
}

// Serves a file made of a few stated pieces over ranges of one byte value, counting
// every byte read.

class TSyntheticSource final : public TByteSource {
public:
    // The length served, and also where Add puts the next chunk.
    std::uint64_t Size = 0;
    // Exact bytes by their start offset; they are laid over the fills.
    std::map<std::uint64_t, TBytes> Pieces;
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint8_t>> Fills;  // offset: length, byte
    // Counts every byte asked for through ReadAt; it is mutable because ReadAt is const.
    mutable std::uint64_t Read = 0;

    std::uint64_t Length() const override { return Size; }
    // A read starts as zeros, then takes each fill clipped to the window [Offset, End), then each
    // piece, so pieces win over fills and bytes covered by neither read as zero. With a fill at
    // 100 of length 50, a read of 10 bytes at 120 is filled in full.
    void ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const override
    {
        Read += Count;
        std::fill(Buffer, Buffer + Count, 0);
        const std::uint64_t End = Offset + Count;
        for (const auto& [At, Fill] : Fills)
            if (At < End && At + Fill.first > Offset)
                std::fill(Buffer + (std::max(At, Offset) - Offset), Buffer + (std::min(At + Fill.first, End) - Offset),
                          Fill.second);
        for (const auto& [At, Bytes] : Pieces)
            for (std::uint64_t I = std::max(At, Offset); I < std::min(At + Bytes.size(), End); ++I)
                Buffer[I - Offset] = Bytes[I - At];
    }

    // A chunk header at the end so far and a body of Size bytes; returns the body's offset.
    std::uint64_t Add(std::string_view Id, std::uint32_t BodySize, const TBytes& Start = {}, std::uint8_t Fill = 0)
    {
        // The 8-byte header and the Start bytes are stored exactly, at the current end.
        Pieces[Size] = TRiff().Id(Id).U32(BodySize).Raw(Start);
        // The rest of the body, BodySize minus Start's length, reads as the Fill byte without
        // being stored.
        Fills[Size + 8 + Start.size()] = {BodySize - Start.size(), Fill};
        Size += 8 + BodySize;
        return Size - BodySize;
    }
};

TEST(ChunkBounds, DecodersReadBoundedPrefixesAndOnlyVerificationReadsTheData)
{
    constexpr std::uint32_t Big = 64u << 20;
    TSyntheticSource File;
    // The first 12 bytes are left for the RIFF header, which is written last, once the total size
    // is known.
    File.Size = 12;
    File.Add("fmt ", 16, FmtBody(16));
    File.Add("JUNK", Big, {}, 1);
    // A body of "<a>" and then only x's has no fault within the parse prefix, so its verdict must
    // stay unknown.
    File.Add("iXML", Big, {'<', 'a', '>'}, 'x');
    // An ID3 tag header and a TIT2 frame header whose stated sizes go beyond what the decoder
    // reads, so its frames are reported cut.
    File.Add("id3 ", Big, {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 'T', 'I', 'T', '2', 0x7F, 0, 0, 0, 0, 0},
             'a');
    File.Add("bext", Big, {}, 'b');
    // A cue count of 0xFFFFFFFF points, far above what any chunk keeps.
    File.Add("cue ", Big, {0xFF, 0xFF, 0xFF, 0xFF}, 2);
    // 28 bytes of sampler fields, then a loop count of 0xFFFFFFFF.
    File.Add("smpl", Big, TRiff().Fill(28).U32(0xFFFFFFFF), 3);
    // A stated digest of zeros, which the digest of the data does not match.
    File.Add("MD5 ", 16);
    File.Add("data", Big, {}, 4);
    File.Pieces[0] = TRiff().Id("RIFF").U32(static_cast<std::uint32_t>(File.Size - 8)).Id("WAVE");

    const TCheckResult R = Check(File);
    EXPECT_EQ(R.Account.Total(), File.Size);
    // Seven chunks of 64 MiB each are described, yet fewer than 2 MiB are read: each decoder reads
    // a bounded prefix and skips the rest of its body.
    EXPECT_LT(File.Read, 2u << 20) << "bytes read without verification";
    EXPECT_EQ(First<TPadding>(R.Chunks).Checked, PaddingCheckLimit);
    EXPECT_FALSE(First<TXml>(R.Chunks).WellFormed.has_value());
    EXPECT_TRUE(First<TId3>(R.Chunks).FramesCut);
    EXPECT_TRUE(First<TCue>(R.Chunks).Cut);
    EXPECT_TRUE(First<TSampler>(R.Chunks).Cut);

    File.Read = 0;
    const TCheckResult Verified = Check(File, {.Verify = true});
    // Verification reads the 64 MiB of data at least once, but the other large bodies still stay
    // unread, so the total stays under Big + 2 MiB.
    EXPECT_GE(File.Read, std::uint64_t{Big});
    EXPECT_LT(File.Read, Big + (2u << 20));
    const TMd5& Md5 = First<TMd5>(Verified.Chunks);
    ASSERT_TRUE(Md5.Computed);
    // The digest of 64 MiB of 4s is not the stated digest of zeros, and that mismatch counts as an
    // error.
    EXPECT_NE(*Md5.Computed, Md5.Stated);
    EXPECT_TRUE(Verified.HasError());
}

}  // namespace

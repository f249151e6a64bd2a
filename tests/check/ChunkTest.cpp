// What the decoders read from the chunks they know.
#include "ChunkTestSupport.h"
#include "Hex.h"

#include <algorithm>

using namespace wavpeek;
using namespace wavpeek::check;
using namespace wavpeek::test;

namespace {

// The fixture puts "bext" before "fmt ", yet Rate and Clock come from that later format, so the
// clock can only be worked out once the walk has reached it.
TEST(Chunks, BextFieldsAndItsClockAtTheRateOfAFormatThatComesLater)
{
    const TCheckResult R = CheckBytes(ChunkFixture("bext_v2_before_fmt"));
    const TBext& B = First<TBext>(R.Chunks);
    EXPECT_EQ(B.Description, Text("Take 1"));
    EXPECT_EQ(B.Originator, Text("wavpeek"));
    EXPECT_EQ(B.OriginatorReference, Text("REF-0001"));
    EXPECT_EQ(B.OriginationDate, Text("2024-05-01"));
    EXPECT_EQ(B.OriginationTime, Text("12:34:56"));
    EXPECT_EQ(B.TimeReference, 158760000u);
    EXPECT_EQ(B.Rate, 44100u);
    // 158760000 samples / 44100 Hz = 3600 seconds, which is one hour.
    EXPECT_EQ(B.Clock, "01:00:00.000");
    EXPECT_EQ(B.Version, 2);
    ASSERT_TRUE(B.Umid && B.Loudness);
    // The first five bytes of the UMID, in hex.
    EXPECT_EQ(HexBytes(*B.Umid).substr(0, 10), "060a2b3400");
    EXPECT_EQ(B.Loudness->Value, -2300);
    EXPECT_EQ(B.Loudness->Range, 500);
    EXPECT_EQ(B.Loudness->MaxTruePeak, -100);
    EXPECT_EQ(B.Loudness->MaxShortTerm, -2100);
    EXPECT_EQ(B.CodingHistory, Text("A=PCM,F=44100,W=16,M=mono\r\n"));
}

TEST(Chunks, BextVersionDecidesUmidAndLoudnessAndLongTextIsCut)
{
    for (const std::uint16_t Version : {0, 1, 2}) {
        TBytes Body = BextBody(Version);
        // The first 256 bytes of the body are the description field; with no zero in them, the
        // text is cut at TextLimit and not marked as UTF-8.
        std::fill(Body.begin(), Body.begin() + 256, 'd');  // a description without a zero
        // No "fmt ": nothing to time the reference by.
        const TCheckResult R = CheckBytes(WaveFile(TRiff().Chunk("bext", Body)));
        const TBext& B = First<TBext>(R.Chunks);
        // Version 0 has neither field, version 1 adds the UMID, and version 2 adds the loudness
        // values.
        EXPECT_EQ(B.Umid.has_value(), Version >= 1) << Version;
        EXPECT_EQ(B.Loudness.has_value(), Version >= 2) << Version;
        EXPECT_EQ(B.Description, Text(std::string(TextLimit, 'd'), false, true));
        EXPECT_FALSE(B.Rate);
        EXPECT_EQ(B.Clock, "");
    }
    // A UMID of zeros is no UMID.
    TBytes Body = BextBody(1);
    // Bytes 348 to 411 are the 64-byte UMID field; all zeros leaves Umid empty.
    std::fill(Body.begin() + 348, Body.begin() + 412, 0);
    const TCheckResult Zeros = CheckBytes(WaveFile(TRiff().Chunk("bext", Body)));
    EXPECT_FALSE(First<TBext>(Zeros.Chunks).Umid);
}

TEST(Chunks, CuePointsGetTheirSecondsLabelsNotesAndLengths)
{
    const TCheckResult R = CheckBytes(ChunkFixture("cue_labels_good"));
    const TCue& Cue = First<TCue>(R.Chunks);
    ASSERT_EQ(Cue.Points.size(), 2u);
    const TCuePoint& Intro = Cue.Points[0];
    EXPECT_EQ(Intro.Id, 1u);
    EXPECT_EQ(Intro.Seconds, 0.0);
    EXPECT_EQ(Intro.Label, Text("Intro"));
    EXPECT_EQ(Intro.Length, 2u);
    EXPECT_FALSE(Intro.Note);
    const TCuePoint& End = Cue.Points[1];
    EXPECT_EQ(End.Position, 2u);
    // Seconds is the position over the format's rate: 2 / 44100.
    EXPECT_DOUBLE_EQ(*End.Seconds, 2.0 / 44100);
    EXPECT_EQ(End.Note, Text("end"));
    EXPECT_FALSE(End.Label);

    // The third top-level chunk holds the label list, and its three children are the decoded
    // entries; the third is a region with purpose "rgn ".
    const std::vector<TChunk>& Labels = R.Chunks.at(2).Children;
    ASSERT_EQ(Labels.size(), 3u);
    const TLabel& Region = std::get<TLabel>(Labels[2].Fields);
    EXPECT_EQ(Region.Length, 2u);
    EXPECT_EQ(std::string(Region.Purpose.begin(), Region.Purpose.end()), "rgn ");
}

TEST(Chunks, SamplerInstrumentAcidAndPeakFields)
{
    const TCheckResult SFile = CheckBytes(ChunkFixture("smpl_good"));
    const TSampler& S = First<TSampler>(SFile.Chunks);
    EXPECT_EQ(S.UnityNote, 60u);
    // 22676 is 10^9 / 44100 rounded, the sample period in nanoseconds at 44100 Hz.
    EXPECT_EQ(S.SamplePeriod, 22676u);
    ASSERT_EQ(S.Loops.size(), 1u);
    EXPECT_EQ(S.Loops[0].End, 1u);

    const TCheckResult IFile = CheckBytes(ChunkFixture("inst_bad"));
    const TInstrument& I = First<TInstrument>(IFile.Chunks);
    // The decoded field keeps the stored value of 200 even though it is above 127.
    EXPECT_EQ(I.UnityNote, 200);
    EXPECT_EQ(I.FineTune, 60);
    EXPECT_EQ(I.HighNote, 127);

    const TCheckResult AFile = CheckBytes(ChunkFixture("acid_good"));
    const TAcid& A = First<TAcid>(AFile.Chunks);
    EXPECT_EQ(A.Flags, 2u);
    EXPECT_EQ(A.RootNote, 60);
    EXPECT_EQ(A.Beats, 4u);
    EXPECT_EQ(A.Tempo, 120.0f);

    const TCheckResult PFile = CheckBytes(ChunkFixture("peak_bad"));
    const TPeak& P = First<TPeak>(PFile.Chunks);
    EXPECT_EQ(P.Version, 1u);
    EXPECT_EQ(P.TimeStamp, 1700000000u);
    ASSERT_EQ(P.Channels.size(), 2u);
    EXPECT_EQ(P.Channels[0].Value, 0.5f);
    EXPECT_EQ(P.Channels[0].Position, 5u);
}

TEST(Chunks, Id3TextFramesOfEachVersionAsUtf8)
{
    const TCheckResult V22File = CheckBytes(ChunkFixture("id3_v22"));
    const TId3& V22 = First<TId3>(V22File.Chunks);
    EXPECT_EQ(V22.Major, 2);
    EXPECT_EQ(V22.Title, Text("Title"));
    EXPECT_EQ(V22.Artist, Text("Artist"));
    EXPECT_EQ(V22.Album, Text("Album"));
    EXPECT_EQ(V22.Comment, Text("Nice"));  // after the language and the short description

    const TCheckResult V23File = CheckBytes(ChunkFixture("id3_v23"));
    const TId3& V23 = First<TId3>(V23File.Chunks);
    EXPECT_EQ(V23.Major, 3);
    EXPECT_EQ(V23.Artist, Text("Art\xF0\x9F\x8E\xB5", true));
    // A frame the tag does not hold leaves its field empty.
    EXPECT_FALSE(V23.Album);

    const TCheckResult V24File = CheckBytes(ChunkFixture("id3_v24"));
    const TId3& V24 = First<TId3>(V24File.Chunks);
    EXPECT_EQ(V24.Title, Text("T\xC3\xAFtle", true));
    EXPECT_EQ(V24.Album, Text("A\xFF"
                              "B"));  // unsynchronised in its frame
    EXPECT_EQ(V24.Artist, Text("Ar", true));
    EXPECT_EQ(V24.Size, 47u);
}

TEST(Chunks, Md5IsComparedOnlyWhenVerificationIsAskedFor)
{
    const TCheckResult Plain = CheckBytes(ChunkFixture("md5_wrong"));
    // Without Verify, no digest is computed, so nothing is compared.
    EXPECT_FALSE(First<TMd5>(Plain.Chunks).Computed);

    const TCheckResult Good = CheckBytes(ChunkFixture("md5_good"), {.Verify = true});
    const TMd5& Matching = First<TMd5>(Good.Chunks);
    ASSERT_TRUE(Matching.Computed);
    EXPECT_EQ(HexBytes(*Matching.Computed), "08d6c05a21512a79a1dfeb9d2a8f262f");
    EXPECT_EQ(Matching.Stated, *Matching.Computed);
    EXPECT_TRUE(Good.Diagnostics.empty());

    const TCheckResult Printed = CheckBytes(ChunkFixture("md5_printed"), {.Verify = true});
    EXPECT_EQ(First<TMd5>(Printed.Chunks).Stated, *Matching.Computed);
    // The stored 16 bytes match the computed digest only when reversed, so they are taken as
    // printed order. Stated is given in the computed order, and the finding is a diagnostic at
    // offset 44, not an error.
    EXPECT_EQ(First<TMd5>(Printed.Chunks).Order, TMd5Order::Printed);
    EXPECT_EQ(Codes(Printed), std::vector<std::string>{"md5-printed-order@44"});
    EXPECT_FALSE(Printed.HasError());
    // Unverified, the bytes are read as the archive tools read them.
    EXPECT_EQ(HexBytes(First<TMd5>(CheckBytes(ChunkFixture("md5_printed")).Chunks).Stated),
              "2f268f2a9debdfa1792a51215ac0d608");

    const TCheckResult Wrong = CheckBytes(ChunkFixture("md5_wrong"), {.Verify = true});
    EXPECT_EQ(Codes(Wrong), std::vector<std::string>{"md5-mismatch@44"});
    // A stated digest that matches in neither order is an error.
    EXPECT_TRUE(Wrong.HasError());
}

}  // namespace

// repair --reconstruct from the evidence: the sources of a lost format, which must agree;
// a lost "data" header; a zeroed head with a sibling file's layout. Each proven, each
// refused without --reconstruct with the evidence named, and no sample byte lost.
#include "CliRun.h"
#include "Fixtures.h"
#include "Repair.h"
#include "TestSupport.h"
#include "WavCheck.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace wavpeek::test {
namespace {

using namespace wavpeek::check;
using namespace wavpeek::repair;

TPlan Plan(const TBytes& Bytes, const TReconstruct& Asked)
{
    return PlanRepair(*MemorySource(Bytes), Asked);
}

std::string Keys(const TPlan& Plan)
{
    std::string Text;
    for (const TRefusal& R : Plan.Refusals)
        Text += std::string(RefusalKey(R)) + " ";
    for (const TChange& C : Plan.Changes)
        Text += C.Field + "@" + std::to_string(C.Offset) + " ";
    return Text;
}

std::string Messages(const TPlan& Plan)
{
    std::string Text;
    for (const TRefusal& R : Plan.Refusals)
        Text += R.Message + "\n";
    return Text;
}

// What --reconstruct and its options give.
TReconstruct Asked(std::optional<TGivenFormat> Format = std::nullopt, std::optional<TReference> Like = std::nullopt,
                   bool KeepPlaces = false)
{
    return {true, Format, std::move(Like), KeepPlaces};
}
const TReconstruct NotAsked = {false, std::nullopt, std::nullopt, false};

TReference Like(const std::string& Fixture)
{
    return ReadReference(*MemorySource(CheckFixture(Fixture)), "REF.wav");
}

// The file the plan writes, read through the input.
TBytes Repaired(const TBytes& Input, const TPlan& Plan)
{
    const auto Source = MemorySource(Input);
    const TLayoutSource Out(*Source, Plan.Layout);
    TBytes Bytes(Out.Length());
    Out.ReadAt(0, Bytes.data(), Bytes.size());
    return Bytes;
}

TBytes SamplesOf(const TBytes& File)
{
    const TCheckResult R = CheckBytes(File);
    if (!R.Data)
        return {};
    const auto Body = File.begin() + static_cast<std::ptrdiff_t>(R.Data->Offset + 8);
    return TBytes(Body, Body + static_cast<std::ptrdiff_t>(R.Data->Size));
}

std::vector<std::string> Ids(const TBytes& File)
{
    std::vector<std::string> Out;
    for (const TChunk& C : CheckBytes(File).Chunks)
        Out.emplace_back(C.Id.begin(), C.Id.end());
    return Out;
}

// A lost "fmt " from every source there is; two that disagree refuse, naming both.
// "fmt " at 234 after "iXML" (fields at 242); the plain "fmt " of 44,100 Hz mono 16-bit.
TEST(Reconstruct, TheFormatFromEverySourceThatAgrees)
{
    const std::string Fields =
        "format_tag@242 channels@244 sample_rate@246 byte_rate@250 block_align@254 bits_per_sample@256 ";
    TReference Other = Like("head_zeroed_reference");
    Other.Format.Rate = 48000;
    const struct {
        std::string Fixture;
        TReconstruct Asked;
        std::string Keys;
        std::vector<std::string> Named;  // in the refusals' messages
    } Cases[] = {
        // iXML tells no kind of samples: never guessed, it needs --format or --like beside it.
        {"fmt_zeroed_ixml",
         NotAsked,
         "channels-zero rate-zero block-align format-no-evidence ",
         {"the evidence gives ?,44100,16,1"}},
        {"fmt_zeroed_ixml", Asked(), "format-no-evidence ", {"the evidence gives ?,44100,16,1"}},
        {"fmt_zeroed_float_ixml", Asked(), "format-no-evidence ", {"the evidence gives ?,48000,32,1"}},
        {"fmt_zeroed_ixml", Asked(TGivenFormat{1, 44100, 16, 1}), Fields, {}},
        {"fmt_zeroed_ixml", Asked(std::nullopt, Like("head_zeroed_reference")), Fields, {}},
        {"fmt_zeroed_ixml",
         Asked(TGivenFormat{1, 48000, 16, 1}),
         "format-disagrees ",
         {"iXML gives ?,44100,16,1 but --format gives pcm,48000,16,1"}},
        {"fmt_zeroed_ixml",
         Asked(std::nullopt, Other),
         "format-disagrees ",
         {"iXML gives ?,44100,16,1 but --like REF.wav gives pcm,48000,16,1"}},
        {"fmt_zeroed_ixml", Asked(std::nullopt, Like("two_data")), "like-unfit ", {"REF.wav cannot be evidence"}},
        {"fmt_zeroed_sources_disagree",
         Asked(),
         "format-disagrees ",
         {"bext's coding history gives pcm,44100,16,1 but iXML gives ?,48000,16,1"}},
        {"fmt_zeroed_sources_disagree", NotAsked, "channels-zero rate-zero block-align format-disagrees ", {}},
        // Missing, it goes in before "data": bytes move.
        {"fmt_missing_bext_history",
         {},
         "fmt-missing data-before-fmt format-evidence ",
         {"\"fmt \" is missing; the evidence (bext's coding history) gives pcm,44100,16,1"}},
        {"fmt_missing_bext_history", Asked(), "riff_size@4 fmt@650 ", {}},
        {"fmt_missing_bext_history", Asked(std::nullopt, std::nullopt, true), "moves-bytes ", {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Fixture + " " + Case.Keys);
        const TBytes& Input = CheckFixture(Case.Fixture);
        const TPlan P = Plan(Input, Case.Asked);
        EXPECT_EQ(Keys(P), Case.Keys) << Messages(P);
        for (const std::string& Named : Case.Named)
            EXPECT_NE(Messages(P).find(Named), std::string::npos) << Messages(P);
        if (P.Refused())
            continue;
        const TBytes Out = Repaired(Input, P);
        const TCheckResult R = CheckBytes(Out);
        EXPECT_FALSE(R.HasError());
        ASSERT_TRUE(R.Format);
        EXPECT_EQ(R.Format->SampleRate, 44100u);
        EXPECT_EQ(R.Format->BlockAlign, 2u);
        EXPECT_EQ(SamplesOf(Out), SamplesOf(Input));
    }
}

// No "data" header after "fmt ", "bext" and "iXML" (they end at 896): the 200 bytes of
// samples that are no chunk become the data; "cue " and "LIST" after them stay chunks.
TEST(Reconstruct, TheLargestRunThatIsNoChunkBecomesTheData)
{
    for (const std::string Name : {"data_header_missing", "data_header_missing_chunks_after"}) {
        SCOPED_TRACE(Name);
        const TBytes& Input = CheckFixture(Name);
        const TBytes Samples(Input.begin() + 896, Input.begin() + 1096);

        const TPlan Refused = Plan(Input, NotAsked);
        EXPECT_NE(Keys(Refused).find("data-header-evidence"), std::string::npos) << Keys(Refused);
        ASSERT_EQ(Refused.Evidence.size(), 1u);
        EXPECT_EQ(Refused.Evidence[0].Kind, "no-chunk");
        EXPECT_EQ(Refused.Evidence[0].From, 896u);
        EXPECT_EQ(Refused.Evidence[0].To, 1096u);
        EXPECT_NE(Messages(Refused).find("are no chunk identifier"), std::string::npos) << Messages(Refused);
        EXPECT_EQ(Keys(Plan(Input, Asked(std::nullopt, std::nullopt, true))), "moves-bytes ");

        const TPlan P = Plan(Input, Asked());
        ASSERT_FALSE(P.Refused()) << Messages(P);
        EXPECT_EQ(Keys(P), "riff_size@4 data_header@896 ");
        EXPECT_FALSE(P.InPlace);
        const TBytes Out = Repaired(Input, P);
        EXPECT_FALSE(CheckBytes(Out).HasError());
        EXPECT_EQ(SamplesOf(Out), Samples);
        std::vector<std::string> Expected = {"fmt ", "bext", "iXML", "data"};
        if (Input.size() > 1096)
            Expected.insert(Expected.end(), {"cue ", "LIST"});
        EXPECT_EQ(Ids(Out), Expected);
        EXPECT_TRUE(std::equal(Input.begin() + 1096, Input.end(), Out.begin() + 1104));
    }
}

// Both lost: "fmt " from bext's coding history and iXML, then the "data" header, both
// where the metadata ends, before the samples.
TEST(Reconstruct, AFormatAndADataHeaderBothLost)
{
    const TBytes& Input = CheckFixture("fmt_and_data_header_missing");
    const TPlan Refused = Plan(Input, NotAsked);
    EXPECT_NE(Messages(Refused).find(
                  "\"fmt \" is missing; the evidence (bext's coding history and iXML) gives pcm,44100,16,1"),
              std::string::npos)
        << Messages(Refused);
    const TPlan P = Plan(Input, Asked());
    ASSERT_FALSE(P.Refused()) << Messages(P);
    EXPECT_EQ(Keys(P), "riff_size@4 fmt@872 data_header@872 ");
    const TBytes Out = Repaired(Input, P);
    EXPECT_FALSE(CheckBytes(Out).HasError());
    EXPECT_EQ(Ids(Out), (std::vector<std::string>{"bext", "iXML", "fmt ", "data"}));
    EXPECT_EQ(SamplesOf(Out), TBytes(Input.begin() + 872, Input.end()));
}

// A chunk after the run that does not chain to the end of the file is no sample: the
// data stops before it, and the bytes after it, no chunk, refuse the repair.
TEST(Reconstruct, TheRunNeverSwallowsAChunkAfterIt)
{
    TBytes Input = CheckFixture("data_header_missing");
    const TBytes Tail = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O', 0x81, 0x82, 0x83};
    Input.insert(Input.end(), Tail.begin(), Tail.end());
    const std::uint32_t RiffSize = static_cast<std::uint32_t>(Input.size() - 8);
    for (int I = 0; I < 4; ++I)
        Input[4 + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(RiffSize >> (8 * I));
    const TPlan P = Plan(Input, Asked());
    EXPECT_EQ(Keys(P), "trailing-bytes ") << Messages(P);
}

// A zeroed head up to 16 bytes into the samples: the sibling file's layout puts them at
// 904; the 16 zero bytes stay samples, the zeroed metadata is left out and not made up.
TEST(Reconstruct, AZeroedHeadTakesTheLayoutOfASiblingFile)
{
    const TBytes& Input = CheckFixture("head_zeroed");
    const TReference Ref = Like("head_zeroed_reference");
    ASSERT_TRUE(Ref.Unfit.empty()) << Ref.Unfit;
    ASSERT_EQ(Ref.DataBody, 904u);
    EXPECT_EQ(Keys(Plan(Input, NotAsked)), "not-riff head-zeroed ");
    EXPECT_NE(Messages(Plan(Input, NotAsked)).find("the first 920 bytes of the file are zero: --reconstruct --like"),
              std::string::npos);
    EXPECT_EQ(Keys(Plan(Input, Asked())), "head-zeroed ");
    EXPECT_EQ(Keys(Plan(Input, Asked(std::nullopt, Like("ima_adpcm")))), "like-unfit ");
    EXPECT_EQ(Keys(Plan(Input, Asked(TGivenFormat{1, 48000, 16, 1}, Ref))), "format-disagrees ");

    const TPlan P = Plan(Input, Asked(std::nullopt, Ref));
    ASSERT_FALSE(P.Refused()) << Messages(P);
    const TBytes Out = Repaired(Input, P);
    const TCheckResult R = CheckBytes(Out);
    EXPECT_FALSE(R.HasError());
    EXPECT_EQ(Ids(Out), (std::vector<std::string>{"fmt ", "data"}));
    EXPECT_EQ(SamplesOf(Out), TBytes(Input.begin() + 904, Input.end()));
    EXPECT_TRUE(P.SideFiles.empty());
    std::string Evidence;
    for (const TEvidence& E : P.Evidence)
        Evidence += E.Kind + " ";
    EXPECT_EQ(Evidence, "zeroed-head like like-layout zeroed-left-out ");
}

// Zeroed only in its first 100 bytes, the rest of the head is no proven chunk: it goes to
// a side file beside the output, and the file itself is never patched in place.
TEST(Reconstruct, WhatIsLeftOfAZeroedHeadGoesToASideFile)
{
    TBytes Input = CheckFixture("head_zeroed_reference");
    std::fill_n(Input.begin(), 100, 0);
    // The zeros run on where the head held zero bytes of its own.
    const std::size_t Zeroed = static_cast<std::size_t>(
        std::find_if(Input.begin(), Input.end(), [](std::uint8_t B) { return B != 0; }) - Input.begin());
    ASSERT_LT(Zeroed, 904u);
    const std::string Left = std::to_string(Zeroed);
    TTempDir Dir;
    const std::string In = Dir.File("in.wav"), Out = Dir.File("out.wav"), Ref = Dir.File("ref.wav");
    WriteFileBytes(In, Input);
    WriteFileBytes(Ref, CheckFixture("head_zeroed_reference"));
    std::string Said;
    EXPECT_EQ(ExitOf("repair", {"--reconstruct", "--like", Ref, "--in-place", In}, &Said), 1) << Said;
    EXPECT_NE(Said.find("[moves-bytes]"), std::string::npos) << Said;
    EXPECT_EQ(ReadFileBytes(In), Input);
    ASSERT_EQ(ExitOf("repair", {"--reconstruct", "--like", Ref, "-o", Out, In}, &Said), 0) << Said;
    EXPECT_NE(Said.find("evidence [head-remnant]: bytes " + Left + " to 904"), std::string::npos) << Said;
    EXPECT_EQ(ReadFileBytes(Out + ".wavpeek-head-" + Left),
              TBytes(Input.begin() + static_cast<std::ptrdiff_t>(Zeroed), Input.begin() + 904));
    EXPECT_EQ(SamplesOf(ReadFileBytes(Out)), TBytes(Input.begin() + 904, Input.end()));
    EXPECT_EQ(ReadFileBytes(In), Input);
    EXPECT_EQ(ExitOf("repair", {"--like", Ref, In}), 64);

    // The evidence as data, for the window's repair dialog and scripts alike.
    const TRun Json = InProcess("repair", {"--reconstruct", "--like", Ref, "--json", In});
    const nlohmann::json Report = nlohmann::json::parse(Json.Out);
    const auto& Evidence = Report.at("evidence");
    const auto Remnant = std::find_if(Evidence.begin(), Evidence.end(),
                                      [](const nlohmann::json& E) { return E.at("kind") == "head-remnant"; });
    ASSERT_NE(Remnant, Evidence.end()) << Json.Out;
    EXPECT_EQ(Remnant->at("from"), Zeroed);
    EXPECT_EQ(Remnant->at("to"), 904u);
}

// Zeroed through its RIFF head and into "fmt ": its own "bext", "iXML" and "data" header
// still chain, and outrank a sibling whose head is 48 bytes longer. They stay chunks, and
// the samples start where its own header says, on their frames.
TEST(Reconstruct, TheFilesOwnChainOutranksASiblingsLayout)
{
    const TBytes& Input = CheckFixture("head_zeroed_own_chain");
    TBytes Longer = CheckFixture("head_zeroed_reference");
    const TBytes Junk = TRiff().Chunk("JUNK", TBytes(40, 0));
    Longer.insert(Longer.end() - 64 - 8, Junk.begin(), Junk.end());
    const std::uint32_t RiffSize = static_cast<std::uint32_t>(Longer.size() - 8);
    for (int I = 0; I < 4; ++I)
        Longer[4 + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(RiffSize >> (8 * I));
    const TReference Ref = ReadReference(*MemorySource(Longer), "REF.wav");
    ASSERT_TRUE(Ref.Unfit.empty()) << Ref.Unfit;
    ASSERT_EQ(Ref.DataBody, 904u + 48);

    const TPlan P = Plan(Input, Asked(std::nullopt, Ref));
    ASSERT_FALSE(P.Refused()) << Messages(P);
    const TBytes Out = Repaired(Input, P);
    EXPECT_FALSE(CheckBytes(Out).HasError());
    EXPECT_EQ(Ids(Out), (std::vector<std::string>{"fmt ", "bext", "iXML", "data"}));
    EXPECT_EQ(SamplesOf(Out), TBytes(Input.end() - 600, Input.end()));
    std::string Evidence;
    for (const TEvidence& E : P.Evidence)
        Evidence += E.Kind + " ";
    EXPECT_NE(Evidence.find("own-chain"), std::string::npos) << Evidence;
    ASSERT_EQ(P.SideFiles.size(), 1u);  // what is left of "fmt ", 24 to 36
    EXPECT_EQ(P.SideFiles.front().From, 24u);
    EXPECT_EQ(P.SideFiles.front().Length, 12u);

    // Without a chain of its own, a sibling whose "data" header this file does not hold
    // where it has one does not fit.
    EXPECT_EQ(Keys(Plan(CheckFixture("head_zeroed"), Asked(std::nullopt, Ref))), "like-unfit ");
}

// Bytes after a finished "data" chunk: only those that look like the recording going on
// are taken in, and only with --reconstruct, which names them; the rest stay after it.
TEST(Reconstruct, AppendedBytesAreSamplesOnlyWhenTheyLookLikeTheRecordingGoingOn)
{
    // Sizes of an earlier header update, then 24 more bytes of quiet samples.
    const TBytes Stale = TRiff()
                             .Id("RIFF")
                             .U32(36 + 8)
                             .Id("WAVE")
                             .Chunk("fmt ", FmtBody(16))
                             .Id("data")
                             .U32(8)
                             .Raw(TBytes(8, 0x11))
                             .Raw({0x05, 0x00, 0xfa, 0xff, 0x07, 0x00, 0xf9, 0xff, 0x03, 0x00, 0xfd, 0xff});
    EXPECT_EQ(Keys(Plan(Stale, NotAsked)), "");
    const TPlan Taken = Plan(Stale, Asked());
    EXPECT_EQ(Keys(Taken), "riff_size@4 data_size@40 ") << Messages(Taken);
    ASSERT_FALSE(Taken.Evidence.empty());
    EXPECT_EQ(Taken.Evidence.front().Kind, "continuing");
    EXPECT_EQ(Taken.Evidence.front().From, 52u);
    EXPECT_EQ(SamplesOf(Repaired(Stale, Taken)), TBytes(Stale.begin() + 44, Stale.end()));
    // A crash inside a frame: the partial frame stays in the data.
    const TBytes Partial(Stale.begin(), Stale.end() - 1);
    EXPECT_EQ(SamplesOf(Repaired(Partial, Plan(Partial, Asked()))), TBytes(Partial.begin() + 44, Partial.end()));

    for (const std::string Name : {"appended_id3v1", "appended_text", "appended_copy", "appended_second_take",
                                   "trailing_bytes", "sizes_from_last_update"}) {
        SCOPED_TRACE(Name);
        const TBytes& Input = CheckFixture(Name);
        EXPECT_EQ(Keys(Plan(Input, Asked())), "");
        EXPECT_EQ(SamplesOf(Input), TBytes(Input.begin() + 44, Input.begin() + 44 + SamplesOf(Input).size()));
    }
}

// Cut right after the "data" identifier: the four bytes of it are no samples.
TEST(Reconstruct, AHeaderIsNoSamples)
{
    TBytes Cut = CheckFixture("data_header_cut");
    for (const std::size_t Length : {Cut.size(), std::size_t{40}, std::size_t{38}}) {
        Cut.resize(Length);
        const TPlan P = Plan(Cut, Asked());
        EXPECT_EQ(Keys(P), "no-samples ") << Length;
        EXPECT_NE(Messages(P).find("no samples follow"), std::string::npos) << Messages(P);
    }
}

}  // namespace
}  // namespace wavpeek::test

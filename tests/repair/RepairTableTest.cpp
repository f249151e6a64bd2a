// repair over the crafted files of check's table: what it changes or refuses, and the
// promises on every file it gives back.
#include "CliRun.h"
#include "Fixtures.h"
#include "Repair.h"
#include "TestSupport.h"
#include "WavCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace wavpeek::test {
namespace {

using namespace wavpeek::check;
using namespace wavpeek::repair;

// Plans with the default options, that is, without --reconstruct.
TPlan PlanBytes(const TBytes& Bytes)
{
    return PlanRepair(*MemorySource(Bytes));
}

// Reduces a plan to the table's outcome column: the first refusal's key, "none", "patch" or
// "copy".
std::string Outcome(const TPlan& Plan)
{
    if (Plan.Refused())
        return std::string(RefusalKey(Plan.Refusals.front()));
    if (Plan.Changes.empty())
        return "none";
    return Plan.InPlace ? "patch" : "copy";
}

// Each change becomes "field@offset", in the order the plan holds them.
std::vector<std::string> ChangeKeys(const TPlan& Plan)
{
    std::vector<std::string> Keys;
    for (const TChange& C : Plan.Changes)
        Keys.push_back(C.Field + "@" + std::to_string(C.Offset));
    return Keys;
}

// Every chunk in file order, lists opened, with the bytes of its body the file holds:
// what a repair must keep. "ds64" and "fact" carry sizes a repair may set.
void Contents(const TBytes& File, const std::vector<TChunk>& Chunks, std::vector<std::string>& Out)
{
    for (const TChunk& C : Chunks) {
        std::string Entry(C.Id.begin(), C.Id.end());
        // A list is recorded as "LIST:type" followed by its children, which hold its bytes.
        if (C.IsList) {
            Out.push_back(Entry + ":" + std::string(C.ListType.begin(), C.ListType.end()));
            Contents(File, C.Children, Out);
            continue;
        }
        // Every other chunk's entry carries the body bytes the file actually holds (BodyInFile),
        // so a body that was cut short is compared as it stands.
        if (Entry != "ds64" && Entry != "fact")
            Entry.append(File.begin() + static_cast<std::ptrdiff_t>(C.Offset + 8),
                         File.begin() + static_cast<std::ptrdiff_t>(C.Offset + 8 + C.BodyInFile));
        Out.push_back(Entry);
    }
}

// Starts the recursion at the top-level chunks that check finds.
std::vector<std::string> Contents(const TBytes& File)
{
    std::vector<std::string> Out;
    Contents(File, CheckBytes(File).Chunks, Out);
    return Out;
}

// Runs each test once for every case in check's fixture table.
class RepairTable : public testing::TestWithParam<TFixtureCase> {};

// Each fixture's plan must match the outcome and the changes its table row lists.
TEST_P(RepairTable, PlansTheExpectedChanges)
{
    const TPlan Plan = PlanBytes(CheckFixture(GetParam().Name));
    EXPECT_EQ(Outcome(Plan), GetParam().Outcome);
    EXPECT_EQ(ChangeKeys(Plan), GetParam().Changes);
}

// Through the command, both ways: the same repaired file, the input left alone by -o,
// check content with the result and a second repair with nothing to do; a refusal
// writes nothing.
TEST_P(RepairTable, KeepsItsPromisesOnTheFiles)
{
    const TBytes& Input = CheckFixture(GetParam().Name);
    TTempDir Dir;
    const std::string In = Dir.File("in.wav"), Out = Dir.File("out.wav"), Same = Dir.File("same.wav");
    WriteFileBytes(In, Input);
    // Same is a second copy of the input, to be repaired in place after the -o run.
    WriteFileBytes(Same, Input);
    std::string Said;
    const int Exit = ExitOf("repair", {"-o", Out, In}, &Said);
    EXPECT_EQ(ReadFileBytes(In), Input);
    // On a refusal, neither mode writes anything: no output, no change to Same and no undo file.
    if (PlanBytes(Input).Refused()) {
        EXPECT_EQ(Exit, 1) << Said;
        EXPECT_FALSE(Exists(Out));
        EXPECT_EQ(ExitOf("repair", {"--in-place", Same}), 1);
        EXPECT_EQ(ReadFileBytes(Same), Input);
        EXPECT_FALSE(Exists(Same + ".wavpeek-undo"));
        return;
    }
    ASSERT_EQ(Exit, 0) << Said;
    const TBytes Repaired = ReadFileBytes(Out);
    EXPECT_FALSE(CheckBytes(Repaired).HasError());
    // A second plan over the repaired file must find nothing to change and nothing to refuse.
    EXPECT_TRUE(PlanBytes(Repaired).Changes.empty());
    EXPECT_FALSE(PlanBytes(Repaired).Refused());
    // Every chunk keeps its bytes, apart from the sizes in "ds64" and "fact".
    EXPECT_EQ(Contents(Repaired), Contents(Input));

    ASSERT_EQ(ExitOf("repair", {"--in-place", Same}, &Said), 0) << Said;
    // The in-place repair must produce exactly the same file as -o.
    EXPECT_EQ(ReadFileBytes(Same), Repaired);
    const std::string Undo = Same + ".wavpeek-undo";
    // An undo file exists only for a "patch" outcome. A "copy" outcome replaces the file whole and
    // leaves none.
    EXPECT_EQ(Exists(Undo), GetParam().Outcome == "patch");
    if (Exists(Undo)) {
        // Running the undo script must give back the original input byte for byte.
        ASSERT_EQ(std::system(("sh '" + Undo + "'").c_str()), 0);
        EXPECT_EQ(ReadFileBytes(Same), Input);
    }
}

// Each test instance takes its fixture's name.
INSTANTIATE_TEST_SUITE_P(Fixtures, RepairTable, testing::ValuesIn(FixtureCases()),
                         [](const testing::TestParamInfo<TFixtureCase>& Info) { return Info.param.Name; });

TEST(Repair, FactCountsThePartialLastBlockAsADecoderDoes)
{
    const TBytes Input = CheckFixture("ima_adpcm_cut_in_last_block");
    const TPlan Plan = PlanBytes(Input);
    ASSERT_FALSE(Plan.Refused());
    const auto Fact = std::find_if(Plan.Changes.begin(), Plan.Changes.end(),
                                   [](const TChange& C) { return C.Field == "fact_sample_length"; });
    ASSERT_NE(Fact, Plan.Changes.end());
    // Two full blocks of 505 samples give 1010. The 100-byte last block gives 1 sample from its
    // 4-byte header and 96 / 4 * 8 = 192 from the rest, for 1203 in all.
    EXPECT_EQ(Fact->New.Number, 2 * 505 + 1 + (100 - 4) / 4 * 8);
}

// Collects the key of every refusal, not just the first.
std::vector<std::string> RefusalKeys(const TPlan& Plan)
{
    std::vector<std::string> Keys;
    for (const TRefusal& Refusal : Plan.Refusals)
        Keys.push_back(std::string(RefusalKey(Refusal)));
    return Keys;
}

// A zeroed "fmt " at 650 (after "bext"), its fields at 658: rebuilt only when asked, from
// the evidence, which must agree; the sizes of a header never finalised along with it.
TEST(Repair, RebuildsAZeroedFormatOnlyFromEvidence)
{
    // The fields run kind, rate, bits per sample, channels, as ParseGivenFormat below shows.
    const TGivenFormat Mono{1, 44100, 16, 1}, Stereo{1, 44100, 16, 2};
    // From 658, the fields are 2, 2, 4, 4, 2 and 2 bytes wide, which gives the offsets 658, 660,
    // 662, 666, 670 and 672.
    const std::vector<std::string> Format = {"format_tag@658", "channels@660",    "sample_rate@662",
                                             "byte_rate@666",  "block_align@670", "bits_per_sample@672"};
    std::vector<std::string> WithSizes = Format;
    WithSizes.insert(WithSizes.begin(), "riff_size@4");
    // The 16-byte "fmt " body ends at 674, where the "data" header begins, so its size field is at
    // 678. Changes stay in offset order, RIFF size first.
    WithSizes.push_back("data_size@678");
    const struct {
        std::string Fixture;
        TReconstruct Asked;
        std::string Outcome;
        std::vector<std::string> Changes;
    } Cases[] = {
        {"fmt_zeroed_bext_history", {true, std::nullopt, std::nullopt, false}, "patch", Format},
        {"fmt_zeroed_bext_history", {true, Mono, std::nullopt, false}, "patch", Format},
        {"fmt_zeroed_bext_history", {true, Stereo, std::nullopt, false}, "format-disagrees", {}},
        {"fmt_zeroed_unfinalised", {true, std::nullopt, std::nullopt, false}, "patch", WithSizes},
        {"fmt_zeroed_no_evidence", {true, std::nullopt, std::nullopt, false}, "format-no-evidence", {}},
    };
    for (const auto& Case : Cases) {
        const TBytes& Input = CheckFixture(Case.Fixture);
        const TPlan Plan = PlanRepair(*MemorySource(Input), Case.Asked);
        EXPECT_EQ(Outcome(Plan), Case.Outcome) << Case.Fixture;
        EXPECT_EQ(ChangeKeys(Plan), Case.Changes) << Case.Fixture;
        // Only in-place plans are checked here by applying their patches.
        if (Plan.Refused() || !Plan.InPlace)
            continue;
        TBytes Repaired = Input;
        // Writing each patch over a copy of the input stands in for an in-place write.
        for (const TPatch& Patch : edit::Patches(Plan.Layout, *MemorySource(Input)))
            std::copy(Patch.New.begin(), Patch.New.end(), Repaired.begin() + static_cast<std::ptrdiff_t>(Patch.Offset));
        const TCheckResult R = CheckBytes(Repaired);
        EXPECT_FALSE(R.HasError()) << Case.Fixture;
        ASSERT_TRUE(R.Format && R.Data);
        EXPECT_EQ(R.Format->SampleRate, 44100u);
        EXPECT_EQ(R.Format->BlockAlign, 2u);
        // A 16-bit mono format gives a block align of 2, and the data holds 8 bytes.
        EXPECT_EQ(R.Data->Size, 8u);
    }
    // Without --reconstruct the refusal names the evidence it would use.
    const TPlan Refused = PlanBytes(CheckFixture("fmt_zeroed_bext_history"));
    const std::vector<std::string> Keys = RefusalKeys(Refused);
    EXPECT_NE(std::find(Keys.begin(), Keys.end(), "format-evidence"), Keys.end());
    EXPECT_NE(Refused.Refusals.back().Message.find("pcm,44100,16,1"), std::string::npos);
    EXPECT_EQ(ParseGivenFormat("float,48000,32,2"), (TGivenFormat{3, 48000, 32, 2}));
    // A bit depth of 12 and a spec with no channel count are both rejected.
    EXPECT_FALSE(ParseGivenFormat("pcm,48000,12,2"));
    EXPECT_FALSE(ParseGivenFormat("pcm,48000,24"));
}

// A copy cut inside the "LIST" at 88 after the data: with --reconstruct the repaired file
// ends before it, and its bytes are in a side file beside the output, never replaced.
TEST(Repair, ACutChunkAfterTheDataGoesToASideFile)
{
    const TBytes& Input = CheckFixture("list_cut_after_data");
    const std::vector<std::string> Keys = RefusalKeys(PlanBytes(Input));
    EXPECT_NE(std::find(Keys.begin(), Keys.end(), "cut-chunk"), Keys.end());
    TTempDir Dir;
    // The side file's name is the output name followed by the cut chunk's identifier and its
    // offset.
    const std::string In = Dir.File("in.wav"), Out = Dir.File("out.wav"), Side = Out + ".wavpeek-cut-LIST-88";
    WriteFileBytes(In, Input);
    std::string Said;
    ASSERT_EQ(ExitOf("repair", {"--reconstruct", "-o", Out, In}, &Said), 0) << Said;
    const TBytes Repaired = ReadFileBytes(Out);
    // The repaired file stops at 88, where the cut "LIST" began.
    EXPECT_EQ(Repaired.size(), 88u);
    EXPECT_FALSE(CheckBytes(Repaired).HasError());
    // From offset 8 onward the output matches the input, so only the first 8 bytes may differ.
    EXPECT_TRUE(std::equal(Repaired.begin() + 8, Repaired.end(), Input.begin() + 8));
    EXPECT_EQ(ReadFileBytes(Side), TBytes(Input.begin() + 88, Input.end()));
    // Even with --force, a second run to the same output is refused with exit 73 because the side
    // file already exists, and that side file keeps its bytes.
    EXPECT_EQ(ExitOf("repair", {"--reconstruct", "-o", Out, "--force", In}, &Said), 73) << Said;
    EXPECT_EQ(ReadFileBytes(Side), TBytes(Input.begin() + 88, Input.end()));
}

// The sample bytes, byte for byte, where the data's size and pad byte change.
TEST(Repair, TheDataBytesNeverChange)
{
    for (const std::string Name : {"placeholder_odd_bytes", "cut_to_a_tenth", "ima_adpcm_unfinalised", "rifx_cut"}) {
        SCOPED_TRACE(Name);
        const TBytes& Input = CheckFixture(Name);
        const TCheckResult Before = CheckBytes(Input);
        const TPlan Plan = PlanBytes(Input);
        TTempDir Dir;
        WriteFileBytes(Dir.File("in.wav"), Input);
        ASSERT_EQ(ExitOf("repair", {"-o", Dir.File("out.wav"), Dir.File("in.wav")}), 0);
        const TBytes Output = ReadFileBytes(Dir.File("out.wav"));
        const TCheckResult After = CheckBytes(Output);
        ASSERT_TRUE(Before.Data && After.Data);
        // Takes only the data bytes the file holds (Available), which may be fewer than the
        // header's size.
        const auto Samples = [](const TBytes& File, const TData& D) {
            return TBytes(File.begin() + static_cast<std::ptrdiff_t>(D.Offset + 8),
                          File.begin() + static_cast<std::ptrdiff_t>(D.Offset + 8 + D.Available));
        };
        EXPECT_EQ(Samples(Output, *After.Data), Samples(Input, *Before.Data));
        // The repaired data size is the byte count the input actually held.
        EXPECT_EQ(After.Data->Size, Before.Data->Available);
    }
}

// Repair's own refusals: their keys, and their messages with the values filled in.
TEST(RepairRefusals, OwnRefusalsGiveTheirKeyAndFilledMessage)
{
    const TPlan Trailing = PlanBytes(CheckFixture("trailing_bytes"));
    ASSERT_TRUE(Trailing.Refused());
    const TRefusal& Bytes = Trailing.Refusals.front();
    EXPECT_EQ(RefusalKey(Bytes), "trailing-bytes");
    EXPECT_TRUE(std::holds_alternative<TRefusalCode>(Bytes.Code));
    // The count in the message is the file length minus the offset where the stray bytes begin.
    EXPECT_EQ(Bytes.Message, "the " + std::to_string(CheckFixture("trailing_bytes").size() - Bytes.Offset) +
                                 " bytes from " + std::to_string(Bytes.Offset) +
                                 " to the end of the file are not a chunk: a RIFF size cannot account for them");

    // An unfinalised header over a format repair does not know.
    TBytes Unknown = CheckFixture("placeholder_zero");
    // The "fmt " chunk is at 12, so its body, and with it the format tag, starts at 20. Writing
    // 0x34, 0x12 there sets the little-endian tag to 0x1234.
    Unknown[20] = 0x34;
    Unknown[21] = 0x12;
    const TPlan Format = PlanBytes(Unknown);
    ASSERT_EQ(Format.Refusals.size(), 1u);
    EXPECT_EQ(RefusalKey(Format.Refusals.front()), "unknown-format");
    // The refusal points at the "fmt " chunk's offset, 12, not at the tag field.
    EXPECT_EQ(Format.Refusals.front().Offset, 12u);
    EXPECT_EQ(Format.Refusals.front().Message,
              "format 0x1234 is not one repair knows: where its data ends would be a guess");

    // Check's own errors keep check's key.
    const TPlan Two = PlanBytes(CheckFixture("two_data"));
    ASSERT_TRUE(Two.Refused());
    // A refusal that comes from check holds a check TCode and keeps check's key.
    EXPECT_EQ(std::get<TCode>(Two.Refusals.front().Code), TCode::DataDuplicate);
    EXPECT_EQ(RefusalKey(Two.Refusals.front()), "data-duplicate");
}

}  // namespace
}  // namespace wavpeek::test

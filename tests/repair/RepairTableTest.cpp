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

struct TCase {
    std::string Name;
    std::string Outcome;  // "none", "patch", "copy", or the code of the first refusal
    std::vector<std::string> Changes;  // "field@offset", in the plan's order
};

void PrintTo(const TCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Offsets: "fmt " at 12; in the plain layout the chunk after it at 36, "data" last.
const std::vector<TCase> Cases = {
    {"plain", "none", {}},
    {"odd_chunk_padded", "none", {}},
    {"odd_chunk_unpadded", "copy", {"riff_size@4", "pad_byte@47"}},
    {"odd_chunk_pad_nonzero", "patch", {"pad_byte@47"}},
    {"odd_data_last_unpadded", "copy", {"riff_size@4", "pad_byte@47"}},
    {"riff_size_minus_2", "patch", {"riff_size@4"}},
    {"riff_size_minus_1", "patch", {"riff_size@4"}},
    {"riff_size_plus_1", "patch", {"riff_size@4"}},
    {"riff_size_plus_2", "patch", {"riff_size@4"}},
    // The RIFF size cannot be made to cover bytes that are no chunk.
    {"trailing_bytes", "trailing-bytes", {}},
    {"data_overruns_file", "patch", {"data_size@40"}},
    {"huge_chunk_then_resync", "chunk-overrun", {}},
    {"stray_byte_between_chunks", "none", {}},
    {"list_too_short", "none", {}},
    {"fmt_cut_after_cbsize", "chunk-overrun", {}},
    {"fmt_cut_by_end_of_file", "chunk-overrun", {}},
    {"two_fmt", "fmt-duplicate", {}},
    {"two_data", "data-duplicate", {}},
    {"data_before_fmt", "data-before-fmt", {}},
    {"no_fmt_no_data", "fmt-missing", {}},
    {"extensible_inconsistent", "block-align", {}},
    {"pcm_odd_bits_partial_frame", "none", {}},
    {"zero_channels_zero_rate", "channels-zero", {}},
    {"cbsize_overruns_fmt", "cbsize-overrun", {}},
    {"list_info_odd_text", "none", {}},
    {"list_child_overruns_list", "chunk-overrun", {}},
    {"writer_layout", "none", {}},
    {"rifx", "none", {}},
    {"rf64_small", "none", {}},
    {"rf64_table_huge", "chunk-overrun", {}},
    {"riff_size_zero", "patch", {"riff_size@4"}},
    {"placeholder_minus_one", "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_7ffff000", "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_80000000", "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_zero", "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_stale_size", "patch", {"riff_size@4", "data_size@40"}},
    {"cut_to_a_tenth", "patch", {"riff_size@4", "data_size@40"}},
    // Block-coded: "fmt " at 12, then "fact" (its sample length at 48) and "data".
    {"ima_adpcm", "none", {}},
    {"ima_adpcm_byte_rate_wrong", "none", {}},
    {"ima_adpcm_fact_wrong", "patch", {"fact_sample_length@48"}},
    {"ima_adpcm_no_fact", "none", {}},
    {"ima_adpcm_samples_per_block_wrong", "none", {}},
    {"ima_adpcm_extensible", "none", {}},
    {"ms_adpcm", "none", {}},
    {"ms_adpcm_byte_rate_and_fact_wrong", "patch", {"fact_sample_length@78"}},
    {"ms_adpcm_no_fact_table_wrong", "none", {}},
    {"gsm_without_extension", "none", {}},
    {"zero_run_between_chunks", "none", {}},
    // "LIST" at 36: its child's pad byte goes in; the list's own, at 77, is not needed then.
    {"list_child_unpadded", "copy", {"chunk_size@40", "pad_byte@61", "pad_byte@77"}},
    {"list_last_child_unpadded", "patch", {"chunk_size@40", "pad_byte@77", "pad_byte@77"}},
    {"placeholder_odd_bytes", "copy", {"riff_size@4", "data_size@40", "pad_byte@51"}},
    {"ima_adpcm_unfinalised", "patch", {"riff_size@4", "fact_sample_length@48", "data_size@56"}},
    {"rf64_unfinalised", "patch", {"ds64_riff_size@20", "ds64_data_size@28", "ds64_sample_count@36"}},
    {"rifx_cut", "patch", {"riff_size@4", "data_size@40"}},
    // Decoded chunks, good and bad: what they say is for check; their sizes are sound.
    {"bext_v2_before_fmt", "none", {}},
    {"bext_short_bad_dates", "none", {}},
    {"cart_good", "none", {}},
    {"cart_short_bad_date", "none", {}},
    {"ixml_good", "none", {}},
    {"axml_malformed", "none", {}},
    {"cue_labels_good", "none", {}},
    {"cue_labels_bad", "none", {}},
    {"smpl_good", "none", {}},
    {"smpl_bad", "none", {}},
    {"inst_good", "none", {}},
    {"inst_bad", "none", {}},
    {"acid_good", "none", {}},
    {"acid_bad_tempo", "none", {}},
    {"peak_good", "none", {}},
    {"peak_bad", "none", {}},
    {"md5_good", "none", {}},
    {"md5_wrong", "none", {}},
    {"junk_zero", "none", {}},
    {"padding_pad_nonzero", "none", {}},
    {"id3_v22", "none", {}},
    {"id3_v23", "none", {}},
    {"id3_v24", "none", {}},
    {"id3_bad_sizes", "none", {}},
    {"id3_not_a_tag", "none", {}},
    {"not_riff", "not-riff", {}},
    {"head_cut", "head-short", {}},
    // Where the samples of "data" end: the chunks after them stay chunks.
    {"data_size_over_chunks_after", "patch", {"data_size@40"}},
    {"data_size_into_chunks_after", "patch", {"data_size@40"}},
    {"unfinalised_chunks_after", "patch", {"riff_size@4", "data_size@40"}},
    {"unfinalised_reserved_chunks_after", "patch", {"riff_size@4", "data_size@76"}},
    {"unfinalised_chain_short_of_end", "patch", {"riff_size@4", "data_size@40"}},
    {"pad_missing_before_data_silent", "copy", {"riff_size@4", "pad_byte@47"}},
    // Neither reading of byte 47 is proven: it stays as it is.
    {"pad_undecided", "pad-undecided", {}},
    {"sizes_from_last_update", "patch", {"riff_size@4", "data_size@40"}},
    {"stale_sizes_then_known_id", "trailing-bytes", {}},
    {"cut_riff_size_short_of_data", "patch", {"riff_size@4", "data_size@40"}},
    // "fact" as a decoder counts the samples: 2 x 505 + 193 of the partial block.
    {"ima_adpcm_cut_in_last_block", "patch", {"riff_size@4", "fact_sample_length@48", "data_size@56"}},
    // A zeroed "fmt " is rebuilt only with --reconstruct (below).
    {"fmt_zeroed_bext_history", "channels-zero", {}},
    {"fmt_zeroed_unfinalised", "channels-zero", {}},
    {"fmt_zeroed_no_evidence", "channels-zero", {}},
    {"unfinalised_odd_chunks_after", "copy", {"riff_size@4", "data_size@40", "pad_byte@51"}},
    // Its bytes go to a side file only with --reconstruct (below).
    {"list_cut_after_data", "chunk-overrun", {}},
};

const TBytes& Fixture(const std::string& Name)
{
    static const std::vector<TNamedFile> All = CheckFixtures();
    for (const TNamedFile& File : All)
        if (File.Name == Name)
            return File.Bytes;
    throw std::invalid_argument("no fixture " + Name);
}

TPlan PlanBytes(const TBytes& Bytes)
{
    return PlanRepair(*MemorySource(Bytes));
}

std::string Outcome(const TPlan& Plan)
{
    if (Plan.Refused())
        return std::string(RefusalKey(Plan.Refusals.front()));
    if (Plan.Changes.empty())
        return "none";
    return Plan.InPlace ? "patch" : "copy";
}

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
        if (C.IsList) {
            Out.push_back(Entry + ":" + std::string(C.ListType.begin(), C.ListType.end()));
            Contents(File, C.Children, Out);
            continue;
        }
        if (Entry != "ds64" && Entry != "fact")
            Entry.append(File.begin() + static_cast<std::ptrdiff_t>(C.Offset + 8),
                         File.begin() + static_cast<std::ptrdiff_t>(C.Offset + 8 + C.BodyInFile));
        Out.push_back(Entry);
    }
}

std::vector<std::string> Contents(const TBytes& File)
{
    std::vector<std::string> Out;
    Contents(File, CheckBytes(File).Chunks, Out);
    return Out;
}

int Repair(const std::vector<std::string>& Args, std::string* Text = nullptr)
{
    const TRun Run = InProcess("repair", Args);
    if (Text)
        *Text = Run.Out + Run.Err;
    return Run.Exit;
}

bool Exists(const std::string& Path)
{
    struct stat Info {};
    return lstat(Path.c_str(), &Info) == 0;
}

class RepairTable : public testing::TestWithParam<TCase> {};

TEST_P(RepairTable, PlansTheExpectedChanges)
{
    const TPlan Plan = PlanBytes(Fixture(GetParam().Name));
    EXPECT_EQ(Outcome(Plan), GetParam().Outcome);
    EXPECT_EQ(ChangeKeys(Plan), GetParam().Changes);
}

// Through the command, both ways: the same repaired file, the input left alone by -o,
// check content with the result and a second repair with nothing to do; a refusal
// writes nothing.
TEST_P(RepairTable, KeepsItsPromisesOnTheFiles)
{
    const TBytes& Input = Fixture(GetParam().Name);
    TTempDir Dir;
    const std::string In = Dir.File("in.wav"), Out = Dir.File("out.wav"), Same = Dir.File("same.wav");
    WriteFileBytes(In, Input);
    WriteFileBytes(Same, Input);
    std::string Said;
    const int Exit = Repair({"-o", Out, In}, &Said);
    EXPECT_EQ(ReadFileBytes(In), Input);
    if (PlanBytes(Input).Refused()) {
        EXPECT_EQ(Exit, 1) << Said;
        EXPECT_FALSE(Exists(Out));
        EXPECT_EQ(Repair({"--in-place", Same}), 1);
        EXPECT_EQ(ReadFileBytes(Same), Input);
        EXPECT_FALSE(Exists(Same + ".wavpeek-undo"));
        return;
    }
    ASSERT_EQ(Exit, 0) << Said;
    const TBytes Repaired = ReadFileBytes(Out);
    EXPECT_FALSE(CheckBytes(Repaired).HasError());
    EXPECT_TRUE(PlanBytes(Repaired).Changes.empty());
    EXPECT_FALSE(PlanBytes(Repaired).Refused());
    EXPECT_EQ(Contents(Repaired), Contents(Input));

    ASSERT_EQ(Repair({"--in-place", Same}, &Said), 0) << Said;
    EXPECT_EQ(ReadFileBytes(Same), Repaired);
    const std::string Undo = Same + ".wavpeek-undo";
    EXPECT_EQ(Exists(Undo), GetParam().Outcome == "patch");
    if (Exists(Undo)) {
        ASSERT_EQ(std::system(("sh '" + Undo + "'").c_str()), 0);
        EXPECT_EQ(ReadFileBytes(Same), Input);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RepairTable, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCase>& Info) { return Info.param.Name; });

TEST(RepairFixtureSet, EveryFixtureHasACase)
{
    for (const TNamedFile& File : CheckFixtures())
        EXPECT_TRUE(std::any_of(Cases.begin(), Cases.end(), [&](const TCase& C) { return C.Name == File.Name; }))
            << File.Name;
}

TEST(Repair, FactCountsThePartialLastBlockAsADecoderDoes)
{
    const TBytes Input = Fixture("ima_adpcm_cut_in_last_block");
    const TPlan Plan = PlanBytes(Input);
    ASSERT_FALSE(Plan.Refused());
    const auto Fact = std::find_if(Plan.Changes.begin(), Plan.Changes.end(),
                                   [](const TChange& C) { return C.Field == "fact_sample_length"; });
    ASSERT_NE(Fact, Plan.Changes.end());
    EXPECT_EQ(Fact->New.Number, 2 * 505 + 1 + (100 - 4) / 4 * 8);
}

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
    const TGivenFormat Mono{1, 44100, 16, 1}, Stereo{1, 44100, 16, 2};
    const std::vector<std::string> Format = {"format_tag@658", "channels@660",    "sample_rate@662",
                                             "byte_rate@666",  "block_align@670", "bits_per_sample@672"};
    std::vector<std::string> WithSizes = Format;
    WithSizes.insert(WithSizes.begin(), "riff_size@4");
    WithSizes.push_back("data_size@678");
    const struct {
        std::string Fixture;
        TReconstruct Asked;
        std::string Outcome;
        std::vector<std::string> Changes;
    } Cases[] = {
        {"fmt_zeroed_bext_history", {true, std::nullopt}, "patch", Format},
        {"fmt_zeroed_bext_history", {true, Mono}, "patch", Format},
        {"fmt_zeroed_bext_history", {true, Stereo}, "format-disagrees", {}},
        {"fmt_zeroed_unfinalised", {true, std::nullopt}, "patch", WithSizes},
        {"fmt_zeroed_no_evidence", {true, std::nullopt}, "format-no-evidence", {}},
    };
    for (const auto& Case : Cases) {
        const TBytes& Input = Fixture(Case.Fixture);
        const TPlan Plan = PlanRepair(*MemorySource(Input), Case.Asked);
        EXPECT_EQ(Outcome(Plan), Case.Outcome) << Case.Fixture;
        EXPECT_EQ(ChangeKeys(Plan), Case.Changes) << Case.Fixture;
        if (Plan.Refused() || !Plan.InPlace)
            continue;
        TBytes Repaired = Input;
        for (const TPatch& Patch : Patches(Plan, *MemorySource(Input)))
            std::copy(Patch.New.begin(), Patch.New.end(), Repaired.begin() + static_cast<std::ptrdiff_t>(Patch.Offset));
        const TCheckResult R = CheckBytes(Repaired);
        EXPECT_FALSE(R.HasError()) << Case.Fixture;
        ASSERT_TRUE(R.Format && R.Data);
        EXPECT_EQ(R.Format->SampleRate, 44100u);
        EXPECT_EQ(R.Format->BlockAlign, 2u);
        EXPECT_EQ(R.Data->Size, 8u);
    }
    // Without --reconstruct the refusal names the evidence it would use.
    const TPlan Refused = PlanBytes(Fixture("fmt_zeroed_bext_history"));
    const std::vector<std::string> Keys = RefusalKeys(Refused);
    EXPECT_NE(std::find(Keys.begin(), Keys.end(), "format-evidence"), Keys.end());
    EXPECT_NE(Refused.Refusals.back().Message.find("pcm,44100,16,1"), std::string::npos);
    EXPECT_EQ(ParseGivenFormat("float,48000,32,2"), (TGivenFormat{3, 48000, 32, 2}));
    EXPECT_FALSE(ParseGivenFormat("pcm,48000,12,2"));
    EXPECT_FALSE(ParseGivenFormat("pcm,48000,24"));
}

// A copy cut inside the "LIST" at 88 after the data: with --reconstruct the repaired file
// ends before it, and its bytes are in a side file beside the output, never replaced.
TEST(Repair, ACutChunkAfterTheDataGoesToASideFile)
{
    const TBytes& Input = Fixture("list_cut_after_data");
    const std::vector<std::string> Keys = RefusalKeys(PlanBytes(Input));
    EXPECT_NE(std::find(Keys.begin(), Keys.end(), "cut-chunk"), Keys.end());
    TTempDir Dir;
    const std::string In = Dir.File("in.wav"), Out = Dir.File("out.wav"), Side = Out + ".wavpeek-cut-LIST-88";
    WriteFileBytes(In, Input);
    std::string Said;
    ASSERT_EQ(Repair({"--reconstruct", "-o", Out, In}, &Said), 0) << Said;
    const TBytes Repaired = ReadFileBytes(Out);
    EXPECT_EQ(Repaired.size(), 88u);
    EXPECT_FALSE(CheckBytes(Repaired).HasError());
    EXPECT_TRUE(std::equal(Repaired.begin() + 8, Repaired.end(), Input.begin() + 8));
    EXPECT_EQ(ReadFileBytes(Side), TBytes(Input.begin() + 88, Input.end()));
    EXPECT_EQ(Repair({"--reconstruct", "-o", Out, "--force", In}, &Said), 73) << Said;
    EXPECT_EQ(ReadFileBytes(Side), TBytes(Input.begin() + 88, Input.end()));
}

// The sample bytes, byte for byte, where the data's size and pad byte change.
TEST(Repair, TheDataBytesNeverChange)
{
    for (const std::string Name : {"placeholder_odd_bytes", "cut_to_a_tenth", "ima_adpcm_unfinalised", "rifx_cut"}) {
        SCOPED_TRACE(Name);
        const TBytes& Input = Fixture(Name);
        const TCheckResult Before = CheckBytes(Input);
        const TPlan Plan = PlanBytes(Input);
        TTempDir Dir;
        WriteFileBytes(Dir.File("in.wav"), Input);
        ASSERT_EQ(Repair({"-o", Dir.File("out.wav"), Dir.File("in.wav")}), 0);
        const TBytes Output = ReadFileBytes(Dir.File("out.wav"));
        const TCheckResult After = CheckBytes(Output);
        ASSERT_TRUE(Before.Data && After.Data);
        const auto Samples = [](const TBytes& File, const TData& D) {
            return TBytes(File.begin() + static_cast<std::ptrdiff_t>(D.Offset + 8),
                          File.begin() + static_cast<std::ptrdiff_t>(D.Offset + 8 + D.Available));
        };
        EXPECT_EQ(Samples(Output, *After.Data), Samples(Input, *Before.Data));
        EXPECT_EQ(After.Data->Size, Before.Data->Available);
    }
}

// Repair's own refusals: their keys, and their messages with the values filled in.
TEST(RepairRefusals, OwnRefusalsGiveTheirKeyAndFilledMessage)
{
    const TPlan Trailing = PlanBytes(Fixture("trailing_bytes"));
    ASSERT_TRUE(Trailing.Refused());
    const TRefusal& Bytes = Trailing.Refusals.front();
    EXPECT_EQ(RefusalKey(Bytes), "trailing-bytes");
    EXPECT_TRUE(std::holds_alternative<TRefusalCode>(Bytes.Code));
    EXPECT_EQ(Bytes.Message, "the " + std::to_string(Fixture("trailing_bytes").size() - Bytes.Offset) +
                                 " bytes from " + std::to_string(Bytes.Offset) +
                                 " to the end of the file are not a chunk: a RIFF size cannot account for them");

    // An unfinalised header over a format repair does not know.
    TBytes Unknown = Fixture("placeholder_zero");
    Unknown[20] = 0x34;
    Unknown[21] = 0x12;
    const TPlan Format = PlanBytes(Unknown);
    ASSERT_EQ(Format.Refusals.size(), 1u);
    EXPECT_EQ(RefusalKey(Format.Refusals.front()), "unknown-format");
    EXPECT_EQ(Format.Refusals.front().Offset, 12u);
    EXPECT_EQ(Format.Refusals.front().Message,
              "format 0x1234 is not one repair knows: where its data ends would be a guess");

    // Check's own errors keep check's key.
    const TPlan Two = PlanBytes(Fixture("two_data"));
    ASSERT_TRUE(Two.Refused());
    EXPECT_EQ(std::get<TCode>(Two.Refusals.front().Code), TCode::DataDuplicate);
    EXPECT_EQ(RefusalKey(Two.Refusals.front()), "data-duplicate");
}

}  // namespace
}  // namespace wavpeek::test

// The repair command's own behaviour: what it prints, where it writes, what it refuses.
#include "ChildRun.h"
#include "CliRun.h"
#include "Fixtures.h"
#include "Repair.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

// Runs the repair command in this process with the given arguments; the result carries its exit
// status and what it wrote to stdout and stderr.
TRun Repair(const std::vector<std::string>& Args)
{
    return InProcess("repair", Args);
}

// 50 bytes: "fmt " at 12, "data" at 36 with its size at 40, both sizes 0.
const std::string Unfinalised = "placeholder_zero";
// The fixture is 50 bytes long, so its chunks end at the end of the file and the RIFF size becomes
// 50 - 8 = 42.
const std::string RiffLine = "offset 4: RIFF size 0 -> 42 (the file is 50 bytes long and its chunks end there)\n";
// The "data" header sits at 36, so its body starts at 44, and the 50 - 44 = 6 bytes after it
// become the data size.
const std::string DataLine = "offset 40: \"data\" size 0 -> 6 (the header was never finalised: 6 bytes of data run "
                             "to the end of the file)\n";

// Asking for no mode is a dry run that reports the in-place patch. A dry run given -o reports the
// copy instead.
TEST(Repair, WithoutOutputOrInPlaceItOnlySaysWhatItWouldDo)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, CheckFixture(Unfinalised));
    const std::string InPlace = "dry run, nothing changed: --in-place would rewrite these bytes in place\n";
    const std::string Output =
        "dry run, nothing changed: -o would write the repaired file to " + Dir.File("o.wav") + "\n";
    // A bare FILE and a bare --dry-run both get the in-place summary, the same as --dry-run
    // --in-place.
    const struct {
        std::vector<std::string> Args;
        std::string Summary;
    } Cases[] = {
        {{File}, InPlace},
        {{"--dry-run", File}, InPlace},
        {{"--dry-run", "--in-place", File}, InPlace},
        {{"--dry-run", "-o", Dir.File("o.wav"), File}, Output},
    };
    // Each run must print the two change lines followed by its summary, with nothing on stderr.
    for (const auto& Case : Cases) {
        const TRun Run = Repair(Case.Args);
        EXPECT_EQ(Run.Exit, 0);
        EXPECT_EQ(Run.Out, RiffLine + DataLine + Case.Summary);
        EXPECT_EQ(Run.Err, "");
    }
    // After all four dry runs, the input is unchanged and neither the output nor an undo file
    // exists.
    EXPECT_EQ(ReadFileBytes(File), CheckFixture(Unfinalised));
    EXPECT_FALSE(Exists(Dir.File("o.wav")));
    EXPECT_FALSE(Exists(File + ".wavpeek-undo"));

    // Bytes that move, and a frame cut short, are said.
    WriteFileBytes(File, CheckFixture("placeholder_odd_bytes"));
    // In this fixture the 7 data bytes end at 44 + 7 = 51, so a pad byte goes in at 51. At 2 bytes
    // a frame, that leaves 3 whole frames and 1 stray byte.
    const TRun Odd = Repair({File});
    EXPECT_NE(
        Odd.Out.find("offset 51: inserted pad byte after \"data\" at 36: 0x00 (the data's 7 bytes are an odd number)"),
        std::string::npos)
        << Odd.Out;
    EXPECT_NE(Odd.Out.find("note: \"data\" ends in 1 byte of a partial frame (2 bytes each); they stay in the data"),
              std::string::npos);
    // Inserting a byte moves everything after it, so the in-place mode reports a rename of a
    // repaired copy instead of a patch.
    EXPECT_NE(Odd.Out.find("bytes move, so --in-place would write a repaired copy and rename it over " + File),
              std::string::npos);
}

// A file with two "data" chunks is refused the same way in dry-run, in-place and -o modes: exit 1
// and the refusal alone on stdout.
TEST(Repair, RefusesWhatNeedsAGuessAndSaysWhy)
{
    TTempDir Dir;
    const std::string File = Dir.File("two.wav");
    WriteFileBytes(File, CheckFixture("two_data"));
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{File}, {"--in-place", File}, {"-o", Dir.File("o.wav"), File}}) {
        const TRun Run = Repair(Args);
        EXPECT_EQ(Run.Exit, 1);
        EXPECT_EQ(Run.Out, "cannot repair safely; nothing was changed:\n"
                           "  at 48 [data-duplicate]: another \"data\" at 48; readers commonly use the first, at 36\n");
    }
    EXPECT_EQ(ReadFileBytes(File), CheckFixture("two_data"));
    // Besides the input, nothing appears in the directory: no output, no undo file and no leftover
    // temporary file.
    EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"two.wav"});
}

// The output may not name the input, even through a symlink, and may not be an existing file
// unless --force is given. These refusals exit 73.
TEST(Repair, OutputIsNeitherFileNorAnExistingFileUnlessForced)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Out = Dir.File("out.wav"), Link = Dir.File("link.wav");
    WriteFileBytes(File, CheckFixture(Unfinalised));
    // The link names the same file by a different path, so the refusal has to hold for it too.
    ASSERT_EQ(symlink(File.c_str(), Link.c_str()), 0);
    for (const std::string& Target : {File, Link}) {
        const TRun Run = Repair({"-o", Target, File});
        EXPECT_EQ(Run.Exit, 73);
        EXPECT_EQ(Run.Err,
                  "wavpeek-cli: Cannot create file \"" + Target + "\". It is FILE itself; --in-place repairs FILE.\n");
    }
    // Known contents let the test show that the refused run left the existing output untouched.
    const TBytes Old = {'k', 'e', 'e', 'p'};
    WriteFileBytes(Out, Old);
    const TRun Refused = Repair({"-o", Out, File});
    EXPECT_EQ(Refused.Exit, 73);
    EXPECT_NE(Refused.Err.find("File exists; --force replaces it"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(Out), Old);
    EXPECT_EQ(ReadFileBytes(File), CheckFixture(Unfinalised));

    const TRun Forced = Repair({"-o", Out, "--force", File});
    EXPECT_EQ(Forced.Exit, 0);
    EXPECT_EQ(Forced.Out, RiffLine + DataLine + "repaired; written to " + Out + "\n");
    EXPECT_EQ(ReadFileBytes(File), CheckFixture(Unfinalised));
    // The patch only rewrites two size fields, so the forced output keeps the input's 50 bytes.
    EXPECT_EQ(ReadFileBytes(Out).size(), 50u);

    // A file that needs nothing is still copied: OUT is what was asked for.
    const TRun Nothing = Repair({"-o", Dir.File("copy.wav"), Out});
    // Out is already repaired here, yet the copy is still made and reported as exact.
    EXPECT_EQ(Nothing.Exit, 0);
    EXPECT_EQ(Nothing.Out, "nothing to repair; " + Dir.File("copy.wav") + " is an exact copy of " + Out + "\n");
    EXPECT_EQ(ReadFileBytes(Dir.File("copy.wav")), ReadFileBytes(Out));
}

// With --no-undo the replaced bytes go to stdout. Without it they go to an undo file, which is
// never overwritten and which, run with sh, restores the file.
TEST(Repair, InPlaceKeepsTheBytesItReplaces)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Undo = File + ".wavpeek-undo";
    WriteFileBytes(File, CheckFixture(Unfinalised));
    const TRun NoUndo = Repair({"--in-place", "--no-undo", File});
    EXPECT_EQ(NoUndo.Exit, 0);
    // The undo run covers offsets 4 to 43, 40 bytes in all, so one range spans both changed
    // fields, the RIFF size at 4 and the data size at 40.
    EXPECT_EQ(NoUndo.Out, RiffLine + DataLine +
                              "repaired in place; the bytes it replaced were:\n"
                              "undo: offset 4: 00 00 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 44 ac 00 "
                              "00 88 58 01 00 02 00 10 00 64 61 74 61 00 00 00 00\n");
    EXPECT_FALSE(Exists(Undo));
    // Kept so the later patch, made with an undo file, can be shown to give the same bytes.
    const TBytes Repaired = ReadFileBytes(File);

    // An undo file already there may undo an earlier repair: it is never replaced.
    WriteFileBytes(File, CheckFixture(Unfinalised));
    const TBytes Earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteFileBytes(Undo, Earlier);
    // With an undo file already present, the repair is refused with exit 73, leaving both the
    // input and that undo file as they were.
    const TRun Refused = Repair({"--in-place", File});
    EXPECT_EQ(Refused.Exit, 73);
    EXPECT_NE(Refused.Err.find("it may undo an earlier repair"), std::string::npos) << Refused.Err;
    EXPECT_EQ(ReadFileBytes(File), CheckFixture(Unfinalised));
    EXPECT_EQ(ReadFileBytes(Undo), Earlier);

    ASSERT_EQ(unlink(Undo.c_str()), 0);
    const TRun Patched = Repair({"--in-place", File});
    EXPECT_EQ(Patched.Exit, 0);
    EXPECT_EQ(Patched.Out, RiffLine + DataLine + "repaired in place; the bytes it replaced are in " + Undo + " (\"sh " +
                               Undo + "\" puts them back)\n");
    EXPECT_EQ(ReadFileBytes(File), Repaired);
    // The script finds the file beside it, wherever it is run from.
    ASSERT_EQ(std::system(("cd / && sh '" + Undo + "'").c_str()), 0);
    // Running the undo script brings back the original unfinalised bytes.
    EXPECT_EQ(ReadFileBytes(File), CheckFixture(Unfinalised));
}

// The --json mode prints one object for each outcome: a patch, a refusal, or a failure to open the
// file.
TEST(Repair, JsonGivesTheSameAsOneObject)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, CheckFixture(Unfinalised));
    const TRun Run = Repair({"--in-place", "--json", File});
    EXPECT_EQ(Run.Exit, 0);
    const auto J = nlohmann::json::parse(Run.Out);
    EXPECT_EQ(J["file"], File);
    EXPECT_EQ(J["mode"], "in-place");
    EXPECT_EQ(J["result"], "repaired");
    EXPECT_EQ(J["how"], "patch");
    // The changes come in file order, so index 1 is the data size at 40 and index 0 is the RIFF
    // size at 4.
    ASSERT_EQ(J["changes"].size(), 2u);
    EXPECT_EQ(J["changes"][1], nlohmann::json::parse(R"({"offset":40,"action":"set","field":"data_size",
        "name":"\"data\" size","old":0,"new":6,
        "reason":"the header was never finalised: 6 bytes of data run to the end of the file"})"));
    EXPECT_EQ(J["undo_file"], File + ".wavpeek-undo");
    // The first undo entry starts at offset 4, the first byte the patch replaced.
    EXPECT_EQ(J["undo"][0]["offset"], 4);
    EXPECT_EQ(J["exit"], 0);

    WriteFileBytes(File, CheckFixture("two_fmt"));
    const auto Refused = nlohmann::json::parse(Repair({"--json", File}).Out);
    EXPECT_EQ(Refused["result"], "refused");
    EXPECT_EQ(Refused["refusals"][0]["code"], "fmt-duplicate");
    EXPECT_EQ(Refused["exit"], 1);

    // Even a missing file gives a JSON object on stdout. Its exit field matches the process exit
    // status of 66.
    const TRun Missing = Repair({"--json", Dir.File("none.wav")});
    EXPECT_EQ(Missing.Exit, 66);
    const auto Error = nlohmann::json::parse(Missing.Out);
    EXPECT_EQ(Error["error"], "Cannot open file \"" + Dir.File("none.wav") + "\". No such file or directory.");
    EXPECT_EQ(Error["exit"], 66);
}

// Every malformed command line exits 64 and writes nothing to stdout. Its message names the bad
// option and points to --help.
TEST(Repair, UsageErrorsNameTheOption)
{
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } Cases[] = {
        {{"--in-place", "-o", "x.wav", "a.wav"}, "repair: --in-place and -o do not go together"},
        {{"--force", "a.wav"}, "repair: --force goes with -o"},
        {{"-o", "x.wav", "--no-undo", "a.wav"}, "repair: --no-undo goes with --in-place"},
        {{"a.wav", "-o"}, "repair: option '-o' needs a value (OUT)"},
        {{"--output"}, "repair: option '--output' needs a value (OUT)"},
        {{"--in-place=yes", "a.wav"}, "repair: option '--in-place' takes no value"},
        {{"a.wav", "b.wav"}, "repair: more than one FILE"},
        {{}, "repair: missing FILE"},
    };
    for (const auto& Case : Cases) {
        const TRun Run = Repair(Case.Args);
        EXPECT_EQ(Run.Exit, 64);
        EXPECT_EQ(Run.Err, "wavpeek-cli: " + Case.Message + "\nTry 'wavpeek-cli --help'.\n");
        EXPECT_EQ(Run.Out, "");
    }
}

// While another program has the file open (a recorder still writing, an editor), it is
// neither patched nor copied; a dry run still says what it would do.
TEST(Repair, AFileAnotherProgramHasOpenIsLeftAlone)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, CheckFixture(Unfinalised));
    TRun InPlace, Copy, Dry;
    {
        // The lambda opens the file read-only and the Holder keeps it held until the end of the
        // block. All three runs happen while it is held.
        const THoldingChild Holder([&] { return open(File.c_str(), O_RDONLY) >= 0; });
        ASSERT_TRUE(Holder.Held);
        InPlace = Repair({"--in-place", File});
        Copy = Repair({"-o", Dir.File("out.wav"), File});
        Dry = Repair({File});
    }
    // The in-place and -o runs must both fail with exit 66 and this message.
    const std::string InUse =
        "wavpeek-cli: Cannot open file \"" + File + "\". The file is in use by another program.\n";
    EXPECT_EQ(InPlace.Exit, 66);
    EXPECT_EQ(InPlace.Err, InUse);
    EXPECT_EQ(Copy.Exit, 66);
    EXPECT_EQ(Copy.Err, InUse);
    // Only the dry run succeeds while the file is held.
    EXPECT_EQ(Dry.Exit, 0);
    EXPECT_EQ(ReadFileBytes(File), CheckFixture(Unfinalised));
    // Neither the held file nor the directory changes: no out.wav and no undo file.
    EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"rec.wav"});
}

// The library's call says what it did as values, which the command only renders.
TEST(Repair, TheCallSaysWhatItDid)
{
    using TRepairResult = edit::TResult;
    using edit::TWritten;
    // This test calls repair::Repair directly and checks the values it returns, not any printed
    // text.
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Out = Dir.File("out.wav");
    // Copy passes an output path and Dry asks for a dry run. Result and Written are what the call
    // must report.
    const struct {
        std::string Fixture;
        bool Copy, Dry;
        TRepairResult Result;
        TWritten Written;
    } Cases[] = {
        {Unfinalised, false, true, TRepairResult::Would, TWritten::InPlace},
        {Unfinalised, true, true, TRepairResult::Would, TWritten::Copy},
        {"placeholder_odd_bytes", false, true, TRepairResult::Would, TWritten::Copy},
        {Unfinalised, false, false, TRepairResult::Changed, TWritten::InPlace},
        {"placeholder_odd_bytes", false, false, TRepairResult::Changed, TWritten::Copy},
        {Unfinalised, true, false, TRepairResult::Changed, TWritten::Copy},
        {"plain", false, false, TRepairResult::Nothing, TWritten::Nothing},
        {"plain", true, false, TRepairResult::Nothing, TWritten::Copy},
        {"two_data", false, false, TRepairResult::Refused, TWritten::Nothing},
        {"two_data", true, false, TRepairResult::Refused, TWritten::Nothing},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Fixture + (Case.Copy ? " to a copy" : " in place") + (Case.Dry ? ", dry" : ""));
        WriteFileBytes(File, CheckFixture(Case.Fixture));
        // Removes any output left by the previous case, so Exists reflects this case alone.
        unlink(Out.c_str());
        // An empty output path selects the in-place mode.
        const repair::TRepairOutcome R = repair::Repair({File, Case.Copy ? Out : "", Case.Dry, false, false});
        EXPECT_EQ(R.Result, Case.Result);
        EXPECT_EQ(R.Written, Case.Written);
        EXPECT_FALSE(R.Unseen);
        EXPECT_TRUE(R.UndoFile.empty());
        // Only a real in-place repair changes the input. That includes placeholder_odd_bytes,
        // whose repaired copy replaces the file even though Written is Copy.
        const bool FileChanged = !Case.Dry && !Case.Copy && Case.Result == TRepairResult::Changed;
        EXPECT_EQ(ReadFileBytes(File) != CheckFixture(Case.Fixture), FileChanged);
        // An output file appears for every copy that is not a dry run and not refused, including
        // "plain", where nothing needed repair.
        EXPECT_EQ(Exists(Out), Case.Copy && !Case.Dry && Case.Result != TRepairResult::Refused);
        // Replaced bytes are reported only when a real run patched the file in place.
        EXPECT_EQ(R.Undo.empty(), Case.Written != TWritten::InPlace || Case.Dry);
    }
}

}  // namespace
}  // namespace wavpeek::test

// The collection library as another program than the command line would use it: its
// own stop flag, no streams of the process, its own prefix.
#include "Collection.h"
#include "NameList.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace wavpeek::test {
namespace {

using namespace wavpeek::collection;

// The list holds "a", an empty name between two NULs, a 5000-character name and "b". The empty
// name yields nothing, and the overlong one is reported alone, its quoted path cut to end in
// "...", while the names on both sides are still read.
TEST(NameList, AnOverlongNameFailsAloneAndTheNamesAroundItAreRead)
{
    TTempDir Dir;
    const std::string List = Dir.File("list");
    const std::string Long(5000, 'x');
    std::ofstream(List) << std::string("a\0\0", 3) << Long << std::string("\0b", 2);
    std::vector<std::string> Named, Failed;
    ReadNameList(
        List, '\0', [&](const std::string& Name) { Named.push_back(Name); },
        [&](std::string Path, std::string Error) { Failed.push_back(Path.substr(0, 2) + " " + Error); },
        [] { return false; });
    EXPECT_EQ(Named, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(Failed.size(), 1u);
    EXPECT_TRUE(Failed[0].starts_with("xx Cannot open file ")) << Failed[0];
    EXPECT_TRUE(Failed[0].ends_with(std::string(10, 'x') + "...\". File name too long")) << Failed[0];

    // A directory given as the list fails once, under its own path, with the system's reason.
    Failed.clear();
    ReadNameList(
        Dir.Path(), '\n', [&](const std::string& Name) { Named.push_back(Name); },
        [&](std::string Path, std::string Error) { Failed.push_back(Path + " " + Error); }, [] { return false; });
    EXPECT_EQ(Failed,
              (std::vector<std::string>{Dir.Path() + " Cannot open file \"" + Dir.Path() + "\". Is a directory"}));
}

// Files named after what the check gives them; each outcome says its name.
class Run : public testing::Test {
protected:
    // Five files of 10 bytes each; notes.txt is never handed on, and Check marks only the .bwf
    // file as having warnings.
    void SetUp() override
    {
        mkdir(Dir.File("sub").c_str(), 0755);
        for (const char* Name : {"b.wav", "sub/c.wav", "a.wav", "d.bwf", "notes.txt"})
            WriteFileBytes(Dir.File(Name), TBytes(10, 0));
        Options.Paths = {Dir.Path()};
        Options.Jobs = 3;
        Callbacks.Check = [](const TFound& Found) {
            TOutcome Outcome;
            Outcome.Out = Found.Path;
            Outcome.Bytes = 10;
            Outcome.Seconds = 0.25;
            Outcome.State = Found.Path.ends_with(".bwf") ? TOutcome::TState::Warnings : TOutcome::TState::Clean;
            return Outcome;
        };
        Callbacks.Emit = [this](TOutcome& Outcome, const std::function<void()>& ClearProgress) {
            ClearProgress();  // with no progress line, nothing to take away
            Emitted.push_back(Outcome.Out);
            return true;
        };
    }

    TTempDir Dir;
    TOptions Options;
    TCallbacks Callbacks;
    std::vector<std::string> Emitted;
};

// Although three jobs check files at once, outcomes reach Emit in path order: "d.bwf" comes before
// "sub/c.wav". The tally adds 4 times 10 bytes for 40 and 4 times 0.25 s for 1.0.
TEST_F(Run, HandsOnInOrderAndCountsWhatWasEmitted)
{
    const TReport Report = collection::Run(Options, Callbacks);
    EXPECT_EQ(Emitted, (std::vector<std::string>{Dir.File("a.wav"), Dir.File("b.wav"), Dir.File("d.bwf"),
                                                 Dir.File("sub/c.wav")}));
    EXPECT_TRUE(Report.WalkedFolder);
    EXPECT_FALSE(Report.Interrupted);
    EXPECT_EQ(Report.Tally.Files, 4u);
    EXPECT_EQ(Report.Tally.Clean, 3u);
    EXPECT_EQ(Report.Tally.Warnings, 1u);
    EXPECT_EQ(Report.Tally.Bytes, 40u);
    EXPECT_EQ(Report.Tally.Seconds, 1.0);
}

// A window's Stop button: no signal, no TInterruptScope, and Ctrl+C's flag untouched.
TEST_F(Run, ItsOwnStopFlagEndsTheRunAsCtrlCDoes)
{
    // A hundred more files keep the run going well past the tenth check, when the stop is raised.
    for (int I = 0; I < 100; ++I)
        WriteFileBytes(Dir.File("sub/m" + std::to_string(100 + I) + ".wav"), TBytes(10, 0));
    std::atomic<bool> Stop{false};
    std::atomic<int> Begun{0};
    Options.Interrupt = &Stop;
    const auto Check = Callbacks.Check;
    // The tenth check raises Stop but still returns its outcome, so it is emitted and counted with
    // the rest.
    Callbacks.Check = [&](const TFound& Found) {
        if (++Begun == 10)
            Stop = true;
        return Check(Found);
    };
    const TReport Report = collection::Run(Options, Callbacks);
    EXPECT_TRUE(Report.Interrupted);
    // The process-wide Ctrl+C flag stays down, because Options.Interrupt took its place.
    EXPECT_FALSE(InterruptFlag().load());
    EXPECT_EQ(Emitted.size(), std::size_t(Begun.load()));
    EXPECT_LE(Emitted.size(), 10u + 2u) << "only the two other workers' files may have begun alongside";
    EXPECT_EQ(Report.Tally.Files, Emitted.size());
}

TEST(Summary, EachLineBeginsWithTheCallersPrefix)
{
    TTally Tally;
    TOutcome Outcome;
    Outcome.State = TOutcome::TState::Unreadable;
    Outcome.Seconds = 12 * 3600 + 5.25;
    Outcome.Bytes = 1234;
    Tally.Add(Outcome);
    // 12 hours and 5.25 s print as 12:00:05.250; one file in 0.5 s is 2.0 files per second, and an
    // interrupted run adds "interrupted: " and the singular "file".
    EXPECT_EQ(SummaryText(Tally, 0.5, true, "p: "),
              "p: interrupted: 1 file checked: 0 clean, 0 with warnings, 0 with errors, 1 unreadable\n"
              "p: 12:00:05.250 of audio, 1234 bytes, in 0.500 s, 2.0 files per second\n");
    // With no time elapsed, the rate prints as 0.0 files per second.
    EXPECT_EQ(SummaryText(TTally(), 0, false, ""),
              "0 files checked: 0 clean, 0 with warnings, 0 with errors, 0 unreadable\n"
              "0:00:00.000 of audio, 0 bytes, in 0.000 s, 0.0 files per second\n");
}

TEST(Progress, TheLineNeverFillsTheTerminalsWidth)
{
    const struct {
        std::size_t Width;
        bool AllKnown;
        const char* Line;
    } Cases[] = {
        {0, true, "p: checked 12 of 40 files, 3 files/s, 1 failed"},
        {80, false, "p: checked 12 of 40+ files, 3 files/s, 1 failed"},
        {47, true, "p: checked 12 of 40 files, 3 files/s, 1 failed"},
        {46, true, "p: checked 12 of 40 files, 3 files/s, 1 faile"},
    };
    // The full line is 46 characters and the rate 2.6 prints as 3. Width 0 leaves the line whole,
    // width 47 has room for it, and width 46 cuts it to 45 so that it never reaches the last
    // column; an incomplete count shows as "40+".
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Width);
        EXPECT_EQ(TProgress::Line("p: ", 12, 40, Case.AllKnown, 2.6, 1, Case.Width), Case.Line);
    }
}

}  // namespace
}  // namespace wavpeek::test

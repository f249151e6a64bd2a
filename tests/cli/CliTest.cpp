/*
 * Runs the built wavpeek-cli as a child process and checks its exit code, stdout and stderr for
 * the write, read and usage paths. Each test builds its wave files with TRiff and WaveFile inside
 * a fresh TTempDir, then compares the report lines and diagnostics byte for byte. The write tests
 * use a file-size limit or a descriptor held open to make writes fail, and check that the old
 * bytes and the directory stay as they were. The read tests cover escaping, status codes, size
 * warnings, several files at once and JSON lines.
 */
#include "ChildRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace wavpeek::test {
namespace {

// Runs wavpeek-cli with Args and collects its exit code, stdout and stderr apart.
TRun RunCli(const std::vector<std::string>& Args, const TChildOptions& Options = {})
{
    // WAVPEEK_CLI gives the path of the program under test.
    return RunChild(WAVPEEK_CLI, Args, Options);
}

TEST(Write, DefaultNameThenReadBackGivesTheExactReport)
{
    TTempDir Dir;
    // Run inside Dir, so "write" with no name creates Sample.wav there.
    const TRun Write = RunCli({"write"}, {Dir.Path()});
    EXPECT_EQ(Write.Exit, 0) << Write.Err;
    EXPECT_EQ(Write.Out, "");
    EXPECT_EQ(Write.Err, "");

    const TRun Read = RunCli({"read", Dir.File("Sample.wav")});
    EXPECT_EQ(Read.Exit, 0);
    EXPECT_EQ(Read.Out, Joined(TestSignalReport));
    EXPECT_EQ(Read.Err, "");
}

TEST(Write, MissingDirectoryIsCannotCreate)
{
    TTempDir Dir;
    const std::string Path = Dir.File("missing/Sample.wav");
    const TRun Run = RunCli({"write", Path});
    // 73 is the exit code when the output cannot be created, and the message ends with the
    // system's reason.
    EXPECT_EQ(Run.Exit, 73);
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err, "wavpeek-cli: Cannot create file \"" + Path + "\". No such file or directory.\n");
}

TEST(Write, FileHeldOpenElsewhereKeepsItsBytes)
{
    TTempDir Dir;
    const std::string Path = Dir.File("Sample.wav");
    const TBytes Old = {'o', 'l', 'd'};
    WriteFileBytes(Path, Old);
    // While another descriptor holds the file open, write exits 73 and the file keeps its three
    // old bytes.
    const int Held = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Held, 0);
    const TRun Run = RunCli({"write", Path});
    close(Held);
    EXPECT_EQ(Run.Exit, 73);
    EXPECT_TRUE(Run.Err.starts_with("wavpeek-cli: Cannot create file \"" + Path + "\". ")) << Run.Err;
    EXPECT_EQ(ReadFileBytes(Path), Old);
}

TEST(Write, DataThatCannotBeWrittenGivesSevenAndOneLine)
{
    // A file-size limit lets the head through and stops the samples.
    TTempDir Dir;
    const std::string Path = Dir.File("Sample.wav");
    TChildOptions Options;
    // 1000 bytes lets the header through but not the samples, which gives exit 7 and one line on
    // stderr.
    Options.FileSizeLimit = 1000;
    const TRun Run = RunCli({"write", Path}, Options);
    EXPECT_EQ(Run.Exit, 7);
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err, "wavpeek-cli: Cannot write file \"" + Path +
                           "\": the sample data could not be written. File too large.\n");
}

// Where the shell leaves SIGXFSZ to end the program, a file-size limit is still a
// write error with its reason, and nothing is left behind.
TEST(Write, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram)
{
    TTempDir Dir;
    const std::string Input = Dir.File("in.wav");
    // 3000 data bytes, so a repaired copy must go past the 1000-byte limit.
    WriteFileBytes(Input, WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", TBytes(3000, 1))));
    // A file already standing at the output path, which must come through each failed run
    // unchanged.
    const TBytes Old(500, 0x5A);
    struct {
        const char* Name;
        std::vector<std::string> Args;
        std::string Written;
        int Exit;
        std::string Err;
    } Cases[] = {
        {"write",
         {"write", Dir.File("out.wav")},
         Dir.File("out.wav"),
         7,
         "Cannot write file \"" + Dir.File("out.wav") + "\": the sample data could not be written. File too large.\n"},
        {"repair -o",
         {"repair", "-o", Dir.File("out.wav"), "--force", Input},
         Dir.File("out.wav"),
         73,
         "File too large"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteFileBytes(Case.Written, Old);
        TChildOptions Options;
        Options.FileSizeLimit = 1000;
        // SIGXFSZ is left at its default action, which ends a process that writes past the limit;
        // the program must still exit normally with its code.
        Options.DefaultFileSizeSignal = true;
        const TRun Run = RunCli(Case.Args, Options);
        EXPECT_EQ(Run.Exit, Case.Exit);
        EXPECT_NE(Run.Err.find(Case.Err), std::string::npos) << Run.Err;
        EXPECT_EQ(ReadFileBytes(Case.Written), Old);
        std::size_t Entries = 0;
        for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
            ++Entries;
        // Only in.wav and out.wav remain, so no temporary file is left behind.
        EXPECT_EQ(Entries, 2u);
    }
}

TEST(Read, HostileIdentifiersAreEscapedOnTheTerminalAndMappedInJson)
{
    TTempDir Dir;
    const std::string Path = Dir.File("hostile.wav");
    // ESC [ 2 J clears a terminal; a backslash would make escapes ambiguous; high and
    // DEL bytes are not printable.
    WriteFileBytes(
        Path,
        WaveFile(TRiff().Chunk("\x1b[2J", {}).Chunk("a\\\xe9\x7f", {}).Chunk("fmt ", FmtBody(16)).Chunk("data", {})));
    const TRun Plain = RunCli({"read", Path});
    EXPECT_EQ(Plain.Exit, 0);
    // ESC becomes \x1b, the backslash is doubled, and 0xE9 and 0x7F are written as \xe9 and \x7f.
    // RealFileSize is 12 + 8 + 8 + (8 + 16) + 8 = 60, and FileSize is 60 − 8 = 52.
    EXPECT_EQ(Plain.Out,
              Joined({"RIFF", "FileSize 52", "WAVE", "\\x1b[2J", "chankSize 0", "a\\\\\\xe9\\x7f", "chankSize 0",
                      "fmt ", "chankSize 16", "wFormatTag 1", "wChannels 1", "wSamplesPerSec 44100", "wBlockAlign 2",
                      "wBitsPerSample 16", "data", "chankSize 0", "RealFileSize : 60"}));
    EXPECT_EQ(Plain.Err, "");

    const TRun Json = RunCli({"read", "--json", Path});
    EXPECT_EQ(Json.Exit, 0);
    const auto Object = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(Object["report"][3], "\x1b[2J");
    // In JSON each byte of an id becomes the code point of the same value, so 0xE9 is U+00E9 and
    // control bytes are left to JSON's own escaping.
    EXPECT_EQ(Object["report"][5], "a\\\u00e9\u007f");
    EXPECT_EQ(Object["data_bytes"], 0);
}

TEST(Read, StatusExplainedOnStderrOnly)
{
    // For each broken file, the exit code is the walk's status, stdout holds the report as far as
    // the walk got, and stderr holds one line with the path and the reason.
    const struct {
        const char* Name;
        TBytes Bytes;
        int Exit;
        std::vector<std::string> Report;
        const char* Reason;
    } Cases[] = {
        {"not RIFF", TRiff().Id("RIFX").U32(4).Id("WAVE"), 5, {}, "not a RIFF/WAVE file"},
        {"hostile form type",
         TRiff().Id("RIFF").U32(4).Id("AV\x1bI"),
         5,
         {"RIFF", "FileSize 4", "AV\\x1bI"},
         "not a RIFF/WAVE file"},
        {"data before fmt",
         WaveFile(TRiff().Chunk("data", {1, 2})),
         2,
         {"RIFF", "FileSize 14", "WAVE", "data", "chankSize 2"},
         "\"data\" chunk before any \"fmt \" chunk"},
        {"chunk too large",
         TRiff().Id("RIFF").U32(12).Id("WAVE").Id("LIST").U32(0xFFFFFFF8),
         3,
         {"RIFF", "FileSize 12", "WAVE", "LIST"},
         "chunk size above 2147483647"},
        {"ends after fmt",
         WaveFile(TRiff().Chunk("fmt ", FmtBody(16))),
         1,
         {"RIFF", "FileSize 28", "WAVE", "fmt ", "chankSize 16", "wFormatTag 1", "wChannels 1", "wSamplesPerSec 44100",
          "wBlockAlign 2", "wBitsPerSample 16"},
         "file ends before the walk was complete"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        const std::string Path = Dir.File("case.wav");
        WriteFileBytes(Path, Case.Bytes);
        const TRun Run = RunCli({"read", Path});
        EXPECT_EQ(Run.Exit, Case.Exit);
        EXPECT_EQ(Run.Out, Joined(Case.Report));
        const auto Lines = SplitLines(Run.Err);
        ASSERT_EQ(Lines.size(), 1u) << Run.Err;
        EXPECT_TRUE(Lines[0].starts_with("wavpeek-cli: " + Path + ": ")) << Lines[0];
        EXPECT_NE(Lines[0].find(Case.Reason), std::string::npos) << Lines[0];
    }
}

TEST(Read, SizeMismatchWarnsOnStderrWithBothNumbers)
{
    const struct {
        const char* Name;
        TBytes Bytes;
        const char* Stated;
        const char* Real;
    } Cases[] = {
        // One trailing byte after a well-formed file.
        {"trailing byte", TRiff().Raw(SmallWaveFile()).Fill(1), "48 bytes", "49 bytes"},
        // 4294967288 + 8 wraps to 0.
        {"wrapping size", TRiff().Id("RIFF").U32(4294967288u).Id("WAVE"), "0 bytes", "12 bytes"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        const std::string Path = Dir.File("case.wav");
        WriteFileBytes(Path, Case.Bytes);
        const TRun Run = RunCli({"read", Path});
        EXPECT_EQ(Run.Out.find("warning"), std::string::npos);
        const auto Lines = SplitLines(Run.Err);
        ASSERT_FALSE(Lines.empty());
        EXPECT_TRUE(Lines[0].starts_with("wavpeek-cli: warning: ")) << Lines[0];
        EXPECT_NE(Lines[0].find(Case.Stated), std::string::npos) << Lines[0];
        EXPECT_NE(Lines[0].find(Case.Real), std::string::npos) << Lines[0];
    }
}

// The exit code is the highest of 0, 66 and 5. Each opened file gets a "==> path <==" header, with
// a blank line before every header after the first.
TEST(Read, SeveralFilesGetHeadersAndTheHighestCode)
{
    TTempDir Dir;
    const std::string Good = Dir.File("good.wav");
    const std::string Missing = Dir.File("missing.wav");
    const std::string Bad = Dir.File("bad.wav");
    WriteFileBytes(Good, SmallWaveFile());
    WriteFileBytes(Bad, {'R', 'I', 'F', 'X'});

    const TRun Run = RunCli({"read", Good, Missing, Bad, Good});
    EXPECT_EQ(Run.Exit, 66);
    // The unopenable file leaves no trace on stdout; the empty report keeps its header.
    EXPECT_EQ(Run.Out, "==> " + Good + " <==\n" + Joined(SmallWaveReport) + "\n==> " + Bad + " <==\n\n==> " + Good +
                           " <==\n" + Joined(SmallWaveReport));
    // Each failing file gives one stderr line, in order, and the walk failure adds its status in
    // parentheses.
    EXPECT_EQ(Run.Err, "wavpeek-cli: Cannot open file \"" + Missing +
                           "\". No such file or directory.\n"
                           "wavpeek-cli: " +
                           Bad + ": not a RIFF/WAVE file (status 5)\n");
}

TEST(Read, JsonLinesParseBack)
{
    TTempDir Dir;
    const std::string Good = Dir.File("good.wav");
    const std::string Early = Dir.File("early.wav");
    WriteFileBytes(Good, SmallWaveFile());
    WriteFileBytes(Early, WaveFile(TRiff().Chunk("data", {1, 2})));

    const std::string Missing = Dir.File("missing.wav");
    const TRun Run = RunCli({"read", "--json", Good, Missing, Early});
    EXPECT_EQ(Run.Exit, 66);
    const auto Lines = SplitLines(Run.Out);
    ASSERT_EQ(Lines.size(), 3u) << Run.Out;

    const auto First = nlohmann::json::parse(Lines[0]);
    EXPECT_EQ(First["file"], Good);
    EXPECT_EQ(First["status"], 0);
    EXPECT_EQ(First["size_mismatch"], false);
    EXPECT_EQ(First["report"], nlohmann::json(SmallWaveReport));
    EXPECT_EQ(First["sample_rate"], 44100);
    // 88200 is 44100 Hz × 2 bytes per mono 16-bit frame.
    EXPECT_EQ(First["byte_rate"], 88200);
    EXPECT_EQ(First["bits_per_sample"], 16);
    EXPECT_EQ(First["channels"], 1);
    EXPECT_EQ(First["data_bytes"], 4);
    EXPECT_EQ(First["data_loaded"], 4);

    // Every FILE gets its object, in order, so that a script misses none.
    const auto Unopened = nlohmann::json::parse(Lines[1]);
    EXPECT_EQ(Unopened, nlohmann::json({{"file", Missing},
                                        {"error", "Cannot open file \"" + Missing + "\". No such file or directory."},
                                        {"exit", 66}}));

    const auto Second = nlohmann::json::parse(Lines[2]);
    EXPECT_EQ(Second["file"], Early);
    EXPECT_EQ(Second["status"], 2);
    // RIFF, FileSize, WAVE, data and chankSize: the walk stopped at the data chunk.
    EXPECT_EQ(Second["report"].size(), 5u);
    // With no format before the data, the data size is null rather than a number.
    EXPECT_TRUE(Second["data_bytes"].is_null());
}

// After "--", a name starting with '-' is a file; without it, "read -x.wav" is a usage error.
TEST(Read, DoubleDashEndsOptions)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("-x.wav"), SmallWaveFile());
    const TRun Run = RunCli({"read", "--", "-x.wav"}, {Dir.Path()});
    EXPECT_EQ(Run.Exit, 0) << Run.Err;
    EXPECT_EQ(Run.Out, Joined(SmallWaveReport));
}

TEST(Usage, ErrorsGiveOneLineAndTheHint)
{
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"frobnicate"},
        {"--frobnicate"},
        {"read"},
        {"read", "--frobnicate", "a.wav"},
        {"read", "-x.wav"},
        {"write", "a.wav", "b.wav"},
        {"write", "--json"},
    };
    // Each case is a usage error: no command, an unknown command or option, read without a file,
    // an unknown read option, a dash name without "--", two names for write, or an option write
    // does not take. Each gives exit 64, nothing on stdout, and two lines on stderr.
    for (const auto& Args : Cases) {
        SCOPED_TRACE(Joined(Args));
        const TRun Run = RunCli(Args);
        EXPECT_EQ(Run.Exit, 64);
        EXPECT_EQ(Run.Out, "");
        const auto Lines = SplitLines(Run.Err);
        ASSERT_EQ(Lines.size(), 2u) << Run.Err;
        EXPECT_TRUE(Lines[0].starts_with("wavpeek-cli: ")) << Lines[0];
        EXPECT_EQ(Lines[1], "Try 'wavpeek-cli --help'.");
    }
}

TEST(Usage, HelpAndVersion)
{
    const TRun Help = RunCli({"--help"});
    EXPECT_EQ(Help.Exit, 0);
    EXPECT_EQ(Help.Err, "");
    // The help text lists each command's synopsis and the exit codes 64, 66, 71 and 73.
    for (const char* Text : {"read [--json] FILE...", "write [FILE]", "check [--json] FILE...", "64", "66", "71", "73"})
        EXPECT_NE(Help.Out.find(Text), std::string::npos) << Text;

    const TRun Version = RunCli({"--version"});
    EXPECT_EQ(Version.Exit, 0);
    EXPECT_EQ(Version.Out, std::string("wavpeek-cli ") + WAVPEEK_VERSION + "\n");
}

}  // namespace
}  // namespace wavpeek::test

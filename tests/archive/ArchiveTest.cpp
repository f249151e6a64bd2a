// A whole collection in one command: folders walked in a fixed order, lists of names,
// several files at once with output in order, the summary, the progress line, Ctrl+C.
#include "AuditScan.h"
#include "CheckPlan.h"
#include "ChildRun.h"
#include "CliRun.h"
#include "Commands.h"
#include "Descriptor.h"
#include "RunOrdered.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace wavpeek::test {
namespace {

using nlohmann::json;

// The file and exit of each JSON line, in order; a line that does not parse fails.
std::vector<std::pair<std::string, int>> FilesAndExits(const std::string& JsonLines)
{
    std::vector<std::pair<std::string, int>> Result;
    for (const std::string& Line : SplitLines(JsonLines)) {
        const json Object = json::parse(Line);
        int Exit = Object.contains("exit") ? Object["exit"].get<int>() : 0;
        if (!Object.contains("exit"))
            for (const json& D : Object["diagnostics"])
                Exit = D["severity"] == "error" ? 1 : Exit;
        Result.emplace_back(Object["file"].get<std::string>(), Exit);
    }
    return Result;
}

// Bytes as lowercase hex, as file_bytes gives them.
std::string HexOf(const std::string& Bytes)
{
    std::string Hex;
    for (const unsigned char Byte : Bytes)
        Hex += "0123456789abcdef"[Byte >> 4], Hex += "0123456789abcdef"[Byte & 15];
    return Hex;
}

// The lines of an audit made with --since but its closing object, which must be there,
// last, and say whether the run was complete.
std::vector<std::string> FileLines(const std::string& JsonLines, bool Complete = true)
{
    std::vector<std::string> Lines = SplitLines(JsonLines);
    EXPECT_FALSE(Lines.empty());
    if (Lines.empty())
        return Lines;
    const json Close = json::parse(Lines.back());
    EXPECT_TRUE(Close.contains("audit")) << Lines.back();
    if (Close.contains("audit")) {
        EXPECT_EQ(Close["audit"]["complete"], Complete) << Lines.back();
        Lines.pop_back();
    }
    return Lines;
}

// A mono 16-bit PCM file at 44100 Hz holding Frames frames; Trailing bytes after it
// make an error, a chunk named ESC [ 2 J a warning.
TBytes Wave(std::size_t Frames, std::size_t Trailing = 0, bool Warning = false)
{
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16));
    if (Warning)
        Chunks.Chunk("\x1b[2J", {});
    Chunks.Chunk("data", TBytes(Frames * 2, 0));
    TBytes File = WaveFile(Chunks);
    File.insert(File.end(), Trailing, 0);
    return File;
}

// A process that holds a file under a write lease, as a program that wants it for
// itself does: opening the file without waiting then fails as long as it lives.
bool HoldLease(const std::string& Path)
{
    std::signal(SIGIO, SIG_IGN);  // the notice that someone else wants the file
    const int Fd = open(Path.c_str(), O_RDONLY);
    return Fd >= 0 && fcntl(Fd, F_SETLEASE, F_WRLCK) == 0;
}

// Runs each argument list through the command in a child that, when we are root,
// has become nobody, so that permissions hold.
std::vector<TRun> AsUnprivileged(const std::vector<std::vector<std::string>>& ArgLists)
{
    const std::string Result = InChild([&] {
        if (geteuid() == 0) {
            const gid_t Nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 ||
                setresuid(Nobody, Nobody, Nobody) != 0)
                return std::string("cannot drop privileges");
        }
        json Runs = json::array();
        for (const auto& Args : ArgLists) {
            const TRun R = InProcess("check", Args);
            Runs.push_back({R.Exit, R.Out, R.Err});
        }
        return "ok" + Runs.dump();
    });
    if (!Result.starts_with("ok"))
        throw std::runtime_error(Result);
    std::vector<TRun> Runs;
    for (const json& R : json::parse(Result.substr(2)))
        Runs.push_back({R[0].get<int>(), R[1].get<std::string>(), R[2].get<std::string>()});
    return Runs;
}

// The collection: clean, damaged, warned, unreadable and foreign files, a folder that
// may not be read, a link to a folder and a link back up. Built and checked once, in
// every way the tests below look at, while another process holds one file.
class Collection : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = std::make_unique<TTempDir>();
        Root = Dir->Path();
        chmod(Root.c_str(), 0755);
        Put("A.WAV", Wave(4410));
        mkdir((Root + "/a").c_str(), 0755);
        Put("a/damaged.wav", Wave(4410, 1));
        ASSERT_EQ(mkfifo((Root + "/a/fifo.wav").c_str(), 0644), 0);
        Put("a/warn.bwf", Wave(4410, 0, true));
        ASSERT_EQ(symlink("..", (Root + "/a/up").c_str()), 0);
        Put("a.wav", Wave(4410));
        Put("held.wav", Wave(4410));
        mkdir((Root + "/locked").c_str(), 0755);
        Put("locked/inside.wav", Wave(10));
        chmod((Root + "/locked").c_str(), 0);
        Put("notes.txt", {'h', 'i', '\n'});
        Put("private.wav", Wave(10));
        chmod((Root + "/private.wav").c_str(), 0);
        Put("z.rf64", Wave(4410));
        Put("\xc3\xa9.wav", Wave(4410));  // é, after every ASCII name in byte order
        ASSERT_EQ(symlink("a", (Root + "/link").c_str()), 0);

        const THoldingChild Holder([&] { return HoldLease(Root + "/held.wav"); });
        Held = Holder.Held;
        Runs = AsUnprivileged({
            {"--json", Root},
            {"--json", "-j", "1", Root},
            {"--json", "-j", "8", Root},
            {"--json", "--follow", Root},
            {"--json", "--all-files", Root},
            {"--json", "--quiet", Root},
            {"-j", "1", Root},
            {"-j", "8", Root},
        });
    }

    static void TearDownTestSuite()
    {
        chmod((Root + "/locked").c_str(), 0755);
        Dir.reset();
        Runs.clear();
    }

    void SetUp() override { ASSERT_EQ(Runs.size(), JsonRuns + 2) << "the collection was not checked"; }

    static void Put(const std::string& Name, const TBytes& Bytes) { WriteFileBytes(Root + "/" + Name, Bytes); }

    // What a check of the whole collection must give, in order.
    static std::vector<std::pair<std::string, int>> Expected()
    {
        return {{Root + "/A.WAV", 0},       {Root + "/a/damaged.wav", 1}, {Root + "/a/fifo.wav", 66},
                {Root + "/a/warn.bwf", 0},  {Root + "/a.wav", 0},         {Root + "/held.wav", Held ? 66 : 0},
                {Root + "/locked", 66},     {Root + "/private.wav", 66},  {Root + "/z.rf64", 0},
                {Root + "/\xc3\xa9.wav", 0}};
    }

    // Runs[0] to [JsonRuns - 1] are in JSON: all, -j 1, -j 8, --follow, --all-files,
    // --quiet; then plain -j 1 and -j 8.
    static constexpr std::size_t JsonRuns = 6;
    static const TRun& Plain() { return Runs[JsonRuns]; }

    static inline std::unique_ptr<TTempDir> Dir;
    static inline std::string Root;
    static inline bool Held = false;
    static inline std::vector<TRun> Runs;
};

TEST_F(Collection, EachFileOnceInOrder)
{
    EXPECT_EQ(FilesAndExits(Runs[0].Out), Expected()) << Runs[0].Err;
}

TEST_F(Collection, EndsWithTheHighestExitAndNoSummaryWithJsonAlone)
{
    for (std::size_t I = 0; I < 5; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Runs[I].Exit, 66);
        EXPECT_EQ(Runs[I].Err.find("files checked"), std::string::npos) << "no summary with --json alone";
    }
}

// The order and every byte of both streams stay the same however many run at once.
TEST_F(Collection, SameBytesHoweverManyAtOnce)
{
    EXPECT_EQ(Runs[1].Out, Runs[0].Out);
    EXPECT_EQ(Runs[2].Out, Runs[0].Out);
    EXPECT_EQ(Runs[1].Err, Runs[2].Err);
    EXPECT_EQ(Runs[JsonRuns + 1].Out, Plain().Out);
}

// Following links walks nothing twice: "link" leads to "a", "a/up" back to the top.
TEST_F(Collection, FollowWalksNothingTwice)
{
    EXPECT_EQ(Runs[3].Out, Runs[0].Out);
}

TEST_F(Collection, AllFilesTakesEveryRegularFile)
{
    auto AllFiles = Expected();
    AllFiles.insert(AllFiles.begin() + 7, {Root + "/notes.txt", 1});  // not a RIFF file
    EXPECT_EQ(FilesAndExits(Runs[4].Out), AllFiles);
}

TEST_F(Collection, QuietPrintsOnlyTheFailed)
{
    const auto Expected = Collection::Expected();
    std::vector<std::pair<std::string, int>> Failed;
    std::copy_if(Expected.begin(), Expected.end(), std::back_inserter(Failed),
                 [](const auto& File) { return File.second != 0; });
    EXPECT_EQ(FilesAndExits(Runs[5].Out), Failed);
}

// Plain output: the same files under their headers, errors in the same order on
// standard error, and a summary because a folder was walked.
TEST_F(Collection, PlainHeadsErrorsInOrderAndTheSummary)
{
    const TRun& Plain = Collection::Plain();
    EXPECT_EQ(Plain.Exit, 66);
    std::vector<std::string> Heads;
    for (const std::string& Line : SplitLines(Plain.Out))
        if (Line.starts_with("==> "))
            Heads.push_back(Line);
    std::vector<std::string> Readable;
    for (const auto& [File, Exit] : Expected())
        if (Exit != 66)
            Readable.push_back("==> " + File + " <==");
    EXPECT_EQ(Heads, Readable);
    std::vector<std::string> ErrLines = SplitLines(Plain.Err);
    ASSERT_EQ(ErrLines.size(), Held ? 6u : 5u) << Plain.Err;
    EXPECT_TRUE(ErrLines[0].starts_with("wavpeek-cli: Cannot open file \"" + Root + "/a/fifo.wav\". Not a regular"));
    EXPECT_EQ(ErrLines[ErrLines.size() - 4],
              "wavpeek-cli: Cannot open folder \"" + Root + "/locked\". Permission denied.");
    EXPECT_EQ(ErrLines[ErrLines.size() - 3],
              "wavpeek-cli: Cannot open file \"" + Root + "/private.wav\". Permission denied.");
    EXPECT_EQ(ErrLines[ErrLines.size() - 2],
              Held ? "wavpeek-cli: 9 files checked: 4 clean, 1 with warnings, 1 with errors, 3 unreadable; "
                     "1 folder could not be read"
                   : "wavpeek-cli: 9 files checked: 5 clean, 1 with warnings, 1 with errors, 2 unreadable; "
                     "1 folder could not be read");
    // 0.1 s of audio in each file that was read; each 8864 bytes long, the damaged one
    // byte more, the warned one a chunk header more.
    const int Read = Held ? 6 : 7;
    EXPECT_TRUE(ErrLines.back().starts_with("wavpeek-cli: 0:00:00." + std::to_string(Read) + "00 of audio, " +
                                            std::to_string(Read * 8864 + 9) + " bytes, in "))
        << ErrLines.back();
}

TEST(FilesFrom, NamesFromAListInItsOrderNulOrNewlineSeparated)
{
    TTempDir Dir;
    const std::string Odd = Dir.File("new\nline\x1b.wav"), Plain = Dir.File("plain.WAV");
    const std::string Sub = Dir.File("sub"), Missing = Dir.File("missing.wav");
    WriteFileBytes(Odd, Wave(10));
    WriteFileBytes(Plain, Wave(10, 1));
    mkdir(Sub.c_str(), 0755);
    WriteFileBytes(Sub + "/in.wav", Wave(10));
    WriteFileBytes(Sub + "/other.txt", Wave(10));
    const std::vector<std::pair<std::string, int>> Expected = {
        {Plain, 1}, {Odd, 0}, {Sub + "/in.wav", 0}, {Missing, 66}, {Plain, 1}};

    // From standard input, NUL-separated, the way find -print0 writes it; a name given
    // on the command line comes first. Any file named in the list is taken.
    TChild Child(WAVPEEK_CLI, {"check", "--json", "-0", "--files-from", "-", Plain});
    Child.Write(Odd + '\0' + Sub + '\0' + '\0' + Missing + '\0' + Plain);
    const TRun Run = Child.Finish();
    EXPECT_EQ(Run.Exit, 66) << Run.Err;
    EXPECT_EQ(FilesAndExits(Run.Out), Expected);
    EXPECT_EQ(Run.Err, "wavpeek-cli: Cannot open file \"" + Missing + "\". No such file or directory.\n");

    // From a file, one name a line, blank lines skipped; the name with a newline cannot
    // be written this way, and its pieces are missing files.
    const std::string List = Dir.File("list");
    WriteFileBytes(List, TBytes(Odd.begin(), Odd.end()));
    std::ofstream(List, std::ios::app) << "\n\n" << Sub << "\n";
    const TRun Lines = InProcess("check", {"--json", "--files-from", List});
    const std::string Head = Odd.substr(0, Odd.find('\n')), Tail = Odd.substr(Odd.find('\n') + 1);
    EXPECT_EQ(FilesAndExits(Lines.Out),
              (std::vector<std::pair<std::string, int>>{{Head, 66}, {Tail, 66}, {Sub + "/in.wav", 0}}));
    // Names on standard error are escaped.
    EXPECT_NE(Lines.Err.find("line\\x1b.wav\". No such file"), std::string::npos) << Lines.Err;

    const TRun Unlisted = InProcess("check", {"--files-from", Dir.File("nolist")});
    EXPECT_EQ(Unlisted.Exit, 66);
    EXPECT_EQ(Unlisted.Err,
              "wavpeek-cli: Cannot open file \"" + Dir.File("nolist") + "\". No such file or directory.\n");
}

// A list written for -0 and read without it: the system would open only the first
// name, and the report would be filed under the whole list.
TEST(FilesFrom, ANameHoldingANulIsRefusedNotCutShort)
{
    TTempDir Dir;
    const std::string A = Dir.File("a.wav"), B = Dir.File("b.wav"), List = Dir.File("list");
    WriteFileBytes(A, Wave(10));
    WriteFileBytes(B, Wave(10));
    const std::string Names = A + '\0' + B + '\0';
    WriteFileBytes(List, TBytes(Names.begin(), Names.end()));
    for (const std::vector<std::string>& Quiet : {std::vector<std::string>{}, {"-q"}}) {
        std::vector<std::string> Args = Quiet;
        Args.insert(Args.end(), {"--json", "--files-from", List});
        const TRun Run = InProcess("check", Args);
        EXPECT_EQ(Run.Exit, 66);
        EXPECT_EQ(FilesAndExits(Run.Out), (std::vector<std::pair<std::string, int>>{{Names, 66}}));
        EXPECT_NE(Run.Err.find("holds a NUL byte; was -0 meant?"), std::string::npos) << Run.Err;
    }
}

// Tonight's audit from last night's: an unchanged file's object is written again, not
// made anew (the previous audit's objects are marked here to tell them apart); a
// changed or new file is checked; a file gone is listed at the end.
TEST(Since, WritesUnchangedFilesAgainAndChecksTheRest)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree");
    mkdir(Tree.c_str(), 0755);
    for (const char* Name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        WriteFileBytes(Tree + "/" + Name, Wave(10));
    const TRun First = InProcess("check", {"--json", Tree});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    std::string Previous = First.Out;
    for (std::size_t At; (At = Previous.find("\"kind\":\"RIFF\"")) != std::string::npos;)
        Previous.replace(At, 13, "\"kind\":\"PREV\"");
    const std::string Prev = Dir.File("prev.jsonl");
    WriteFileBytes(Prev, TBytes(Previous.begin(), Previous.end()));

    WriteFileBytes(Tree + "/b.wav", Wave(20, 1));  // another size, and an error
    unlink((Tree + "/c.wav").c_str());
    WriteFileBytes(Tree + "/e.wav", Wave(10));
    const TRun Second = InProcess("check", {"--json", "--summary", "--since", Prev, Tree});
    EXPECT_EQ(Second.Exit, 1) << Second.Err;
    const std::vector<std::string> Lines = FileLines(Second.Out);
    ASSERT_EQ(Lines.size(), 5u) << Second.Out;
    std::vector<std::string> Kinds;
    for (const std::string& Line : Lines) {
        const json Object = json::parse(Line);
        Kinds.push_back(Object["file"].get<std::string>().substr(Tree.size() + 1) + " " +
                        (Object.contains("gone") ? "gone" : Object["kind"].get<std::string>()) +
                        (Object.value("unchanged", false) ? " unchanged" : ""));
        if (!Object.contains("gone")) {
            EXPECT_TRUE(Object.contains("mtime") && Object.contains("inode") && Object.contains("device") &&
                        Object.contains("size"));
        }
    }
    EXPECT_EQ(Kinds, (std::vector<std::string>{"a.wav PREV unchanged", "b.wav RIFF", "d.wav PREV unchanged",
                                               "e.wav RIFF", "c.wav gone"}));
    EXPECT_NE(Second.Err.find("wavpeek-cli: 1 file gone since the previous audit\n"), std::string::npos) << Second.Err;
    // Written again, an unchanged object is the previous one, marked.
    json A = json::parse(SplitLines(Previous)[0]);
    A["unchanged"] = true;
    EXPECT_EQ(json::parse(Lines[0]), A);
}

// The previous audit is scanned, not parsed: names that JSON escapes, that are not
// UTF-8, or that hold the very text the scan looks for are still found again.
TEST(Since, NamesThatNeedEscapingAreFoundAgain)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Prev = Dir.File("prev.jsonl");
    mkdir(Tree.c_str(), 0755);
    for (const char* Name :
         {"a\"\\.wav", "b\xff.wav", "c\n\t.wav", "d,\"chunks\":[.wav", "e,\"suppressed_diagnostics\":0}.wav"})
        WriteFileBytes(Tree + "/" + Name, Wave(10));
    const TRun First = InProcess("check", {"--json", "--hash", Tree});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    WriteFileBytes(Prev, TBytes(First.Out.begin(), First.Out.end()));
    const TRun Second = InProcess("check", {"--json", "--summary", "--since", Prev, Tree});
    EXPECT_EQ(Second.Exit, 0) << Second.Err;
    const std::vector<std::string> Was = SplitLines(First.Out), Is = FileLines(Second.Out);
    ASSERT_EQ(Is.size(), Was.size()) << Second.Out;
    for (std::size_t I = 0; I < Is.size(); ++I)
        EXPECT_EQ(Is[I], Was[I].substr(0, Was[I].size() - 1) + ",\"unchanged\":true}");
    EXPECT_EQ(Second.Err.find("gone"), std::string::npos) << Second.Err;
}

// The stamp is compared as written: a size or time written otherwise than the audit
// writes it sends the file to be checked. The objects are found in any order, and of
// a name written twice the first counts.
TEST(Since, StampsMatchOnlyAsWrittenAndObjectsInAnyOrder)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Prev = Dir.File("prev.jsonl");
    mkdir(Tree.c_str(), 0755);
    for (const char* Name : {"a.wav", "b.wav", "c.wav"})
        WriteFileBytes(Tree + "/" + Name, Wave(10));
    const TRun First = InProcess("check", {"--json", Tree});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    const std::vector<std::string> Was = SplitLines(First.Out);
    ASSERT_EQ(Was.size(), 3u);
    const auto Edited = [](std::string Line, const std::string& From, const std::string& To) {
        const std::size_t At = Line.find(From);
        EXPECT_NE(At, std::string::npos) << From;
        return At == std::string::npos ? std::string() : Line.replace(At, From.size(), To);
    };
    const std::string Size = "\"size\":" + std::to_string(json::parse(Was[1])["size"].get<std::uint64_t>());
    const std::string Mtime = "\"mtime\":\"" + json::parse(Was[1])["mtime"].get<std::string>();
    const std::string Again = Edited(Was[0], "\"kind\":\"RIFF\"", "\"kind\":\"LATE\"");
    const struct {
        std::vector<std::string> Lines;
        std::string Kinds;
    } Cases[] = {
        {{Was[2], Was[1], Was[0]}, "RIFF RIFF RIFF "},
        {{Was[0], Was[1], Was[2], Again}, "RIFF RIFF RIFF "},
        {{Was[0], Edited(Was[1], Size, Edited(Size, ":", ":0")), Was[2]}, "RIFF - RIFF "},
        {{Was[0], Edited(Was[1], Mtime, Mtime + "0"), Was[2]}, "RIFF - RIFF "},
        {{Was[0], Edited(Was[1], Mtime, Edited(Mtime, ":\"", ":\"+")), Was[2]}, "RIFF - RIFF "},
    };
    for (const auto& Case : Cases) {
        std::string Text;
        for (const std::string& Line : Case.Lines)
            Text += Line + "\n";
        WriteFileBytes(Prev, TBytes(Text.begin(), Text.end()));
        const TRun Second = InProcess("check", {"--json", "--since", Prev, Tree});
        EXPECT_EQ(Second.Exit, 0) << Second.Err;
        std::string Kinds;  // of the objects written again; "-" for a file checked anew
        for (const std::string& Line : FileLines(Second.Out)) {
            const json Object = json::parse(Line);
            Kinds += Object.value("unchanged", false) ? Object["kind"].get<std::string>() + " " : "- ";
        }
        EXPECT_EQ(Kinds, Case.Kinds) << Text;
    }
}

// A large audit is scanned in two parts at once: wherever the parts meet, inside a
// line, at its start or at its newline, each object is kept once, where it lies.
TEST(Since, AnAuditScannedInTwoPartsKeepsEveryObjectOnce)
{
    TTempDir Dir;
    const std::string Prev = Dir.File("prev.jsonl");
    const std::string Text = "{\"file\":\"a.wav\",\"size\":1}\n\n{\"file\":\"bb.wav\"}\n{\"file\":\"c.wav\"}";
    WriteFileBytes(Prev, TBytes(Text.begin(), Text.end()));
    const TFd Fd(open(Prev.c_str(), O_RDONLY));
    ASSERT_TRUE(Fd);
    const auto Kept = [](const cli::TAuditPart& Part) {
        std::string Names;
        for (const cli::TAuditEntry& Entry : Part.Entries)
            Names += Part.Names.substr(Entry.Name, Entry.NameLength) + "@" + std::to_string(Entry.Offset) + " ";
        return Names;
    };
    const std::string All = "/b/a.wav@0 /b/bb.wav@27 /b/c.wav@45 ";
    cli::TAuditPart Whole;
    cli::ScanAuditPart(Fd.Get(), Prev, 0, ~std::uint64_t{0}, false, "/b", Whole);
    EXPECT_EQ(Kept(Whole), All);
    for (std::uint64_t Mid = 0; Mid <= Text.size(); ++Mid) {
        cli::TAuditPart First, Second;
        cli::ScanAuditPart(Fd.Get(), Prev, 0, Mid, true, "/b", First);
        cli::ScanAuditPart(Fd.Get(), Prev, Mid, ~std::uint64_t{0}, true, "/b", Second);
        EXPECT_EQ(Kept(First) + Kept(Second), All) << Mid;
    }
}

// What is written again is read from the object's own level: a key of the same name
// inside a chunk, or inside the account after the counts, passes for nothing.
TEST(Since, OnlyTheObjectsOwnMembersCount)
{
    TTempDir Dir;
    const std::string A = Dir.File("a.wav"), Prev = Dir.File("prev.jsonl");
    WriteFileBytes(A, Wave(44100));
    const TRun First = InProcess("check", {"--json", "--summary", A});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    std::string Line = First.Out;
    const auto Insert = [&Line](const std::string& After, const std::string& Text) {
        const std::size_t At = Line.find(After);
        ASSERT_NE(At, std::string::npos) << After;
        Line.insert(At + After.size(), Text);
    };
    Insert("\"chunks\":[{", "\"duration\":1000,\"accepted\":true,");
    Insert("\"account\":{", "\"suppressed_diagnostics\":0,\"errors\":2,\"warnings\":1,");
    WriteFileBytes(Prev, TBytes(Line.begin(), Line.end()));
    const TRun Second = InProcess("check", {"--json", "--summary", "--since", Prev, A});
    EXPECT_EQ(Second.Exit, 0) << Second.Err;
    EXPECT_NE(Second.Err.find("1 file checked: 1 clean"), std::string::npos) << Second.Err;
    EXPECT_NE(Second.Err.find("0:00:01.000 of audio"), std::string::npos) << Second.Err;
    EXPECT_EQ(json::parse(FileLines(Second.Out).at(0))["unchanged"], true) << Second.Out;
}

// A file put back by a copy that kept its size and time, with other samples: a new
// inode sends it to be checked, and the digest the previous audit gave tells.
TEST(Since, WithHashAChangedDigestUnderTheSameSizeAndTimeIsAnError)
{
    TTempDir Dir;
    const std::string A = Dir.File("a.wav"), B = Dir.File("b.wav"), Copy = Dir.File("copy.tmp");
    WriteFileBytes(A, Wave(10));
    WriteFileBytes(B, Wave(10));
    const TRun First = InProcess("check", {"--json", "--hash", A, B});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    const std::string Prev = Dir.File("prev.jsonl");
    WriteFileBytes(Prev, TBytes(First.Out.begin(), First.Out.end()));
    for (const std::string& Path : {A, B}) {
        struct stat Before {};
        ASSERT_EQ(stat(Path.c_str(), &Before), 0);
        TBytes Bytes = ReadFileBytes(Path);
        if (Path == A)
            Bytes.back() ^= 0x55;  // a sample, not the header
        WriteFileBytes(Copy, Bytes);
        const timespec Times[2] = {Before.st_atim, Before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, Copy.c_str(), Times, 0), 0);
        ASSERT_EQ(rename(Copy.c_str(), Path.c_str()), 0);
    }
    const TRun Second = InProcess("check", {"--json", "--hash", "--since", Prev, A, B});
    EXPECT_EQ(Second.Exit, 1);
    const std::vector<std::string> Lines = FileLines(Second.Out);
    ASSERT_EQ(Lines.size(), 2u);
    const json Changed = json::parse(Lines[0]), Same = json::parse(Lines[1]);
    EXPECT_EQ(Changed["errors"], 1);
    EXPECT_EQ(Changed["diagnostics"].back()["code"], "data-changed");
    EXPECT_EQ(Same["errors"], 0);
    EXPECT_FALSE(Same.contains("unchanged")) << "a new inode is checked again";
}

// A previous audit that holds no audit is refused with a sentence, unless the run is
// told it is the first night; one that is an audit but has bad lines is taken, each
// bad line named by its number.
TEST(Since, PreviousAuditCheckedNotTrusted)
{
    TTempDir Dir;
    const std::string A = Dir.File("a.wav"), Prev = Dir.File("prev.jsonl");
    WriteFileBytes(A, Wave(10));
    const struct {
        const char* Text;  // null: no file at all
        std::string Path;
        int Exit, FirstNightExit;
        const char* Said;
    } Cases[] = {
        {"", Prev, 65, 0, "holds no object of an audit (it is empty"},
        {"hello\n", Prev, 65, 0, "is not a JSON Lines audit of check"},
        {nullptr, Dir.File("none.jsonl"), 66, 0, "Cannot open"},
        {nullptr, "/dev/zero", 65, 65, "is not a file or a pipe"},
    };
    for (const auto& Case : Cases) {
        if (Case.Text != nullptr)
            WriteFileBytes(Prev, TBytes(Case.Text, Case.Text + std::strlen(Case.Text)));
        const TRun Run = InProcess("check", {"--json", "--since", Case.Path, A});
        EXPECT_EQ(Run.Exit, Case.Exit) << Case.Path << Run.Err;
        EXPECT_NE(Run.Err.find(Case.Said), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Out, "");
        const TRun First = InProcess("check", {"--json", "--since", Case.Path, "--first-night", A});
        EXPECT_EQ(First.Exit, Case.FirstNightExit) << Case.Path << First.Err;
        if (First.Exit == 0) {
            EXPECT_EQ(FileLines(First.Out).size(), 1u);
        }
    }

    const TRun Night = InProcess("check", {"--json", "--since", Prev, "--first-night", A});
    std::string Text = Night.Out;
    Text.insert(Text.find('\n') + 1, "{\"file\":\"x\",\"file_bytes\":\"zz\"}\nnot json\n");
    WriteFileBytes(Prev, TBytes(Text.begin(), Text.end()));
    const TRun Again = InProcess("check", {"--json", "--since", Prev, A});
    EXPECT_EQ(Again.Exit, 0) << Again.Err;
    EXPECT_NE(Again.Err.find(": line 2 is not an object of an audit"), std::string::npos) << Again.Err;
    EXPECT_NE(Again.Err.find(": line 3 is not an object of an audit"), std::string::npos) << Again.Err;
    EXPECT_EQ(json::parse(FileLines(Again.Out).at(0)).value("unchanged", false), true) << Again.Out;
}

// A line longer than the limit is skipped as it comes, never held whole; the lines
// after it are read.
TEST(Since, ALineOverTheLimitIsSkippedNotHeld)
{
    TTempDir Dir;
    const std::string Prev = Dir.File("prev.jsonl");
    const std::string Text =
        "{\"file\":\"a.wav\"}\n{\"file\":\"" + std::string(3 << 20, 'x') + "\"}\n{\"file\":\"c.wav\"}\n";
    WriteFileBytes(Prev, TBytes(Text.begin(), Text.end()));
    const TFd Fd(open(Prev.c_str(), O_RDONLY));
    cli::TAuditPart Part;
    cli::ScanAuditPart(Fd.Get(), Prev, 0, ~std::uint64_t{0}, true, "/b", Part, 1 << 20);
    ASSERT_EQ(Part.Entries.size(), 2u);
    EXPECT_EQ(Part.Names, "/b/a.wav/b/c.wav");
    ASSERT_EQ(Part.Bad.size(), 1u);
    EXPECT_EQ(Part.Bad[0].Line, 2u);
    EXPECT_EQ(Part.Lines, 3u);
}

// The same folder named otherwise tonight ("./tree", "tree", or absolute) meets the
// same objects, written again under tonight's names; nothing is gone.
TEST(Since, NamesMeetHoweverTheFolderIsSpelled)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Prev = Dir.File("prev.jsonl");
    mkdir(Tree.c_str(), 0755);
    WriteFileBytes(Tree + "/a.wav", Wave(10));
    WriteFileBytes(Tree + "/b\xff.wav", Wave(10));
    char Was[4096];
    ASSERT_NE(getcwd(Was, sizeof Was), nullptr);
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    const TRun First = InProcess("check", {"--json", "--since", Prev, "--first-night", "./tree"});
    WriteFileBytes(Prev, TBytes(First.Out.begin(), First.Out.end()));
    std::vector<TRun> Runs;
    for (const std::string& Spelled : {std::string("tree"), Tree + "/", std::string(".//tree/.")})
        Runs.push_back(InProcess("check", {"--json", "--since", Prev, Spelled}));
    ASSERT_EQ(chdir(Was), 0);
    for (const TRun& Run : Runs) {
        EXPECT_EQ(Run.Exit, 0) << Run.Err;
        const std::vector<std::string> Lines = FileLines(Run.Out);
        ASSERT_EQ(Lines.size(), 2u) << Run.Out;
        for (const std::string& Line : Lines) {
            const json Object = json::parse(Line);
            EXPECT_EQ(Object.value("unchanged", false), true) << Line;
        }
    }
    EXPECT_EQ(json::parse(FileLines(Runs[0].Out)[0])["file"], "tree/a.wav");
}

// Tonight's checks run on every object that lacks them: a --hash night reads again
// the files last audited without it, a --rules night those checked under no rules.
TEST(Since, TonightsOptionsReachUnchangedFiles)
{
    TTempDir Dir;
    const std::string A = Dir.File("a.wav"), Prev = Dir.File("prev.jsonl");
    WriteFileBytes(A, Wave(10));
    const TRun First = InProcess("check", {"--json", "--since", Prev, "--first-night", A});
    WriteFileBytes(Prev, TBytes(First.Out.begin(), First.Out.end()));
    const struct {
        std::vector<std::string> Options;
        const char* Member;
    } Cases[] = {{{"--hash"}, "md5"}, {{"--hash"}, "file_md5"}, {{"--rules", "fadgi"}, "rules"}};
    for (const auto& Case : Cases) {
        std::vector<std::string> Args = {"--json", "--since", Prev};
        Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
        Args.push_back(A);
        const TRun Run = InProcess("check", Args);
        const json Object = json::parse(FileLines(Run.Out).at(0));
        EXPECT_FALSE(Object.contains("unchanged")) << Case.Member;
        EXPECT_TRUE(Object.contains(Case.Member)) << Case.Member;
        // Made with the option, the object is taken as it is the night after.
        const std::string Made = Dir.File("made.jsonl");
        WriteFileBytes(Made, TBytes(Run.Out.begin(), Run.Out.end()));
        Args[2] = Made;
        const TRun Next = InProcess("check", Args);
        EXPECT_EQ(json::parse(FileLines(Next.Out).at(0)).value("unchanged", false), true) << Case.Member;
    }
}

// A folder that cannot be read tonight: its files are carried forward as they were,
// marked, never gone; the folder's error is written once, night after night.
TEST(Since, FilesUnderAnUnreadableFolderAreCarriedNotGone)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Locked = Tree + "/locked";
    const std::string Prev = Dir.File("prev.jsonl"), Second = Dir.File("second.jsonl");
    mkdir(Tree.c_str(), 0755);
    mkdir(Locked.c_str(), 0755);
    WriteFileBytes(Tree + "/a.wav", Wave(10));
    WriteFileBytes(Locked + "/b.wav", Wave(10));
    WriteFileBytes(Locked + "/c.wav", Wave(10, 1));
    chmod(Dir.Path().c_str(), 0755);  // the unprivileged runs read the audits here
    const TRun First = InProcess("check", {"--json", "--since", Prev, "--first-night", Tree});
    WriteFileBytes(Prev, TBytes(First.Out.begin(), First.Out.end()));
    chmod(Prev.c_str(), 0644);
    chmod(Locked.c_str(), 0);
    const std::vector<TRun> Nights = AsUnprivileged({{"--json", "--summary", "--since", Prev, Tree}});
    const TRun& Night = Nights[0];
    WriteFileBytes(Second, TBytes(Night.Out.begin(), Night.Out.end()));
    chmod(Second.c_str(), 0644);
    const TRun Third = AsUnprivileged({{"--json", "--since", Second, Tree}})[0];
    chmod(Locked.c_str(), 0755);
    for (const TRun* Run : {&Night, &Third}) {
        EXPECT_EQ(Run->Exit, 66) << Run->Err;
        std::string Kinds;
        for (const std::string& Line : FileLines(Run->Out)) {
            const json Object = json::parse(Line);
            Kinds += Object["file"].get<std::string>().substr(Tree.size()) +
                     (Object.contains("error")              ? " error"
                      : Object.contains("not_read_tonight") ? " carried"
                      : Object.contains("gone")             ? " gone"
                                                            : " unchanged") +
                     ";";
        }
        EXPECT_EQ(Kinds, "/a.wav unchanged;/locked error;/locked/b.wav carried;/locked/c.wav carried;");
    }
    EXPECT_NE(Night.Err.find("0 read, 1 unchanged since the previous audit and not read again; 2 not reached "
                             "tonight, carried forward as they were"),
              std::string::npos)
        << Night.Err;
}

// A day of changes over two nights: every change is reported for what it is. A change
// that keeps the stamp (bytes rotted in place, times set back) is found only by reading:
// by --since --hash where the inode changed, else by the re-read --rehash-older-than asks.
TEST(Since, ADayOfChangesOverTwoNights)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Prev = Dir.File("night1.jsonl");
    mkdir(Tree.c_str(), 0755);
    const auto Path = [&](const std::string& Name) { return Tree + "/" + Name; };
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16));
    Chunks.Chunk("junk", TBytes(8, 'j'));
    Chunks.Chunk("data", TBytes(200, 1));
    const TBytes WithJunk = WaveFile(Chunks);
    for (const char* Name :
         {"same.wav", "deleted.wav", "old.wav", "tagged.wav", "rot.wav", "replaced.wav", "truncated.wav"})
        WriteFileBytes(Path(Name), Wave(100));
    WriteFileBytes(Path("header.wav"), WithJunk);
    const TRun First = InProcess("check", {"--json", "--hash", "--since", Prev, "--first-night", Tree});
    ASSERT_EQ(First.Exit, 0) << First.Err;
    WriteFileBytes(Prev, TBytes(First.Out.begin(), First.Out.end()));

    // The day.
    const auto KeepingTimes = [&](const std::string& Name, const std::function<void()>& Change) {
        struct stat Before {};
        ASSERT_EQ(stat(Path(Name).c_str(), &Before), 0);
        Change();
        const timespec Times[2] = {Before.st_atim, Before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, Path(Name).c_str(), Times, 0), 0);
    };
    const auto InPlace = [&](const std::string& Name, std::size_t At) {
        const int Fd = open(Path(Name).c_str(), O_RDWR);
        char Byte = 0;
        ASSERT_EQ(pread(Fd, &Byte, 1, static_cast<off_t>(At)), 1);
        Byte ^= 0x10;
        ASSERT_EQ(pwrite(Fd, &Byte, 1, static_cast<off_t>(At)), 1);
        close(Fd);
    };
    WriteFileBytes(Path("new.wav"), Wave(100));
    unlink(Path("deleted.wav").c_str());
    ASSERT_EQ(rename(Path("old.wav").c_str(), Path("moved.wav").c_str()), 0);
    WriteFileBytes(Path("tagged.wav"), Wave(100, 0, true));
    KeepingTimes("rot.wav", [&] { InPlace("rot.wav", 100); });
    KeepingTimes("header.wav", [&] { InPlace("header.wav", 46); });
    KeepingTimes("replaced.wav", [&] {
        TBytes Other = Wave(100);
        Other[60] = 7;
        WriteFileBytes(Dir.File("other.tmp"), Other);
        ASSERT_EQ(rename(Dir.File("other.tmp").c_str(), Path("replaced.wav").c_str()), 0);
    });
    ASSERT_EQ(truncate(Path("truncated.wav").c_str(), 100), 0);

    const auto Report = [&](const TRun& Run) {
        std::map<std::string, std::string> Said;
        for (const std::string& Line : FileLines(Run.Out)) {
            const json Object = json::parse(Line);
            std::string What = Object.contains("gone")            ? "gone"
                               : Object.value("unchanged", false) ? "unchanged"
                                                                  : "read";
            for (const json& D : Object.value("diagnostics", json::array()))
                if (D["severity"] == "error")
                    What.append(1, ' ').append(D["code"].get<std::string>());
            Said[Object["file"].get<std::string>().substr(Tree.size() + 1)] = What;
        }
        return Said;
    };
    const TRun Second = InProcess("check", {"--json", "--hash", "--since", Prev, Tree});
    const TRun Rehashed = InProcess("check", {"--json", "--hash", "--since", Prev, "--rehash-older-than", "1d", Tree});
    std::map<std::string, std::string> Expected = {
        {"same.wav", "unchanged"},
        {"new.wav", "read"},
        {"deleted.wav", "gone"},
        {"old.wav", "gone"},
        {"moved.wav", "read"},
        {"tagged.wav", "read"},
        {"rot.wav", "unchanged"},     // what --since trusts: the stamp
        {"header.wav", "unchanged"},  // the same
        {"replaced.wav", "read data-changed"},
        {"truncated.wav", "read riff-size-over chunk-overrun"},
    };
    EXPECT_EQ(Report(Second), Expected);
    EXPECT_EQ(Second.Exit, 1);
    Expected["same.wav"] = "read";
    Expected["rot.wav"] = "read data-changed";
    Expected["header.wav"] = "read data-changed";
    EXPECT_EQ(Report(Rehashed), Expected);
    // The date of the last good read is named.
    EXPECT_NE(Rehashed.Out.find("at its last good read, 20"), std::string::npos);
}

// SIGTERM and SIGHUP end a run as Ctrl+C does, with 128 and the signal; reading names
// from a pipe, the files of the previous audit never reached are carried forward, not
// gone, and the closing object says the audit is incomplete.
TEST(Interrupt, SignalsEndTheRunAndNothingUnreachedIsGone)
{
    TTempDir Dir;
    const std::string Prev = Dir.File("prev.jsonl");
    std::vector<std::string> Files;
    for (const char* Name : {"a.wav", "b.wav", "c.wav"}) {
        Files.push_back(Dir.File(Name));
        WriteFileBytes(Files.back(), Wave(10));
    }
    const TRun First = InProcess("check", {"--json", "--since", Prev, "--first-night", Dir.File("")});
    WriteFileBytes(Prev, TBytes(First.Out.begin(), First.Out.end()));
    unlink(Files[2].c_str());
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
        TChild Child(WAVPEEK_CLI, {"check", "--json", "--since", Prev, "--files-from", "-"});
        Child.Write(Files[0] + "\n");
        Child.ReadLines(1);
        Child.Signal(Signal);
        const TRun Run = Child.Finish();
        EXPECT_EQ(Run.Exit, 128 + Signal) << Run.Err << Run.Out;
        std::string Kinds;
        for (const std::string& Line : FileLines(Run.Out, false)) {
            const json Object = json::parse(Line);
            Kinds += Object.contains("gone") ? "gone;" : Object.contains("not_read_tonight") ? "carried;" : "read;";
        }
        EXPECT_EQ(Kinds, "read;carried;gone;") << Signal;
        EXPECT_NE(Run.Err.find("interrupted"), std::string::npos) << Run.Err;
    }
}

// What an archive takes from its everyday writers: accepted codes count as clean in
// the exit, -q and the summary, and stay in the JSON, marked; nothing else changes.
TEST(Accept, AcceptedCodesCountAsCleanAndStayMarked)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Codes = Dir.File("codes");
    mkdir(Tree.c_str(), 0755);
    WriteFileBytes(Tree + "/clean.wav", Wave(10));
    WriteFileBytes(Tree + "/error.wav", Wave(10, 1));
    WriteFileBytes(Tree + "/warned.wav", Wave(10, 0, true));
    const TRun Before = InProcess("check", {"--json", "--summary", Tree});
    EXPECT_EQ(Before.Exit, 1);
    EXPECT_NE(Before.Err.find("3 files checked: 1 clean, 1 with warnings, 1 with errors"), std::string::npos)
        << Before.Err;

    WriteFileBytes(Codes, TBytes{'\r', '\n'});
    std::ofstream(Codes, std::ios::app) << "riff-size-under\r\n";
    for (const std::vector<std::string>& Quiet : {std::vector<std::string>{}, {"-q"}}) {
        std::vector<std::string> Args = Quiet;
        Args.insert(Args.end(), {"--json", "--summary", "--accept", "id-unprintable,trailing-bytes", "--accept",
                                 "@" + Codes, Tree});
        const TRun After = InProcess("check", Args);
        EXPECT_EQ(After.Exit, 0) << After.Err;
        EXPECT_NE(After.Err.find("3 files checked: 3 clean"), std::string::npos) << After.Err;
        if (!Quiet.empty()) {
            EXPECT_EQ(After.Out, "");
            continue;
        }
        // The same objects, each accepted diagnostic marked.
        const std::vector<std::string> Was = SplitLines(Before.Out), Is = SplitLines(After.Out);
        ASSERT_EQ(Is.size(), Was.size());
        std::size_t Marked = 0;
        for (std::size_t I = 0; I < Is.size(); ++I) {
            nlohmann::ordered_json Object = nlohmann::ordered_json::parse(Is[I]);
            for (nlohmann::ordered_json& D : Object["diagnostics"])
                if (D.value("accepted", false)) {
                    D.erase("accepted");
                    ++Marked;
                }
            EXPECT_EQ(Object.dump(), Was[I]);
        }
        EXPECT_EQ(Marked, 3u);
    }
}

// Tonight's --accept applies to the objects --since writes again, without reading the
// files: the marks and the status are those a full audit with the same list gives. The
// plain report marks accepted diagnostics too.
TEST(Accept, UnchangedObjectsTakeTonightsList)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Prev = Dir.File("prev.jsonl"), Accepting = Dir.File("accepting.jsonl");
    mkdir(Tree.c_str(), 0755);
    WriteFileBytes(Tree + "/error.wav", Wave(10, 1));
    WriteFileBytes(Tree + "/warned.wav", Wave(10, 0, true));
    const std::string Codes = "id-unprintable,trailing-bytes,riff-size-under";
    const TRun Before = InProcess("check", {"--json", Tree});
    EXPECT_EQ(Before.Exit, 1);
    WriteFileBytes(Prev, TBytes(Before.Out.begin(), Before.Out.end()));
    const TRun Full = InProcess("check", {"--json", "--accept", Codes, Tree});

    const TRun Again = InProcess("check", {"--json", "--summary", "--since", Prev, "--accept", Codes, Tree});
    EXPECT_EQ(Again.Exit, 0) << Again.Err;
    EXPECT_NE(Again.Err.find("2 files checked: 2 clean"), std::string::npos) << Again.Err;
    const std::vector<std::string> Fresh = SplitLines(Full.Out), Written = FileLines(Again.Out);
    ASSERT_EQ(Written.size(), 2u);
    ASSERT_EQ(Fresh.size(), 2u);
    for (std::size_t I = 0; I < Written.size(); ++I) {
        nlohmann::ordered_json Expected = nlohmann::ordered_json::parse(Fresh[I]);
        Expected["unchanged"] = true;
        EXPECT_EQ(Written[I], Expected.dump());
    }
    WriteFileBytes(Accepting, TBytes(Again.Out.begin(), Again.Out.end()));

    // Without the list, the marks go and the file's errors count again.
    const TRun Unaccepted = InProcess("check", {"--json", "--summary", "--since", Accepting, Tree});
    EXPECT_EQ(Unaccepted.Exit, 1);
    EXPECT_NE(Unaccepted.Err.find("2 files checked: 0 clean, 1 with warnings, 1 with errors"), std::string::npos)
        << Unaccepted.Err;
    EXPECT_EQ(Unaccepted.Out.find("accepted"), std::string::npos) << Unaccepted.Out;

    const TRun Plain = InProcess("check", {"--accept", "trailing-bytes", Tree});
    EXPECT_NE(Plain.Out.find("[trailing-bytes]: "), std::string::npos) << Plain.Out;
    for (const std::string& Line : SplitLines(Plain.Out))
        if (Line.find("[trailing-bytes]") != std::string::npos || Line.find("[riff-size-under]") != std::string::npos) {
            EXPECT_EQ(Line.ends_with(" (accepted)"), Line.find("[trailing-bytes]") != std::string::npos) << Line;
        }
}

// A pad byte where it belongs confirms the layout and is left out of the JSON unless
// --notes asks; a nonzero one is still named, and the notes count is the same.
TEST(Accept, LayoutNotesOnlyWithNotes)
{
    TTempDir Dir;
    const std::string Padded = Dir.File("padded.wav"), NonZero = Dir.File("nonzero.wav");
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16));
    Chunks.Chunk("junk", TBytes(3, 1)).Fill(1);
    Chunks.Chunk("data", TBytes(20, 0));
    TBytes File = WaveFile(Chunks);
    WriteFileBytes(Padded, File);
    ASSERT_EQ(File[47], 0);
    File[47] = 1;
    WriteFileBytes(NonZero, File);
    const auto Codes = [](const std::string& Line) {
        std::vector<std::string> Found;
        const json Object = json::parse(Line);
        for (const json& D : Object["diagnostics"])
            Found.push_back(D["code"].get<std::string>() + "@" + std::to_string(D["offset"].get<int>()));
        return Found;
    };
    const TRun Plain = InProcess("check", {"--json", Padded, NonZero});
    const TRun Notes = InProcess("check", {"--json", "--notes", Padded, NonZero});
    const std::vector<std::string> Lines = SplitLines(Plain.Out), NoteLines = SplitLines(Notes.Out);
    ASSERT_EQ(Lines.size(), 2u);
    ASSERT_EQ(NoteLines.size(), 2u);
    EXPECT_EQ(Codes(Lines[0]), std::vector<std::string>{});
    EXPECT_EQ(Codes(NoteLines[0]), std::vector<std::string>{"pad-present@47"});
    EXPECT_EQ(Codes(Lines[1]), (std::vector<std::string>{"pad-nonzero@47", "pad-present@47"}));
    EXPECT_EQ(NoteLines[1], Lines[1]);
    EXPECT_EQ(json::parse(Lines[0])["notes"], 1);
    EXPECT_EQ(json::parse(NoteLines[0])["notes"], 1);
}

// A table a spreadsheet opens as it is: a header, a row a file in check's order, a
// name quoted where it must be and its bytes beside it when it is not UTF-8.
TEST(Csv, ARowAFileInOrder)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree");
    mkdir(Tree.c_str(), 0755);
    WriteFileBytes(Tree + "/a.wav", Wave(10));
    WriteFileBytes(Tree + "/b.wav", Wave(10, 1));
    WriteFileBytes(Tree + "/c\xff,\".wav", Wave(10));
    const TRun Run = InProcess("check", {"--csv", "--hash", Tree, Dir.File("gone.wav")});
    EXPECT_EQ(Run.Exit, 66);
    const std::string Md5 = "441018525208457705bf09a8ee3c1093", Row = ",RIFF,PCM,1,44100,16,10,0.000227,";
    EXPECT_EQ(Run.Out, "file,file_bytes,status,kind,format,channels,sample_rate,bits,frames,duration,size,errors,"
                       "warnings,first_error,first_error_offset,md5\r\n" +
                           Tree + "/a.wav,,clean" + Row + "64,0,0,,," + Md5 + "\r\n" + Tree + "/b.wav,,errors" + Row +
                           "65,1,1,riff-size-under,4," + Md5 + "\r\n\"" + Tree + "/c\xef\xbf\xbd,\"\".wav\"," +
                           HexOf(Tree + "/c\xff,\".wav") + ",clean" + Row + "64,0,0,,," + Md5 + "\r\n" +
                           Dir.File("gone.wav") + ",,unreadable,,,,,,,,,,,,,\r\n");
    EXPECT_EQ(InProcess("check", {"--csv", "--json", Tree}).Exit, 64);
}

// The counts and the first error of a row leave accepted codes out, as its status does.
TEST(Csv, CountsWhatTheStatusCounts)
{
    TTempDir Dir;
    const std::string File = Dir.File("b.wav");
    WriteFileBytes(File, Wave(10, 1, true));  // riff-size-under; id-unprintable, trailing-bytes
    const struct {
        std::string Accept;
        std::string Status, Counts;  // errors through first_error_offset
    } Cases[] = {
        {"", "errors", "1,2,riff-size-under,4"},
        {"riff-size-under", "warnings", "0,2,,"},
        {"riff-size-under,trailing-bytes", "warnings", "0,1,,"},
        {"id-unprintable,trailing-bytes", "errors", "1,0,riff-size-under,4"},
        {"riff-size-under,id-unprintable,trailing-bytes", "clean", "0,0,,"},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Args = {"--csv", File};
        if (!Case.Accept.empty())
            Args.insert(Args.begin(), {"--accept", Case.Accept});
        const TRun Run = InProcess("check", Args);
        const std::vector<std::string> Lines = SplitLines(Run.Out);
        ASSERT_EQ(Lines.size(), 2u) << Case.Accept;
        EXPECT_EQ(Lines[1], File + ",," + Case.Status + ",RIFF,PCM,1,44100,16,10,0.000227,73," + Case.Counts + "\r")
            << Case.Accept;
        EXPECT_EQ(Run.Exit, Case.Status == "errors" ? 1 : 0) << Case.Accept;
    }
}

// A row a folder, in byte order of the names, with the files by status, their bytes
// and hours of audio; --csv --by-folder is the same table, and --by-folder alone puts
// the same counts in the summary.
TEST(Csv, ARowAFolder)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree"), Odd = Tree + "/sub/x\xff,";
    mkdir(Tree.c_str(), 0755);
    mkdir((Tree + "/sub").c_str(), 0755);
    mkdir(Odd.c_str(), 0755);
    WriteFileBytes(Tree + "/a.wav", Wave(4410));
    WriteFileBytes(Tree + "/sub/b.wav", Wave(4410, 1));
    WriteFileBytes(Tree + "/sub/c.wav", Wave(4410, 0, true));
    WriteFileBytes(Tree + "/sub/d.wav", {'R', 'I'});
    WriteFileBytes(Tree + "/z.wav", Wave(4410 * 2));
    WriteFileBytes(Odd + "/e.wav", Wave(4410));
    const TRun Run = InProcess("check", {"--csv-folders", Tree});
    EXPECT_EQ(Run.Exit, 1) << Run.Err;
    EXPECT_EQ(Run.Out, "folder,folder_bytes,files,clean,warnings,errors,unreadable,unreadable_folders,size,hours\r\n" +
                           Tree + ",,2,2,0,0,0,0,26548,0.0000833\r\n" + Tree +
                           "/sub,,3,0,1,2,0,0,17739,0.0000556\r\n\"" + Tree + "/sub/x\xef\xbf\xbd,\"," + HexOf(Odd) +
                           ",1,1,0,0,0,0,8864,0.0000278\r\n");
    EXPECT_EQ(Run.Err, "");
    const TRun Same = InProcess("check", {"--csv", "--by-folder", Tree});
    EXPECT_EQ(Same.Out, Run.Out);
    EXPECT_EQ(Same.Exit, 1);

    const TRun Plain = InProcess("check", {"-q", "--by-folder", Tree});
    EXPECT_NE(Plain.Err.find("wavpeek-cli: " + Tree +
                             "/sub: 3 files: 0 clean, 1 with warnings, 2 with errors, "
                             "0 unreadable, 0:00:00.200 of audio\n"),
              std::string::npos)
        << Plain.Err;
    EXPECT_NE(Plain.Err.find("6 files checked: 3 clean, 1 with warnings, 2 with errors"), std::string::npos);
}

// The names a folder gives, in check's order, fed back through --files-from -0, give
// the same audit as the folder itself.
TEST(List, NamesInCheckOrderGiveTheSameAudit)
{
    TTempDir Dir;
    const std::string Tree = Dir.File("tree");
    mkdir(Tree.c_str(), 0755);
    mkdir((Tree + "/sub").c_str(), 0755);
    for (const char* Name : {"b.WAV", "a\nline.wav", "sub/c.bwf", "notes.txt"})
        WriteFileBytes(Tree + "/" + Name, Wave(10));
    const TRun Listed = InProcess("check", {"--list", Tree});
    EXPECT_EQ(Listed.Exit, 0);
    EXPECT_EQ(Listed.Err, "");
    EXPECT_EQ(Listed.Out, Tree + "/a\nline.wav" + '\0' + Tree + "/b.WAV" + '\0' + Tree + "/sub/c.bwf" + '\0');
    EXPECT_EQ(InProcess("check", {"--list-lines", Tree}).Out,
              Tree + "/a\nline.wav\n" + Tree + "/b.WAV\n" + Tree + "/sub/c.bwf\n");
    const std::string List = Dir.File("list");
    WriteFileBytes(List, TBytes(Listed.Out.begin(), Listed.Out.end()));
    EXPECT_EQ(InProcess("check", {"--json", "-0", "--files-from", List}).Out, InProcess("check", {"--json", Tree}).Out);
    EXPECT_EQ(InProcess("check", {"--list", "--json", Tree}).Exit, 64);

    // A folder that cannot be read is listed too: the check given it writes its error
    // into the audit, as a walk of the tree does.
    mkdir((Tree + "/locked").c_str(), 0);
    chmod(Dir.Path().c_str(), 0755);
    const std::vector<TRun> Runs = AsUnprivileged({{"--list-lines", Tree}, {"--json", Tree}});
    rmdir((Tree + "/locked").c_str());
    EXPECT_EQ(Runs[0].Exit, 66);
    EXPECT_NE(Runs[0].Out.find(Tree + "/locked\n"), std::string::npos) << Runs[0].Out;
    EXPECT_NE(Runs[0].Err.find("Cannot open folder"), std::string::npos) << Runs[0].Err;
    EXPECT_NE(Runs[1].Out.find("\"file\":\"" + Tree + "/locked\",\"error\""), std::string::npos) << Runs[1].Out;
}

TEST(Interrupt, WaitingOnASlowListEndsWithWhatWasDone)
{
    TTempDir Dir;
    const std::string A = Dir.File("a.wav"), B = Dir.File("b.wav");
    WriteFileBytes(A, Wave(4410));
    WriteFileBytes(B, Wave(4410, 1));
    TChild Child(WAVPEEK_CLI, {"check", "--json", "--files-from", "-"});
    Child.Write(A + "\n" + B + "\n");
    Child.ReadLines(2);  // both checked: their reports reach the pipe within a tenth of a second
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Child.Signal(SIGINT);
    const TRun Run = Child.Finish();
    EXPECT_EQ(Run.Exit, 130);
    EXPECT_EQ(FilesAndExits(Run.Out), (std::vector<std::pair<std::string, int>>{{A, 0}, {B, 1}}));
    const auto Lines = SplitLines(Run.Err);
    ASSERT_EQ(Lines.size(), 2u) << Run.Err;
    EXPECT_EQ(Lines[0], "wavpeek-cli: interrupted: 2 files checked: 1 clean, 0 with warnings, 1 with errors, "
                        "0 unreadable");
    // Standard error is no terminal: no progress line, although the run was long.
    EXPECT_EQ(Run.Err.find('\r'), std::string::npos);
}

TEST(Interrupt, MidTreeLeavesAValidPrefixInOrderAndTheSummary)
{
    TTempDir Dir;
    constexpr int Count = 400;
    std::vector<std::string> Names;
    for (int I = 0; I < Count; ++I) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "f%03d.wav", I);
        Names.push_back(Dir.File(Name));
        WriteFileBytes(Names.back(), Wave(10, I % 7 == 0 ? 1 : 0));
    }
    // Standard output is read no further than one line, so the run is certainly in the
    // middle, held up by the full pipe, when Ctrl+C comes.
    TChild Child(WAVPEEK_CLI, {"check", "--json", "-j", "2", Dir.Path()});
    Child.ReadLines(1);
    Child.Signal(SIGINT);
    const TRun Run = Child.Finish();
    EXPECT_EQ(Run.Exit, 130) << Run.Err;
    const auto Got = FilesAndExits(Run.Out);  // every line parses: no object is cut
    ASSERT_GT(Got.size(), 0u);
    ASSERT_LT(Got.size(), std::size_t(Count));
    for (std::size_t I = 0; I < Got.size(); ++I)
        ASSERT_EQ(Got[I], std::make_pair(Names[I], I % 7 == 0 ? 1 : 0)) << I;
    EXPECT_TRUE(Run.Err.starts_with("wavpeek-cli: interrupted: " + std::to_string(Got.size()) + " files checked"))
        << Run.Err;
}

TEST(Output, ClosedPipeEndsWithSeventyFourAndOneLine)
{
    TTempDir Dir;
    for (int I = 0; I < 400; ++I) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "f%d.wav", I);
        WriteFileBytes(Dir.File(Name), Wave(10));
    }
    TChild Child(WAVPEEK_CLI, {"check", "--json", Dir.Path()});
    Child.ReadLines(1);
    Child.CloseOutput();
    const TRun Run = Child.Finish();
    EXPECT_EQ(Run.Exit, 74);
    EXPECT_EQ(Run.Err, "wavpeek-cli: cannot write to standard output\n");
}

// As after Ctrl+C, a summary asked for is not lost with the pipe.
TEST(Output, ClosedPipeStillGivesTheSummaryAskedFor)
{
    TTempDir Dir;
    for (int I = 0; I < 400; ++I)
        WriteFileBytes(Dir.File(std::to_string(1000 + I) + ".wav"), Wave(10));
    TChild Child(WAVPEEK_CLI, {"check", "--json", "--summary", Dir.Path()});
    Child.ReadLines(1);
    Child.CloseOutput();
    const TRun Run = Child.Finish();
    EXPECT_EQ(Run.Exit, 74);
    const std::vector<std::string> Lines = SplitLines(Run.Err);
    ASSERT_EQ(Lines.size(), 3u) << Run.Err;
    EXPECT_NE(Lines[0].find(" files checked: "), std::string::npos);
    EXPECT_EQ(Lines[2], "wavpeek-cli: cannot write to standard output");
}

TEST(Output, ProgressOnATerminalIsErasedBeforeOtherLines)
{
    TTempDir Dir;
    const std::string A = Dir.File("a.wav");
    WriteFileBytes(A, Wave(10));
    TChildOptions OnTerminal;
    OnTerminal.ErrOnTerminal = true;
    TChild Child(WAVPEEK_CLI, {"check", "--summary", "--files-from", "-"}, OnTerminal);
    Child.Write(A + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    Child.Write(Dir.File("missing.wav") + "\n");
    const TRun Run = Child.Finish();
    EXPECT_EQ(Run.Exit, 66);
    const std::string Erase = "\r\x1b[K";
    EXPECT_NE(Run.Err.find(Erase + "wavpeek-cli: checked 1 of 1+ files, "), std::string::npos) << Run.Err;
    // The error line and the summary each begin on a line of their own, the progress
    // line erased first, and the summary is the last thing written.
    const std::size_t Error = Run.Err.find("wavpeek-cli: Cannot open file");
    ASSERT_NE(Error, std::string::npos);
    EXPECT_EQ(Run.Err.substr(Error - Erase.size(), Erase.size()), Erase);
    const std::size_t Summary = Run.Err.find("wavpeek-cli: 2 files checked: 1 clean");
    ASSERT_NE(Summary, std::string::npos) << Run.Err;
    EXPECT_TRUE(Run.Err.substr(0, Summary).ends_with("\n") || Run.Err.substr(0, Summary).ends_with(Erase));
    EXPECT_LT(Run.Err.rfind("wavpeek-cli: checked "), Summary);
    EXPECT_TRUE(Run.Err.ends_with(" files per second\n")) << Run.Err;
}

// The output policy alone, without a run: what -q keeps, the folder table in place of
// the rows, when the progress line is taken away, the heads, and when the summary comes.
TEST(Output, PolicyWithoutARun)
{
    const auto Outcome = [](int Exit, std::string Out, std::string Err = {}, std::string Head = {}) {
        collection::TOutcome O;
        O.Exit = Exit;
        O.Out = std::move(Out);
        O.Err = std::move(Err);
        O.Head = std::move(Head);
        O.Name = "d/a.wav";
        return O;
    };
    const struct {
        const char* Name;
        cli::TCheckOutputPolicy Policy;
        std::string Out, Err;
        int Cleared;
    } Cases[] = {
        {"plain", {}, "==> a <==\nA\n\n==> b <==\nB\n", "b: cannot\n", 1},
        {"quiet", {.Quiet = true}, "==> b <==\nB\n", "b: cannot\n", 1},
        {"terminal", {.OutOnTerminal = true}, "==> a <==\nA\n\n==> b <==\nB\n", "b: cannot\n", 3},
        {"folder csv", {.Csv = true, .ByFolder = true, .FolderCsv = true}, "", "b: cannot\n", 1},
    };
    for (const auto& Case : Cases) {
        std::ostringstream Out, Err;
        cli::TCheckOutput Output(Case.Policy, Out, Err);
        int Cleared = 0;
        const std::function<void()> Clear = [&] { ++Cleared; };
        collection::TOutcome Clean = Outcome(0, "A\n", {}, "==> a <==\n"),
                             Failed = Outcome(66, "B\n", "b: cannot\n", "==> b <==\n");
        EXPECT_TRUE(Output.Emit(Clean, Clear));
        EXPECT_TRUE(Output.Emit(Failed, Clear));
        EXPECT_EQ(Out.str(), Case.Out) << Case.Name;
        EXPECT_EQ(Err.str(), Case.Err) << Case.Name;
        EXPECT_EQ(Cleared, Case.Cleared) << Case.Name;
        EXPECT_EQ(Output.Exit(), 66) << Case.Name;
        EXPECT_EQ(Output.Folders().Text("").empty(), !Case.Policy.ByFolder) << Case.Name;
    }

    collection::TReport Walked, Named, Cut;
    Walked.WalkedFolder = true;
    Cut.Interrupted = true;
    const struct {
        cli::TCheckOutputPolicy Policy;
        const collection::TReport& Report;
        bool Wanted;
    } Rules[] = {
        {{}, Named, false},
        {{}, Walked, true},
        {{.Json = true}, Walked, false},
        {{.Json = true, .Summary = true}, Named, true},
        {{.Json = true}, Cut, true},
        {{.Listing = true}, Walked, false},
        {{.Listing = true, .Summary = true}, Named, false},
        {{.Listing = true}, Cut, true},
        {{.ByFolder = true}, Named, true},
        {{.Csv = true, .ByFolder = true, .FolderCsv = true}, Walked, false},
    };
    for (std::size_t I = 0; I < std::size(Rules); ++I)
        EXPECT_EQ(cli::SummaryWanted(Rules[I].Policy, Rules[I].Report), Rules[I].Wanted) << I;
}

TEST(Options, NewOptionsRefuseBadValues)
{
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } Cases[] = {
        {{"-j", "0", "a.wav"}, "check: option '--jobs' takes a number from 1 to 1024, not '0'"},
        {{"--jobs=2x", "a.wav"}, "check: option '--jobs' takes a number from 1 to 1024, not '2x'"},
        {{"-j", "1025", "a.wav"}, "check: option '--jobs' takes a number from 1 to 1024, not '1025'"},
        // An argument nobody takes is told before a refused number.
        {{"-j", "0", "--frobnicate", "a.wav"}, "check: unknown option '--frobnicate'"},
        {{"a.wav", "-j"}, "check: option '-j' needs a value (N)"},
        {{"a.wav", "--files-from"}, "check: option '--files-from' needs a value (LIST)"},
        {{"--summary=yes", "a.wav"}, "check: option '--summary' takes no value"},
        {{"-0"}, "check: missing FILE"},
        {{"-0", "a.wav"}, "check: -0 needs --files-from"},
        {{"--since", "prev.jsonl", "a.wav"}, "check: --since needs --json"},
        {{"--accept", "pad-present,pad-presnt", "a.wav"}, "check: --accept: unknown code 'pad-presnt'"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        const TRun R = InProcess("check", Case.Args);
        EXPECT_EQ(R.Exit, 64);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err, std::string("wavpeek-cli: ") + Case.Message + "\nTry 'wavpeek-cli --help'.\n");
    }
}

TEST(Options, NumbersAreDecimalAndHelpWinsOverThem)
{
    TTempDir Dir;
    const std::string Path = Dir.File("a.wav");
    WriteFileBytes(Path, Wave(4));
    // "08" is no octal number; read in decimal, it is eight jobs.
    const TRun Eight = InProcess("check", {"-j", "08", Path});
    EXPECT_EQ(Eight.Exit, 0) << Eight.Err;
    const TRun Help = InProcess("check", {"-j", "x", "--help"});
    EXPECT_EQ(Help.Exit, 0);
    EXPECT_EQ(Help.Err, "");
    EXPECT_TRUE(Help.Out.starts_with("Usage: wavpeek-cli check ")) << Help.Out;
}

// The machinery alone: a file that takes long holds the others back no further than
// the window, and its place in the output.
TEST(OrderedRun, ASlowFileHoldsAtMostTheWindowBack)
{
    constexpr std::size_t Window = 8, Files = 200;
    std::atomic<std::size_t> Taken{0}, TakenWhileSlow{0};
    std::vector<std::string> Emitted;
    collection::TRunCallbacks Callbacks;
    Callbacks.Find = [&](const std::function<bool(collection::TFound &&)>& Take, const std::atomic<bool>&) {
        for (std::size_t I = 0; I < Files; ++I) {
            if (!Take({std::to_string(I), {}}))
                return false;
            ++Taken;
        }
        return false;
    };
    Callbacks.Check = [&](const collection::TFound& Found) {
        if (Found.Path == "0") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            TakenWhileSlow = Taken.load();
        }
        collection::TOutcome Outcome;
        Outcome.Out = Found.Path;
        return Outcome;
    };
    Callbacks.Emit = [&](collection::TOutcome& Outcome) {
        Emitted.push_back(Outcome.Out);
        return true;
    };
    const collection::TRunResult Result = collection::RunOrdered(Callbacks, 4, Window);
    EXPECT_FALSE(Result.Interrupted);
    EXPECT_LE(TakenWhileSlow.load(), Window);
    ASSERT_EQ(Emitted.size(), Files);
    for (std::size_t I = 0; I < Files; ++I)
        EXPECT_EQ(Emitted[I], std::to_string(I));
}

// Under an address-space limit only some threads can be had: the run goes on with
// those and says so, and job threads are small enough that many fit.
TEST(OrderedRun, RunsWithTheJobsThatCanBeHad)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer's shadow memory";
    TTempDir Dir;
    for (int I = 0; I < 20; ++I)
        WriteFileBytes(Dir.File(std::to_string(10 + I) + ".wav"), Wave(10));
    EXPECT_EQ(InChild([&] {
                  LimitAddressSpace(96u << 20);
                  const TRun Run = InProcess("check", {"--json", "-j", "1000", Dir.Path()});
                  if (Run.Exit != 0 || SplitLines(Run.Out).size() != 20)
                      return "exit " + std::to_string(Run.Exit) + ", " + std::to_string(SplitLines(Run.Out).size()) +
                             " reports: " + Run.Err;
                  const std::string Said = "wavpeek-cli: warning: only ";
                  if (!Run.Err.starts_with(Said) ||
                      Run.Err.find(" of 1000 jobs could be started (") == std::string::npos)
                      return "said: " + Run.Err;
                  if (std::stoul(Run.Err.substr(Said.size())) < 16)
                      return "too few jobs fit: " + Run.Err;
                  return std::string();
              }),
              "");
}

// Large outcomes finished behind a slow file are held to HeldBytesLimit, however
// wide the window: only the files being checked meanwhile may add to it.
TEST(OrderedRun, ASlowFileHoldsBackBoundedBytes)
{
    constexpr unsigned Jobs = 4;
    constexpr std::size_t Files = 100, Each = 1 << 20;
    std::atomic<std::size_t> Held{0}, MostHeld{0};
    std::size_t Emitted = 0;
    collection::TRunCallbacks Callbacks;
    Callbacks.Find = [&](const std::function<bool(collection::TFound &&)>& Take, const std::atomic<bool>&) {
        for (std::size_t I = 0; I < Files && Take({std::to_string(I), {}}); ++I) {
        }
        return false;
    };
    Callbacks.Check = [&](const collection::TFound& Found) {
        if (Found.Path == "0")
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        collection::TOutcome Outcome;
        Outcome.Out.assign(Each, 'x');
        const std::size_t Now = Held += Each;
        for (std::size_t Most = MostHeld; Now > Most && !MostHeld.compare_exchange_weak(Most, Now);) {
        }
        return Outcome;
    };
    Callbacks.Emit = [&](collection::TOutcome& Outcome) {
        Held -= Outcome.Out.size();
        ++Emitted;
        return true;
    };
    collection::RunOrdered(Callbacks, Jobs, Files);
    EXPECT_EQ(Emitted, Files);
    EXPECT_LE(MostHeld.load(), collection::HeldBytesLimit + Jobs * Each);
}

TEST(OrderedRun, CtrlCBeginsNoFileAndEmitsEveryFileBegun)
{
    std::atomic<int> Begun{0};
    std::vector<std::string> Emitted;
    collection::TRunCallbacks Callbacks;
    Callbacks.Find = [](const std::function<bool(collection::TFound &&)>& Take, const std::atomic<bool>&) {
        for (int I = 0; Take({std::to_string(I), {}}); ++I) {
        }
        return false;
    };
    Callbacks.Check = [&](const collection::TFound& Found) {
        if (++Begun == 50)
            raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        collection::TOutcome Outcome;
        Outcome.Out = Found.Path;
        return Outcome;
    };
    Callbacks.Emit = [&](collection::TOutcome& Outcome) {
        Emitted.push_back(Outcome.Out);
        return true;
    };
    collection::TRunResult Result;
    {
        const TInterruptScope Scope;
        Result = collection::RunOrdered(Callbacks, 3, 16);
    }
    EXPECT_TRUE(Result.Interrupted);
    ASSERT_EQ(Emitted.size(), std::size_t(Begun.load()));
    EXPECT_LE(Emitted.size(), 50u + 2u) << "only the two other workers' files may have begun alongside";
    for (std::size_t I = 0; I < Emitted.size(); ++I)
        EXPECT_EQ(Emitted[I], std::to_string(I));
}

TEST(OrderedRun, AnErrorOfOneFileIsRaisedAfterTheFilesBeforeIt)
{
    std::vector<std::string> Emitted;
    collection::TRunCallbacks Callbacks;
    Callbacks.Find = [](const std::function<bool(collection::TFound &&)>& Take, const std::atomic<bool>&) {
        for (int I = 0; I < 100 && Take({std::to_string(I), {}}); ++I) {
        }
        return false;
    };
    Callbacks.Check = [](const collection::TFound& Found) {
        if (Found.Path == "7")
            throw std::bad_alloc();
        collection::TOutcome Outcome;
        Outcome.Out = Found.Path;
        return Outcome;
    };
    Callbacks.Emit = [&](collection::TOutcome& Outcome) {
        Emitted.push_back(Outcome.Out);
        return true;
    };
    EXPECT_THROW(collection::RunOrdered(Callbacks, 4, 8), std::bad_alloc);
    EXPECT_EQ(Emitted, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
}

}  // namespace
}  // namespace wavpeek::test

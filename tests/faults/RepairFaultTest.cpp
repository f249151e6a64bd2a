// repair against what can go wrong while it writes: a file-size limit, a full disk, a
// kill or Ctrl+C in the middle of a copy, a write that fails between two patches. FILE
// stays exactly as it was, and no partial output or temporary file is left.
#include "CliRun.h"
#include "FaultSupport.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

// Runs repair and says what went otherwise than a failure with exit 73 and Reason.
std::string FailsWith(const std::vector<std::string>& Args, const std::string& Reason)
{
    const TRun Run = InProcess("repair", Args);
    if (Run.Exit != 73)
        return "exit " + std::to_string(Run.Exit) + ": " + Run.Out + Run.Err;
    if (Run.Err.find(Reason) == std::string::npos)
        return "message: " + Run.Err;
    return {};
}

// 16-bit mono whose header was never finalised, with Count bytes of samples; an odd count
// makes the repair insert a pad byte, so that it must write a copy.
TBytes Unfinalised(std::size_t Count)
{
    TRiff F;
    F.Id("RIFF").U32(0).Id("WAVE").Chunk("fmt ", FmtBody(16)).Id("data").U32(0);
    TBytes Bytes = F;
    for (std::size_t I = 0; I < Count; ++I)
        Bytes.push_back(static_cast<std::uint8_t>(I * 37 + 1));
    return Bytes;
}

// A clean recording whose "bext" a longer coding history outgrows: tag must copy it to
// change it, as repair must copy Unfinalised(1001) (an odd count, a pad byte inserted).
TBytes Tagged()
{
    return WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("bext", BextBody(2)).Chunk("data", TBytes(1000, 7)));
}
const std::vector<std::string> TagEdit = {"--set", "bext.CodingHistory=A=PCM,F=44100,W=16,M=mono,T=a take\r\n"};

// Runs Command with Args in a child that stops at its first transfer into the copy, where
// the filesystem has unnamed files or not; Meanwhile runs then, and the child goes on.
TRun WhileItCopies(const std::string& Command, const std::vector<std::string>& Args, bool Unnamed,
                   const std::function<void()>& Meanwhile)
{
    int Notice[2], Resume[2], Result[2];
    if (pipe(Notice) != 0 || pipe(Resume) != 0 || pipe(Result) != 0)
        return {-1, "", "no pipes"};
    const pid_t Child = fork();
    if (Child == 0) {
        close(Notice[0]);
        close(Resume[1]);
        close(Result[0]);
        alarm(60);
        fault::RefuseUnnamedFiles = !Unnamed;
        fault::PauseNotice = Notice[1];
        fault::PauseResume = Resume[0];
        fault::CopyCalls = 0;
        fault::PauseAtCopy = 1;
        const TRun Run = InProcess(Command, Args);
        const std::string Text = std::to_string(Run.Exit) + "\n" + Run.Err;
        (void)!write(Result[1], Text.data(), Text.size());
        _exit(0);
    }
    close(Notice[1]);
    close(Resume[0]);
    close(Result[1]);
    char Byte;
    const bool Paused = read(Notice[0], &Byte, 1) == 1;
    if (Paused)
        Meanwhile();
    (void)!write(Resume[1], "r", 1);
    std::string Text;
    char Buffer[512];
    for (ssize_t Got; (Got = read(Result[0], Buffer, sizeof Buffer)) > 0;)
        Text.append(Buffer, static_cast<std::size_t>(Got));
    for (const int Fd : {Notice[0], Resume[1], Result[0]})
        close(Fd);
    waitpid(Child, nullptr, 0);
    if (!Paused)
        return {-1, "", Command + " never began its copy: " + Text};
    const auto Newline = Text.find('\n');
    if (Newline == std::string::npos)
        return {-1, "", "the child said nothing"};
    return {std::stoi(Text.substr(0, Newline)), "", Text.substr(Newline + 1)};
}

TEST(RepairFaults, AFileSizeLimitLeavesFileAsItWasAndNoOutput)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    const TBytes Old = Unfinalised((3 << 20) + 1);
    WriteFileBytes(File, Old);
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"--in-place", File}, {"-o", Dir.File("out.wav"), File}}) {
        SCOPED_TRACE(Args.front());
        EXPECT_EQ(InChild([&] {
                      std::signal(SIGXFSZ, SIG_IGN);
                      const rlimit Limit{1 << 20, 1 << 20};
                      if (setrlimit(RLIMIT_FSIZE, &Limit) != 0)
                          return std::string("setrlimit failed");
                      return FailsWith(Args, "File too large");
                  }),
                  "");
        EXPECT_EQ(ReadFileBytes(File), Old);
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"rec.wav"});
    }
}

// A sparse recording over 4 GiB whose repair must write a copy (a "ds64" chunk goes in):
// the child stops at its first transfer into the copy and is ended there.
TEST(RepairFaults, EndedInTheMiddleOfACopyLeavesFileAsItWas)
{
    TTempDir Dir;
    const std::string File = Dir.File("crash.wav");
    const std::uint64_t Length = 44 + (1ull << 32) + 4000;
    const TBytes Head =
        TRiff().Id("RIFF").U32(0).Id("WAVE").Chunk("fmt ", FmtBody(16)).Id("data").U32(0).U32(0x80018001);
    {
        const int Fd = open(File.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(pwrite(Fd, Head.data(), Head.size(), 0), static_cast<ssize_t>(Head.size()));
        ASSERT_EQ(ftruncate(Fd, static_cast<off_t>(Length)), 0);
        close(Fd);
    }
    const struct {
        const char* Name;
        int Signal;
        bool Unnamed;  // the filesystem has O_TMPFILE
        bool Output;
    } Cases[] = {
        {"SIGKILL, in place", SIGKILL, true, false},
        {"SIGKILL, -o", SIGKILL, true, true},
        // Where the copy needs a name, the signals that can be caught take it away.
        {"Ctrl+C, named temporary file", SIGINT, false, false},
        {"SIGTERM, named temporary file, -o", SIGTERM, false, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ASSERT_EQ(EndedAtPause(
                      Case.Signal,
                      [&] {
                          fault::RefuseUnnamedFiles = !Case.Unnamed;
                          fault::CopyCalls = 0;
                          fault::PauseAtCopy = 1;
                          InProcess("repair", Case.Output ? std::vector<std::string>{"-o", Dir.File("out.wav"), File}
                                                          : std::vector<std::string>{"--in-place", File});
                      },
                      "the repair never began its copy"),
                  "");
        struct stat Info {};
        ASSERT_EQ(stat(File.c_str(), &Info), 0);
        EXPECT_EQ(static_cast<std::uint64_t>(Info.st_size), Length);
        TBytes Start(Head.size());
        const int Fd = open(File.c_str(), O_RDONLY);
        ASSERT_EQ(pread(Fd, Start.data(), Start.size(), 0), static_cast<ssize_t>(Start.size()));
        close(Fd);
        EXPECT_EQ(Start, Head);
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"crash.wav"});
    }
}

// A small filesystem of its own, in a mount namespace of the child's own, too small for
// the copy.
TEST(RepairFaults, AFullDiskLeavesFileAsItWasAndNoOutput)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small filesystem needs root";
    TTempDir Dir;
    const std::string Outcome = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("wavpeek-full", Dir.Path().c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip: cannot mount a filesystem: ") + std::strerror(errno);
        const std::string File = Dir.File("rec.wav");
        const TBytes Old = Unfinalised(600001);
        WriteFileBytes(File, Old);
        std::string Failures;
        for (const bool Unnamed : {true, false})
            for (const std::vector<std::string>& Args :
                 {std::vector<std::string>{"--in-place", File}, {"-o", Dir.File("out.wav"), File}}) {
                fault::RefuseUnnamedFiles = !Unnamed;
                Failures += FailsWith(Args, "No space left on device");
                if (ReadFileBytes(File) != Old)
                    Failures += "the file changed\n";
                if (Entries(Dir.Path()) != std::set<std::string>{"rec.wav"})
                    Failures += "a partial output or temporary file was left\n";
            }
        return Failures;
    });
    if (Outcome.starts_with("skip: "))
        GTEST_SKIP() << Outcome;
    EXPECT_EQ(Outcome, "");
}

// Two patches far apart go out as two writes; when the second fails, the first is put
// back, and the undo file written before them is taken away again.
TEST(RepairFaults, APatchThatFailsHalfWayIsPutBack)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    TRiff F;
    F.Id("RIFF").U32(0).Id("WAVE").Chunk("fmt ", FmtBody(16)).Chunk("junk", TBytes(9999, 0x20)).Fill(1, 0xFF);
    const TBytes Old = F.Chunk("data", {1, 2, 3, 4});
    WriteFileBytes(File, Old);
    const struct {
        std::vector<std::string> Args;
        int SecondPatch;  // the write call that fails: the undo file takes one before
    } Cases[] = {
        {{"--in-place", "--no-undo", File}, 2},
        {{"--in-place", File}, 3},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Args[1]);
        EXPECT_EQ(InChild([&] {
                      fault::FailingWrites = {Case.SecondPatch};
                      fault::WriteCalls = 0;
                      fault::WriteFaultsArmed = true;
                      std::string Failed = FailsWith(Case.Args, "No space left on device");
                      fault::WriteFaultsArmed = false;
                      // The patches, then the first written back.
                      if (fault::WriteCalls < Case.SecondPatch + 1)
                          Failed += "only " + std::to_string(fault::WriteCalls) + " writes";
                      return Failed;
                  }),
                  "");
        EXPECT_EQ(ReadFileBytes(File), Old);
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"rec.wav"});
    }
}

// The two commands that change a file, each with a file it must copy to change.
struct TCopyCase {
    std::string Command;
    std::vector<std::string> Edit;  // before -o or --in-place
    TBytes File;
    std::string Copy;  // as the messages name it
};
std::vector<TCopyCase> CopyCases()
{
    return {{"repair", {}, Unfinalised(1001), "repaired copy"}, {"tag", TagEdit, Tagged(), "tagged copy"}};
}

std::vector<std::string> With(std::vector<std::string> Args, const std::vector<std::string>& More)
{
    Args.insert(Args.end(), More.begin(), More.end());
    return Args;
}

// An OUT that another program puts there while the copy is written is kept; --force
// replaces it.
TEST(EditFaults, AnOutputThatAppearsDuringTheCopyIsKept)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Out = Dir.File("out.wav");
    const TBytes Theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    for (const TCopyCase& Case : CopyCases())
        for (const bool Unnamed : {true, false}) {
            SCOPED_TRACE(Case.Command + (Unnamed ? ", unnamed temporary file" : ", named temporary file"));
            WriteFileBytes(File, Case.File);
            unlink(Out.c_str());
            const TRun Run = WhileItCopies(Case.Command, With(Case.Edit, {"-o", Out, File}), Unnamed,
                                           [&] { WriteFileBytes(Out, Theirs); });
            EXPECT_EQ(Run.Exit, 73) << Run.Err;
            EXPECT_NE(Run.Err.find("File exists (it appeared while the new file was written, and is kept)"),
                      std::string::npos)
                << Run.Err;
            EXPECT_EQ(ReadFileBytes(Out), Theirs);
            EXPECT_EQ(ReadFileBytes(File), Case.File);
            EXPECT_EQ(Entries(Dir.Path()), (std::set<std::string>{"rec.wav", "out.wav"}));

            unlink(Out.c_str());
            const TRun Forced = WhileItCopies(Case.Command, With(Case.Edit, {"-o", Out, "--force", File}), Unnamed,
                                              [&] { WriteFileBytes(Out, Theirs); });
            EXPECT_EQ(Forced.Exit, 0) << Forced.Err;
            const std::string Alone = Dir.File("alone.wav");
            ASSERT_EQ(InProcess(Case.Command, With(Case.Edit, {"-o", Alone, File})).Exit, 0);
            EXPECT_EQ(ReadFileBytes(Out), ReadFileBytes(Alone));
            EXPECT_GT(ReadFileBytes(Out).size(), Case.File.size());
            unlink(Alone.c_str());
        }
}

// A program that opens FILE while --in-place copies it waits on the lease; the copy
// gives way, and what that program writes lands in FILE.
TEST(EditFaults, AProgramThatOpensFileDuringTheCopyKeepsItsWrites)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, SmallWaveFile());
    {
        const int Fd = open(File.c_str(), O_RDONLY);
        const bool Leased = fcntl(Fd, F_SETLEASE, F_WRLCK) == 0;
        close(Fd);
        if (!Leased)
            GTEST_SKIP() << "no leases here: " << std::strerror(errno);
    }
    for (const TCopyCase& Case : CopyCases()) {
        SCOPED_TRACE(Case.Command);
        TBytes Old = Case.File;
        WriteFileBytes(File, Old);
        pid_t Opener = -1;
        const TRun Run = WhileItCopies(Case.Command, With(Case.Edit, {"--in-place", File}), true, [&] {
            Opener = fork();
            if (Opener == 0) {
                alarm(60);
                const int Fd = open(File.c_str(), O_WRONLY);
                _exit(Fd >= 0 && pwrite(Fd, "X", 1, 50) == 1 && close(Fd) == 0 ? 0 : 1);
            }
            // Long enough for its open to begin waiting on the lease.
            usleep(300 * 1000);
        });
        int Status = -1;
        if (Opener > 0)
            waitpid(Opener, &Status, 0);
        EXPECT_EQ(Run.Exit, 73) << Run.Err;
        EXPECT_NE(Run.Err.find("another program opened it while the " + Case.Copy + " was written"), std::string::npos)
            << Run.Err;
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
        Old[50] = 'X';
        EXPECT_EQ(ReadFileBytes(File), Old);
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"rec.wav"});
    }
}

// A repair killed after its undo file, before or between its two patches: the next run
// puts back what the undo file says, repairs, and leaves an undo file that leads back to
// the damaged file.
TEST(RepairFaults, TheNextRunTakesOverFromARepairKilledBetweenItsWrites)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Undo = File + ".wavpeek-undo";
    TRiff F;
    F.Id("RIFF").U32(0).Id("WAVE").Chunk("fmt ", FmtBody(16)).Chunk("junk", TBytes(9999, 0x20)).Fill(1, 0xFF);
    const TBytes Old = F.Chunk("data", {1, 2, 3, 4});
    WriteFileBytes(File, Old);
    ASSERT_EQ(InProcess("repair", {"--in-place", "--no-undo", File}).Exit, 0);
    const TBytes Repaired = ReadFileBytes(File);
    const struct {
        const char* Name;
        int KilledAt;  // the write call: the undo file is the first, the patches follow
    } Cases[] = {{"before the first patch", 2}, {"between the patches", 3}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteFileBytes(File, Old);
        int Notice[2];
        ASSERT_EQ(pipe(Notice), 0);
        const pid_t Child = fork();
        if (Child == 0) {
            close(Notice[0]);
            alarm(30);
            fault::PauseNotice = Notice[1];
            fault::PauseAtWrite = Case.KilledAt;
            fault::WriteCalls = 0;
            fault::WriteFaultsArmed = true;
            InProcess("repair", {"--in-place", File});
            _exit(0);
        }
        close(Notice[1]);
        char Byte;
        const bool Paused = read(Notice[0], &Byte, 1) == 1;
        kill(Child, SIGKILL);
        close(Notice[0]);
        waitpid(Child, nullptr, 0);
        ASSERT_TRUE(Paused);
        ASSERT_TRUE(ReadFileBytes(Undo).size() > 0);

        const TRun Again = InProcess("repair", {"--in-place", File});
        EXPECT_EQ(Again.Exit, 0) << Again.Err;
        EXPECT_EQ(ReadFileBytes(File), Repaired);
        ASSERT_EQ(std::system(("sh '" + Undo + "'").c_str()), 0);
        EXPECT_EQ(ReadFileBytes(File), Old);
        ASSERT_EQ(unlink(Undo.c_str()), 0);
    }
}

// Runs Command with Args in a child killed once it reaches its KilledAt-th write call.
bool KilledAtWrite(const std::string& Command, const std::vector<std::string>& Args, int KilledAt)
{
    int Notice[2];
    if (pipe(Notice) != 0)
        return false;
    const pid_t Child = fork();
    if (Child == 0) {
        close(Notice[0]);
        alarm(30);
        fault::PauseNotice = Notice[1];
        fault::PauseAtWrite = KilledAt;
        fault::WriteCalls = 0;
        fault::WriteFaultsArmed = true;
        InProcess(Command, Args);
        _exit(0);
    }
    close(Notice[1]);
    char Byte;
    const bool Paused = read(Notice[0], &Byte, 1) == 1;
    kill(Child, SIGKILL);
    close(Notice[0]);
    waitpid(Child, nullptr, 0);
    return Paused;
}

// A tag that appends a chunk, killed after its undo file, before or after the append:
// the file holds its old header whatever was appended, its undo script puts it back,
// and the next run settles it and makes the change whole.
TEST(EditFaults, ATagKilledBetweenItsWritesIsSettledByItsUndoAndByTheNextRun)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Undo = File + ".wavpeek-undo";
    const TBytes Old = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", TBytes(6000, 9)));
    const std::vector<std::string> Args = {"--set", "bext.Originator=wavpeek", "--in-place", File};
    WriteFileBytes(File, Old);
    ASSERT_EQ(InProcess("tag", With({"--set", "bext.Originator=wavpeek", "--in-place", "--no-undo"}, {File})).Exit, 0);
    const TBytes New = ReadFileBytes(File);
    ASSERT_GT(New.size(), Old.size());
    const struct {
        const char* Name;
        int KilledAt;  // the write call: the undo file is the first, the append, then the RIFF size
    } Cases[] = {{"before the append", 2}, {"between the append and the header", 3}};
    for (const auto& Case : Cases)
        for (const bool ByUndo : {true, false}) {
            SCOPED_TRACE(std::string(Case.Name) + (ByUndo ? ", the undo script" : ", the next run"));
            WriteFileBytes(File, Old);
            unlink(Undo.c_str());
            ASSERT_TRUE(KilledAtWrite("tag", Args, Case.KilledAt));
            ASSERT_GT(ReadFileBytes(Undo).size(), 0u);
            EXPECT_EQ(RiffSizeField(ReadFileBytes(File)), RiffSizeField(Old));
            if (ByUndo) {
                ASSERT_EQ(std::system(("sh '" + Undo + "' 2>/dev/null").c_str()), 0);
                EXPECT_EQ(ReadFileBytes(File), Old);
                continue;
            }
            const TRun Again = InProcess("tag", Args);
            EXPECT_EQ(Again.Exit, 0) << Again.Err;
            EXPECT_EQ(ReadFileBytes(File), New);
            ASSERT_EQ(std::system(("sh '" + Undo + "'").c_str()), 0);
            EXPECT_EQ(ReadFileBytes(File), Old);
        }
}

// Run by root over another user's file, every copy that replaces it gives it back to
// that user and group.
TEST(EditFaults, AReplacementByRootKeepsTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    const uid_t User = FreeUserId(23000);
    const gid_t Group = FreeGroupId(23000);
    const struct {
        const char* Command;
        std::vector<std::string> Args;
        TBytes File;
    } Cases[] = {
        {"repair", {"--in-place"}, Unfinalised(1001)},
        {"tag", With(TagEdit, {"--in-place"}), Tagged()},
        {"write", {}, {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        WriteFileBytes(File, Case.File.empty() ? Tagged() : Case.File);
        ASSERT_EQ(chown(File.c_str(), User, Group), 0);
        const TRun Run = InProcess(Case.Command, With(Case.Args, {File}));
        ASSERT_EQ(Run.Exit, 0) << Run.Err;
        struct stat Info {};
        ASSERT_EQ(stat(File.c_str(), &Info), 0);
        EXPECT_EQ(Info.st_uid, User);
        EXPECT_EQ(Info.st_gid, Group);
    }
}

// Where the filesystem has no unnamed files, a copy killed before its rename leaves its
// hidden file; the next run removes it, but not one that a program has open.
TEST(RepairFaults, TheNextRunRemovesTheHiddenFileOfAKilledCopy)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, Unfinalised(1001));
    int Notice[2];
    ASSERT_EQ(pipe(Notice), 0);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Notice[0]);
        alarm(30);
        fault::RefuseUnnamedFiles = true;
        fault::PauseNotice = Notice[1];
        fault::CopyCalls = 0;
        fault::PauseAtCopy = 1;
        InProcess("repair", {"--in-place", File});
        _exit(0);
    }
    close(Notice[1]);
    char Byte;
    const bool Paused = read(Notice[0], &Byte, 1) == 1;
    kill(Child, SIGKILL);
    close(Notice[0]);
    waitpid(Child, nullptr, 0);
    ASSERT_TRUE(Paused);
    ASSERT_EQ(Entries(Dir.Path()).size(), 2u);

    const std::string InUse = Dir.File(".rec.wav.InUse000"), Other = Dir.File(".rec.wav.short");
    WriteFileBytes(InUse, {1});
    WriteFileBytes(Other, {2});
    const int Held = open(InUse.c_str(), O_RDONLY);
    const TRun Again = InProcess("repair", {"--in-place", File});
    close(Held);
    EXPECT_EQ(Again.Exit, 0) << Again.Err;
    EXPECT_EQ(Entries(Dir.Path()), (std::set<std::string>{"rec.wav", ".rec.wav.InUse000", ".rec.wav.short"}));
}

}  // namespace
}  // namespace wavpeek::test

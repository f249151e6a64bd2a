// Replacing a file against what can go wrong meanwhile: signals, a full filesystem,
// errors reported on close, and programs of other users that hold the file open.
#include "Errors.h"
#include "FaultSupport.h"
#include "TestSignal.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

const std::set<std::string> OnlySample = {"Sample.wav"};

// Writes Path in a child that stops at the samples, ends it with Signal, and says
// what went otherwise than planned.
std::string InterruptWrite(const std::string& Path, int Signal, bool Unnamed)
{
    return EndedAtPause(
        Signal,
        [&] {
            fault::RefuseUnnamedFiles = !Unnamed;
            fault::PauseAtWrite = 9;  // RIFF, size, WAVE, "fmt ", 20, format, "data", length, samples
            fault::FailingWrites.clear();
            fault::WriteCalls = 0;
            fault::WriteFaultsArmed = true;
            WriteWavFile(Path, SmallWave(1000));
        },
        "the write never reached its samples");
}

TEST(Interrupted, OldFileStaysWholeAndNoTemporaryFileIsLeft)
{
    struct {
        const char* Name;
        int Signal;
        bool Unnamed;  // the filesystem has O_TMPFILE
    } Cases[] = {
        {"Ctrl+C", SIGINT, true},
        {"SIGTERM", SIGTERM, true},
        {"SIGKILL", SIGKILL, true},
        // Where a named temporary file is needed, the signals that can be caught
        // remove it; SIGKILL cannot be caught.
        {"Ctrl+C, named temporary file", SIGINT, false},
        {"SIGTERM, named temporary file", SIGTERM, false},
        {"hang-up, named temporary file", SIGHUP, false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        const std::string Path = Dir.File("Sample.wav");
        const TBytes Old(882048, 0x5A);
        WriteFileBytes(Path, Old);
        EXPECT_EQ(InterruptWrite(Path, Case.Signal, Case.Unnamed), "");
        EXPECT_TRUE(ReadFileBytes(Path) == Old);
        EXPECT_EQ(Entries(Dir.Path()), OnlySample);
    }
}

// A small filesystem of its own, in a mount namespace of the child's own.
TEST(DiskFull, AFullFilesystemLeavesTheOldFileAndSaysWhy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small filesystem needs root";
    TTempDir Dir;
    const std::string Outcome = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("wavpeek-full", Dir.Path().c_str(), "tmpfs", 0, "size=256k") != 0)
            return std::string("skip: cannot mount a filesystem: ") + std::strerror(errno);
        const std::string Path = Dir.File("Sample.wav");
        const TBytes Old(100000, 0x5A);
        WriteFileBytes(Path, Old);
        std::string Failures;
        for (const bool Unnamed : {true, false}) {
            fault::RefuseUnnamedFiles = !Unnamed;
            std::string Reason;
            if (const std::uint16_t Result = WriteTestSignal(Path, Reason); Result != 7)
                Failures += Mismatch("result", Result, 7) + "\n";
            if (Reason != "No space left on device")
                Failures += "reason: " + Reason + "\n";
            if (ReadFileBytes(Path) != Old)
                Failures += "the old file changed\n";
            if (Entries(Dir.Path()) != OnlySample)
                Failures += "a temporary file was left\n";
        }
        return Failures;
    });
    if (Outcome.starts_with("skip: "))
        GTEST_SKIP() << Outcome;
    EXPECT_EQ(Outcome, "");
}

// NFS reports a write the server refused only when the file is closed.
TEST(CloseFails, GivesSevenWithTheReason)
{
    TTempDir Dir;
    const std::string Path = Dir.File("Sample.wav");
    const TBytes Old(3000, 0x33);
    auto Write = [&] {
        fault::FailNextFileClose = true;
        std::string Reason;
        const std::uint16_t Result = WriteWavFile(Path, SmallWave(100), Reason);
        fault::FailNextFileClose = false;
        if (Result != 7)
            return Mismatch("result", Result, 7);
        return Reason == "Input/output error" ? std::string() : "reason: " + Reason;
    };
    for (const bool Unnamed : {true, false}) {
        SCOPED_TRACE(Unnamed ? "unnamed temporary file" : "named temporary file");
        WriteFileBytes(Path, Old);
        fault::RefuseUnnamedFiles = !Unnamed;
        EXPECT_EQ(Write(), "");
        fault::RefuseUnnamedFiles = false;
        EXPECT_EQ(ReadFileBytes(Path), Old);
        EXPECT_EQ(Entries(Dir.Path()), OnlySample);
    }
    SCOPED_TRACE("in place");
    WriteFileBytes(Path, Old);
    EXPECT_EQ(InPlaceChild(Dir, Path, Write), "");
}

// A process of User that keeps Path open until Check(), which says whether it still
// reads Expected through its descriptor.
class THolder {
public:
    THolder(uid_t User, gid_t Group, const std::string& Path, const TBytes& Expected)
    {
        if (pipe(Go) != 0 || pipe(Answer) != 0)
            return;
        Child = fork();
        if (Child != 0)
            return;
        alarm(60);
        std::string Result = BecomeUser(User, Group);
        const int Fd = Result.empty() ? open(Path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (Result.empty() && Fd < 0)
            Result = "the holder cannot open the file";
        (void)!syscall(SYS_write, Answer[1], "r", Result.empty() ? 1 : 0);
        char Byte;
        if (Result.empty() && read(Go[0], &Byte, 1) == 1) {
            TBytes Now(Expected.size() + 1);
            const ssize_t Got = pread(Fd, Now.data(), Now.size(), 0);
            Now.resize(Got < 0 ? 0 : static_cast<std::size_t>(Got));
            Result = Now == Expected ? "" : "the holder's bytes changed";
        }
        (void)!syscall(SYS_write, Answer[1], Result.data(), Result.size());
        _exit(0);
    }
    ~THolder()
    {
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        for (const int Fd : {Go[0], Go[1], Answer[0], Answer[1]})
            if (Fd >= 0)
                close(Fd);
    }

    // Whether the holder has the file open.
    bool Ready()
    {
        char Byte = 0;
        return Child > 0 && read(Answer[0], &Byte, 1) == 1 && Byte == 'r';
    }

    std::string Check()
    {
        (void)!syscall(SYS_write, Go[1], "g", 1);
        close(Answer[1]);
        Answer[1] = -1;
        std::string Result;
        char Buffer[256];
        for (ssize_t Got; (Got = read(Answer[0], Buffer, sizeof Buffer)) > 0;)
            Result.append(Buffer, static_cast<std::size_t>(Got));
        waitpid(Child, nullptr, 0);
        Child = -1;
        return Result;
    }

private:
    int Go[2] = {-1, -1};
    int Answer[2] = {-1, -1};
    pid_t Child = -1;
};

// The reproduction: a folder of a group, a file of one user in it, held open by a
// program, and another user of the group who writes or reads the file. A holder the
// writer or reader can see refuses the file; one it cannot see does not, and then the
// write renames a new file into place and the holder keeps every byte it had.
TEST(OtherUsers, AHolderKeepsEveryByte)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    const uid_t Owner = FreeUserId(61000);
    const uid_t User = FreeUserId(Owner + 1);
    const gid_t Group = FreeGroupId(61000);
    enum TAction { Write, Read };
    struct {
        const char* Name;
        bool HeldByUser;  // else by the owner, whose processes the user cannot look at
        TAction Action;
        bool FolderWritable;
        std::string Outcome;  // "written", "read", or the error's message
    } Cases[] = {
        {"write, the owner holds it", false, Write, true, "written"},
        {"write, the user's own program holds it", true, Write, true,
         "Cannot create file \"%\". " + std::string(InUseText)},
        {"read, the user's own program holds it", true, Read, true,
         "Cannot open file \"%\". " + std::string(InUseText)},
        {"read, the owner holds it: not seen", false, Read, true, "read"},
        {"write in place, holders not seen", false, Write, false,
         "Cannot create file \"%\". Permission denied (the directory takes no new file, and whether another program "
         "has this one open cannot be seen)"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        ASSERT_EQ(chown(Dir.Path().c_str(), 0, Group), 0);
        ASSERT_EQ(chmod(Dir.Path().c_str(), Case.FolderWritable ? 0775 : 0755), 0);
        const std::string Path = Dir.File("x.wav");
        const TBytes Old = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", TBytes(1000, 0x11)));
        WriteFileBytes(Path, Old);
        ASSERT_EQ(chown(Path.c_str(), Owner, Group), 0);
        ASSERT_EQ(chmod(Path.c_str(), 0664), 0);

        THolder Holder(Case.HeldByUser ? User : Owner, Group, Path, Old);
        ASSERT_TRUE(Holder.Ready());
        std::string Expected = Case.Outcome;
        if (const auto At = Expected.find('%'); At != std::string::npos)
            Expected.replace(At, 1, Path);
        EXPECT_EQ(InChild([&] {
                      if (std::string Failed = BecomeUser(User, Group); !Failed.empty())
                          return Failed;
                      try {
                          if (Case.Action == Write)
                              return WriteWavFile(Path, SmallWave(1000)) == 0 ? std::string("written") : "not written";
                          TWavInfo Info;
                          TRecordingSink Sink;
                          ReadWavFile(Path, Info, Sink);
                          return Info.Status == 0 ? std::string("read") : Mismatch("Status", Info.Status, 0);
                      } catch (const TError& Error) {
                          return std::string(Error.what());
                      }
                  }),
                  Expected);
        EXPECT_EQ(Holder.Check(), "");

        struct stat Info {};
        ASSERT_EQ(stat(Path.c_str(), &Info), 0);
        if (Case.Outcome == "written") {
            EXPECT_EQ(Info.st_size, 48 + 1000);
            EXPECT_EQ(Info.st_uid, User);
            EXPECT_EQ(Info.st_gid, Group);
            EXPECT_EQ(Info.st_mode & 07777, 0664u);
        } else {
            EXPECT_EQ(ReadFileBytes(Path), Old);
        }
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"x.wav"});
    }
}

}  // namespace
}  // namespace wavpeek::test

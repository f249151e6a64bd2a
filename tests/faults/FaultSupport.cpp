/*
 * Stands in for the C library's write, pwrite, copy_file_range, openat and close in this
 * executable, each of which goes to the kernel through syscall after checking the switches in
 * namespace fault, so tests can make chosen calls fail or pause. Write and pwrite share one call
 * counter, which moves only while armed; the copy counter always moves. The remaining helpers run
 * test bodies in forked children, change user, end a paused child with a signal, and find unused
 * user and group ids.
 */
#include "FaultSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavpeek::test::fault {
std::atomic<bool> WriteFaultsArmed{false};
std::atomic<int> WriteCalls{0};
std::set<int> FailingWrites;
std::atomic<int> PauseAtWrite{0};
int PauseNotice = -1;
int PauseResume = -1;
std::atomic<int> PauseAtCopy{0};
std::atomic<int> CopyCalls{0};
std::atomic<bool> RefuseUnnamedFiles{false};
std::atomic<bool> FailNextFileClose{false};
}  // namespace wavpeek::test::fault

using namespace wavpeek::test;

// These stand in for the C library's calls in this executable; everything else goes
// straight to the kernel.
namespace {

// Tells the test that the pause began, then waits for it to end, or for good.
void Pause(const char* Notice)
{
    (void)!syscall(SYS_write, fault::PauseNotice, Notice, 1);
    // Both the notice and the read go through syscall, so the notice is not itself counted as a
    // write call. The pause ends only when exactly one byte arrives; with no resume descriptor, or
    // on end of file or an error, pause() loops for good and only a signal that kills the process
    // ends it.
    char Byte;
    if (fault::PauseResume != -1 && syscall(SYS_read, fault::PauseResume, &Byte, 1) == 1)
        return;
    for (;;)
        pause();
}

// What an armed write call does before it reaches the kernel: pause, or fail.
bool WriteFails(int Fd)
{
    // Standard input, output and error are never counted, so test output cannot shift which call
    // fails.
    if (!fault::WriteFaultsArmed || Fd <= 2)
        return false;
    // Tests reset WriteCalls to 0 before arming, so with FailingWrites {3} the third armed write
    // on a file descriptor fails.
    const int Call = ++fault::WriteCalls;
    // A call resumed from the pause still goes on to the failure check below.
    if (Call == fault::PauseAtWrite)
        Pause("p");
    return fault::FailingWrites.count(Call) != 0;
}

}  // namespace

extern "C" ssize_t write(int Fd, const void* Buffer, size_t Count) noexcept
{
    if (WriteFails(Fd)) {
        errno = ENOSPC;
        return -1;
    }
    return syscall(SYS_write, Fd, Buffer, Count);
}

extern "C" ssize_t pwrite(int Fd, const void* Buffer, size_t Count, off_t Offset)
{
    if (WriteFails(Fd)) {
        errno = ENOSPC;
        return -1;
    }
    return syscall(SYS_pwrite64, Fd, Buffer, Count, Offset);
}

// Counted whether or not writes are armed; with PauseAtCopy at 0 no call matches, since the first
// call counts as 1.
extern "C" ssize_t copy_file_range(int In, off64_t* InOffset, int Out, off64_t* OutOffset, size_t Count, unsigned Flags)
{
    if (++fault::CopyCalls == fault::PauseAtCopy)
        Pause("c");
    return syscall(SYS_copy_file_range, In, InOffset, Out, OutOffset, Count, Flags);
}

extern "C" int openat(int Dir, const char* Path, int Flags, ...)
{
    mode_t Mode = 0;
    // The mode argument exists only for O_CREAT or O_TMPFILE. O_TMPFILE shares bits with
    // O_DIRECTORY, so the whole mask must match.
    if ((Flags & O_CREAT) != 0 || (Flags & O_TMPFILE) == O_TMPFILE) {
        va_list Args;
        va_start(Args, Flags);
        Mode = va_arg(Args, mode_t);
        va_end(Args);
    }
    if (fault::RefuseUnnamedFiles && (Flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, Dir, Path, Flags, Mode));
}

extern "C" int close(int Fd)
{
    bool Fail = false;
    // The descriptor is examined before it is closed, while it is still valid. Only a regular file
    // open for writing takes the switch, and exchange comes last so that one close alone reports
    // the failure; the file is closed either way.
    if (fault::FailNextFileClose && Fd > 2) {
        struct stat Info {};
        const int Flags = fcntl(Fd, F_GETFL);
        Fail = Flags >= 0 && (Flags & O_ACCMODE) != O_RDONLY && fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) &&
               fault::FailNextFileClose.exchange(false);
    }
    const long Result = syscall(SYS_close, Fd);
    if (Fail) {
        errno = EIO;  // as NFS reports a write that failed on the server
        return -1;
    }
    return static_cast<int>(Result);
}

namespace wavpeek::test {

// For example, "result is 6, expected 7".
std::string Mismatch(const std::string& What, long long Got, long long Expected)
{
    return What + " is " + std::to_string(Got) + ", expected " + std::to_string(Expected);
}

TWavInfo SmallWave(std::size_t Count)
{
    TWavInfo Info;
    Info.SampleRate = 8000;
    Info.BitsPerSample = 8;
    Info.Channels = 1;
    Info.Data = std::make_shared<TMemoryStream>();
    Info.Data->SetSize(Count);
    for (std::size_t I = 0; I < Count; ++I)
        Info.Data->Memory()[I] = static_cast<std::uint8_t>(I);
    return Info;
}

std::uint32_t RiffSizeField(const TBytes& File)
{
    // Little-endian bytes 4 to 7; File[7] is widened first so that shifting it by 24 cannot
    // overflow an int. Bytes 0x28 0 0 0 give 40.
    return File.size() < 8 ? 0xFFFFFFFFu
                           : File[4] | File[5] << 8 | File[6] << 16 | static_cast<std::uint32_t>(File[7]) << 24;
}

std::string BecomeUser(uid_t User, gid_t Group)
{
    // Groups and group ids change before the user id, because once the user is no longer root they
    // cannot be changed.
    if (setgroups(1, &Group) != 0 || setresgid(Group, Group, Group) != 0 || setresuid(User, User, User) != 0)
        return "cannot become user " + std::to_string(User);
    // A change of user makes a process undumpable, which hides its /proc entries even
    // from that user; a program the user started is dumpable.
    prctl(PR_SET_DUMPABLE, 1);
    return {};
}

std::string InPlaceChild(const TTempDir& Dir, const std::string& Path, const std::function<std::string()>& Body)
{
    const bool Root = geteuid() == 0;
    constexpr uid_t Nobody = 65534;
    // As root the directory becomes 0755 and Path passes to nobody, so the child may write Path
    // but not add files to the directory; as a plain user 0555 does the same. The mode is set back
    // to 0700 afterwards whatever the child returned.
    if (chmod(Dir.Path().c_str(), Root ? 0755 : 0555) != 0 || (Root && chown(Path.c_str(), Nobody, Nobody) != 0))
        return "cannot take the directory from the writer";
    const std::string Result = InChild([&] {
        if (Root)
            if (std::string Failed = BecomeUser(Nobody, Nobody); !Failed.empty())
                return Failed;
        return Body();
    });
    chmod(Dir.Path().c_str(), 0700);
    return Result;
}

std::string EndedAtPause(int Signal, const std::function<void()>& Body, const std::string& NeverPaused)
{
    int Notice[2];
    if (pipe(Notice) != 0)
        return "pipe failed";
    const pid_t Child = fork();
    if (Child < 0)
        return "fork failed";
    if (Child == 0) {
        close(Notice[0]);
        // A hang guard: SIGALRM ends the child within 30 seconds if Body never returns.
        alarm(30);
        // A background job would ignore Ctrl+C.
        std::signal(Signal, SIG_DFL);
        fault::PauseNotice = Notice[1];
        Body();
        _exit(0);
    }
    close(Notice[1]);
    char Byte;
    // Once the child exits without pausing, its end of the pipe closes and this read returns 0, so
    // Paused becomes false.
    const bool Paused = read(Notice[0], &Byte, 1) == 1;
    if (Paused)
        kill(Child, Signal);
    close(Notice[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (!Paused)
        return NeverPaused;
    if (!WIFSIGNALED(Status) || WTERMSIG(Status) != Signal)
        return "the child was not ended by the signal";
    return {};
}

uid_t FreeUserId(uid_t First)
{
    // Walks upwards from First until no passwd entry has that id.
    while (getpwuid(First) != nullptr)
        ++First;
    return First;
}

gid_t FreeGroupId(gid_t First)
{
    while (getgrgid(First) != nullptr)
        ++First;
    return First;
}

}  // namespace wavpeek::test

#include "Hold.h"

#include "Descriptor.h"
#include "Errors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace wavpeek {

namespace {

enum class TOpeners { None, Found, Unknown };

// A kernel thread has no files; its descriptor table is closed to other users.
bool IsKernelThread(const std::string& Pid)
{
    std::ifstream In("/proc/" + Pid + "/stat");
    std::string Line;
    std::getline(In, Line);
    const auto NameEnd = Line.rfind(')');
    if (NameEnd == std::string::npos)
        return false;
    std::istringstream Fields(Line.substr(NameEnd + 1));
    std::string Skip;
    unsigned long Flags = 0;
    // state ppid pgrp session tty_nr tpgid, then flags
    for (int I = 0; I < 6; ++I)
        Fields >> Skip;
    constexpr unsigned long PfKthread = 0x00200000;
    return (Fields >> Flags) && (Flags & PfKthread) != 0;
}

// hidepid leaves other users' processes out of /proc altogether; root still sees them.
bool ProcHidesProcesses()
{
    if (geteuid() == 0)
        return false;
    std::ifstream In("/proc/self/mountinfo");
    for (std::string Line; std::getline(In, Line);) {
        std::istringstream Fields(Line);
        std::string Skip, Point;
        Fields >> Skip >> Skip >> Skip >> Skip >> Point;
        if (Point != "/proc")
            continue;
        const auto At = Line.find("hidepid=");
        return At != std::string::npos && Line.compare(At, 9, "hidepid=0") != 0 &&
               Line.compare(At, 11, "hidepid=off") != 0;
    }
    return false;
}

// Matching descriptors of process Pid, or -1 when its descriptors cannot be looked at.
int CountOpen(const std::string& Pid, dev_t Device, ino_t Inode)
{
    TFd FdDir(open(("/proc/" + Pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FdDir)
        return errno == ENOENT || errno == ESRCH || IsKernelThread(Pid) ? 0 : -1;
    DIR* Entries = fdopendir(FdDir.Get());
    if (Entries == nullptr)
        return -1;
    FdDir.Release();
    int Count = 0;
    while (const dirent* Entry = readdir(Entries)) {
        struct stat Info {};
        if (Entry->d_name[0] != '.' && fstatat(dirfd(Entries), Entry->d_name, &Info, 0) == 0 && Info.st_dev == Device &&
            Info.st_ino == Inode)
            ++Count;
    }
    closedir(Entries);
    return Count;
}

// Whether any process but this one has the file open, or any descriptor of this one
// besides the caller's.
TOpeners OtherOpeners(dev_t Device, ino_t Inode)
{
    DIR* Proc = opendir("/proc");
    if (Proc == nullptr)
        return TOpeners::Unknown;
    const std::string Self = std::to_string(getpid());
    bool Unknown = ProcHidesProcesses();
    bool Found = false;
    while (const dirent* Entry = readdir(Proc)) {
        const std::string Pid = Entry->d_name;
        if (Pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int Count = CountOpen(Pid, Device, Inode);
        Unknown |= Count < 0;
        if (Count > (Pid == Self ? 1 : 0)) {
            Found = true;
            break;
        }
    }
    closedir(Proc);
    return Found ? TOpeners::Found : Unknown ? TOpeners::Unknown : TOpeners::None;
}

}  // namespace

void IgnoreLeaseBreakSignal()
{
    static std::once_flag Done;
    std::call_once(Done, [] { std::signal(SIGIO, SIG_IGN); });
}

// The kernel reports a lease that is being broken as what it will become.
TLeaseWatch::TLeaseWatch(int Fd) : Fd(Fd), Leased(fcntl(Fd, F_GETLEASE) == F_WRLCK) {}

bool TLeaseWatch::Broken() const
{
    return Leased && fcntl(Fd, F_GETLEASE) != F_WRLCK;
}

THold TakeHold(int Fd)
{
    IgnoreLeaseBreakSignal();
    if (fcntl(Fd, F_SETLEASE, F_WRLCK) == 0)
        return THold::Exclusive;
    if (errno == EAGAIN)
        return THold::InUse;
    // EACCES (another owner's file) says nothing about other openers: look for them.
    if (flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return THold::InUse;
    struct stat Info {};
    if (fstat(Fd, &Info) != 0)
        return THold::Unseen;
    switch (OtherOpeners(Info.st_dev, Info.st_ino)) {
    case TOpeners::Found: return THold::InUse;
    case TOpeners::None: return THold::Exclusive;
    case TOpeners::Unknown: break;
    }
    return THold::Unseen;
}

THeldFile OpenHeld(const std::string& FileName)
{
    TFd Fd(open(FileName.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!Fd)
        throw EFOpenError(CannotOpenMessage(FileName, errno == EWOULDBLOCK ? InUseText : SystemErrorText(errno)));
    if (const std::string Reason = RefuseUnlessRegular(Fd.Get()); !Reason.empty())
        throw EFOpenError(CannotOpenMessage(FileName, Reason));
    const THold Hold = TakeHold(Fd.Get());
    if (Hold == THold::InUse)
        throw EFOpenError(CannotOpenMessage(FileName, InUseText));
    return {std::move(Fd), Hold};
}

}  // namespace wavpeek

#include "ReplacingFile.h"

#include "Attributes.h"
#include "Errors.h"
#include "Links.h"
#include "TempNames.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek {

namespace {

// The named temporary file that a terminating signal removes before the process
// ends. One at a time: the program writes one file at a time.
struct {
    volatile sig_atomic_t Armed = 0;
    int Dir = -1;
    char Name[NAME_MAX + 1] = {};
} TempSlot;
constexpr int CleanedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
bool Installed[std::size(CleanedSignals)] = {};

extern "C" void RemoveTempAndEnd(int Signal)
{
    if (TempSlot.Armed)
        unlinkat(TempSlot.Dir, TempSlot.Name, 0);
    // Ends the process as the signal would have: it is delivered again on return.
    std::signal(Signal, SIG_DFL);
    raise(Signal);
}

// Only where the signal would end the process anyway: a program that handles or
// ignores it keeps its own way.
bool ArmTempSlot(int Dir, const std::string& Name)
{
    if (TempSlot.Armed || Name.size() > NAME_MAX)
        return false;
    TempSlot.Dir = Dir;
    std::memcpy(TempSlot.Name, Name.c_str(), Name.size() + 1);
    TempSlot.Armed = 1;
    for (std::size_t I = 0; I < std::size(CleanedSignals); ++I) {
        struct sigaction Old {};
        Installed[I] = sigaction(CleanedSignals[I], nullptr, &Old) == 0 && Old.sa_handler == SIG_DFL &&
                       std::signal(CleanedSignals[I], RemoveTempAndEnd) != SIG_ERR;
    }
    return true;
}

void DisarmTempSlot()
{
    for (std::size_t I = 0; I < std::size(CleanedSignals); ++I)
        if (Installed[I]) {
            std::signal(CleanedSignals[I], SIG_DFL);
            Installed[I] = false;
        }
    TempSlot.Armed = 0;
}

int FlushToDisk(int Fd)
{
    while (fsync(Fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

}  // namespace

TReplacingFile::TReplacingFile(const std::string& FileName, TInPlace Fallback, TExisting Existing)
    : FileName(FileName), Existing(Existing)
{
    auto Fail = [&](const std::string& Reason) { throw EFCreateError(CannotCreateMessage(FileName, Reason)); };

    int Error = 0;
    const std::string Path = FollowLinks(FileName, Error);
    if (Error == EACCES)
        Fail(SystemErrorText(Error) + " (a symbolic link another user put in a shared folder is not followed)");
    if (Error != 0)
        Fail(SystemErrorText(Error));

    // The existing file first, with the errors a plain creation would give.
    THold Hold = THold::Exclusive;
    struct stat OldInfo {};
    // The links are followed already: one put in the name since then is not.
    Old = TFd(open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!Old && errno != ENOENT)
        Fail(errno == EWOULDBLOCK ? InUseText : SystemErrorText(errno));
    if (Old && Existing == TExisting::Keep)
        Fail(SystemErrorText(EEXIST));
    if (Old) {
        if (std::string Reason = RefuseUnlessRegular(Old.Get()); !Reason.empty())
            Fail(Reason);
        Hold = TakeHold(Old.Get());
        if (Hold == THold::InUse)
            Fail(InUseText);
        fstat(Old.Get(), &OldInfo);
    }

    const auto Slash = Path.rfind('/');
    Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    if (Name.empty() || Name == "." || Name == "..")
        Fail(SystemErrorText(EISDIR));
    const std::string DirPath = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
    Dir = TFd(open(DirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!Dir)
        Fail(SystemErrorText(errno));
    // An earlier run killed while it replaced this file left its whole new content.
    RemoveStaleTemps(Dir.Get(), Name);

    Error = CreateTemp(Old ? 0600 : 0666);
    if (Error == 0 && Old) {
        CopyAttributes(Old.Get(), OldInfo, New.Get());
    } else if ((Error == EACCES || Error == EPERM) && Old && Fallback == TInPlace::Allowed) {
        // The directory takes no new file: write in place, but only under a hold.
        if (Hold != THold::Exclusive)
            Fail(SystemErrorText(Error) +
                 " (the directory takes no new file, and whether another program has this one open cannot be seen)");
        if (ftruncate(Old.Get(), 0) != 0)
            Fail(SystemErrorText(errno));
    } else if (Error != 0)
        Fail(SystemErrorText(Error));
}

int TReplacingFile::CreateTemp(mode_t Mode)
{
    // Unnamed, the new content vanishes with the process however it ends; linking it
    // needs /proc/self/fd.
    if (access("/proc/self/fd", X_OK) == 0) {
        New = TFd(openat(Dir.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, Mode));
        if (New)
            return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    for (int Try = 0; Try < 100; ++Try) {
        const std::string Candidate = TempNameFor(Name);
        const bool Guarded = ArmTempSlot(Dir.Get(), Candidate);
        New = TFd(openat(Dir.Get(), Candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode));
        const int Code = errno;
        if (New) {
            TempName = Candidate;
            return 0;
        }
        if (Guarded)
            DisarmTempSlot();
        if (Code != EEXIST)
            return Code;
    }
    return EEXIST;
}

int TReplacingFile::NameTemp()
{
    const std::string Self = "/proc/self/fd/" + std::to_string(New.Get());
    for (int Try = 0; Try < 100; ++Try) {
        const std::string Candidate = TempNameFor(Name);
        const bool Guarded = ArmTempSlot(Dir.Get(), Candidate);
        if (linkat(AT_FDCWD, Self.c_str(), Dir.Get(), Candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            TempName = Candidate;
            return 0;
        }
        const int Code = errno;
        if (Guarded)
            DisarmTempSlot();
        if (Code != EEXIST)
            return Code;
    }
    return EEXIST;
}

void TReplacingFile::DropTempName()
{
    if (TempName.empty())
        return;
    unlinkat(Dir.Get(), TempName.c_str(), 0);
    if (TempSlot.Armed && TempName == TempSlot.Name)
        DisarmTempSlot();
    TempName.clear();
}

int TReplacingFile::PutInPlaceUnlessTaken()
{
    if (renameat2(Dir.Get(), TempName.c_str(), Dir.Get(), Name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A filesystem without the flag: a link never replaces either; the temporary name
    // then goes as it would in the rename.
    if (linkat(Dir.Get(), TempName.c_str(), Dir.Get(), Name.c_str(), 0) != 0)
        return errno;
    unlinkat(Dir.Get(), TempName.c_str(), 0);
    return 0;
}

TReplacingFile::~TReplacingFile()
{
    DropTempName();
}

void TReplacingFile::Commit(const std::function<void()>& BeforeRename)
{
    auto Check = [](int Code) {
        if (Code != 0)
            throw EWriteError("The new file could not be put in place", Code);
    };
    if (InPlace()) {
        Check(FlushToDisk(Old.Get()));
        Check(Old.Close());
        return;
    }
    Check(FlushToDisk(New.Get()));
    if (TempName.empty())
        Check(NameTemp());
    Check(New.Close());
    if (BeforeRename)
        BeforeRename();
    // The content is complete; what refuses is the folder (a sticky one, and another
    // user's file), so the file could not be created where it was asked for.
    if (Existing == TExisting::Keep) {
        if (const int Error = PutInPlaceUnlessTaken(); Error == EEXIST)
            throw EFCreateError(CannotCreateMessage(
                FileName, SystemErrorText(EEXIST) + " (it appeared while the new file was written, and is kept)"));
        else if (Error != 0)
            throw EFCreateError(
                CannotCreateMessage(FileName, "The new file could not be put in place: " + SystemErrorText(Error)));
    } else if (renameat(Dir.Get(), TempName.c_str(), Dir.Get(), Name.c_str()) != 0)
        throw EFCreateError(
            CannotCreateMessage(FileName, "The new file could not be put in place: " + SystemErrorText(errno)));
    if (TempSlot.Armed && TempName == TempSlot.Name)
        DisarmTempSlot();
    TempName.clear();
    // The rename is durable once the directory is; where it cannot be flushed, the new
    // content is in place all the same and nothing remains to undo.
    if (TFd Flush(openat(Dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); Flush)
        FlushToDisk(Flush.Get());
    Old.Close();
}

}  // namespace wavpeek

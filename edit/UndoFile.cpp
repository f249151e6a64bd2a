#include "Undo.h"

#include "Errors.h"
#include "ReplacingFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::edit {

void RefuseExisting(const std::string& Name, const std::string& Reason)
{
    struct stat Info {};
    if (lstat(Name.c_str(), &Info) == 0)
        throw EFCreateError(CannotCreateMessage(Name, Reason));
}

// Whole and flushed before the first byte of FILE changes, so that however little of the
// change a kill or a power cut lets through, the undo that leads back is there.
std::string WriteUndoFile(const std::string& FileName, const std::string& Script, std::string_view Earlier, int Fd)
{
    const std::string Name = FileName + ".wavpeek-undo";
    const std::string Exists =
        "File exists; it may undo an earlier " + std::string(Earlier) + ": move it away, or use --no-undo";
    RefuseExisting(Name, Exists);
    struct stat Of {};
    if (fstat(Fd, &Of) != 0)
        throw EFCreateError(CannotCreateMessage(Name, SystemErrorText(errno)));
    try {
        // Keep: an undo file that appeared meanwhile is never replaced either.
        TReplacingFile Undo(Name, TReplacingFile::TInPlace::Never, TReplacingFile::TExisting::Keep);
        // It holds FILE's old bytes: readable by no one who cannot read FILE.
        mode_t Mode = Of.st_mode & 0666;
        struct stat Now {};
        if (fchown(Undo.Handle(), static_cast<uid_t>(-1), Of.st_gid) != 0 &&
            (fstat(Undo.Handle(), &Now) != 0 || Now.st_gid != Of.st_gid))
            Mode &= ~static_cast<mode_t>(0070);
        if (fchmod(Undo.Handle(), Mode) != 0)
            throw EWriteError("the undo file could not be written", errno);
        Undo.WriteBuffer(Script.data(), Script.size());
        Undo.Commit();
    } catch (const EFCreateError& Error) {
        if (std::string(Error.what()).find(SystemErrorText(EEXIST)) != std::string::npos)
            throw EFCreateError(CannotCreateMessage(Name, Exists));
        throw;
    } catch (const EWriteError& Error) {
        throw EFCreateError(CannotCreateMessage(Name, SystemErrorText(Error.Code() != 0 ? Error.Code() : EIO)));
    }
    return Name;
}

}  // namespace wavpeek::edit

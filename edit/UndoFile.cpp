#include "Undo.h"

#include "Descriptor.h"
#include "Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::edit {

void RefuseExisting(const std::string& Name, const std::string& Reason)
{
    struct stat Info {};
    if (lstat(Name.c_str(), &Info) == 0)
        throw EFCreateError(CannotCreateMessage(Name, Reason));
}

// Written like the patch, without forcing either to the disk: the samples are never
// touched, so however little of the two a power cut lets through, FILE holds only
// header fields of the old or the new file, and the change can be made again. A flush
// would cost more than the whole patch.
std::string WriteUndoFile(const std::string& FileName, const std::string& Script, std::string_view Earlier)
{
    const std::string Name = FileName + ".wavpeek-undo";
    const std::string Exists =
        "File exists; it may undo an earlier " + std::string(Earlier) + ": move it away, or use --no-undo";
    RefuseExisting(Name, Exists);
    // O_EXCL: an undo file that appeared meanwhile is never replaced either.
    TFd Undo(open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
    if (!Undo)
        throw EFCreateError(CannotCreateMessage(Name, errno == EEXIST ? Exists : SystemErrorText(errno)));
    int Error = 0;
    try {
        WriteAll(Undo.Get(), Script.data(), Script.size(), "the undo file could not be written");
    } catch (const EWriteError& Failed) {
        Error = Failed.Code();
    }
    if (const int Closed = Undo.Close(); Error == 0)
        Error = Closed;
    if (Error != 0) {
        unlink(Name.c_str());
        throw EFCreateError(CannotCreateMessage(Name, SystemErrorText(Error)));
    }
    return Name;
}

}  // namespace wavpeek::edit

// Bytes of a recording written to a file of their own beside it: what a repair cannot
// keep in the file, written before the file changes so that nothing is lost whatever
// happens after, and the documents tag exports.
#include "Edit.h"

#include "Descriptor.h"
#include "Errors.h"
#include "FileCopy.h"
#include "ReplacingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace wavpeek::edit {

namespace {

// Length bytes of In from From into Out, empty, holes kept; with What in the messages.
void CopyRange(int In, std::uint64_t From, std::uint64_t Length, int Out, const std::string& What)
{
    const std::string Failed = What + " could not be written";
    try {
        if (ftruncate(Out, static_cast<off_t>(Length)) != 0)
            throw EWriteError(Failed, errno);
        TFileCopier(In, Out).Copy(From, 0, Length);
    } catch (const EWriteError& Error) {
        throw EWriteError(Failed, Error.Code());
    } catch (const EReadError& Error) {
        throw EReadError("the file ended early or could not be read", Error.Code());
    }
}

}  // namespace

void WriteSideFile(int In, std::uint64_t From, std::uint64_t Length, const std::string& Name, std::string_view What,
                   bool Replace)
{
    if (Replace) {
        TReplacingFile New(Name, TReplacingFile::TInPlace::Never);
        CopyRange(In, From, Length, New.Handle(), std::string(What));
        New.Commit();
        return;
    }
    // O_EXCL: a side file of an earlier run, or any other file of that name, stays.
    TFd Out(open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
    if (!Out)
        throw EFCreateError(CannotCreateMessage(Name, SystemErrorText(errno)));
    try {
        CopyRange(In, From, Length, Out.Get(), std::string(What));
        if (const int Error = Out.Close(); Error != 0)
            throw EWriteError(std::string(What) + " could not be written", Error);
    } catch (...) {
        unlink(Name.c_str());
        throw;
    }
}

std::vector<std::string> WriteSideFiles(int In, const std::vector<TSideFile>& Sides, const std::string& Name)
{
    std::vector<std::string> Written;
    try {
        for (const TSideFile& Side : Sides) {
            WriteSideFile(In, Side.From, Side.Length, Name + Side.Suffix);
            Written.push_back(Name + Side.Suffix);
        }
    } catch (...) {
        for (const std::string& File : Written)
            unlink(File.c_str());
        throw;
    }
    return Written;
}

}  // namespace wavpeek::edit

// The bytes a repair cannot keep in the file, written beside it first, so that nothing
// is lost whatever happens to the repaired file after.
#include "Repair.h"

#include "Descriptor.h"
#include "Errors.h"
#include "FileCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace wavpeek::repair {

namespace {

void WriteOne(int In, const TSideFile& Side, const std::string& Name)
{
    // O_EXCL: a side file of an earlier repair is never replaced.
    TFd Out(open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
    if (!Out)
        throw EFCreateError(CannotCreateMessage(Name, SystemErrorText(errno)));
    try {
        try {
            if (ftruncate(Out.Get(), static_cast<off_t>(Side.Length)) != 0)
                throw EWriteError("the side file could not be written", errno);
            TFileCopier(In, Out.Get()).Copy(Side.From, 0, Side.Length);
        } catch (const EWriteError& Error) {
            throw EWriteError("the side file could not be written", Error.Code());
        } catch (const EReadError& Error) {
            throw EReadError("the file ended early or could not be read", Error.Code());
        }
        if (const int Error = Out.Close(); Error != 0)
            throw EWriteError("the side file could not be written", Error);
    } catch (...) {
        unlink(Name.c_str());
        throw;
    }
}

}  // namespace

void WriteSideFiles(int In, const TPlan& Plan, const std::string& Name)
{
    std::vector<std::string> Written;
    try {
        for (const TSideFile& Side : Plan.SideFiles) {
            WriteOne(In, Side, Name + Side.Suffix);
            Written.push_back(Name + Side.Suffix);
        }
    } catch (...) {
        for (const std::string& File : Written)
            unlink(File.c_str());
        throw;
    }
}

}  // namespace wavpeek::repair

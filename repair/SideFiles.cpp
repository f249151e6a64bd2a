// The bytes a repair cannot keep in the file, written beside it first, so that nothing
// is lost whatever happens to the repaired file after.
#include "Repair.h"

#include "Descriptor.h"
#include "Errors.h"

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
        std::vector<std::uint8_t> Buffer(1 << 20);
        for (std::uint64_t Done = 0; Done < Side.Length;) {
            const std::size_t Want =
                static_cast<std::size_t>(std::min<std::uint64_t>(Buffer.size(), Side.Length - Done));
            const ssize_t Got = pread(In, Buffer.data(), Want, static_cast<off_t>(Side.From + Done));
            if (Got <= 0)
                throw EReadError("the file ended early or could not be read", Got < 0 ? errno : 0);
            WriteAll(Out.Get(), Buffer.data(), static_cast<std::size_t>(Got), "the side file could not be written");
            Done += static_cast<std::uint64_t>(Got);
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

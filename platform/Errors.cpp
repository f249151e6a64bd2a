/*
 * Builds the texts that error messages show: full paths, open and create messages, errno
 * descriptions and their final full stop.
 */
#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wavpeek {

std::string FullPathOf(const std::string& FileName)
{
    if (FileName.empty() || FileName.front() == '/')
        return FileName;
    std::vector<char> Buffer(4096);
    // getcwd fails with ERANGE while the buffer is too short, so the buffer is doubled from 4096.
    // Any other failure leaves the name as given.
    while (getcwd(Buffer.data(), Buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return FileName;
        Buffer.resize(Buffer.size() * 2);
    }
    std::string Dir(Buffer.data());
    // The root "/" already ends in a slash and gets no second one.
    if (Dir.empty() || Dir.back() != '/')
        Dir += '/';
    return Dir + FileName;
}

const char* const InUseText = "The file is in use by another program";

std::string RefuseUnlessRegular(int Fd)
{
    struct stat Info {};
    if (fstat(Fd, &Info) != 0)
        return SystemErrorText(errno);
    if (S_ISDIR(Info.st_mode))
        return SystemErrorText(EISDIR);
    if (!S_ISREG(Info.st_mode))
        return "Not a regular file";
    return {};
}

std::string CannotOpenMessage(const std::string& FileName, const std::string& Reason)
{
    return "Cannot open file \"" + FullPathOf(FileName) + "\". " + Reason;
}

std::string CannotCreateMessage(const std::string& FileName, const std::string& Reason)
{
    return "Cannot create file \"" + FullPathOf(FileName) + "\". " + Reason;
}

std::string SystemErrorText(int Code)
{
    std::string Text = std::strerror(Code);
    while (!Text.empty() && Text.back() == '.')
        Text.pop_back();
    return Text;
}

std::string ErrorBoxText(const std::string& Message)
{
    // Letters and digits get a full stop, so "Disk full" becomes "Disk full.". "!" and ")" have
    // lower codes than "." and are left as they are.
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
        return Message + '.';
    return Message;
}

}  // namespace wavpeek

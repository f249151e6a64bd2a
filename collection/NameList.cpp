#include "NameList.h"

#include "Descriptor.h"
#include "Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::collection {

namespace {

// A longer name cannot be opened; a list that holds one (a binary file given by
// mistake) must not make memory grow with it.
constexpr std::size_t NameLimit = 4096;

}  // namespace

void ReadNameList(const std::string& Name, char Separator, const std::function<void(const std::string&)>& Named,
                  const std::function<void(std::string Path, std::string Error)>& Failed,
                  const std::function<bool()>& Stopped)
{
    TFd Owned;
    int Fd = STDIN_FILENO;
    if (Name != "-") {
        // Not blocking: a FIFO with no writer yet is waited on in poll, where Stopped is asked.
        Owned = TFd(open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!Owned) {
            Failed(Name, CannotOpenMessage(Name, SystemErrorText(errno)));
            return;
        }
        Fd = Owned.Get();
    }
    struct stat Info {};
    if (fstat(Fd, &Info) != 0 || S_ISDIR(Info.st_mode)) {
        Failed(Name, CannotOpenMessage(Name, SystemErrorText(S_ISDIR(Info.st_mode) ? EISDIR : errno)));
        return;
    }
    const bool Poll = !S_ISREG(Info.st_mode);
    std::string Pending;
    bool Overlong = false;
    const auto Finish = [&] {
        if (Overlong)
            Failed(Pending, CannotOpenMessage(Pending + "...", SystemErrorText(ENAMETOOLONG)));
        else if (Pending.find('\0') != std::string::npos)
            // The system would open the name only up to its first NUL: a list of
            // NUL-ended names read as one line.
            Failed(Pending, CannotOpenMessage(Pending, "The name holds a NUL byte; was -0 meant?"));
        else if (!Pending.empty())
            Named(Pending);
        Pending.clear();
        Overlong = false;
    };
    char Buffer[65536];
    while (!Stopped()) {
        if (Poll) {
            pollfd Wait{Fd, POLLIN, 0};
            const int Ready = poll(&Wait, 1, 100);
            if (Ready == 0 || (Ready < 0 && errno == EINTR))
                continue;
        }
        // One read, not the platform's transfer loop: a pipe hands over what it has,
        // and each name is taken as soon as it is complete.
        const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
        if (Got == 0)
            break;
        if (Got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            Failed(Name, "Cannot read file \"" + FullPathOf(Name) + "\". " + SystemErrorText(errno));
            return;
        }
        for (std::string_view Rest(Buffer, static_cast<std::size_t>(Got)); !Rest.empty() && !Stopped();) {
            const std::size_t End = Rest.find(Separator);
            const std::string_view Piece = Rest.substr(0, End);
            if (Pending.size() + Piece.size() > NameLimit) {
                Pending.append(Piece.substr(0, NameLimit - Pending.size()));
                Overlong = true;
            } else if (!Overlong) {
                Pending.append(Piece);
            }
            if (End == std::string_view::npos)
                break;
            Finish();
            Rest.remove_prefix(End + 1);
        }
    }
    if (!Stopped())
        Finish();
}

}  // namespace wavpeek::collection

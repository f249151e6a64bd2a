#include "Descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace wavpeek {

namespace {

// Step(Done) makes one system call for the bytes from Done on and returns its result.
template <typename TStep>
TTransfer Transfer(std::size_t Count, TStep Step)
{
    TTransfer Result;
    while (Result.Done < Count) {
        const ssize_t Moved = Step(Result.Done);
        if (Moved > 0)
            Result.Done += static_cast<std::size_t>(Moved);
        else if (Moved == 0)
            break;
        else if (errno != EINTR) {
            Result.Error = errno;
            break;
        }
    }
    return Result;
}

}  // namespace

TTransfer ReadFully(int Fd, void* Buffer, std::size_t Count)
{
    auto* Out = static_cast<char*>(Buffer);
    return Transfer(Count, [&](std::size_t Done) { return ::read(Fd, Out + Done, Count - Done); });
}

TTransfer WriteFully(int Fd, const void* Buffer, std::size_t Count)
{
    const auto* In = static_cast<const char*>(Buffer);
    return Transfer(Count, [&](std::size_t Done) { return ::write(Fd, In + Done, Count - Done); });
}

TTransfer ReadFullyAt(int Fd, void* Buffer, std::size_t Count, std::uint64_t Offset)
{
    auto* Out = static_cast<char*>(Buffer);
    return Transfer(Count, [&](std::size_t Done) {
        return ::pread(Fd, Out + Done, Count - Done, static_cast<off_t>(Offset + Done));
    });
}

TFd& TFd::operator=(TFd&& Other) noexcept
{
    if (this != &Other) {
        Close();
        Fd = Other.Release();
    }
    return *this;
}

int TFd::Release()
{
    const int Old = Fd;
    Fd = -1;
    return Old;
}

int TFd::Close()
{
    if (Fd < 0)
        return 0;
    // Never retried: on Linux the descriptor is gone even after an error, and a retry
    // could close one another thread has just opened.
    return ::close(Release()) == 0 ? 0 : errno;
}

}  // namespace wavpeek

/*
 * Funnels every descriptor transfer through one loop, Transfer, to which each public function
 * hands a lambda that makes one system call for the bytes from Done on. WriteAll and WriteAllAt
 * turn a short result into an exception. TFd owns a descriptor, and its move operations pass it on
 * through Release so the source no longer closes it.
 */
#include "Descriptor.h"

#include "Errors.h"

#include <cerrno>
#include <unistd.h>

namespace wavpeek {

namespace {

// Step(Done) makes one system call for the bytes from Done on and returns its result.
template <typename TStep>
TTransfer Transfer(std::size_t Count, TStep Step)
{
    TTransfer Result;
    // A short transfer loops on: asking for 10 bytes and getting 6 makes the next call ask for 4
    // at Done 6. A result of 0 (end of file, or nothing more copied) stops with Error 0.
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

void ThrowIfShort(const TTransfer& Moved, std::size_t Count, const char* Failure)
{
    // A short transfer with Error 0 stopped at the end of the file and is reported as EIO.
    if (Moved.Done != Count)
        throw EWriteError(Failure, Moved.Error != 0 ? Moved.Error : EIO);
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

TTransfer WriteFullyAt(int Fd, const void* Buffer, std::size_t Count, std::uint64_t Offset)
{
    const auto* In = static_cast<const char*>(Buffer);
    return Transfer(Count, [&](std::size_t Done) {
        return ::pwrite(Fd, In + Done, Count - Done, static_cast<off_t>(Offset + Done));
    });
}

void WriteAll(int Fd, const void* Buffer, std::size_t Count, const char* Failure)
{
    ThrowIfShort(WriteFully(Fd, Buffer, Count), Count, Failure);
}

void WriteAllAt(int Fd, const void* Buffer, std::size_t Count, std::uint64_t Offset, const char* Failure)
{
    ThrowIfShort(WriteFullyAt(Fd, Buffer, Count, Offset), Count, Failure);
}

TTransfer CopyFully(int In, std::uint64_t InOffset, int Out, std::uint64_t OutOffset, std::size_t Count)
{
    return Transfer(Count, [&](std::size_t Done) {
        // Copies of the offsets are passed because copy_file_range advances what it is given, so
        // the descriptors' own positions stay put.
        auto From = static_cast<off_t>(InOffset + Done), To = static_cast<off_t>(OutOffset + Done);
        return ::copy_file_range(In, &From, Out, &To, Count - Done, 0);
    });
}

TFd& TFd::operator=(TFd&& Other) noexcept
{
    // Without this check a self-move would close the descriptor and then take -1 from Release.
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

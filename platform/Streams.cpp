#include "Streams.h"

#include "Errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace wavpeek {

namespace {

const char* const InUseText = "The file is in use by another program";
const char* const NotRegularText = "Not a regular file";

// Reason a freshly opened descriptor may not be used, or empty when it may.
std::string RefuseUnlessRegular(int Fd)
{
    struct stat Info {};
    if (fstat(Fd, &Info) != 0)
        return SystemErrorText(errno);
    if (S_ISDIR(Info.st_mode))
        return SystemErrorText(EISDIR);
    if (!S_ISREG(Info.st_mode))
        return NotRegularText;
    return {};
}

// Takes the file for this process alone. A write lease is granted only while nobody
// else has the file open; where leases are not to be had, an exclusive flock at
// least keeps two of our own processes apart.
std::string TakeExclusiveHold(int Fd, bool& Leased)
{
    static std::once_flag SigioIgnored;
    // A lease break is signalled with SIGIO, whose default action ends the process.
    std::call_once(SigioIgnored, [] { std::signal(SIGIO, SIG_IGN); });

    if (fcntl(Fd, F_SETLEASE, F_WRLCK) == 0) {
        Leased = true;
        return {};
    }
    if (errno == EAGAIN)
        return InUseText;
    if (flock(Fd, LOCK_EX | LOCK_NB) == 0)
        return {};
    if (errno == EWOULDBLOCK)
        return InUseText;
    return {};  // No locking on this filesystem: go on unheld rather than refuse.
}

std::string OpenErrorText(int Code)
{
    // O_NONBLOCK turns a wait on another holder's lease into EWOULDBLOCK.
    return Code == EWOULDBLOCK ? InUseText : SystemErrorText(Code);
}

}  // namespace

void TStream::ReadBuffer(void* Buffer, std::size_t Count)
{
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::size_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

TFileStream::TFileStream(const std::string& FileName, TMode Mode)
{
    const bool Creating = Mode == TMode::Create;
    const int Flags = Creating ? (O_RDWR | O_CREAT) : O_RDONLY;
    auto Fail = [&](const std::string& Reason) {
        if (Fd >= 0) {
            if (Leased)
                fcntl(Fd, F_SETLEASE, F_UNLCK);
            close(Fd);
            Fd = -1;
        }
        if (Creating)
            throw EFCreateError(CannotCreateMessage(FileName, Reason));
        throw EFOpenError(CannotOpenMessage(FileName, Reason));
    };

    Fd = open(FileName.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (Fd < 0)
        Fail(OpenErrorText(errno));
    if (std::string Reason = RefuseUnlessRegular(Fd); !Reason.empty())
        Fail(Reason);
    if (Mode != TMode::OpenReadShared)
        if (std::string Reason = TakeExclusiveHold(Fd, Leased); !Reason.empty())
            Fail(Reason);
    // Emptied only now that the file is ours: a file someone else holds keeps its bytes.
    if (Creating && ftruncate(Fd, 0) != 0)
        Fail(SystemErrorText(errno));
}

TFileStream::~TFileStream()
{
    if (Leased)
        fcntl(Fd, F_SETLEASE, F_UNLCK);
    close(Fd);
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count)
{
    auto* Out = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t Got = ::read(Fd, Out + Done, Count - Done);
        if (Got > 0)
            Done += static_cast<std::size_t>(Got);
        else if (Got == 0 || errno != EINTR)
            break;
    }
    return Done;
}

std::size_t TFileStream::Write(const void* Buffer, std::size_t Count)
{
    const auto* In = static_cast<const char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t Put = ::write(Fd, In + Done, Count - Done);
        if (Put > 0)
            Done += static_cast<std::size_t>(Put);
        else if (Put == 0 || errno != EINTR)
            break;
    }
    return Done;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const int Whence = Origin == TSeekOrigin::Beginning ? SEEK_SET
                       : Origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    return lseek(Fd, Offset, Whence);
}

std::int64_t TFileStream::Size() const
{
    struct stat Info {};
    return fstat(Fd, &Info) == 0 ? Info.st_size : -1;
}

namespace {

std::atomic<std::uint64_t> MemorySizeLimit{0};
constexpr std::uint64_t HugePageSize = 2 << 20;

std::uint64_t PageRound(std::uint64_t Count)
{
    static const std::uint64_t Page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return (Count + Page - 1) / Page * Page;
}

[[noreturn]] void ThrowExpandFailure()
{
    throw EOutOfMemory("Out of memory while expanding memory stream");
}

}  // namespace

void TMemoryStream::SetSizeLimit(std::uint64_t Limit)
{
    MemorySizeLimit = Limit;
}

TMemoryStream::~TMemoryStream()
{
    if (Data != nullptr)
        munmap(Data, Capacity);
}

void TMemoryStream::Reserve(std::uint64_t NewCapacity)
{
    const std::uint64_t Limit = MemorySizeLimit;
    if (Limit != 0 && NewCapacity > Limit)
        ThrowExpandFailure();
    NewCapacity = PageRound(NewCapacity);
    if (NewCapacity < Capacity || NewCapacity > PTRDIFF_MAX)
        ThrowExpandFailure();
    auto MapOrGrow = [this](std::uint64_t Count) {
        return Data == nullptr ? mmap(nullptr, Count, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                               : mremap(Data, Capacity, Count, MREMAP_MAYMOVE);
    };
    // Whole huge pages from a quarter of one on: the kernel places such blocks on
    // huge-page boundaries, and one fault then fills 2 MiB where a bulk fill would
    // otherwise fault 512 times. Where the larger block is refused, the exact one is
    // still tried, so what fits in memory is unchanged.
    void* Block = MAP_FAILED;
    const std::uint64_t Whole = (NewCapacity + HugePageSize - 1) / HugePageSize * HugePageSize;
    if (NewCapacity >= HugePageSize / 4 && Whole != NewCapacity && Whole <= PTRDIFF_MAX) {
        Block = MapOrGrow(Whole);
        if (Block != MAP_FAILED)
            NewCapacity = Whole;
    }
    if (Block == MAP_FAILED)
        Block = MapOrGrow(NewCapacity);
    if (Block == MAP_FAILED)
        ThrowExpandFailure();
    // Large streams are filled in bulk: huge pages cut the cost of first touch.
    if (NewCapacity >= HugePageSize)
        madvise(Block, NewCapacity, MADV_HUGEPAGE);
    Data = static_cast<std::uint8_t*>(Block);
    Capacity = NewCapacity;
}

void TMemoryStream::SetSize(std::uint64_t NewSize)
{
    const std::uint64_t Limit = MemorySizeLimit;
    if (Limit != 0 && NewSize > Limit)
        ThrowExpandFailure();
    if (NewSize > Capacity)
        Reserve(NewSize);
    FSize = NewSize;
    FPosition = std::min(FPosition, FSize);
}

void TMemoryStream::Prefault(std::uint64_t Count)
{
    Count = std::min(Count, FSize);
    if (Data != nullptr && Count != 0)
        madvise(Data, PageRound(Count), MADV_POPULATE_WRITE);
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count)
{
    if (FPosition >= FSize)
        return 0;
    const std::size_t Moved = static_cast<std::size_t>(std::min<std::uint64_t>(Count, FSize - FPosition));
    std::memcpy(Buffer, Data + FPosition, Moved);
    FPosition += Moved;
    return Moved;
}

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count)
{
    if (Count == 0)
        return 0;
    const std::uint64_t End = FPosition + Count;
    if (End > Capacity)
        Reserve(std::max<std::uint64_t>({End, Capacity * 2, 64 * 1024}));
    std::memcpy(Data + FPosition, Buffer, Count);
    FPosition = End;
    FSize = std::max(FSize, End);
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                              : Origin == TSeekOrigin::Current ? static_cast<std::int64_t>(FPosition)
                                                               : static_cast<std::int64_t>(FSize);
    const std::int64_t Target = Base + Offset;
    if (Target < 0)
        return -1;
    FPosition = static_cast<std::uint64_t>(Target);
    return Target;
}

}  // namespace wavpeek

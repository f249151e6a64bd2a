// The bytes a check reads: a span in memory, or a regular file read with pread.
#include "WavCheck.h"

#include "Descriptor.h"
#include "Errors.h"
#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::check {

namespace {

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> Bytes) : Bytes(Bytes) {}
    std::uint64_t Length() const override { return Bytes.size(); }
    void ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const override
    {
        if (Count == 0)
            return;
        std::memset(Buffer, 0, Count);
        if (Offset < Bytes.size())
            std::memcpy(Buffer, Bytes.data() + Offset, std::min<std::uint64_t>(Count, Bytes.size() - Offset));
    }

private:
    std::span<const std::uint8_t> Bytes;
};

// Serves the small reads of headers and decoded fields from one cached page, so that a
// file of many small chunks costs one system call per page, not one per chunk.
class TFdSource final : public TByteSource {
public:
    TFdSource(int Fd, std::uint64_t Size) : Fd(Fd), Size(Size) {}
    std::uint64_t Length() const override { return Size; }
    void ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const override
    {
        if (Count == 0)
            return;
        const std::uint64_t Base = Offset - Offset % PageSize;
        if (Offset + Count > Base + PageSize) {
            ReadDirect(Offset, Buffer, Count);
            return;
        }
        if (Base != PageAt) {
            PageAt = NoPage;
            ReadDirect(Base, Page, PageSize);
            PageAt = Base;
        }
        std::memcpy(Buffer, Page + (Offset - Base), Count);
    }

private:
    static constexpr std::size_t PageSize = 4096;
    static constexpr std::uint64_t NoPage = std::numeric_limits<std::uint64_t>::max();

    void ReadDirect(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const
    {
        // Past the length taken at the start, even a file that grew reads as zero.
        const std::size_t Wanted =
            Offset >= Size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(Count, Size - Offset));
        // A file that shrank meanwhile ends the transfer early: the rest reads as zero.
        const TTransfer Got = ReadFullyAt(Fd, Buffer, Wanted, Offset);
        if (Got.Error != 0)
            throw EReadError("Read error at offset " + std::to_string(Offset + Got.Done) + ": " +
                             SystemErrorText(Got.Error));
        std::memset(Buffer + Got.Done, 0, Count - Got.Done);
    }

    int Fd;
    std::uint64_t Size;
    mutable std::uint8_t Page[PageSize];
    mutable std::uint64_t PageAt = NoPage;
};

}  // namespace

TCheckResult CheckBytes(std::span<const std::uint8_t> Bytes, const TCheckOptions& Options)
{
    return Check(TMemorySource(Bytes), Options);
}

TCheckResult CheckFd(int Fd, const TCheckOptions& Options)
{
    struct stat Info {};
    if (fstat(Fd, &Info) != 0)
        throw EReadError(SystemErrorText(errno));
    return Check(TFdSource(Fd, static_cast<std::uint64_t>(Info.st_size)), Options);
}

TCheckResult CheckFile(const std::string& FileName, const TCheckOptions& Options)
{
    // No exclusive hold: a file another program has open can be checked and is never
    // held up. The stream still refuses anything that is not a regular file.
    const TFileStream File(FileName, TFileStream::TMode::OpenReadShared);
    return CheckFd(File.Handle(), Options);
}

}  // namespace wavpeek::check

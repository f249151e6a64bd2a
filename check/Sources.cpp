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
#include <vector>

namespace wavpeek::check {

namespace {

constexpr std::size_t ScanBlock = 1 << 20;

// The index of the first byte of P[0, Count) that is not zero, or Count. Compares a page
// at a time against zeros: the library's memcmp runs at memory speed.
std::size_t FirstNonZero(const std::uint8_t* P, std::size_t Count)
{
    static constexpr std::uint8_t Zeros[4096] = {};
    std::size_t At = 0;
    while (Count - At >= sizeof Zeros && std::memcmp(P + At, Zeros, sizeof Zeros) == 0)
        At += sizeof Zeros;
    while (At < Count && P[At] == 0)
        ++At;
    return At;
}

// Scans [From, To) of Source in large blocks.
std::uint64_t ScanForNonZero(const TByteSource& Source, std::uint64_t From, std::uint64_t To)
{
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(std::min<std::uint64_t>(ScanBlock, To - From)));
    for (std::uint64_t At = From; At < To;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Block.size(), To - At));
        Source.ReadAt(At, Block.data(), Count);
        const std::size_t Found = FirstNonZero(Block.data(), Count);
        if (Found < Count)
            return At + Found;
        At += Count;
    }
    return To;
}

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
    std::uint64_t FindNonZero(std::uint64_t From, std::uint64_t To) const override
    {
        const std::uint64_t Held = std::min<std::uint64_t>(To, Bytes.size());
        if (From >= Held)
            return std::max(From, To);
        const std::size_t Found = FirstNonZero(Bytes.data() + From, static_cast<std::size_t>(Held - From));
        return From + Found < Held ? From + Found : To;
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
    // Holes in a sparse or pre-allocated file are skipped without reading them.
    std::uint64_t FindNonZero(std::uint64_t From, std::uint64_t To) const override
    {
        To = std::min(To, Size);  // past the length taken at the start, all reads as zero
        const TOffsetKept Kept(Fd);
        std::uint64_t At = From;
        while (At < To) {
            const std::uint64_t Data = NextData(At);
            if (Data >= To)
                return std::max(From, To);
            const std::uint64_t DataEnd = std::min(To, NextHole(Data));
            const std::uint64_t Found = ScanForNonZero(*this, Data, DataEnd);
            if (Found < DataEnd)
                return Found;
            At = DataEnd;
        }
        return std::max(From, To);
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

    // SEEK_DATA and SEEK_HOLE move the descriptor's offset, which belongs to the caller.
    struct TOffsetKept {
        explicit TOffsetKept(int Fd) : Fd(Fd), Offset(lseek(Fd, 0, SEEK_CUR)) {}
        ~TOffsetKept()
        {
            if (Offset >= 0)
                lseek(Fd, Offset, SEEK_SET);
        }
        int Fd;
        off_t Offset;
    };

    // Where the next data after At begins, by the file system's map of holes; At itself
    // when the file system keeps none.
    std::uint64_t NextData(std::uint64_t At) const
    {
        const off_t Found = lseek(Fd, static_cast<off_t>(At), SEEK_DATA);
        if (Found >= 0)
            return static_cast<std::uint64_t>(Found);
        return errno == ENXIO ? Size : At;  // ENXIO: only a hole up to the end
    }
    std::uint64_t NextHole(std::uint64_t At) const
    {
        const off_t Found = lseek(Fd, static_cast<off_t>(At), SEEK_HOLE);
        return Found >= 0 ? static_cast<std::uint64_t>(Found) : Size;
    }

    int Fd;
    std::uint64_t Size;
    mutable std::uint8_t Page[PageSize];
    mutable std::uint64_t PageAt = NoPage;
};

}  // namespace

std::uint64_t TByteSource::FindNonZero(std::uint64_t From, std::uint64_t To) const
{
    return From >= To ? From : ScanForNonZero(*this, From, To);
}

std::unique_ptr<TByteSource> MemorySource(std::span<const std::uint8_t> Bytes)
{
    return std::make_unique<TMemorySource>(Bytes);
}

std::unique_ptr<TByteSource> FdSource(int Fd)
{
    struct stat Info {};
    if (fstat(Fd, &Info) != 0)
        throw EReadError(SystemErrorText(errno));
    return std::make_unique<TFdSource>(Fd, static_cast<std::uint64_t>(Info.st_size));
}

TCheckResult CheckBytes(std::span<const std::uint8_t> Bytes, const TCheckOptions& Options)
{
    return Check(TMemorySource(Bytes), Options);
}

TCheckResult CheckFd(int Fd, const TCheckOptions& Options)
{
    return Check(*FdSource(Fd), Options);
}

TCheckResult CheckFile(const std::string& FileName, const TCheckOptions& Options)
{
    // No exclusive hold: a file another program has open can be checked and is never
    // held up. The stream still refuses anything that is not a regular file.
    const TFileStream File(FileName, TFileStream::TMode::OpenReadShared);
    return CheckFd(File.Handle(), Options);
}

}  // namespace wavpeek::check

#include "FileCopy.h"

#include "Descriptor.h"
#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek {

namespace {

constexpr std::uint64_t LargestStep = 1ull << 30;
// Large enough that the system calls cost nothing beside the bytes, small enough to stay
// in the processor's caches on the way through.
constexpr std::size_t BufferSize = 8 << 20;

// SEEK_DATA and SEEK_HOLE move the descriptor's position, which belongs to the caller.
class TKeptPosition {
public:
    explicit TKeptPosition(int Fd) : Fd(Fd), Was(lseek(Fd, 0, SEEK_CUR)) {}
    ~TKeptPosition()
    {
        if (Was >= 0)
            lseek(Fd, Was, SEEK_SET);
    }
    TKeptPosition(const TKeptPosition&) = delete;
    TKeptPosition& operator=(const TKeptPosition&) = delete;

private:
    int Fd;
    off_t Was;
};

[[noreturn]] void EndedEarly()
{
    throw EReadError("the file ended early while it was copied");
}

}  // namespace

TFileCopier::TFileCopier(int In, int Out, std::function<void()> BetweenSteps, TPath Start)
    : In(In), Out(Out), BetweenSteps(std::move(BetweenSteps)), Current(Start)
{
}

TFileCopier::~TFileCopier() = default;

void TFileCopier::Copy(std::uint64_t From, std::uint64_t To, std::uint64_t Count)
{
    const TKeptPosition Kept(In);
    const std::uint64_t End = From + Count;
    for (std::uint64_t Pos = From; Pos < End;) {
        off_t Data = lseek(In, static_cast<off_t>(Pos), SEEK_DATA);
        if (Data < 0 && errno == ENXIO) {
            // No data from Pos on: a hole up to the end of the file, or the end itself.
            struct stat Info {};
            if (fstat(In, &Info) != 0)
                throw EReadError("the file could not be read", errno);
            if (static_cast<std::uint64_t>(Info.st_size) < End)
                EndedEarly();
            return;
        }
        if (Data < 0)
            Data = static_cast<off_t>(Pos);  // a filesystem that cannot tell: all is data
        const std::uint64_t Start = static_cast<std::uint64_t>(Data);
        if (Start >= End)
            return;
        const off_t Hole = lseek(In, Data, SEEK_HOLE);
        const std::uint64_t DataEnd = Hole < 0 ? End : std::min(static_cast<std::uint64_t>(Hole), End);
        CopyData(Start, To + (Start - From), DataEnd - Start);
        Pos = DataEnd;
    }
}

void TFileCopier::CopyData(std::uint64_t From, std::uint64_t To, std::uint64_t Count)
{
    while (Count != 0) {
        if (BetweenSteps)
            BetweenSteps();
        const std::uint64_t Step = std::min(Count, LargestStep);
        const std::uint64_t Done = Current == TPath::Kernel ? Kernel(From, To, Step) : Buffered(From, To, Step);
        From += Done;
        To += Done;
        Count -= Done;
    }
}

std::uint64_t TFileCopier::Kernel(std::uint64_t From, std::uint64_t To, std::uint64_t Count)
{
    const TTransfer Moved = CopyFully(In, From, Out, To, static_cast<std::size_t>(Count));
    if (Moved.Done == 0 &&
        (Moved.Error == EXDEV || Moved.Error == EINVAL || Moved.Error == ENOSYS || Moved.Error == EOPNOTSUPP)) {
        Current = TPath::Buffered;
        return 0;
    }
    if (Moved.Error != 0)
        throw EWriteError("the data could not be copied", Moved.Error);
    if (Moved.Done == 0)
        EndedEarly();
    return Moved.Done;
}

std::uint64_t TFileCopier::Buffered(std::uint64_t From, std::uint64_t To, std::uint64_t Count)
{
    if (!Buffer) {
        Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BufferSize);
        // A hint only: the kernel reads further ahead of a reader that goes straight on.
        (void)posix_fadvise(In, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    const std::size_t Want = static_cast<std::size_t>(std::min<std::uint64_t>(Count, BufferSize));
    const TTransfer Read = ReadFullyAt(In, Buffer.get(), Want, From);
    if (Read.Error != 0)
        throw EReadError("the data could not be read", Read.Error);
    if (Read.Done == 0)
        EndedEarly();
    WriteAllAt(Out, Buffer.get(), Read.Done, To, "the data could not be copied");
    return Read.Done;
}

}  // namespace wavpeek

// Changing the file: a few bytes in place under the caller's hold, or a repaired copy
// made inside the kernel.
#include "Repair.h"

#include "Descriptor.h"
#include "Errors.h"
#include "Hold.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::repair {

namespace {

// Patches this close together go out as one write.
constexpr std::uint64_t JoinDistance = 4096;

// The signals that end a program at a user's or a system's request: held off while a
// few writes must all happen or none. A signal held off is delivered once they are done.
class THeldSignals {
public:
    THeldSignals()
    {
        sigset_t Held;
        sigemptyset(&Held);
        for (const int Signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
            sigaddset(&Held, Signal);
        pthread_sigmask(SIG_BLOCK, &Held, &Before);
    }
    ~THeldSignals() { pthread_sigmask(SIG_SETMASK, &Before, nullptr); }
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;

private:
    sigset_t Before;
};

}  // namespace

const char* const OpenedMeanwhileText = "another program opened it while the repaired copy was written";

void StopIfOpened(const TLeaseWatch& Watch)
{
    if (Watch.Broken())
        throw EWriteError(OpenedMeanwhileText);
}

namespace {

// The kernel copies until it says it cannot copy between these two files; then the
// bytes pass through a buffer.
class TCopier {
public:
    TCopier(int In, int Out) : In(In), Out(Out), Watch(In) {}

    void Copy(std::uint64_t From, std::uint64_t To, std::uint64_t Count)
    {
        while (Count != 0) {
            StopIfOpened();
            const std::size_t Step = static_cast<std::size_t>(std::min<std::uint64_t>(Count, 1ull << 30));
            const std::size_t Done = InKernel ? Kernel(From, To, Step) : Buffered(From, To, Step);
            From += Done;
            To += Done;
            Count -= Done;
        }
    }

    void StopIfOpened() const { repair::StopIfOpened(Watch); }

private:
    std::size_t Kernel(std::uint64_t From, std::uint64_t To, std::size_t Count)
    {
        const TTransfer Moved = CopyFully(In, From, Out, To, Count);
        if (Moved.Done == 0 &&
            (Moved.Error == EXDEV || Moved.Error == EINVAL || Moved.Error == ENOSYS || Moved.Error == EOPNOTSUPP)) {
            InKernel = false;
            return 0;
        }
        if (Moved.Error != 0)
            throw EWriteError("the data could not be copied", Moved.Error);
        if (Moved.Done == 0)
            throw EReadError("the file ended early while it was copied");
        return Moved.Done;
    }

    std::size_t Buffered(std::uint64_t From, std::uint64_t To, std::size_t Count)
    {
        constexpr std::size_t BufferSize = 1 << 20;
        if (!Buffer)
            Buffer = std::make_unique<std::uint8_t[]>(BufferSize);
        Count = std::min(Count, BufferSize);
        const TTransfer Read = ReadFullyAt(In, Buffer.get(), Count, From);
        if (Read.Error != 0)
            throw EReadError("the data could not be read", Read.Error);
        if (Read.Done == 0)
            throw EReadError("the file ended early while it was copied");
        WriteAllAt(Out, Buffer.get(), Read.Done, To, "the data could not be copied");
        return Read.Done;
    }

    int In, Out;
    const TLeaseWatch Watch;
    bool InKernel = true;
    std::unique_ptr<std::uint8_t[]> Buffer;
};

// Copies the input's stretch [From, From + Count) to To, leaving its holes as holes in
// the output, which is already as long as it will be.
void CopyStretch(TCopier& Copier, int In, std::uint64_t From, std::uint64_t To, std::uint64_t Count)
{
    const std::uint64_t End = From + Count;
    for (std::uint64_t Pos = From; Pos < End;) {
        off_t Data = lseek(In, static_cast<off_t>(Pos), SEEK_DATA);
        if (Data < 0 && errno == ENXIO)
            return;  // a hole to the end of the file; its length was checked before
        if (Data < 0)
            Data = static_cast<off_t>(Pos);  // a filesystem that cannot tell: all is data
        if (static_cast<std::uint64_t>(Data) >= End)
            return;
        off_t Hole = lseek(In, Data, SEEK_HOLE);
        const std::uint64_t DataEnd = Hole < 0 ? End : std::min<std::uint64_t>(static_cast<std::uint64_t>(Hole), End);
        const std::uint64_t Start = static_cast<std::uint64_t>(Data);
        Copier.Copy(Start, To + (Start - From), DataEnd - Start);
        Pos = DataEnd;
    }
}

}  // namespace

std::vector<TPatch> Patches(const TPlan& Plan, const check::TByteSource& Input)
{
    std::vector<TPatch> Result;
    for (const TPiece& Piece : Plan.Layout.Pieces()) {
        if (Piece.Own.empty())
            continue;
        if (!Result.empty() && Piece.At - (Result.back().Offset + Result.back().New.size()) <= JoinDistance) {
            // The bytes between keep their value: written as they are.
            TPatch& Last = Result.back();
            const std::uint64_t Gap = Piece.At - (Last.Offset + Last.New.size());
            TBytes Between(static_cast<std::size_t>(Gap));
            Input.ReadAt(Last.Offset + Last.New.size(), Between.data(), Between.size());
            Last.New.insert(Last.New.end(), Between.begin(), Between.end());
            Last.New.insert(Last.New.end(), Piece.Own.begin(), Piece.Own.end());
        } else {
            Result.push_back({Piece.At, {}, Piece.Own});
        }
    }
    for (TPatch& Patch : Result) {
        Patch.Old.resize(Patch.New.size());
        Input.ReadAt(Patch.Offset, Patch.Old.data(), Patch.Old.size());
    }
    return Result;
}

void PatchInPlace(int Fd, const std::vector<TPatch>& Patches)
{
    const THeldSignals Held;
    std::size_t Done = 0;
    try {
        // Not forced to the disk: see the undo file (the caller's close reports what an
        // NFS server refused).
        for (; Done < Patches.size(); ++Done)
            WriteAllAt(Fd, Patches[Done].New.data(), Patches[Done].New.size(), Patches[Done].Offset,
                       "the file could not be changed in place");
    } catch (const EWriteError&) {
        // Back as it was, as far as the file lets us: the one that failed too, which may
        // have been written in part.
        for (std::size_t I = Done + 1; I-- > 0;)
            (void)WriteFullyAt(Fd, Patches[I].Old.data(), Patches[I].Old.size(), Patches[I].Offset);
        throw;
    }
}

void WriteCopy(int In, const TLayout& Layout, int Out)
{
    std::uint64_t Needed = 0;
    for (const TPiece& Piece : Layout.Pieces())
        if (Piece.Own.empty())
            Needed = std::max(Needed, Piece.From + Piece.Length);
    struct stat Info {};
    if (fstat(In, &Info) != 0)
        throw EReadError("the file could not be read", errno);
    if (static_cast<std::uint64_t>(Info.st_size) < Needed)
        throw EReadError("the file is shorter than when it was checked");
    // At its full length first, so that what is never written stays a hole.
    if (ftruncate(Out, static_cast<off_t>(Layout.Length())) != 0)
        throw EWriteError("the repaired file could not be written", errno);
    TCopier Copier(In, Out);
    for (const TPiece& Piece : Layout.Pieces()) {
        if (Piece.Own.empty()) {
            CopyStretch(Copier, In, Piece.From, Piece.At, Piece.Length);
            continue;
        }
        WriteAllAt(Out, Piece.Own.data(), Piece.Own.size(), Piece.At, "the repaired file could not be written");
    }
    Copier.StopIfOpened();
}

}  // namespace wavpeek::repair

// Changing the file: a few bytes in place under the caller's hold, or a repaired copy
// made inside the kernel.
#include "Repair.h"

#include "Descriptor.h"
#include "Errors.h"
#include "FileCopy.h"
#include "Hold.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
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
    const TLeaseWatch Watch(In);
    TFileCopier Copier(In, Out, [&] { StopIfOpened(Watch); });
    for (const TPiece& Piece : Layout.Pieces()) {
        if (Piece.Own.empty()) {
            Copier.Copy(Piece.From, Piece.At, Piece.Length);
            continue;
        }
        WriteAllAt(Out, Piece.Own.data(), Piece.Own.size(), Piece.At, "the repaired file could not be written");
    }
    StopIfOpened(Watch);
}

}  // namespace wavpeek::repair

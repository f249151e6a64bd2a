// Changing the file: a few bytes in place under the caller's hold, or a changed copy
// made inside the kernel.
#include "Edit.h"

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

namespace wavpeek::edit {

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

void StopIfOpened(const TLeaseWatch& Watch, const TWords& Words)
{
    if (Watch.Broken())
        throw EWriteError("another program opened it while the " + std::string(Words.Copy) + " was written");
}

std::vector<TPatch> Patches(const TLayout& Layout, const check::TByteSource& Input)
{
    std::vector<TPatch> Result;
    for (const TPiece& Piece : Layout.Pieces()) {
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
    // What is appended has no old bytes.
    const std::uint64_t Length = Input.Length();
    for (TPatch& Patch : Result) {
        Patch.Old.resize(Patch.Offset >= Length ? 0 : std::min<std::size_t>(Patch.New.size(), Length - Patch.Offset));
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

void WriteCopy(int In, const TLayout& Layout, int Out, const TWords& Words)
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
        throw EWriteError("the " + std::string(Words.Copy) + " could not be written", errno);
    const TLeaseWatch Watch(In);
    TFileCopier Copier(In, Out, [&] { StopIfOpened(Watch, Words); });
    for (const TPiece& Piece : Layout.Pieces()) {
        if (Piece.Own.empty()) {
            Copier.Copy(Piece.From, Piece.At, Piece.Length);
            continue;
        }
        WriteAllAt(Out, Piece.Own.data(), Piece.Own.size(), Piece.At,
                   ("the " + std::string(Words.Copy) + " could not be written").c_str());
    }
    StopIfOpened(Watch, Words);
}

}  // namespace wavpeek::edit

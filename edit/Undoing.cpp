/*
 * Builds the undo record for a change and settles what an earlier, cut-off run left. UndoRecordFor
 * uses InWriteOrder to split each planned write into bytes that replace existing ones, which
 * become patches, and bytes beyond the old end, which become appended prints. It also adds prints
 * of the largest piece the layout copies over unchanged, then sorts the patches by offset.
 * SettleEarlierUndo reads FILE.wavpeek-undo through EarlierUndo and ReadUndoScript, and acts only
 * when MatchUndo finds the file Between. It then writes the Old bytes back, cuts the file to its
 * old length, syncs it, and only then removes the undo file.
 */
#include "Cksum.h"
#include "Descriptor.h"
#include "Edit.h"
#include "RunSteps.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::edit {

namespace {

// How much of the start and of the end of the samples the undo prints.
constexpr std::uint64_t PrintLength = 4096;

// O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from stalling the open. Only a regular
// file of at most 16 MiB (1 << 24) is read, and a short read or a text ReadUndoScript rejects
// gives none.
std::optional<TUndoRecord> EarlierUndo(const std::string& Name)
{
    constexpr off_t Largest = 1 << 24;
    TFd Fd(open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat Info {};
    if (!Fd || fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > Largest)
        return std::nullopt;
    std::string Text(static_cast<std::size_t>(Info.st_size), '\0');
    if (ReadFullyAt(Fd.Get(), Text.data(), Text.size(), 0).Done != Text.size())
        return std::nullopt;
    return ReadUndoScript(Text);
}

// The buffer is at most 64 KiB, and smaller when Length is. A Length of 0 reads nothing and prints
// the cksum of no bytes.
TPrint PrintOf(const check::TByteSource& Source, std::uint64_t Offset, std::uint64_t Length)
{
    TCksum Sum;
    TBytes Buffer(static_cast<std::size_t>(std::min<std::uint64_t>(Length, 1 << 16)));
    for (std::uint64_t Done = 0; Done < Length;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Buffer.size(), Length - Done));
        Source.ReadAt(Offset + Done, Buffer.data(), Count);
        Sum.Add(Buffer.data(), Count);
        Done += Count;
    }
    return {Offset, Length, Sum.Value(), false};
}

}  // namespace

// Splits each write at the length of its Old bytes. For example, a write at 100 with 4 Old and 10
// New bytes gives {100, Old, New[0..4)} within the file and {104, none, New[4..10)} appended. The
// result lists all appended parts first, then all in-place parts, each group in the order of
// Writes.
std::vector<TPatch> InWriteOrder(const std::vector<TPatch>& Writes, std::uint64_t Length)
{
    std::vector<TPatch> Appended, Within;
    for (const TPatch& P : Writes) {
        const std::size_t Kept = P.Old.size();
        if (Kept > 0)
            Within.push_back(
                {P.Offset, P.Old, TBytes(P.New.begin(), P.New.begin() + static_cast<std::ptrdiff_t>(Kept))});
        if (P.New.size() > Kept)
            Appended.push_back(
                {P.Offset + Kept, {}, TBytes(P.New.begin() + static_cast<std::ptrdiff_t>(Kept), P.New.end())});
    }
    (void)Length;
    Appended.insert(Appended.end(), Within.begin(), Within.end());
    return Appended;
}

// Length is the new length from the layout; OldLength is set only when it differs from the
// source's, so a same-length change has none.
TUndoRecord UndoRecordFor(const TLayout& Layout, const check::TByteSource& Source, const std::vector<TPatch>& Writes)
{
    TUndoRecord Record;
    const std::uint64_t Length = Source.Length();
    Record.Length = Layout.Length();
    if (Record.Length != Length)
        Record.OldLength = Length;
    const TPiece* Largest = nullptr;
    for (const TPiece& Piece : Layout.Pieces())
        if (Piece.Own.empty() && (Largest == nullptr || Piece.Length > Largest->Length))
            Largest = &Piece;
    // A piece longer than 8192 bytes gets two 4096-byte prints. For example, a piece of 10000
    // bytes at 44 is printed at 44 and at 44 + 10000 - 4096 = 5948. A shorter, non-empty piece is
    // printed whole.
    if (Largest != nullptr && Largest->Length > 2 * PrintLength) {
        Record.Prints.push_back(PrintOf(Source, Largest->From, PrintLength));
        Record.Prints.push_back(PrintOf(Source, Largest->From + Largest->Length - PrintLength, PrintLength));
    } else if (Largest != nullptr && Largest->Length > 0) {
        Record.Prints.push_back(PrintOf(Source, Largest->From, Largest->Length));
    }
    // Parts with no Old bytes are not patches: they become Appended prints of the cksum of their
    // New bytes.
    for (const TPatch& P : InWriteOrder(Writes, Length)) {
        if (!P.Old.empty()) {
            Record.Patches.push_back(P);
            continue;
        }
        TCksum Sum;
        Sum.Add(P.New.data(), P.New.size());
        Record.Prints.push_back({P.Offset, P.New.size(), Sum.Value(), true});
    }
    std::sort(Record.Patches.begin(), Record.Patches.end(),
              [](const TPatch& A, const TPatch& B) { return A.Offset < B.Offset; });
    return Record;
}

// Does nothing unless the earlier script reads back and the file stands Between. Swapping New and
// Old makes PatchInPlace write the Old bytes.
void SettleEarlierUndo(const std::string& FileName, int Fd)
{
    const std::string Name = FileName + ".wavpeek-undo";
    const std::optional<TUndoRecord> Earlier = EarlierUndo(Name);
    if (!Earlier || MatchUndo(Fd, *Earlier) != TUndoMatch::Between)
        return;
    std::vector<TPatch> Back;
    for (const TPatch& Patch : Earlier->Patches)
        Back.push_back({Patch.Offset, Patch.New, Patch.Old});
    // Written over whatever of each is there: the match found each old or new.
    PatchInPlace(Fd, Back);
    struct stat Info {};
    // The file is truncated only when it is longer than the old length. A failed truncate or
    // fdatasync returns before the unlink, so the undo file stays until the Old bytes are on the
    // disk.
    if (Earlier->OldLength && fstat(Fd, &Info) == 0 && static_cast<std::uint64_t>(Info.st_size) > *Earlier->OldLength &&
        ftruncate(Fd, static_cast<off_t>(*Earlier->OldLength)) != 0)
        return;
    if (fdatasync(Fd) != 0)
        return;
    unlink(Name.c_str());
}

}  // namespace wavpeek::edit

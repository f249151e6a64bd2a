// The two ways a change reaches the disk: FILE itself under this process's hold, or a
// copy, beside FILE to replace it or at OUT; both planned on the file as it is when it
// is written.
#include "Edit.h"

#include "Descriptor.h"
#include "Errors.h"
#include "Hold.h"
#include "ReplacingFile.h"
#include "RunSteps.h"
#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::edit {

namespace {

void PlanFd(int Fd, TPlanner& Planner)
{
    const auto Source = check::FdSource(Fd);
    Planner.Plan(*Source, Fd);
}

TResult Settled(const TPlanner& Planner, bool Dry)
{
    if (Planner.Refused())
        return TResult::Refused;
    if (!Planner.Changes())
        return TResult::Nothing;
    return Dry ? TResult::Would : TResult::Changed;
}

// The file a plan was made on, and the moment of its content: the same stamp later
// means the plan still stands.
struct TStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    timespec Modified{}, Changed{};

    bool operator==(const TStamp& O) const
    {
        const auto Same = [](const timespec& A, const timespec& B) {
            return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
        };
        return Size >= 0 && Device == O.Device && Inode == O.Inode && Size == O.Size && Same(Modified, O.Modified) &&
               Same(Changed, O.Changed);
    }
};

TStamp StampOf(int Fd)
{
    struct stat Info {};
    if (Fd < 0 || fstat(Fd, &Info) != 0)
        return {};
    return {Info.st_dev, Info.st_ino, Info.st_size, Info.st_mtim, Info.st_ctim};
}

// Files written for a change, taken away again unless it went through.
class TKept {
public:
    explicit TKept(std::vector<std::string> Names) : Names(std::move(Names)) {}
    ~TKept()
    {
        for (const std::string& Name : Names)
            unlink(Name.c_str());
    }
    TKept(const TKept&) = delete;
    TKept& operator=(const TKept&) = delete;
    void Keep() const { Names.clear(); }

private:
    mutable std::vector<std::string> Names;
};

// Patches FILE under the hold when that is safe; false when a copy must go in its place,
// with Planned the stamp of the file the plan was made on.
bool Patch(const TTarget& Target, TPlanner& Planner, TOutcome& R, TStamp& Planned)
{
    // Held for this process while it is planned and, where the change keeps every byte
    // in its place, patched.
    auto [Fd, Hold] = OpenHeld(Target.File);
    if (Hold == THold::Exclusive)
        SettleEarlierUndo(Target.File, Fd.Get());
    const auto Source = check::FdSource(Fd.Get());
    // Taken before the plan: a change made while it is made shows as a later stamp.
    Planned = StampOf(Fd.Get());
    Planner.Plan(*Source, Fd.Get());
    if (Planner.Refused() || !Planner.Changes())
        return true;
    if (!Planner.InPlace() || Hold != THold::Exclusive)
        return false;
    R.Written = TWritten::InPlace;
    const std::uint64_t Length = Source->Length(), NewLength = Planner.Layout().Length();
    std::vector<TPatch> Writes = InWriteOrder(Patches(Planner.Layout(), *Source), Length);
    const TUndoRecord Record = UndoRecordFor(Planner.Layout(), *Source, Writes);
    R.Undo = Record.Patches;
    if (Target.WriteUndo)
        R.UndoFile = WriteUndoFile(Target.File, UndoScript(Target.File, Record), Planner.Words().Earlier, Fd.Get());
    // What is appended goes first and reaches the disk before the header says so: a run
    // cut off in between leaves the old file, longer.
    const auto Split = std::find_if(Writes.begin(), Writes.end(), [](const TPatch& P) { return !P.Old.empty(); });
    const std::vector<TPatch> Appended(Writes.begin(), Split), Within(Split, Writes.end());
    Writes.clear();
    try {
        PatchInPlace(Fd.Get(), Appended);
        if (!Appended.empty() && fdatasync(Fd.Get()) != 0)
            throw EWriteError("the file could not be changed in place", errno);
        PatchInPlace(Fd.Get(), Within);
    } catch (const EWriteError&) {
        // What was appended goes too: the file is as it was, nothing to undo, and no undo
        // file to stand in the way of the next run.
        if (NewLength != Length && ftruncate(Fd.Get(), static_cast<off_t>(Length)) != 0) {
            // The undo file stays: it cuts the file back.
            throw;
        }
        if (!R.UndoFile.empty())
            unlink(R.UndoFile.c_str());
        R.UndoFile.clear();
        throw;
    }
    if (const int Error = Fd.Close(); Error != 0)
        throw EWriteError("the file could not be changed in place", Error);
    if (NewLength != Length)
        R.GrewFrom = Length;
    return true;
}

TOutcome InPlace(const TTarget& Target, TPlanner& Planner)
{
    TOutcome R;
    TStamp Planned;
    if (Patch(Target, Planner, R, Planned)) {
        R.Result = Settled(Planner, false);
        return R;
    }
    // Bytes move, or other programs could not all be looked for: a changed copy goes in
    // FILE's place, and whoever has FILE open keeps its old bytes.
    R.Unseen = Planner.InPlace();
    TReplacingFile New(Target.File, TReplacingFile::TInPlace::Never);
    // A program that opens FILE from now on waits for the lease, then gets the old
    // file: the copy gives way to it rather than take its writes away.
    const TLeaseWatch Watch(New.Target());
    // FILE as it is now that the replacement holds it: planned again unless the plan
    // lasts and FILE is the same.
    if (!Planner.Lasting() || !(StampOf(New.Target()) == Planned))
        PlanFd(New.Target(), Planner);
    if (!Planner.Refused() && Planner.Changes()) {
        R.Written = TWritten::Copy;
        const TKept Sides(WriteSideFiles(New.Target(), Planner.SideFiles(), Target.File));
        WriteCopy(New.Target(), Planner.Layout(), New.Handle(), Planner.Words());
        New.Commit([&] { StopIfOpened(Watch, Planner.Words()); });
        Sides.Keep();
    }
    R.Result = Settled(Planner, false);
    return R;
}

TOutcome ToCopy(const TTarget& Target, TPlanner& Planner)
{
    struct stat In {
    }, Out{};
    if (stat(Target.File.c_str(), &In) == 0 && stat(Target.Output.c_str(), &Out) == 0 && In.st_dev == Out.st_dev &&
        In.st_ino == Out.st_ino)
        throw EFCreateError(CannotCreateMessage(Target.Output, "It is FILE itself; --in-place " +
                                                                   std::string(Planner.Words().Does) + " FILE"));
    if (!Target.Force)
        RefuseExisting(Target.Output, "File exists; --force replaces it");
    const TFileStream File(Target.File, TFileStream::TMode::OpenRead);
    PlanFd(File.Handle(), Planner);
    TOutcome R;
    if (!Planner.Refused()) {
        // Even a file that needs nothing is copied: OUT is what was asked for.
        R.Written = TWritten::Copy;
        const TLayout Same(TEdits{}, static_cast<std::uint64_t>(File.Size()));
        TReplacingFile New(Target.Output, TReplacingFile::TInPlace::Never,
                           Target.Force ? TReplacingFile::TExisting::Replace : TReplacingFile::TExisting::Keep);
        const TKept Sides(WriteSideFiles(File.Handle(), Planner.SideFiles(), Target.Output));
        WriteCopy(File.Handle(), Planner.Changes() ? Planner.Layout() : Same, New.Handle(), Planner.Words());
        New.Commit();
        Sides.Keep();
    }
    R.Result = Settled(Planner, false);
    return R;
}

}  // namespace

TOutcome Run(const TTarget& Target, TPlanner& Planner)
{
    if (!Target.DryRun)
        return Target.Output.empty() ? InPlace(Target, Planner) : ToCopy(Target, Planner);
    const TFileStream File(Target.File, TFileStream::TMode::OpenReadShared);
    PlanFd(File.Handle(), Planner);
    TOutcome R;
    if (!Planner.Refused() && Planner.Changes())
        R.Written = !Target.Output.empty() || !Planner.InPlace() ? TWritten::Copy : TWritten::InPlace;
    R.Result = Settled(Planner, true);
    return R;
}

}  // namespace wavpeek::edit

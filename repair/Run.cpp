// The two ways a repair reaches the disk: FILE itself under this process's hold, or a
// copy beside it; both planned on the file as it is when it is written.
#include "Repair.h"

#include "Descriptor.h"
#include "Errors.h"
#include "Hold.h"
#include "ReplacingFile.h"
#include "Streams.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::repair {

namespace {

TPlan PlanFd(int Fd, const TReconstruct& Reconstruct)
{
    const auto Source = check::FdSource(Fd);
    return PlanRepair(*Source, Reconstruct);
}

TRepairOutcome PlanOnly(const std::string& FileName, bool Copy, const TReconstruct& Reconstruct)
{
    const TFileStream File(FileName, TFileStream::TMode::OpenReadShared);
    TRepairOutcome R;
    R.Plan = PlanFd(File.Handle(), Reconstruct);
    if (!R.Plan.Refused() && !R.Plan.Changes.empty())
        R.Written = Copy || !R.Plan.InPlace ? TWritten::Copy : TWritten::InPlace;
    return R;
}

// The result of a run that got to its end.
void Settle(TRepairOutcome& R, bool Dry)
{
    if (R.Plan.Refused())
        R.Result = TRepairResult::Refused;
    else if (R.Plan.Changes.empty())
        R.Result = TRepairResult::NothingToRepair;
    else
        R.Result = Dry ? TRepairResult::WouldRepair : TRepairResult::Repaired;
}

// An undo file an earlier in-place repair left beside FILE, read back; none when there is
// none, or it is not one of ours.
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

// A run cut off between writing its undo file and the last of its patches leaves FILE
// with none or some of them. FILE, held for this process alone, is put back as the undo
// file says and the undo file removed, so that this run starts from the damaged file.
// An undo file of a repair that finished, or that does not match FILE, stays.
void SettleEarlierUndo(const std::string& FileName, int Fd)
{
    const std::string Name = FileName + ".wavpeek-undo";
    const std::optional<TUndoRecord> Earlier = EarlierUndo(Name);
    struct stat Info {};
    if (!Earlier || fstat(Fd, &Info) != 0 || static_cast<std::uint64_t>(Info.st_size) != Earlier->Length)
        return;
    std::vector<TPatch> Back;
    for (const TPatch& Patch : Earlier->Patches) {
        TBytes Now(Patch.New.size());
        if (ReadFullyAt(Fd, Now.data(), Now.size(), Patch.Offset).Done != Now.size())
            return;
        if (Now == Patch.New && Now != Patch.Old)
            Back.push_back({Patch.Offset, Patch.New, Patch.Old});
        else if (Now != Patch.Old)
            return;
    }
    if (Back.size() == Earlier->Patches.size())
        return;
    PatchInPlace(Fd, Back);
    unlink(Name.c_str());
}

// Patches FILE under the hold when that is safe; false when a copy must go in its place.
bool Patch(const std::string& FileName, TRepairOutcome& R, bool WriteUndoFile, const TReconstruct& Reconstruct)
{
    // Held for this process while it is planned and, where the fixes keep every byte in
    // its place, patched.
    auto [Fd, Hold] = OpenHeld(FileName);
    if (WriteUndoFile && Hold == THold::Exclusive)
        SettleEarlierUndo(FileName, Fd.Get());
    const auto Source = check::FdSource(Fd.Get());
    R.Plan = PlanRepair(*Source, Reconstruct);
    if (R.Plan.Refused() || R.Plan.Changes.empty())
        return true;
    if (!R.Plan.InPlace || Hold != THold::Exclusive)
        return false;
    R.Written = TWritten::InPlace;
    R.Undo = Patches(R.Plan, *Source);
    if (WriteUndoFile)
        R.UndoFile = repair::WriteUndoFile(FileName, UndoScript(FileName, R.Undo, Source->Length()), "repair");
    try {
        PatchInPlace(Fd.Get(), R.Undo);
    } catch (const EWriteError&) {
        // The file is as it was: nothing to undo, and no undo file to stand in the way
        // of the next repair.
        if (!R.UndoFile.empty())
            unlink(R.UndoFile.c_str());
        R.UndoFile.clear();
        throw;
    }
    if (const int Error = Fd.Close(); Error != 0)
        throw EWriteError("the file could not be changed in place", Error);
    return true;
}

}  // namespace

TRepairOutcome RepairInPlace(const std::string& FileName, bool DryRun, bool WriteUndo, const TReconstruct& Reconstruct)
{
    if (DryRun) {
        TRepairOutcome R = PlanOnly(FileName, false, Reconstruct);
        Settle(R, true);
        return R;
    }
    TRepairOutcome R;
    if (!Patch(FileName, R, WriteUndo, Reconstruct)) {
        // Bytes move, or other programs could not all be looked for: a repaired copy goes
        // in FILE's place, and whoever has FILE open keeps its old bytes.
        R.Unseen = R.Plan.InPlace;
        TReplacingFile New(FileName, TReplacingFile::TInPlace::Never);
        // A program that opens FILE from now on waits for the lease, then gets the old
        // file: the copy gives way to it rather than take its writes away.
        const TLeaseWatch Watch(New.Target());
        R.Plan = PlanFd(New.Target(), Reconstruct);  // FILE as it is now that the replacement holds it
        if (!R.Plan.Refused() && !R.Plan.Changes.empty()) {
            R.Written = TWritten::Copy;
            WriteSideFiles(New.Target(), R.Plan, FileName);
            WriteCopy(New.Target(), R.Plan.Layout, New.Handle());
            New.Commit([&] { StopIfOpened(Watch); });
        }
    }
    Settle(R, false);
    return R;
}

TRepairOutcome RepairToCopy(const std::string& FileName, const std::string& Output, bool DryRun, bool Force,
                            const TReconstruct& Reconstruct)
{
    if (DryRun) {
        TRepairOutcome R = PlanOnly(FileName, true, Reconstruct);
        Settle(R, true);
        return R;
    }
    struct stat In {
    }, Out{};
    if (stat(FileName.c_str(), &In) == 0 && stat(Output.c_str(), &Out) == 0 && In.st_dev == Out.st_dev &&
        In.st_ino == Out.st_ino)
        throw EFCreateError(CannotCreateMessage(Output, "It is FILE itself; --in-place repairs FILE"));
    if (!Force)
        RefuseExisting(Output, "File exists; --force replaces it");
    const TFileStream File(FileName, TFileStream::TMode::OpenRead);
    TRepairOutcome R;
    R.Plan = PlanFd(File.Handle(), Reconstruct);
    if (!R.Plan.Refused()) {
        // Even a file that needs nothing is copied: Output is what was asked for.
        R.Written = TWritten::Copy;
        TReplacingFile New(Output, TReplacingFile::TInPlace::Never,
                           Force ? TReplacingFile::TExisting::Replace : TReplacingFile::TExisting::Keep);
        WriteSideFiles(File.Handle(), R.Plan, Output);
        WriteCopy(File.Handle(), R.Plan.Layout, New.Handle());
        New.Commit();
    }
    Settle(R, false);
    return R;
}

}  // namespace wavpeek::repair

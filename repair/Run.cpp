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

// Refuses, as a creation failure, a file that exists.
void RefuseExisting(const std::string& Name, const std::string& Reason)
{
    struct stat Info {};
    if (lstat(Name.c_str(), &Info) == 0)
        throw EFCreateError(CannotCreateMessage(Name, Reason));
}

// The undo file is written like the patch, without forcing either to the disk: the
// samples are never touched, so however little of the two a power cut lets through,
// FILE is the damaged one or the repaired one, and repair can run again. A flush would
// cost more than the whole patch.
void WriteUndo(const std::string& FileName, TRepairOutcome& R)
{
    const std::string Name = FileName + ".wavpeek-undo";
    const char* const Exists = "File exists; it may undo an earlier repair: move it away, or use --no-undo";
    RefuseExisting(Name, Exists);
    // O_EXCL: an undo file that appeared meanwhile is never replaced either.
    TFd Undo(open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
    if (!Undo)
        throw EFCreateError(CannotCreateMessage(Name, errno == EEXIST ? Exists : SystemErrorText(errno)));
    const std::string Script = UndoScript(FileName, R.Undo);
    int Error = 0;
    try {
        WriteAll(Undo.Get(), Script.data(), Script.size(), "the undo file could not be written");
    } catch (const EWriteError& Failed) {
        Error = Failed.Code();
    }
    if (const int Closed = Undo.Close(); Error == 0)
        Error = Closed;
    if (Error != 0) {
        unlink(Name.c_str());
        throw EFCreateError(CannotCreateMessage(Name, SystemErrorText(Error)));
    }
    R.UndoFile = Name;
}

// Patches FILE under the hold when that is safe; false when a copy must go in its place.
bool Patch(const std::string& FileName, TRepairOutcome& R, bool WriteUndoFile, const TReconstruct& Reconstruct)
{
    // Held for this process while it is planned and, where the fixes keep every byte in
    // its place, patched.
    TFd Fd(open(FileName.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!Fd)
        throw EFOpenError(CannotOpenMessage(FileName, errno == EWOULDBLOCK ? InUseText : SystemErrorText(errno)));
    if (const std::string Reason = RefuseUnlessRegular(Fd.Get()); !Reason.empty())
        throw EFOpenError(CannotOpenMessage(FileName, Reason));
    const THold Hold = TakeHold(Fd.Get());
    if (Hold == THold::InUse)
        throw EFOpenError(CannotOpenMessage(FileName, InUseText));
    const auto Source = check::FdSource(Fd.Get());
    R.Plan = PlanRepair(*Source, Reconstruct);
    if (R.Plan.Refused() || R.Plan.Changes.empty())
        return true;
    if (!R.Plan.InPlace || Hold != THold::Exclusive)
        return false;
    R.Written = TWritten::InPlace;
    R.Undo = Patches(R.Plan, *Source);
    if (WriteUndoFile)
        WriteUndo(FileName, R);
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

TRepairOutcome RepairInPlace(const std::string& FileName, bool DryRun, bool WriteUndo,
                             const TReconstruct& Reconstruct)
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
        R.Plan = PlanFd(New.Target(), Reconstruct);  // FILE as it is now that the replacement holds it
        if (!R.Plan.Refused() && !R.Plan.Changes.empty()) {
            R.Written = TWritten::Copy;
            WriteSideFiles(New.Target(), R.Plan, FileName);
            WriteCopy(New.Target(), R.Plan.Layout, New.Handle());
            New.Commit();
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
    struct stat In {}, Out {};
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
        TReplacingFile New(Output, TReplacingFile::TInPlace::Never);
        WriteSideFiles(File.Handle(), R.Plan, Output);
        WriteCopy(File.Handle(), R.Plan.Layout, New.Handle());
        New.Commit();
    }
    Settle(R, false);
    return R;
}

}  // namespace wavpeek::repair

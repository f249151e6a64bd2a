// A tag edit reaching the disk: FILE patched under this process's hold, with repair's
// undo script beside it, or a copy renamed over FILE or written to OUT.
#include "Plan.h"

#include "Descriptor.h"
#include "Errors.h"
#include "Hold.h"
#include "ReplacingFile.h"
#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::tag {

namespace {

TTagPlan PlanFd(int Fd, const TTagRequest& Request)
{
    const auto Source = check::FdSource(Fd);
    return PlanTag(*Source, Fd, Request);
}

bool Changes(const TTagPlan& Plan)
{
    return !Plan.Refused() && !Plan.Layout.Pieces().empty();
}

void Settle(TTagOutcome& R, bool Dry)
{
    if (R.Plan.Refused())
        R.Result = TTagResult::Refused;
    else if (!Changes(R.Plan))
        R.Result = TTagResult::NothingToDo;
    else
        R.Result = Dry ? TTagResult::WouldTag : TTagResult::Tagged;
}

// Repair's undo script; a file that grew is also cut back to its old length.
std::string UndoText(const std::string& FileName, const std::vector<repair::TPatch>& Undo, std::uint64_t Length,
                     std::uint64_t NewLength)
{
    std::string Script = repair::UndoScript(FileName, Undo, NewLength);
    if (NewLength != Length)
        Script += "dd if=/dev/null of=\"$f\" bs=1 seek=" + std::to_string(Length) + " 2>/dev/null\n";
    return Script;
}

// Undo within the old Length: what was appended has no old bytes and is undone by
// cutting the file back, so the script neither saves nor checks it (it may be hundreds
// of megabytes).
std::vector<repair::TPatch> WithinLength(const std::vector<repair::TPatch>& Undo, std::uint64_t Length)
{
    const auto Cut = [Length](const repair::TPatch& P, const TBytes& Bytes) {
        const std::size_t Kept = static_cast<std::size_t>(std::min<std::uint64_t>(Bytes.size(), Length - P.Offset));
        return TBytes(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Kept));
    };
    std::vector<repair::TPatch> Within;
    for (const repair::TPatch& P : Undo)
        if (P.Offset < Length)
            Within.push_back({P.Offset, Cut(P, P.Old), Cut(P, P.New)});
    return Within;
}

// The file a plan was made on, and the moment of its content: the same stamp later
// means the plan, and the digest it holds, still stand.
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

// Patches FILE under the hold when that is safe; false when a copy must go in its place,
// with Planned the stamp of the file the plan in R was made on.
bool Patch(const std::string& FileName, const TTagRequest& Request, TTagOutcome& R, bool WriteUndoFile, TStamp& Planned)
{
    auto [Fd, Hold] = OpenHeld(FileName);
    const auto Source = check::FdSource(Fd.Get());
    // Taken before the plan: a change made while it is made shows as a later stamp.
    Planned = StampOf(Fd.Get());
    R.Plan = PlanTag(*Source, Fd.Get(), Request);
    if (!Changes(R.Plan))
        return true;
    if (!R.Plan.InPlace || Hold != THold::Exclusive)
        return false;
    R.Written = repair::TWritten::InPlace;
    repair::TPlan Pieces;
    // Lent, not copied: what it puts in may be hundreds of megabytes.
    Pieces.Layout = std::move(R.Plan.Layout);
    R.Undo = repair::Patches(Pieces, *Source);
    R.Plan.Layout = std::move(Pieces.Layout);
    const std::uint64_t Length = Source->Length(), NewLength = R.Plan.Layout.Length();
    if (WriteUndoFile)
        R.UndoFile = repair::WriteUndoFile(
            FileName,
            UndoText(FileName, NewLength == Length ? R.Undo : WithinLength(R.Undo, Length), Length, NewLength),
            "change");
    try {
        repair::PatchInPlace(Fd.Get(), R.Undo);
    } catch (const EWriteError&) {
        // What was appended goes too: the file is as it was.
        if (ftruncate(Fd.Get(), static_cast<off_t>(Length)) != 0) {
            // Nothing more to do: the RIFF size is back, what stays is past its end.
        }
        if (!R.UndoFile.empty())
            unlink(R.UndoFile.c_str());
        R.UndoFile.clear();
        throw;
    }
    if (const int Error = Fd.Close(); Error != 0)
        throw EWriteError("the file could not be changed in place", Error);
    // What was appended had no old bytes: undone by cutting the file back.
    if (NewLength != Length) {
        R.GrewFrom = Length;
        R.Undo = WithinLength(R.Undo, Length);
    }
    return true;
}

}  // namespace

TTagOutcome TagInPlace(const std::string& FileName, const TTagRequest& Request, bool DryRun, bool WriteUndo)
{
    TTagOutcome R;
    if (DryRun) {
        const TFileStream File(FileName, TFileStream::TMode::OpenReadShared);
        R.Plan = PlanFd(File.Handle(), Request);
        if (Changes(R.Plan))
            R.Written = R.Plan.InPlace ? repair::TWritten::InPlace : repair::TWritten::Copy;
        Settle(R, true);
        return R;
    }
    TStamp Planned;
    if (!Patch(FileName, Request, R, WriteUndo, Planned)) {
        // Bytes move, or other openers could not all be seen: a copy goes in FILE's place.
        TReplacingFile New(FileName, TReplacingFile::TInPlace::Never);
        // Planned again only when the file is another or was changed meanwhile: the plan
        // may hold the digest of a gigabyte of samples.
        if (!(StampOf(New.Target()) == Planned))
            R.Plan = PlanFd(New.Target(), Request);
        if (Changes(R.Plan)) {
            R.Written = repair::TWritten::Copy;
            repair::WriteCopy(New.Target(), R.Plan.Layout, New.Handle());
            New.Commit();
        }
    }
    Settle(R, false);
    return R;
}

TTagOutcome TagToCopy(const std::string& FileName, const std::string& Output, const TTagRequest& Request, bool DryRun,
                      bool Force)
{
    TTagOutcome R;
    if (!DryRun) {
        struct stat In {
        }, Out{};
        if (stat(FileName.c_str(), &In) == 0 && stat(Output.c_str(), &Out) == 0 && In.st_dev == Out.st_dev &&
            In.st_ino == Out.st_ino)
            throw EFCreateError(CannotCreateMessage(Output, "It is FILE itself; --in-place changes FILE"));
        if (!Force)
            repair::RefuseExisting(Output, "File exists; --force replaces it");
    }
    const TFileStream File(FileName, TFileStream::TMode::OpenRead);
    R.Plan = PlanFd(File.Handle(), Request);
    if (!R.Plan.Refused()) {
        R.Written = repair::TWritten::Copy;
        if (!DryRun) {
            // Even with nothing to change, OUT is what was asked for: an exact copy.
            const repair::TLayout Same(repair::TEdits{}, static_cast<std::uint64_t>(File.Size()));
            TReplacingFile New(Output, TReplacingFile::TInPlace::Never);
            repair::WriteCopy(File.Handle(), Changes(R.Plan) ? R.Plan.Layout : Same, New.Handle());
            New.Commit();
        }
    }
    Settle(R, DryRun);
    return R;
}

}  // namespace wavpeek::tag

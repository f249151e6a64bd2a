// Every plan proven before it is returned, and the readings of a file over 4 GiB whose
// sizes wrapped around.
#include "Evidence.h"

#include "SizeRules.h"
#include "TrailingBytes.h"

#include <algorithm>

namespace wavpeek::repair {

namespace {

using namespace wavpeek::check;

// The refusals that keep Plan's repaired file from being written: errors check still
// finds in it, or changes a second repair would make.
std::vector<TRefusal> Prove(const TByteSource& In, const TPlan& Plan)
{
    const TLayoutSource Out(In, Plan.Layout);
    const TCheckResult After = Check(Out);
    std::vector<TRefusal> Found;
    for (const TDiagnostic& D : After.Diagnostics)
        if (D.Severity == TSeverity::Error)
            Found.push_back({D.Code, D.Offset, "after the changes, check would still find: " + D.Message});
    if (Found.empty() && After.HasError())
        Found.push_back(Refusal(TRefusalCode::Unproven, 0));
    if (!Found.empty())
        return Found;
    const TPlan Again = PlanOnce(After, Out, std::nullopt);
    if (Again.Refused() || !Again.Changes.empty())
        Found.push_back(Refusal(TRefusalCode::Unsettled, 0));
    return Found;
}

// Sizes a "data" chunk of a file over 4 GiB may really have when its 32-bit size wrapped
// around: each ends the file or comes before a printable chunk identifier.
std::vector<std::uint64_t> WrappedSizes(const TCheckResult& R, const TByteSource& In)
{
    std::vector<std::uint64_t> Sizes;
    if (R.Kind != TKind::Riff || !R.Data)
        return Sizes;
    const std::uint64_t Body = R.Data->Offset + 8;
    const std::uint64_t Field = R.Data->SizeField;
    for (std::uint64_t Size = Field + (Max32 + 1); Body + Size <= R.Length; Size += Max32 + 1) {
        const std::uint64_t Next = Body + Size + (NeedsPad(Size) ? 1 : 0);
        std::uint8_t Id[4] = {};
        if (Next + 8 <= R.Length)
            In.ReadAt(Next, Id, 4);
        if (Body + Size == R.Length ||
            (Next + 8 <= R.Length && std::all_of(Id, Id + 4, [](std::uint8_t B) { return B >= 0x20 && B <= 0x7E; })))
            Sizes.push_back(Size);
    }
    return Sizes;
}

TPlan PlanSized(const TByteSource& Input, const TCheckResult& R, bool CutChunks)
{
    const auto Attempt = [&](std::optional<std::uint64_t> DataSize) {
        TPlan Plan = PlanOnce(R, Input, DataSize, CutChunks);
        if (!Plan.Refused() && Plan.Changes.empty() && R.HasError()) {
            for (const TDiagnostic& D : R.Diagnostics)
                if (D.Severity == TSeverity::Error)
                    Plan.Refusals.push_back({D.Code, D.Offset, D.Message});
            return Plan;
        }
        if (!Plan.Refused() && !Plan.Changes.empty())
            if (std::vector<TRefusal> Found = Prove(Input, Plan); !Found.empty()) {
                Plan = TPlan();
                Plan.Refusals = std::move(Found);
            }
        return Plan;
    };
    // Sizes that wrapped around to the exact end of the file are the surest reading of a
    // file over 4 GiB: the walk would take what follows the stated end for more chunks,
    // or for zeros between them.
    const std::vector<std::uint64_t> Wrapped = WrappedSizes(R, Input);
    if (!Wrapped.empty() && R.Data->Offset + 8 + Wrapped.back() == R.Length)
        if (TPlan Plan = Attempt(Wrapped.back()); !Plan.Refused())
            return Plan;
    TPlan Plan = Attempt(std::nullopt);
    if (!Plan.Refused())
        return Plan;
    // Else exactly one reading before another chunk must hold up.
    std::optional<TPlan> Found;
    for (const std::uint64_t Size : Wrapped) {
        TPlan Reading = Attempt(Size);
        if (Reading.Refused())
            continue;
        if (Found)
            return Plan;
        Found = std::move(Reading);
    }
    return Found ? std::move(*Found) : Plan;
}

// Whether the repaired file's byte at Offset under Layout is one of repair's own.
std::optional<std::uint64_t> OwnByteAt(const TLayout& Layout, std::uint64_t Offset)
{
    for (const TPiece& P : Layout.Pieces())
        if (Offset >= P.At && Offset - P.At < P.Length)
            return P.Own.empty() ? std::nullopt : std::optional<std::uint64_t>(Offset - P.At);
    return std::nullopt;
}

// What the file lost that --reconstruct rebuilds: its head, its format, its "data" header.
std::optional<TPlan> PlanRebuild(const TCheckResult& R, const TByteSource& Input, const TReconstruct& Reconstruct)
{
    if (std::optional<TPlan> Plan = PlanZeroedHead(R, Input, Reconstruct))
        return Plan;
    if (std::optional<TPlan> Plan = PlanRebuiltFormat(R, Reconstruct))
        return Plan;
    return PlanDataHeader(R, Input, Reconstruct);
}

// Bytes after a finalised "data" chunk taken in as the recording going on: only with
// --reconstruct, and named as its evidence.
void NameContinuing(const TCheckResult& R, const TByteSource& In, TPlan& Plan)
{
    if (!R.Data || R.Data->End != TDataEnd::Frames || Plan.Refused())
        return;
    // Under a RIFF size that covers them the bytes are the file's own, no reconstruction.
    const std::uint64_t Stated = R.RiffSize + 8;
    if (Stated >= R.Length)
        return;
    const TTrailing Look = LookAtTrailing(In, Stated, R.Length, R.Format ? R.Format->BlockAlign : 1);
    Plan.Evidence.push_back({"continuing",
                             "the " + Bytes(R.Length - Stated) + " from " + Num(Stated) +
                                 " to the end of the file look like " + Look.Text +
                                 ": no tag, text, zeros alone or copy of the bytes before them",
                             Stated, R.Length});
}

}  // namespace

TPlan PlanRepair(const TByteSource& Input, const TReconstruct& Reconstruct)
{
    TCheckOptions Options;
    Options.TakeContinuing = Reconstruct.Enabled;
    const TCheckResult R = Check(Input, Options);
    std::optional<TPlan> Rebuilt = PlanRebuild(R, Input, Reconstruct);
    if (!Rebuilt || !Reconstruct.Enabled || Rebuilt->Refused()) {
        if (Rebuilt && Reconstruct.Enabled)
            return std::move(*Rebuilt);
        TPlan Plan = PlanSized(Input, R, Reconstruct.Enabled);
        if (Reconstruct.Enabled)
            NameContinuing(R, Input, Plan);
        if (Rebuilt && Plan.Refused()) {
            Plan.Refusals.insert(Plan.Refusals.end(), Rebuilt->Refusals.begin(), Rebuilt->Refusals.end());
            Plan.Evidence = std::move(Rebuilt->Evidence);
        }
        return Plan;
    }
    TPlan Plan = std::move(*Rebuilt);
    const auto Moves = std::find_if(Plan.Changes.begin(), Plan.Changes.end(),
                                    [](const TChange& C) { return C.Action != TAction::Set; });
    if (Reconstruct.KeepPlaces && Moves != Plan.Changes.end()) {
        const TRefusal Why =
            Refusal(TRefusalCode::MovesBytes, Moves->Offset,
                    {Moves->Name + (Moves->Action == TAction::Insert ? " goes in" : " goes"), Num(Moves->Offset)});
        Plan.Changes.clear();
        Plan.SideFiles.clear();
        Plan.Layout = TLayout();
        Plan.Refusals.push_back(Why);
        return Plan;
    }
    Plan.CopyOnly = Moves != Plan.Changes.end();
    // The sizes and pad bytes of the file as it is rebuilt, then both as one plan over the
    // input, proven as a whole; the rebuilt file's offsets given as the input's.
    const TLayoutSource WithRebuild(Input, Plan.Layout);
    TPlan Sized = PlanRepair(WithRebuild, {Reconstruct.Enabled, std::nullopt, std::nullopt, Reconstruct.KeepPlaces});
    if (Sized.Refused()) {
        Sized.Evidence.insert(Sized.Evidence.begin(), Plan.Evidence.begin(), Plan.Evidence.end());
        return Sized;
    }
    // A size set in bytes the rebuild put in is said with them, not as a change of the input.
    const auto Inserted = std::find_if(Plan.Changes.begin(), Plan.Changes.end(),
                                       [](const TChange& C) { return C.Action == TAction::Insert; });
    std::erase_if(Sized.Changes, [&](const TChange& C) {
        const std::optional<std::uint64_t> Own = OwnByteAt(Plan.Layout, C.Offset);
        if (Own && Inserted != Plan.Changes.end())
            Inserted->New.Text += "; " + C.Name + " " + (C.New.Number ? Num(*C.New.Number) : C.New.Text);
        return Own.has_value();
    });
    for (TChange& C : Sized.Changes)
        C.Offset = InputOffset(Plan.Layout, C.Offset);
    for (TSideFile& Side : Sized.SideFiles)
        Side.From = InputOffset(Plan.Layout, Side.From);
    Plan.Layout = Sized.Layout.Over(Plan.Layout);
    Plan.Changes.insert(Plan.Changes.end(), Sized.Changes.begin(), Sized.Changes.end());
    Plan.Notes = Sized.Notes;
    Plan.SideFiles.insert(Plan.SideFiles.end(), Sized.SideFiles.begin(), Sized.SideFiles.end());
    std::stable_sort(Plan.Changes.begin(), Plan.Changes.end(),
                     [](const TChange& A, const TChange& B) { return A.Offset < B.Offset; });
    Plan.InPlace = Plan.Layout.KeepsPlaces(R.Length);
    if (std::vector<TRefusal> Found = Prove(Input, Plan); !Found.empty()) {
        Plan.Changes.clear();
        Plan.SideFiles.clear();
        Plan.Notes.clear();
        Plan.Layout = TLayout();
        Plan.InPlace = false;
        Plan.CopyOnly = false;
        Plan.Refusals = std::move(Found);
    }
    return Plan;
}

}  // namespace wavpeek::repair

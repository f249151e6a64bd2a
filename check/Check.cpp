// One check from start to end: the head, the walk, then the rules on what it found and
// the links between the chunks it decoded.
#include "CheckState.h"
#include "CrossCheck.h"
#include "Head.h"
#include "MetadataRules.h"
#include "Rules.h"
#include "TrailingBytes.h"
#include "Walk.h"

#include <algorithm>

namespace wavpeek::check {

bool TCheckResult::HasError() const
{
    return Errors > 0;
}

TCheckResult Check(const TByteSource& Source, const TCheckOptions& Options)
{
    TCheckState State(Source);
    State.TakeContinuing = Options.TakeContinuing;
    TCheckResult& R = State.Result;
    const std::uint64_t Length = State.Length;
    if (!ReadHead(State))
        return std::move(R);
    if (R.Kind == TKind::Rf64 || R.Kind == TKind::Bw64)
        ReadDs64(State);
    State.RiffEnd = StatedRiffEnd(State);

    const TLevel TopLevel{12, std::min(State.RiffEnd, Length), Length, 0, std::nullopt, "the file"};
    const std::uint64_t End = Walk(State, TopLevel, R.Chunks);
    if (End < Length) {
        R.Account.Trailing = Length - End;
        const std::uint32_t Align = R.Format && R.Format->BlockAlign != 0 ? R.Format->BlockAlign : 1;
        const TTrailing Look = LookAtTrailing(Source, End, Length, Align);
        const bool AfterData = !R.Chunks.empty() && R.Data && R.Chunks.back().Offset == R.Data->Offset;
        State.Diagnose(TCode::TrailingBytes, End,
                       Bytes(Length - End) + " after the last chunk, from " + Num(End) +
                           " to the end of the file: they look like " + Look.Text +
                           (Look.Look == TTrailingLook::Samples && AfterData
                                ? "; repair --reconstruct takes them into the data"
                                : ""),
                       {{"bytes", Length - End}});
        // Bytes after the end the RIFF size gives leave that size right.
        State.TrailingAfterRiff = End == State.RiffEnd;
    }
    CheckRiffSize(State);
    ReportPastRiffEnd(State);
    CheckFormat(State);
    CheckData(State);
    CrossCheckChunks(State, Options);
    CheckMetadataRules(State, Options.Rules);
    // In file order; the walk's own order breaks ties.
    std::stable_sort(R.Diagnostics.begin(), R.Diagnostics.end(),
                     [](const TDiagnostic& A, const TDiagnostic& B) { return A.Offset < B.Offset; });
    return std::move(R);
}

}  // namespace wavpeek::check

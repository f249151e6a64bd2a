#include "DataEnd.h"

#include "HeaderSearch.h"
#include "SizeRules.h"

#include <string>

namespace wavpeek::check {

namespace {

// Whether the walk has somewhere to go from Pos: a chunk, or one after a run of zeros.
// Stray bytes do not count: a header a few bytes into a chunk's body is no evidence.
bool WalkGoesOn(const TCheckState& State, std::uint64_t Pos, std::uint64_t End)
{
    if (ChunkFollows(State, Pos, End))
        return true;
    const std::uint64_t Run = ZeroRun(State, Pos, End);
    return Run != 0 && ChunkFollows(State, Pos + Run, End);
}

// Whether a stated size ending at StatedEnd is borne out by what follows it.
bool Confirmed(const TCheckState& State, std::uint64_t StatedEnd, std::uint64_t Size, std::uint64_t End)
{
    if (StatedEnd == End || (NeedsPad(Size) && StatedEnd + 1 == End))
        return true;
    return WalkGoesOn(State, StatedEnd, End) || (NeedsPad(Size) && WalkGoesOn(State, StatedEnd + 1, End));
}

// Whether an identifier writers use stands anywhere in the bytes from From to End, or
// they are too many to look at: either way, they are not clearly samples.
bool HoldsKnownId(const TCheckState& State, std::uint64_t From, std::uint64_t End)
{
    if (End - From > ChainWindow)
        return true;
    return ScanNonZero(State, From, End, 3, [](std::uint64_t, const std::uint8_t* P, std::size_t Count) {
        for (std::size_t I = 0; I < Count; ++I)
            if (P[I] >= 0x20 && P[I] <= 0x7E && IsKnownId(FourCCAt(P + I)))
                return true;
        return false;
    });
}

}  // namespace

TDataEndFound DecideDataEnd(const TCheckState& State, const TChunk& Chunk, std::uint64_t LevelEnd)
{
    const std::uint64_t Body = Chunk.Offset + 8;
    const std::uint64_t Room = LevelEnd - Body;
    const std::uint64_t Size = Chunk.Size;
    const bool Fits = Size <= Room;
    const std::uint64_t StatedEnd = Body + (Fits ? Size : Room);
    const auto Found = [](TDataEnd Evidence, std::uint64_t End, std::uint64_t Next, bool Placeholder) {
        return TDataEndFound{Evidence, End, Next, Placeholder};
    };
    // A placeholder is a value, never merely a size that overshoots: a real one is a cut file.
    const bool ValuePlaceholder =
        Size == 0 ? Room > 0 && !ChunkFollows(State, Body, LevelEnd) : IsPlaceholderValue(Size);
    const bool Placeholder = ValuePlaceholder || (!Fits && IsPlaceholderRiffSize(State.Result.RiffSize, Body));
    if (Fits && !(Size == 0 && ValuePlaceholder) && Confirmed(State, StatedEnd, Size, LevelEnd))
        return Found(TDataEnd::Stated, StatedEnd, StatedEnd, false);

    const std::uint32_t Align =
        State.Result.Format && State.Result.Format->BlockAlign != 0 ? State.Result.Format->BlockAlign : 1;
    // Chunks a recorder wrote after its samples chain to the end of the file from where
    // the samples end; bytes that only look like a header do not.
    if (const std::optional<std::uint64_t> Chain = FindChain(State, Body, LevelEnd, Align)) {
        const std::uint64_t Into = *Chain - Body;
        std::uint8_t Before = 1;
        if (Into != 0)
            State.Source.ReadAt(*Chain - 1, &Before, 1);
        const bool PadBefore =
            Into % 2 == 0 && Into != 0 && (Into - 1) % Align == 0 && (Into % Align != 0 || Before == 0);
        return Found(TDataEnd::Chain, PadBefore ? *Chain - 1 : *Chain, *Chain, Placeholder);
    }
    if (!Fits || ValuePlaceholder)
        return Found(Placeholder ? TDataEnd::FileEnd : TDataEnd::Cut, LevelEnd, LevelEnd, Placeholder);
    // Sizes that agree with each other but stop short of more whole frames, among which
    // no identifier stands: the header was last patched before the recording went on.
    const bool Agree = State.RiffEnd == StatedEnd || (NeedsPad(Size) && State.RiffEnd == StatedEnd + 1);
    if (State.Result.Format && Agree && Room % Align == 0 && !HoldsKnownId(State, StatedEnd, LevelEnd))
        return Found(TDataEnd::Frames, LevelEnd, LevelEnd, false);
    return Found(TDataEnd::Stated, StatedEnd, StatedEnd, false);
}

// What decided where the samples of Chunk end, said once, at its size field.
void SayDataEnd(TCheckState& State, const TChunk& Chunk, std::uint64_t Next)
{
    const std::string Holds =
        "\"data\" at " + Num(Chunk.Offset) + " states size " + Num(Chunk.SizeField) + " and holds " + Bytes(Chunk.Size);
    const TNumbers Numbers = {{"size_field", Chunk.SizeField}, {"bytes", Chunk.Size}};
    const std::string Chain = "a chain of whole chunks runs from " + Num(Next) + " to the end of the file";
    if (Chunk.Placeholder) {
        State.Unfinalised = true;
        State.Diagnose(TCode::HeaderNotFinalised, Chunk.Offset + 4,
                       Chunk.End == TDataEnd::Chain
                           ? "the header was never finalised: the data ends where " + Chain + " (" + Holds + ")"
                           : "the header was never finalised: the data runs to the end of the file (" + Holds + ")",
                       Numbers);
        return;
    }
    if (Chunk.End == TDataEnd::Frames) {
        // The RIFF size agrees with the stale data size: one diagnostic says both.
        State.Unfinalised = true;
        State.Diagnose(TCode::DataSizeWrong, Chunk.Offset + 4,
                       "the sizes are from the last header update: whole frames with no chunk among them run on to "
                       "the end of the file (" +
                           Holds + ")",
                       Numbers);
        return;
    }
    State.Diagnose(TCode::DataSizeWrong, Chunk.Offset + 4,
                   "the data size is wrong: the samples end where " + Chain + " (" + Holds + ")", Numbers);
}

}  // namespace wavpeek::check

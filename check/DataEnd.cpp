#include "DataEnd.h"

#include "FormatTags.h"
#include "HeaderSearch.h"
#include "SizeRules.h"
#include "TrailingBytes.h"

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
    if (WalkGoesOn(State, StatedEnd, End) || (NeedsPad(Size) && WalkGoesOn(State, StatedEnd + 1, End)))
        return true;
    // A stray byte or four, then a known chunk whose chain runs to the end of the file.
    for (std::uint64_t Skip = 1; Skip < 8 && StatedEnd + Skip + 8 <= End; ++Skip) {
        std::uint8_t Id[4];
        State.Source.ReadAt(StatedEnd + Skip, Id, 4);
        if (IsKnownId(FourCCAt(Id)) && ChainReaches(State, StatedEnd + Skip, End, false))
            return true;
    }
    return false;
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

// Where samples that run to End from Body end: before a last zero byte that follows
// whole frames of an odd count of bytes, the pad byte a finished writer put there.
std::uint64_t EndBeforePad(const TCheckState& State, std::uint64_t Body, std::uint64_t End, std::uint32_t Align)
{
    const std::uint64_t Room = End - Body;
    const TFormat* F = State.Result.Format ? &*State.Result.Format : nullptr;
    // One byte a frame: only 8-bit PCM, whose zero is the loudest sample, tells a pad byte.
    const bool Tells = Align > 1 || (F && F->Tag == FormatTag::Pcm && F->BitsPerSample == 8);
    if (Room < 2 || NeedsPad(Room) || !Tells || (Room - 1) % Align != 0)
        return End;
    std::uint8_t Last = 1;
    State.Source.ReadAt(End - 1, &Last, 1);
    return Last == 0 ? End - 1 : End;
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
    // The RIFF size gives the file's length: it was finalised whole, and samples run on
    // under it where the data size stops short or overshoots.
    const bool RiffWhole = State.RiffEnd == LevelEnd;
    if (Placeholder) {
        const std::uint64_t End = EndBeforePad(State, Body, LevelEnd, Align);
        return Found(TDataEnd::FileEnd, End, LevelEnd, true);
    }
    if (!Fits) {
        // A whole file's last zero byte after an odd count is its pad byte, not a sample.
        const std::uint64_t End = RiffWhole ? EndBeforePad(State, Body, LevelEnd, Align) : LevelEnd;
        return Found(End < LevelEnd ? TDataEnd::Frames : TDataEnd::Cut, End, LevelEnd, false);
    }
    // Bytes after the stated end that are no chunk, under a RIFF size that runs to the
    // end of the file: the samples go on, and the data size is from an earlier update.
    if (RiffWhole && !HoldsKnownId(State, StatedEnd, LevelEnd)) {
        const std::uint64_t End = EndBeforePad(State, Body, LevelEnd, Align);
        return Found(TDataEnd::Frames, End, LevelEnd, false);
    }
    // Sizes that agree with each other but stop short of more bytes: the header was last
    // patched before the recording went on, or a tool appended them to a finished file.
    // Only when asked, and only bytes that look like the recording going on, are samples.
    const bool Agree = State.RiffEnd == StatedEnd || (NeedsPad(Size) && State.RiffEnd == StatedEnd + 1);
    if (State.TakeContinuing && State.Result.Format && Agree &&
        LookAtTrailing(State.Source, State.RiffEnd, LevelEnd, Align).Look == TTrailingLook::Samples)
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
        // Under a RIFF size that runs on over them, the bytes are the file's own; else
        // they were taken in as the recording going on, only when asked.
        if (State.RiffEnd >= Next) {
            State.Diagnose(TCode::DataSizeWrong, Chunk.Offset + 4,
                           "the data size is wrong: the RIFF size runs on to the end of the file over bytes that "
                           "are no chunk, the samples going on (" +
                               Holds + ")",
                           Numbers);
            return;
        }
        // The RIFF size agrees with the stale data size: one diagnostic says both.
        State.Unfinalised = true;
        State.Diagnose(TCode::DataSizeWrong, Chunk.Offset + 4,
                       "the sizes are from the last header update: the bytes after them look like the recording "
                       "going on, with no chunk among them, to the end of the file (" +
                           Holds + ")",
                       Numbers);
        return;
    }
    State.Diagnose(TCode::DataSizeWrong, Chunk.Offset + 4,
                   "the data size is wrong: the samples end where " + Chain + " (" + Holds + ")", Numbers);
}

}  // namespace wavpeek::check

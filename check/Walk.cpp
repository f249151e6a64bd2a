#include "Walk.h"

#include "ChunkDecoders.h"
#include "DataEnd.h"
#include "Head.h"
#include "HeaderSearch.h"
#include "Hex.h"
#include "Rules.h"
#include "SizeRules.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

constexpr int MaxListDepth = 8;

// Decides whether the odd-sized Chunk, whose body ends at BodyEnd, is followed by a pad
// byte; returns where the next chunk starts.
std::uint64_t DecidePad(TCheckState& State, const TLevel& Level, TChunk& Chunk, std::uint64_t BodyEnd)
{
    const auto What = [&] {
        return Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) + " has odd size " + Num(Chunk.Size);
    };
    if (BodyEnd >= Level.End) {
        Chunk.Pad = TPad::Missing;
        State.Diagnose(TCode::PadMissing, BodyEnd, What() + "; " + Level.Name + " ends before its pad byte");
        return BodyEnd;
    }
    std::uint8_t Pad = 0;
    State.Source.ReadAt(BodyEnd, &Pad, 1);
    // A pad byte that cannot start an identifier settles it; else the reading the bytes
    // further on bear out best, and on a tie the padded one, the layout RIFF prescribes.
    bool Padded = true;
    if (BodyEnd + 1 < Level.End && HeaderScore(State, BodyEnd, Level.End) != 0) {
        const int WithPad = Support(State, BodyEnd + 1, Level), Without = Support(State, BodyEnd, Level);
        Padded = WithPad >= Without;
        if (WithPad == Without)
            State.Diagnose(TCode::PadUndecided, BodyEnd,
                           What() + "; cannot tell whether " + Num(BodyEnd) +
                               " holds a pad byte: both readings hold up as well, and the padded one is kept");
    }
    if (!Padded) {
        Chunk.Pad = TPad::Missing;
        State.Diagnose(TCode::PadMissing, BodyEnd,
                       What() +
                           "; the file follows the unpadded layout: no pad byte, the next chunk header starts "
                           "right after the body, at " +
                           Num(BodyEnd));
        return BodyEnd;
    }
    Chunk.Pad = Pad == 0 ? TPad::Zero : TPad::NonZero;
    Chunk.PadValue = Pad;
    ++State.Result.Account.PadBytes;
    if (Pad != 0) {
        State.Diagnose(TCode::PadNonZero, BodyEnd,
                       "the pad byte after " + Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) + " is " + Hex(Pad, 2) +
                           ", not zero",
                       {{"value", Pad}});
    }
    if (State.Wants(TCode::PadPresent))
        State.Diagnose(TCode::PadPresent, BodyEnd,
                       What() + "; the file follows the padded layout, with a pad byte at " + Num(BodyEnd) +
                           " (readers that skip exactly the chunk size land on it)");
    return BodyEnd + 1;
}

// Whether the next chunk gets a place in the tree; past the limit it is only counted.
bool TakeListSlot(TCheckState& State)
{
    if (State.ListedChunks < ListedChunkLimit) {
        ++State.ListedChunks;
        return true;
    }
    ++State.Result.UnlistedChunks;
    return false;
}

TChunk ReadChunkHeader(TCheckState& State, std::uint64_t Pos)
{
    std::uint8_t Header[8];
    State.Source.ReadAt(Pos, Header, 8);
    TChunk Chunk;
    Chunk.Offset = Pos;
    Chunk.Id = FourCCAt(Header);
    Chunk.SizeField = State.U32(Header + 4);
    Chunk.Size = ResolveSize(State, Chunk.Id, Chunk.SizeField);
    ++State.Result.ChunkCount;
    State.Result.Account.ChunkHeaders += 8;
    return Chunk;
}

// A chunk larger than the room its container leaves: the walk goes on at the next
// plausible header, or the rest of the container is its body. Returns where.
std::uint64_t WalkOverrun(TCheckState& State, const TLevel& Level, TChunk& Chunk)
{
    const std::uint64_t BodyStart = Chunk.Offset + 8;
    const std::uint64_t Room = Level.End - BodyStart;
    if (State.Wants(TCode::ChunkOverrun))
        State.Diagnose(TCode::ChunkOverrun, Chunk.Offset,
                       Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) + " has size " + Num(Chunk.Size) +
                           " and overruns " + Level.Name + " by " + Bytes(Chunk.Size - Room),
                       {{"size", Chunk.Size}, {"room", Room}, {"overrun", Chunk.Size - Room}});
    // A "data" chunk that runs past the end is a cut recording: its bytes are samples.
    const std::optional<std::uint64_t> Found =
        Chunk.Id == FourCC("data") ? std::nullopt : Resync(State, BodyStart, Level.End);
    if (!Found) {
        Chunk.BodyInFile = Room;
        State.Result.Account.Bodies += Room;
        return Level.End;
    }
    State.Result.Account.Gaps += *Found - BodyStart;
    if (State.Wants(TCode::Resync))
        State.Diagnose(TCode::Resync, BodyStart,
                       "resynchronised on a plausible chunk header at " + Num(*Found) + " after a gap of " +
                           Bytes(*Found - BodyStart),
                       {{"gap", *Found - BodyStart}, {"next", *Found}});
    return *Found;
}

void WalkList(TCheckState& State, const TLevel& Level, TChunk& Chunk)
{
    const std::uint64_t BodyStart = Chunk.Offset + 8;
    const std::uint64_t End = BodyStart + Chunk.Size;
    std::uint8_t Type[4];
    State.Source.ReadAt(BodyStart, Type, 4);
    Chunk.IsList = true;
    Chunk.ListType = FourCCAt(Type);
    State.Result.Account.Bodies += 4;
    if (Level.Depth < MaxListDepth)
        Walk(State, {BodyStart + 4, End, End, Level.Depth + 1, Chunk.ListType, "\"LIST\" at " + Num(Chunk.Offset)},
             Chunk.Children);
    else
        State.Result.Account.Bodies += Chunk.Size - 4;
}

// A chunk that fits its container: its list or decoded body, then its pad byte.
// Returns where the next chunk starts.
std::uint64_t WalkBody(TCheckState& State, const TLevel& Level, TChunk& Chunk)
{
    const std::uint64_t End = Chunk.Offset + 8 + Chunk.Size;
    Chunk.BodyInFile = Chunk.Size;
    const bool IsList = Chunk.Id == FourCC("LIST");
    if (IsList && Chunk.Size < 4 && State.Wants(TCode::ListShort))
        State.Diagnose(TCode::ListShort, Chunk.Offset,
                       "\"LIST\" at " + Num(Chunk.Offset) + " has size " + Num(Chunk.Size) +
                           ", too small for its list type");
    if (IsList && Chunk.Size >= 4) {
        WalkList(State, Level, Chunk);
    } else {
        State.Result.Account.Bodies += Chunk.Size;
        DecodeBody(State, Level.ListType, Chunk);
    }
    return NeedsPad(Chunk.Size) ? DecidePad(State, Level, Chunk, End) : End;
}

// The top-level "data" chunk: its samples end where the evidence says, and the walk goes
// on after them. Returns where.
std::uint64_t WalkData(TCheckState& State, const TLevel& Level, TChunk& Chunk)
{
    const TDataEndFound Found = DecideDataEnd(State, Chunk, Level.End);
    Chunk.End = Found.Evidence;
    if (Found.Evidence == TDataEnd::Stated)
        return WalkBody(State, Level, Chunk);
    if (Found.Evidence == TDataEnd::Cut)
        return WalkOverrun(State, Level, Chunk);
    Chunk.Placeholder = Found.Placeholder;
    Chunk.Size = Chunk.BodyInFile = Found.End - (Chunk.Offset + 8);
    State.Result.Account.Bodies += Chunk.Size;
    if (Found.Next > Found.End) {
        State.Source.ReadAt(Found.End, &Chunk.PadValue, 1);
        Chunk.Pad = Chunk.PadValue == 0 ? TPad::Zero : TPad::NonZero;
        ++State.Result.Account.PadBytes;
    } else if (NeedsPad(Chunk.Size) && Found.End < Level.End) {
        Chunk.Pad = TPad::Missing;
    }
    SayDataEnd(State, Chunk, Found.Next);
    return Found.Next;
}

// Notes a top-level chunk, ending at Next, that reaches beyond the end the RIFF size gives.
void NotePastRiffEnd(TCheckState& State, const TLevel& Level, TChunk& Chunk, std::uint64_t Next)
{
    if (Level.Depth != 0 || Next <= Level.StatedEnd || Level.StatedEnd >= Level.End)
        return;
    const bool Wholly = Chunk.Offset >= Level.StatedEnd;
    Chunk.PastRiffEnd = Next - (Wholly ? Chunk.Offset : Level.StatedEnd);
    if (State.PastRiffEnd.size() < DiagnosticLimit)
        State.PastRiffEnd.push_back({Chunk.Offset, Chunk.Id, Chunk.PastRiffEnd, Wholly});
    else
        ++State.PastRiffEndUnkept;
}

void TakeZeroRun(TCheckState& State, std::uint64_t Pos, std::uint64_t Run)
{
    State.Result.Account.Gaps += Run;
    if (State.Wants(TCode::ZeroRun))
        State.Diagnose(TCode::ZeroRun, Pos,
                       Bytes(Run) + " of zeros from " + Num(Pos) + " to " + Num(Pos + Run) +
                           " where a chunk header should be",
                       {{"bytes", Run}, {"next", Pos + Run}});
}

// Where the walk goes on from Pos at or past the end the RIFF size gives: Pos, or the end
// of a run of zeros that a chunk header follows; none when no chunk follows. A RIFF size
// never patched, or patched with a stale value, so hides nothing.
std::optional<std::uint64_t> WalkOnFrom(TCheckState& State, const TLevel& Level, std::uint64_t Pos)
{
    if (Level.Depth != 0 || Pos >= Level.End)
        return std::nullopt;
    // A second recording appended whole is no chunk of this one: trailing bytes say what it is.
    if (LookAtTrailing(State.Source, Pos, std::min(Level.End, Pos + 12), 1).Look == TTrailingLook::SecondRecording)
        return std::nullopt;
    if (ChunkFollows(State, Pos, Level.End))
        return Pos;
    const std::uint64_t Run = ZeroRun(State, Pos, Level.End);
    if (Run == 0 || !ChunkFollows(State, Pos + Run, Level.End))
        return std::nullopt;
    TakeZeroRun(State, Pos, Run);
    return Pos + Run;
}

// A gap before the next header: stray bytes or a run of zeros. Returns its length, 0 when none.
std::uint64_t SkipGap(TCheckState& State, const TLevel& Level, std::uint64_t Pos)
{
    if (const std::uint64_t Run = ZeroRun(State, Pos, Level.End)) {
        TakeZeroRun(State, Pos, Run);
        return Run;
    }
    const std::uint64_t Skip = StrayBytes(State, Pos, Level);
    if (Skip == 0)
        return 0;
    State.Result.Account.Gaps += Skip;
    if (State.Wants(TCode::StrayBytes))
        State.Diagnose(TCode::StrayBytes, Pos,
                       Bytes(Skip) + " at " + Num(Pos) + " stand between chunks; the next chunk header is at " +
                           Num(Pos + Skip),
                       {{"bytes", Skip}, {"next", Pos + Skip}});
    return Skip;
}

}  // namespace

std::uint64_t Walk(TCheckState& State, const TLevel& Level, std::vector<TChunk>& Out)
{
    std::uint64_t Pos = Level.Start;
    while (true) {
        if (Pos >= Level.StatedEnd) {
            const std::optional<std::uint64_t> From = WalkOnFrom(State, Level, Pos);
            if (!From)
                break;
            Pos = *From;
        }
        if (Level.End - Pos < 8) {
            if (State.Wants(TCode::Fragment))
                State.Diagnose(TCode::Fragment, Pos,
                               Bytes(Level.StatedEnd - Pos) + " at " + Num(Pos) +
                                   " are too few for a chunk header before the end of " + Level.Name,
                               {{"bytes", Level.StatedEnd - Pos}});
            State.Result.Account.Gaps += Level.StatedEnd - Pos;
            return Level.StatedEnd;
        }
        if (const std::uint64_t Gap = SkipGap(State, Level, Pos)) {
            Pos += Gap;
            continue;
        }
        TChunk Chunk = ReadChunkHeader(State, Pos);
        const bool Keep = TakeListSlot(State);
        if (!IsPrintable(Chunk.Id) && State.Wants(TCode::IdUnprintable))
            State.Diagnose(TCode::IdUnprintable, Pos,
                           "chunk identifier " + Quoted(Chunk.Id) + " at " + Num(Pos) + " is not printable text");
        CheckDs64DataSize(State, Chunk);
        const bool IsData = Level.Depth == 0 && Chunk.Id == FourCC("data");
        const std::uint64_t Next = IsData                               ? WalkData(State, Level, Chunk)
                                   : Chunk.Size > Level.End - (Pos + 8) ? WalkOverrun(State, Level, Chunk)
                                                                        : WalkBody(State, Level, Chunk);
        NotePastRiffEnd(State, Level, Chunk, Next);
        if (Level.Depth == 0)
            NoteTopLevel(State, Chunk);
        // A chunk left out of the tree takes its children along: they came after the limit too.
        if (Keep)
            Out.push_back(std::move(Chunk));
        Pos = Next;
    }
    return Pos;
}

}  // namespace wavpeek::check

#include "Walk.h"

#include "ChunkDecoders.h"
#include "Head.h"
#include "Rules.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace wavpeek::check {

namespace {

constexpr int MaxListDepth = 8;

bool IsPrintable(const TFourCC& Id)
{
    return std::all_of(Id.begin(), Id.end(), [](std::uint8_t Byte) { return Byte >= 0x20 && Byte <= 0x7E; });
}

// Whether the 8 bytes at P, read from offset At, could start a chunk that ends by End:
// a printable identifier and a size that fits.
bool Plausible(const TCheckState& State, const std::uint8_t* P, std::uint64_t At, std::uint64_t End)
{
    return IsPrintable(FourCCAt(P)) && ResolveSize(State, FourCCAt(P), State.U32(P + 4)) <= End - At - 8;
}

// 2: printable identifier and a size that fits; 1: printable identifier; 0: neither.
int HeaderScore(const TCheckState& State, std::uint64_t At, std::uint64_t End)
{
    if (At > End || End - At < 8)
        return 0;
    std::uint8_t Header[8];
    State.Source.ReadAt(At, Header, 8);
    if (!IsPrintable(FourCCAt(Header)))
        return 0;
    return Plausible(State, Header, At, End) ? 2 : 1;
}

// A few stray bytes (often a pad byte left outside its parent) before a plausible
// header: how many to skip rather than read a chunk out of them; 0 when none.
std::uint64_t StrayBytes(const TCheckState& State, std::uint64_t Pos, std::uint64_t End)
{
    if (HeaderScore(State, Pos, End) != 0)
        return 0;
    std::uint64_t Skip = 1;
    while (Skip < 8 && HeaderScore(State, Pos + Skip, End) < 2)
        ++Skip;
    return Skip < 8 ? Skip : 0;
}

// The first offset from From on that holds a plausible header, scanning forward at
// most ResyncWindow bytes.
std::optional<std::uint64_t> Resync(const TCheckState& State, std::uint64_t From, std::uint64_t End)
{
    constexpr std::size_t Block = 64 * 1024;
    if (End < From || End - From < 8)
        return std::nullopt;
    std::vector<std::uint8_t> Buffer(Block + 8);
    const std::uint64_t Last = std::min(End - 8, From + ResyncWindow);
    for (std::uint64_t Base = From; Base <= Last; Base += Block) {
        const std::uint64_t Count = std::min<std::uint64_t>(Block + 7, End - Base);
        State.Source.ReadAt(Base, Buffer.data(), Count);
        for (std::uint64_t I = 0; I + 8 <= Count && Base + I <= Last && I < Block; ++I)
            if (Plausible(State, Buffer.data() + I, Base + I, End))
                return Base + I;
    }
    return std::nullopt;
}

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
    // A tie keeps the padded reading, the layout RIFF prescribes.
    const bool Padded = BodyEnd + 1 == Level.End ||
                        HeaderScore(State, BodyEnd + 1, Level.End) >= HeaderScore(State, BodyEnd, Level.End);
    if (!Padded) {
        Chunk.Pad = TPad::Missing;
        State.Diagnose(TCode::PadMissing, BodyEnd,
                       What() + "; the file follows the unpadded layout: no pad byte, the next chunk header starts "
                                "right after the body, at " + Num(BodyEnd));
        return BodyEnd;
    }
    Chunk.Pad = Pad == 0 ? TPad::Zero : TPad::NonZero;
    Chunk.PadValue = Pad;
    ++State.Result.Account.PadBytes;
    if (Pad != 0) {
        char Hex[8];
        std::snprintf(Hex, sizeof Hex, "0x%02x", Pad);
        State.Diagnose(TCode::PadNonZero, BodyEnd,
                       "the pad byte after " + Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) + " is " + Hex +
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
    const std::uint64_t Next = Chunk.Size % 2 == 1 ? DecidePad(State, Level, Chunk, End) : End;
    if (Level.Depth == 0 && Next > Level.StatedEnd && Level.StatedEnd < Level.End)
        State.Diagnose(TCode::ChunkPastRiffEnd, Chunk.Offset,
                       Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) + " ends " + Bytes(Next - Level.StatedEnd) +
                           " past the end the RIFF size gives, " + Num(Level.StatedEnd),
                       {{"beyond", Next - Level.StatedEnd}});
    return Next;
}

}  // namespace

std::uint64_t Walk(TCheckState& State, const TLevel& Level, std::vector<TChunk>& Out)
{
    std::uint64_t Pos = Level.Start;
    while (Pos < Level.StatedEnd) {
        if (Level.End - Pos < 8) {
            if (State.Wants(TCode::Fragment))
                State.Diagnose(TCode::Fragment, Pos,
                               Bytes(Level.StatedEnd - Pos) + " at " + Num(Pos) +
                                   " are too few for a chunk header before the end of " + Level.Name,
                               {{"bytes", Level.StatedEnd - Pos}});
            State.Result.Account.Gaps += Level.StatedEnd - Pos;
            return Level.StatedEnd;
        }
        if (const std::uint64_t Skip = StrayBytes(State, Pos, Level.End)) {
            State.Result.Account.Gaps += Skip;
            if (State.Wants(TCode::StrayBytes))
                State.Diagnose(TCode::StrayBytes, Pos,
                               Bytes(Skip) + " at " + Num(Pos) + " stand between chunks; the next chunk header is at " +
                                   Num(Pos + Skip),
                               {{"bytes", Skip}, {"next", Pos + Skip}});
            Pos += Skip;
            continue;
        }
        TChunk Chunk = ReadChunkHeader(State, Pos);
        const bool Keep = TakeListSlot(State);
        if (!IsPrintable(Chunk.Id) && State.Wants(TCode::IdUnprintable))
            State.Diagnose(TCode::IdUnprintable, Pos,
                           "chunk identifier " + Quoted(Chunk.Id) + " at " + Num(Pos) + " is not printable text");
        CheckDs64DataSize(State, Chunk);
        const std::uint64_t Next =
            Chunk.Size > Level.End - (Pos + 8) ? WalkOverrun(State, Level, Chunk) : WalkBody(State, Level, Chunk);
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

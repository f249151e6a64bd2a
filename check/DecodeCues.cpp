// The cue family: "cue " and the labels of a "LIST" of type "adtl". What the labels
// name is checked after the walk, when every cue point is known.
#include "Decoders.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

constexpr std::size_t CuePointSize = 24;

void CheckIdsUnique(TCheckState& State, const TChunk& Chunk, const TCue& Cue)
{
    std::vector<std::uint32_t> Ids;
    Ids.reserve(Cue.Points.size());
    for (const TCuePoint& Point : Cue.Points)
        Ids.push_back(Point.Id);
    std::sort(Ids.begin(), Ids.end());
    const auto Twin = std::adjacent_find(Ids.begin(), Ids.end());
    if (Twin != Ids.end())
        State.Diagnose(TCode::CueIdDuplicate, Chunk.Offset,
                       ChunkName(Chunk) + " has more than one cue point with id " + Num(*Twin) +
                           "; labels cannot tell them apart",
                       {{"id", *Twin}});
}

// The cue id every label begins with, then the text from TextAt.
TLabel ReadLabel(const TCheckState& State, TByteSpan Bytes, std::size_t TextAt)
{
    TLabel Label;
    Label.CueId = State.U32(Bytes.data());
    Label.Text = ByteText(Part(Bytes, TextAt));
    return Label;
}

}  // namespace

void DecodeCue(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(4 + CuePointSize * CuePointLimit);
    if (DiagnoseShort(State, Chunk, Body.Length(), 4))
        return;
    TCue Cue;
    Cue.Count = State.U32(B.data());
    const std::uint64_t Room = (Body.Length() - 4) / CuePointSize;
    if (4 + CuePointSize * std::uint64_t{Cue.Count} != Body.Length())
        State.Diagnose(TCode::CueCount, Chunk.Offset + 8,
                       ChunkName(Chunk) + " states " + Num(Cue.Count) + " cue points, but its " +
                           Bytes(Body.Length()) + " hold " + Num(Room) + (Room == 1 ? " point" : " points") +
                           " and " + Bytes((Body.Length() - 4) % CuePointSize) + " more",
                       {{"count", Cue.Count}, {"room", Room}});
    const std::uint64_t Present = std::min<std::uint64_t>(Cue.Count, Room);
    const std::size_t Kept = TakeEntries(State, Present, CuePointLimit);
    Cue.Cut = Kept < Present;
    for (std::size_t I = 0; I < Kept; ++I) {
        const std::uint8_t* P = B.data() + 4 + CuePointSize * I;
        TCuePoint Point;
        Point.Id = State.U32(P);
        Point.Position = State.U32(P + 20);  // the sample offset; readers place markers by it
        Cue.Points.push_back(Point);
    }
    CheckIdsUnique(State, Chunk, Cue);
    Chunk.Fields = std::move(Cue);
}

void DecodeLabel(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(4 + TextLimit + 1);
    if (DiagnoseShort(State, Chunk, Body.Length(), 4))
        return;
    Chunk.Fields = ReadLabel(State, B, 4);
}

void DecodeLabeledText(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(20 + TextLimit + 1);
    if (DiagnoseShort(State, Chunk, Body.Length(), 20))
        return;
    TLabel Label = ReadLabel(State, B, 20);
    Label.Length = State.U32(&B[4]);
    std::copy(&B[8], &B[12], Label.Purpose.begin());
    Chunk.Fields = std::move(Label);
}

}  // namespace wavpeek::check

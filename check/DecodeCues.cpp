// The cue family: "cue " and the labels of a "LIST" of type "adtl". What the labels
// name is checked after the walk, when every cue point is known.
#include "Decoders.h"
#include "FieldCursor.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

// Each cue point takes 24 bytes: a 4-byte id, 16 skipped bytes, and a 4-byte sample position.
constexpr std::size_t CuePointSize = 24;

// A sorted copy of the ids is used so that any repeat becomes adjacent. Only the smallest repeated
// id is reported, once; for example, ids 5, 2, 5 sort to 2, 5, 5 and report 5.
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

}  // namespace

void DecodeCue(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    // The read is capped at the count field plus CuePointLimit points, so a huge chunk costs no
    // more to decode.
    const std::vector<std::uint8_t> B = Body.Read(4 + CuePointSize * CuePointLimit);
    if (DiagnoseShort(State, Chunk, Body.Length(), 4))
        return;
    TFieldCursor C(State, B, Body.Start());
    TCue Cue;
    Cue.Count = C.U32();
    // Room counts whole points after the count field. For example, a 54-byte body holds (54 - 4) /
    // 24 = 2 points and 2 bytes more.
    const std::uint64_t Room = (Body.Length() - 4) / CuePointSize;
    // The stated count must fill the body exactly. It is widened to 64 bits first, so a count near
    // 2^32 cannot wrap the product.
    if (4 + CuePointSize * std::uint64_t{Cue.Count} != Body.Length())
        State.Diagnose(TCode::CueCount, C.At(),
                       ChunkName(Chunk) + " states " + Num(Cue.Count) + " cue points, but its " + Bytes(Body.Length()) +
                           " hold " + Num(Room) + (Room == 1 ? " point" : " points") + " and " +
                           Bytes((Body.Length() - 4) % CuePointSize) + " more",
                       {{"count", Cue.Count}, {"room", Room}});
    // Points are read up to the lesser of the stated count and the room, so an overstated count
    // never walks past the body.
    const std::uint64_t Present = std::min<std::uint64_t>(Cue.Count, Room);
    const std::size_t Kept = TakeEntries(State, Present, CuePointLimit);
    Cue.Cut = Kept < Present;
    for (std::size_t I = 0; I < Kept; ++I) {
        TCuePoint Point;
        Point.Id = C.U32();
        C.Skip(16);                // play order, chunk, chunk start, block start
        Point.Position = C.U32();  // the sample offset; readers place markers by it
        Cue.Points.push_back(Point);
    }
    // Uniqueness is checked only among the points that were kept.
    CheckIdsUnique(State, Chunk, Cue);
    Chunk.Fields = std::move(Cue);
}

void DecodeLabel(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    // A label is a 4-byte cue id followed by its text, read up to TextLimit + 1 bytes.
    const std::vector<std::uint8_t> B = Body.Read(4 + TextLimit + 1);
    if (DiagnoseShort(State, Chunk, Body.Length(), 4))
        return;
    TFieldCursor C(State, B, Body.Start());
    TLabel Label;
    Label.CueId = C.U32();
    Label.Text = C.RestText();
    Chunk.Fields = std::move(Label);
}

void DecodeLabeledText(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    // The labelled-text header is 20 bytes: cue id, length, purpose, and 8 bytes of country,
    // language, dialect and code page.
    const std::vector<std::uint8_t> B = Body.Read(20 + TextLimit + 1);
    if (DiagnoseShort(State, Chunk, Body.Length(), 20))
        return;
    TFieldCursor C(State, B, Body.Start());
    TLabel Label;
    Label.CueId = C.U32();
    Label.Length = C.U32();
    Label.Purpose = C.Raw<4>();
    C.Skip(8);  // country, language, dialect, code page
    Label.Text = C.RestText();
    Chunk.Fields = std::move(Label);
}

}  // namespace wavpeek::check

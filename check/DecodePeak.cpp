// The peak family: "PEAK", the peak of each channel. Its channels and positions are
// checked against the format and the data after the walk.
#include "Decoders.h"
#include "FieldCursor.h"

namespace wavpeek::check {

void DecodePeak(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(8 + 8 * PeakChannelLimit);
    if (DiagnoseShort(State, Chunk, Body.Length(), 8))
        return;
    TFieldCursor C(State, B, Body.Start());
    TPeak Peak;
    Peak.Version = C.U32();
    Peak.TimeStamp = C.U32();
    Peak.Room = (Body.Length() - 8) / 8;
    Peak.Uneven = (Body.Length() - 8) % 8 != 0;
    const std::size_t Kept = TakeEntries(State, Peak.Room, PeakChannelLimit);
    Peak.Cut = Kept < Peak.Room;
    for (std::size_t I = 0; I < Kept; ++I)
        Peak.Channels.push_back({C.F32(), C.U32()});
    Chunk.Fields = std::move(Peak);
}

}  // namespace wavpeek::check

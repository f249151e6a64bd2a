// The peak family: "PEAK", the peak of each channel. Its channels and positions are
// checked against the format and the data after the walk.
#include "Decoders.h"

#include <algorithm>
#include <bit>

namespace wavpeek::check {

void DecodePeak(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(8 + 8 * PeakChannelLimit);
    if (DiagnoseShort(State, Chunk, Body.Length(), 8))
        return;
    TPeak Peak;
    Peak.Version = State.U32(&B[0]);
    Peak.TimeStamp = State.U32(&B[4]);
    Peak.Room = (Body.Length() - 8) / 8;
    Peak.Uneven = (Body.Length() - 8) % 8 != 0;
    const std::size_t Kept = TakeEntries(State, Peak.Room, PeakChannelLimit);
    Peak.Cut = Kept < Peak.Room;
    for (std::size_t I = 0; I < Kept; ++I) {
        const std::uint8_t* P = &B[8 + 8 * I];
        Peak.Channels.push_back({std::bit_cast<float>(State.U32(P)), State.U32(P + 4)});
    }
    Chunk.Fields = std::move(Peak);
}

}  // namespace wavpeek::check

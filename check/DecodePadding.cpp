// The padding family: "JUNK", "PAD " and "FLLR". Only a capped prefix is looked at, so
// that reserved space of any size costs the same.
#include "Decoders.h"

#include <algorithm>

namespace wavpeek::check {

void DecodePadding(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(PaddingCheckLimit);
    TPadding Padding;
    Padding.Checked = B.size();
    const auto NonZero = std::find_if(B.begin(), B.end(), [](std::uint8_t Byte) { return Byte != 0; });
    if (NonZero != B.end()) {
        Padding.NonZeroAt = Body.Start() + static_cast<std::uint64_t>(NonZero - B.begin());
        if (State.Wants(TCode::PaddingNonZero))
            State.Diagnose(TCode::PaddingNonZero, *Padding.NonZeroAt,
                           ChunkName(Chunk) + " is padding but holds a non-zero byte at " + Num(*Padding.NonZeroAt) +
                               "; readers skip it",
                           {{"first_nonzero", *Padding.NonZeroAt}});
    }
    Chunk.Fields = Padding;
}

}  // namespace wavpeek::check

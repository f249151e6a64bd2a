#pragma once

// The whole file as a row of bands: a band per chunk, and the header, pad bytes, gaps,
// trailing bytes and overruns between them.

#include "WavCheck.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace wavpeek::chunkmap {

struct TBand {
    enum class TKind { Header, Chunk, Pad, Gap, Trailing, Overrun };
    TKind Kind = TKind::Chunk;
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    const check::TChunk* Chunk = nullptr;  // for a chunk, its pad byte and its overrun

    std::uint64_t End() const { return Offset + Length; }
};

// The bands of Result in file order, covering every byte from 0 to the end of the file
// or of the furthest overrun, whichever is further. The bands point into Result's chunks,
// so Result must outlive them.
std::vector<TBand> MapBands(const check::TCheckResult& Result);
std::vector<TBand> MapBands(const check::TCheckResult&& Result) = delete;

// What hovering names: kind or id, offset, and for a chunk its stated and used size.
QString BandText(const TBand& Band);

// A chunk's id as it is drawn: bytes outside printable ASCII as a middle dot.
QString IdText(const TFourCC& Id);

}  // namespace wavpeek::chunkmap

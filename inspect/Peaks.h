#pragma once

// The overview of a recording: the lowest and highest sample of each of a number of
// columns, over all channels, found in one streaming pass over the "data" chunk.

#include "WavCheck.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace wavpeek::inspect {

struct TPeaks {
    std::vector<float> Low, High;  // per column, in [-1, 1]
    std::string NotDrawn;          // why there is no overview; empty when there is one
};

// Samples of PCM (8 to 32 bits), IEEE float (32 and 64 bits), A-law and mu-law are
// drawn, other formats as far as libsndfile decodes them; the rest give NotDrawn. Reads the data from Source in large
// blocks, and returns early (NotDrawn "stopped") once Stop is set.
TPeaks ComputePeaks(const check::TByteSource& Source, const check::TCheckResult& Result, unsigned Columns,
                    const std::atomic<bool>& Stop);

// G.711 expansions, to [-1, 1].
float ExpandAlaw(std::uint8_t Byte);
float ExpandMulaw(std::uint8_t Byte);

}  // namespace wavpeek::inspect

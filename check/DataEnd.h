#pragma once

// Where the samples of the top-level "data" chunk end, and the evidence that decided it:
// the one answer that check reports and repair writes.

#include "CheckState.h"

#include <cstdint>

namespace wavpeek::check {

struct TDataEndFound {
    TDataEnd Evidence = TDataEnd::Stated;
    std::uint64_t End = 0;     // where the samples end
    std::uint64_t Next = 0;    // where the walk goes on: End, or the byte after a pad byte
    bool Placeholder = false;  // the size was never finalised
};

// Decides for the top-level "data" chunk Chunk, its size resolved, in a top level that
// ends at LevelEnd. With Stated or Cut, End and Next are what the size gives.
TDataEndFound DecideDataEnd(const TCheckState& State, const TChunk& Chunk, std::uint64_t LevelEnd);

// Says what decided where the samples of the top-level "data" Chunk end, its size as
// decided, when not its stated size; Next is where the walk goes on after them.
void SayDataEnd(TCheckState& State, const TChunk& Chunk, std::uint64_t Next);

}  // namespace wavpeek::check

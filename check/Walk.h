#pragma once

// The walk over chunk headers: what each chunk spans, where its pad byte is, and where
// the walk goes on after a chunk that overruns its container.

#include "CheckState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavpeek::check {

// One level of the walk: the file's top level, or the body of one "LIST".
struct TLevel {
    std::uint64_t Start = 0;
    std::uint64_t StatedEnd = 0;      // where the container says its chunks end: the walk stops there
    std::uint64_t End = 0;            // where its bytes end: no chunk reaches beyond
    int Depth = 0;                    // 0 at the top level
    std::optional<TFourCC> ListType;  // none at the top level
    std::string Name;                 // for messages: "the file", "\"LIST\" at 36"
};

// Walks the chunks of Level, keeping those the tree has room for in Out, and returns
// where the walk ended.
std::uint64_t Walk(TCheckState& State, const TLevel& Level, std::vector<TChunk>& Out);

}  // namespace wavpeek::check

#pragma once

// The decoded bodies of chunks, one visitor per output format; used by the renderers of
// whole results only.

#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace wavpeek::report {

// Ends the chunk's own line, which Out is still on: an "INFO" entry's text goes at its
// end, other bodies in lines indented under it.
void WriteChunkBody(const check::TChunk& Chunk, int Depth, std::ostream& Out);
// Adds the decoded body of Chunk, if any, to its JSON object.
void AddChunkBody(const check::TChunk& Chunk, nlohmann::ordered_json& Json);

}  // namespace wavpeek::report

#pragma once

// The fields of decoded chunks as the check command shows them: lines under the chunk's
// line in the tree, and a member of the chunk's JSON object named for its kind.

#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace wavpeek::cli {

// Writes the decoded fields of Chunk, if any, as lines indented under its own.
void WriteChunkFields(const check::TChunk& Chunk, int Depth, std::ostream& Out);
// Adds the decoded fields of Chunk, if any, to its JSON object.
void AddChunkFields(const check::TChunk& Chunk, nlohmann::ordered_json& Json);

}  // namespace wavpeek::cli

#pragma once

// The RIFF head and, in 64-bit files, the "ds64" chunk that carries the real sizes.

#include "CheckState.h"

#include <cstdint>

namespace wavpeek::check {

// Reads the 12-byte head into the result; false when there is nothing to walk.
bool ReadHead(TCheckState& State);
// Reads the "ds64" chunk a 64-bit file must have right after its head.
void ReadDs64(TCheckState& State);
// Where the RIFF size says the file ends.
std::uint64_t StatedRiffEnd(const TCheckState& State);
// After the walk: diagnoses a RIFF size that disagrees with the file, unless the header
// was never finalised.
void CheckRiffSize(TCheckState& State);
// After the walk: the chunks found beyond the end the RIFF size gives, unless the header
// was never finalised, which explains them; then no chunk keeps its mark either.
void ReportPastRiffEnd(TCheckState& State);

// A chunk's size as used: from "ds64" where the 32-bit field is the placeholder.
std::uint64_t ResolveSize(const TCheckState& State, const TFourCC& Id, std::uint32_t Field);
// Diagnoses a "data" size field that disagrees with "ds64".
void CheckDs64DataSize(TCheckState& State, const TChunk& Chunk);

}  // namespace wavpeek::check

#pragma once

// The rules for what the chunks say: the order of "fmt " and "data", the format's
// fields, and the data they describe.

#include "CheckState.h"
#include "FormatTags.h"

namespace wavpeek::check {

// Takes note of a top-level chunk as the walk passes it: the first "fmt " and "data",
// and the order they come in.
void NoteTopLevel(TCheckState& State, const TChunk& Chunk);
// After the walk: the format's fields, and the data measured by them.
void CheckFormat(TCheckState& State);
void CheckData(TCheckState& State);

}  // namespace wavpeek::check

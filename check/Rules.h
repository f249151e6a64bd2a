#pragma once

// The rules for what the chunks say: the order of "fmt " and "data", the format's
// fields, and the data they describe.

#include "CheckState.h"

namespace wavpeek::check {

// PCM, IEEE float, A-law and mu-law: one sample after another in a frame.
bool IsLinear(std::uint16_t Tag);
// The format tag, or an EXTENSIBLE format's sub-format tag when it has the usual form.
std::uint16_t EffectiveTag(const TFormat& Format);

// Takes note of a top-level chunk as the walk passes it: the first "fmt " and "data",
// and the order they come in.
void NoteTopLevel(TCheckState& State, const TChunk& Chunk);
// After the walk: the format's fields, and the data measured by them.
void CheckFormat(TCheckState& State);
void CheckData(TCheckState& State);

}  // namespace wavpeek::check

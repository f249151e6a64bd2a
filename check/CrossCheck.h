#pragma once

// After the walk: what the decoded chunks say of each other, of the format and of the
// data, whichever order they came in.

#include "CheckState.h"

namespace wavpeek::check {

// Gives cue points their seconds and labels, and the time reference its clock, at the
// format's rate; diagnoses labels of no cue point and positions past the end of the
// data; with Options.Verify, computes the digest an "MD5 " chunk states.
void CrossCheckChunks(TCheckState& State, const TCheckOptions& Options);

}  // namespace wavpeek::check

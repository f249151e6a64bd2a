#pragma once

// Block-coded samples (IMA and MS ADPCM, GSM 6.10, ...) decoded by libsndfile for the
// overview, in the same pass and columns as the formats read directly.

#include "Peaks.h"

namespace wavpeek::inspect {

// Decodes the "data" chunk where Result found it, behind a header of its own built from
// the file's "fmt " body, so that damage elsewhere in the file does not stand in the way.
// Fills Peaks, or sets its NotDrawn when the library cannot decode the format.
void DecodedPeaks(const check::TByteSource& Source, const check::TCheckResult& Result, unsigned Columns,
                  const std::atomic<bool>& Stop, TPeaks& Peaks);

}  // namespace wavpeek::inspect

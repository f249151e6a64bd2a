#pragma once

#include "WavRecords.h"

#include <cstdint>
#include <string>

namespace wavpeek {

// Writes Info as a PCM WAVE file with a 20-byte "fmt " chunk and returns 0, 6 (head
// or size field not written) or 7 (data not written). Info.Data must hold a stream;
// it is read in place and left positioned at its end. A file that cannot be created
// raises EFCreateError and is left as it was.
std::uint16_t WriteWavFile(const std::string& FileName, TWavInfo Info);

}  // namespace wavpeek

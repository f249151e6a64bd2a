#pragma once

#include "WavRecords.h"

#include <cstdint>
#include <string>

namespace wavpeek {

// Writes Info as a PCM WAVE file with a 20-byte "fmt " chunk and returns 0, 6 (head
// or size field not written) or 7 (data not written). Info.Data must hold a stream;
// it is read in place and left positioned at its end. The file is replaced only once
// all of it is written (TReplacingFile): after 6 or 7 it is as it was. A file that
// cannot be created, or whose replacement the folder refuses to rename into place,
// raises EFCreateError and is left as it was.
std::uint16_t WriteWavFile(const std::string& FileName, TWavInfo Info);

// The same; after 6 or 7, Reason holds the system's description of the failure
// ("No space left on device"), or is empty where none is known.
std::uint16_t WriteWavFile(const std::string& FileName, TWavInfo Info, std::string& Reason);

}  // namespace wavpeek

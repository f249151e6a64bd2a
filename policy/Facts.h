#pragma once

// The numbers the reader's fields are worked out from, as that reader works them out:
// the audio's stream size with its pad byte, a bit rate from the byte rate (or, for
// ADPCM, from the bits), a duration in whole milliseconds that the other fields follow.

#include "WavCheck.h"

#include <cstdint>
#include <optional>
#include <string>

namespace wavpeek::policy::detail {

// The format, when the file is one the reader takes apart (little-endian RIFF, RF64, BW64).
const check::TFormat* FormatOf(const check::TCheckResult& Result);
// The format tag in force: the sub-format's for WAVE_FORMAT_EXTENSIBLE; none for a
// sub-format that is not tag-based.
std::optional<std::uint16_t> TagOf(const check::TFormat& Format);
bool IsAdpcm(std::uint16_t Tag);

// The audio's bytes as the reader counts them: the "data" body the file holds, with the
// pad byte of an odd size when the file has it.
std::optional<std::uint64_t> StreamSize(const check::TCheckResult& Result);
std::optional<std::uint64_t> BitRate(const check::TCheckResult& Result);
std::optional<std::uint64_t> DurationMs(const check::TCheckResult& Result);
// Where the data's size is stored: its header's field, or "ds64"'s for RF64 and BW64.
std::optional<std::uint64_t> DataSizeOffset(const check::TCheckResult& Result);

// The first top-level "bext", and the offset of its body.
const check::TBext* BextOf(const check::TCheckResult& Result, std::uint64_t* Body = nullptr);

// A chunk's text as UTF-8: as it is when it is valid UTF-8, else each byte as Latin-1.
std::string Utf8Of(const check::TText& Text);
// Milliseconds as seconds with three decimals: "0.500".
std::string Seconds3(std::uint64_t Ms);
std::string Decimal(double Value, int Places);

}  // namespace wavpeek::policy::detail

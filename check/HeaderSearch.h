#pragma once

// Where a chunk header is: whether bytes could be one, and where the walk finds the next
// one after stray bytes, a run of zeros or a chunk that overruns its container.

#include "CheckState.h"

#include <cstdint>
#include <optional>

namespace wavpeek::check {

bool IsPrintable(const TFourCC& Id);
// 2: a printable identifier and a size that fits before End; 1: a printable identifier;
// 0: neither, or fewer than 8 bytes before End.
int HeaderScore(const TCheckState& State, std::uint64_t At, std::uint64_t End);
// Whether a chunk header that the walk can follow starts at At: a plausible one, or a
// "data" header whatever its size, as a cut or unfinished recording has.
bool ChunkFollows(const TCheckState& State, std::uint64_t At, std::uint64_t End);
// A few stray bytes (often a pad byte left outside its parent) before a plausible
// header: how many to skip rather than read a chunk out of them; 0 when none.
std::uint64_t StrayBytes(const TCheckState& State, std::uint64_t Pos, std::uint64_t End);
// The length of the run of zero bytes from Pos on, before End, when it fills at least a
// whole chunk header; 0 otherwise.
std::uint64_t ZeroRun(const TCheckState& State, std::uint64_t Pos, std::uint64_t End);
// The first offset from From on that holds a plausible header, scanning forward at most
// ResyncWindow bytes.
std::optional<std::uint64_t> Resync(const TCheckState& State, std::uint64_t From, std::uint64_t End);

}  // namespace wavpeek::check

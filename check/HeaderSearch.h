#pragma once

// Where a chunk header is: whether bytes could be one, and where the walk finds the next
// one after stray bytes, a run of zeros or a chunk that overruns its container.

#include "CheckState.h"
#include "TrailingBytes.h"
#include "Walk.h"

#include <cstdint>
#include <functional>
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
// header, or before a known one whose chain the bytes bear out better than a reading at
// Pos: how many to skip rather than read a chunk out of them; 0 when none.
std::uint64_t StrayBytes(const TCheckState& State, std::uint64_t Pos, const TLevel& Level);
// The length of the run of zero bytes from Pos on, before End, when it fills at least a
// whole chunk header; 0 otherwise.
std::uint64_t ZeroRun(const TCheckState& State, std::uint64_t Pos, std::uint64_t End);
// How well the bytes bear out a chunk header at At in Level: a chain of chunks from there
// to its end (or the file's, a "data" chunk running out), an identifier writers use, a
// printable identifier with a size that fits; higher is better, 0 for no header.
int Support(const TCheckState& State, std::uint64_t At, const TLevel& Level);

// Calls Visit(At, Bytes, Count) for the stretches from From to End, a block of Count
// bytes at a time followed by Extra more (zeros past the end), passing over runs of zeros
// and holes unread; stops when Visit returns true, and returns whether it did.
bool ScanNonZero(const TCheckState& State, std::uint64_t From, std::uint64_t End, std::size_t Extra,
                 const std::function<bool(std::uint64_t, const std::uint8_t*, std::size_t)>& Visit);
bool ScanNonZeroBytes(const TByteSource& Source, std::uint64_t From, std::uint64_t End, std::size_t Extra,
                      const std::function<bool(std::uint64_t, const std::uint8_t*, std::size_t)>& Visit);
// Whether a chain of whole chunks from At ends exactly at End: printable identifiers,
// sizes that fit, a pad byte after each odd size but perhaps the last. With DataRunsOut,
// a "data" header whose size runs past End ends it too, as a cut or unfinished recording's
// last chunk does. Chains longer than a few hundred chunks prove nothing.
bool ChainReaches(const TCheckState& State, std::uint64_t At, std::uint64_t End, bool DataRunsOut);
// The first offset from From on, among the last ChainWindow bytes before End, where such
// a chain starts, its last chunk perhaps a known one the file ends inside; only the ends of whole Align-byte frames
// counted from From, and the byte after each (a pad byte), are tried.
std::optional<std::uint64_t> FindChain(const TCheckState& State, std::uint64_t From, std::uint64_t End,
                                       std::uint32_t Align);
// The first offset from From on that holds a plausible header, scanning forward at most
// ResyncWindow bytes.
std::optional<std::uint64_t> Resync(const TCheckState& State, std::uint64_t From, std::uint64_t End);

}  // namespace wavpeek::check

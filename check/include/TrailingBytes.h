#pragma once

// What bytes after the last chunk look like: a tag or text a tool appended, zeros, a copy
// of the bytes before them, a second recording, or the recording going on. Check names it
// in its warning; "repair --reconstruct" takes only the last into the data.

#include "WavCheck.h"

#include <cstdint>
#include <string>

namespace wavpeek::check {

// Whether Id is one that writers of WAVE files commonly give a chunk.
bool IsKnownId(const TFourCC& Id);
// Whether the Count (at most 4) bytes at P begin such an identifier.
bool StartsKnownId(const std::uint8_t* P, std::size_t Count);

enum class TTrailingLook { Samples, Zeros, Id3v1, Id3v2, Text, Copy, SecondRecording, KnownId, TooFew, TooMany };

struct TTrailing {
    TTrailingLook Look = TTrailingLook::TooFew;
    std::string Text;  // "an ID3v1 tag", "the recording going on: 12 whole frames", ...
};

// The bytes of Source from From to To, after samples in frames of Align bytes (1 when the
// format is not known). Reads at most about twice ChainWindow.
TTrailing LookAtTrailing(const TByteSource& Source, std::uint64_t From, std::uint64_t To, std::uint32_t Align);

}  // namespace wavpeek::check

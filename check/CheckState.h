#pragma once

// The state every part of one check shares: the bytes, their order, and the result
// with its diagnostics as they are found.

#include "Diagnostics.h"
#include "LittleEndian.h"
#include "WavCheck.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wavpeek::check {

using TNumbers = std::vector<std::pair<std::string, std::uint64_t>>;

// A top-level chunk that reaches beyond the end the RIFF size gives.
struct TPastRiffEnd {
    std::uint64_t Offset = 0;
    TFourCC Id{};
    std::uint64_t Beyond = 0;  // bytes beyond that end
    bool Wholly = false;       // the chunk starts at or after it
};

// What every part of one check shares: the bytes, their order and the result being built.
struct TCheckState {
    explicit TCheckState(const TByteSource& Source) : Source(Source), Length(Source.Length())
    {
        Result.Length = Length;
    }

    std::uint16_t U16(const std::uint8_t* P) const { return BigEndian ? GetU16Be(P) : GetU16Le(P); }
    std::uint32_t U32(const std::uint8_t* P) const { return BigEndian ? GetU32Be(P) : GetU32Le(P); }
    std::uint64_t U64(const std::uint8_t* P) const { return BigEndian ? GetU64Be(P) : GetU64Le(P); }

    void Diagnose(TCode Code, std::uint64_t Offset, std::string Message, TNumbers Numbers = {});
    // False, with the diagnostic counted as suppressed, once the list is full and Code
    // is not an error's: lets the per-chunk diagnostics skip building their text.
    bool Wants(TCode Code);

    const TByteSource& Source;
    const std::uint64_t Length;
    TCheckResult Result;
    bool BigEndian = false;          // a RIFX file
    std::size_t ListedChunks = 0;    // kept in the tree so far, up to ListedChunkLimit
    std::size_t DecodedEntries = 0;  // cue points, loops and peaks kept so far, up to DecodedEntryLimit
    std::uint64_t RiffEnd = 0;       // where the RIFF size says the file ends
    bool Unfinalised = false;        // the last "data" has a placeholder size
    bool TakeContinuing = false;     // TCheckOptions::TakeContinuing
    bool TrailingAfterRiff = false;  // the chunks end where the RIFF size says; bytes no chunk follow
    // Held back until the walk knows whether the header was ever finalised, which
    // would explain them; at most DiagnosticLimit, the rest only counted.
    std::vector<TPastRiffEnd> PastRiffEnd;
    std::uint64_t PastRiffEndUnkept = 0;
    mutable std::uint64_t ChainHops = 0;  // headers followed to decide pad bytes, up to a budget
};

}  // namespace wavpeek::check

#pragma once

// The decoders of chunk bodies: one function per kind of chunk, found in one table by
// where the chunk stands and what it is called.

#include "CheckState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace wavpeek::check {

// One chunk's body as its decoder may read it: through the byte source, and never
// beyond the bytes the walk gave the chunk.
class TChunkBody {
public:
    TChunkBody(const TCheckState& State, std::uint64_t Offset, std::uint64_t Size)
        : State(State), Offset(Offset), Size(Size)
    {
    }
    std::uint64_t Start() const { return Offset; }  // in the file
    std::uint64_t Length() const { return Size; }
    // The first Cap bytes, or the whole body when it is shorter.
    std::vector<std::uint8_t> Read(std::size_t Cap) const;

private:
    const TCheckState& State;
    std::uint64_t Offset;
    std::uint64_t Size;
};

// Fills the chunk's own part of the record from its body. State gives the byte order
// and takes diagnostics.
using TDecoder = void (*)(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);

// Decodes the body of a chunk that fits its container, when the table has a decoder for
// it: ListType is the type of the "LIST" it stands in, none at the file's top level.
void DecodeBody(TCheckState& State, const std::optional<TFourCC>& ListType, TChunk& Chunk);

}  // namespace wavpeek::check

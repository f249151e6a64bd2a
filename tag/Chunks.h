#pragma once

// The chunks "tag" rewrites, found in check's result, and their bytes.

#include "Tag.h"

#include <string_view>

namespace wavpeek::tag {

TBytes ReadBytes(const check::TByteSource& Source, std::uint64_t Offset, std::uint64_t Count);
// The whole chunk in the file: header, body and pad byte.
std::uint64_t ChunkLength(const check::TChunk& Chunk);
// The first top-level chunk with Id; for "LIST", the first of type ListType.
const check::TChunk* FindChunk(const check::TCheckResult& Result, std::string_view Id, std::string_view ListType = {});
// Id, the size of Body, Body and a pad byte when its length is odd.
TBytes ChunkBytes(std::string_view Id, const TBytes& Body);

}  // namespace wavpeek::tag

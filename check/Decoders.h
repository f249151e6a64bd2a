#pragma once

// The decoders of each family of chunks. The table in ChunkDecoders.cpp is the one
// place that says which chunks they decode.

#include "ChunkDecoders.h"
#include "TextFields.h"

#include <array>
#include <cstdint>
#include <string>

namespace wavpeek::check {

// info: the entries of a "LIST" of type "INFO"
void DecodeInfoText(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// broadcast: "bext", "cart"
void DecodeBext(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
void DecodeCart(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// xml: "iXML", "axml"
void DecodeXml(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// cues: "cue ", and "labl", "note", "ltxt" in a "LIST" of type "adtl"
void DecodeCue(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
void DecodeLabel(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
void DecodeLabeledText(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// sampler: "smpl", "inst", "acid"
void DecodeSampler(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
void DecodeInstrument(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
void DecodeAcid(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// peak: "PEAK"
void DecodePeak(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// id3: "id3 ", "ID3 "
void DecodeId3(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// digest: "MD5 "
void DecodeMd5(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);
// The MD5 digest of the bytes the first "data" chunk has in the file, read once.
std::array<std::uint8_t, 16> DataDigest(const TCheckState& State);
// padding: "JUNK", "PAD ", "FLLR"
void DecodePadding(TCheckState& State, const TChunkBody& Body, TChunk& Chunk);

// How many of Present entries (cue points, loops, peaks) a chunk keeps: at most its own
// Cap, and what is left of the file's DecodedEntryLimit, which it takes.
std::size_t TakeEntries(TCheckState& State, std::uint64_t Present, std::size_t Cap);
// Diagnoses a body of Have bytes, fewer than the Need of its fixed fields, which then
// read as zero. False when the body is long enough.
bool DiagnoseShort(TCheckState& State, const TChunk& Chunk, std::uint64_t Have, std::uint64_t Need);

}  // namespace wavpeek::check

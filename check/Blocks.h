#pragma once

// Block-coded formats (IMA ADPCM, MS ADPCM, GSM 6.10): what their "fmt " extension adds,
// how many samples a block holds, and the sample length "fact" gives.

#include "CheckState.h"

#include <cstdint>

namespace wavpeek::check {

bool IsBlockCoded(std::uint16_t Tag);
// Reads the samples per block and MS ADPCM's predictor pairs from the first Count bytes
// B of the format's body; F has its basic fields, and Tag is the format it is in.
void DecodeBlockExtension(const TCheckState& State, const std::uint8_t* B, std::uint64_t Count, std::uint16_t Tag,
                          TFormat& F);
// The samples per block, the predictor pairs and the byte rate of a block-coded format.
void CheckBlockLayout(TCheckState& State, const TFormat& F, std::uint16_t Tag);
// The samples a block holds as the frames are counted: by the block's layout where it
// fixes them (decoders go by it), else as stated; 0 when neither says.
std::uint32_t BlockSamples(const TFormat& F, std::uint16_t Tag);
// Frames from whole blocks, less the padding of the last one where "fact" says so; a
// "fact" that disagrees with the blocks is diagnosed.
void MeasureBlocks(TCheckState& State, const TFormat& F, std::uint16_t Tag, TData& D);

TFact DecodeFact(TCheckState& State, const TChunk& Chunk);

}  // namespace wavpeek::check

#pragma once

// The format tags of "fmt ", each named once, and what check knows of the formats.

#include <cstdint>

namespace wavpeek::check {

struct TFormat;

namespace FormatTag {
inline constexpr std::uint16_t Pcm = 0x0001;
inline constexpr std::uint16_t Adpcm = 0x0002;
inline constexpr std::uint16_t IeeeFloat = 0x0003;
inline constexpr std::uint16_t Alaw = 0x0006;
inline constexpr std::uint16_t Mulaw = 0x0007;
inline constexpr std::uint16_t ImaAdpcm = 0x0011;
inline constexpr std::uint16_t Gsm610 = 0x0031;
inline constexpr std::uint16_t Mpeg = 0x0050;
inline constexpr std::uint16_t MpegLayer3 = 0x0055;
inline constexpr std::uint16_t Extensible = 0xFFFE;
}  // namespace FormatTag

// PCM, IEEE float, A-law and mu-law: one sample after another in a frame.
bool IsLinear(std::uint16_t Tag);
// The format tag, or an EXTENSIBLE format's sub-format tag when it has the usual form.
std::uint16_t EffectiveTag(const TFormat& Format);

// The samples a decoder gets from the Bytes of a partial last block: IMA ADPCM (4-bit)
// decodes the 4-byte header of each channel and 8 samples from each further 4 bytes a
// channel; MS ADPCM two samples from the 7-byte header of each channel and two from
// each further byte a channel; decoders of other formats drop a partial block.
constexpr std::uint64_t PartialBlockSamples(std::uint16_t Tag, std::uint16_t Channels, std::uint16_t Bits,
                                            std::uint64_t Bytes)
{
    if (Channels == 0)
        return 0;
    if (Tag == FormatTag::ImaAdpcm && Bits == 4 && Bytes >= 4u * Channels)
        return 1 + (Bytes - 4u * Channels) / (4u * Channels) * 8;
    if (Tag == FormatTag::Adpcm && Bytes >= 7u * Channels)
        return 2 + (Bytes - 7u * Channels) * 2 / Channels;
    return 0;
}

}  // namespace wavpeek::check

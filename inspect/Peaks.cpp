/*
 * Reduces the samples of a recording's "data" chunk to a lowest and highest value per display
 * column. ComputePeaks picks a decoding from the effective format tag and checks that BlockAlign
 * splits evenly into channel samples of a supported width. It hands formats it does not decode
 * itself to DecodedPeaks. Otherwise it reads the chunk through Source in blocks of about 1 MiB and
 * maps each frame to a column by its position. Every channel's sample, made a float in [-1, 1] by
 * Sample, is folded into that column, and Stop is polled between blocks.
 */
#include "Peaks.h"

#include "FormatTags.h"
#include "PeaksDecoded.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace wavpeek::inspect {

namespace {

using namespace wavpeek::check;

// The size of each ReadAt call, 1 MiB; ComputePeaks derives the frames per block from it.
constexpr std::size_t BlockBytes = 1 << 20;

// Picked once per file from the format tag and the sample width, and passed to Sample for every
// sample.
enum class TCoding { Unsigned8, Signed, Float, Alaw, Mulaw };

// One sample of Width bytes at P, little-endian, to [-1, 1].
float Sample(const std::uint8_t* P, unsigned Width, TCoding Coding)
{
    // Unsigned 8-bit centres on 128: byte 0 gives -1, 128 gives 0, 255 gives 127/128.
    switch (Coding) {
    case TCoding::Unsigned8: return (static_cast<float>(P[0]) - 128.0f) / 128.0f;
    case TCoding::Alaw: return ExpandAlaw(P[0]);
    case TCoding::Mulaw: return ExpandMulaw(P[0]);
    case TCoding::Float:
        // The float's bytes are assembled little-endian into an integer and reinterpreted. Values
        // outside [-1, 1] are clamped, so every result stays in the column range.
        if (Width == 4) {
            std::uint32_t Bits = 0;
            for (unsigned I = 0; I < 4; ++I)
                Bits |= static_cast<std::uint32_t>(P[I]) << (8 * I);
            return std::clamp(std::bit_cast<float>(Bits), -1.0f, 1.0f);
        } else {
            std::uint64_t Bits = 0;
            for (unsigned I = 0; I < 8; ++I)
                Bits |= static_cast<std::uint64_t>(P[I]) << (8 * I);
            return static_cast<float>(std::clamp(std::bit_cast<double>(Bits), -1.0, 1.0));
        }
    case TCoding::Signed: break;
    }
    // The top Width bytes of a 32-bit value, sign and all.
    std::uint32_t Bits = 0;
    // Example: Width 2 with bytes 00 80 gives Bits 0x80000000, which as int32 over 2^31 is -1.
    // Width 3 fills the top three bytes the same way, so every width shares one scale.
    for (unsigned I = 0; I < Width; ++I)
        Bits |= static_cast<std::uint32_t>(P[I]) << (8 * (4 - Width + I));
    return static_cast<float>(static_cast<std::int32_t>(Bits)) / 2147483648.0f;
}

}  // namespace

// Example: 0xD5 xor 0x55 is 0x80, so the exponent is 0 and the magnitude 8; the sign bit is set,
// giving +8/32768.
float ExpandAlaw(std::uint8_t Byte)
{
    const int A = Byte ^ 0x55;
    const int Exponent = (A >> 4) & 7;
    int Magnitude = ((A & 0x0f) << 4) + 8;
    if (Exponent != 0)
        Magnitude = (Magnitude + 0x100) << (Exponent - 1);
    return static_cast<float>((A & 0x80) != 0 ? Magnitude : -Magnitude) / 32768.0f;
}

// Example: 0xFF inverts to 0, and 0x84 shifted by 0, minus 0x84, is 0, giving silence.
float ExpandMulaw(std::uint8_t Byte)
{
    const int U = ~Byte & 0xff;
    const int Magnitude = ((((U & 0x0f) << 3) + 0x84) << ((U >> 4) & 7)) - 0x84;
    return static_cast<float>((U & 0x80) != 0 ? -Magnitude : Magnitude) / 32768.0f;
}

TPeaks ComputePeaks(const TByteSource& Source, const TCheckResult& Result, unsigned Columns,
                    const std::atomic<bool>& Stop)
{
    TPeaks Peaks;
    // Low and High are left empty on this return and on the one for an unknown format.
    if (!Result.Format || !Result.Data || Columns == 0) {
        Peaks.NotDrawn = "no format or no data";
        return Peaks;
    }
    const TFormat& F = *Result.Format;
    const std::uint16_t Tag = EffectiveTag(F);
    // Channels 0 gives Width 0 and makes Known false, so nothing divides by zero later. The
    // product check rejects a BlockAlign that does not split evenly, for example 5 bytes over 2
    // channels.
    const unsigned Width = F.Channels == 0 ? 0 : F.BlockAlign / F.Channels;
    TCoding Coding = TCoding::Signed;
    bool Known = F.Channels != 0 && Width * F.Channels == F.BlockAlign;
    if (Tag == FormatTag::Pcm) {
        Coding = Width == 1 ? TCoding::Unsigned8 : TCoding::Signed;
        Known = Known && Width >= 1 && Width <= 4;
    } else if (Tag == FormatTag::IeeeFloat) {
        Coding = TCoding::Float;
        Known = Known && (Width == 4 || Width == 8);
    } else if (Tag == FormatTag::Alaw || Tag == FormatTag::Mulaw) {
        Coding = Tag == FormatTag::Alaw ? TCoding::Alaw : TCoding::Mulaw;
        Known = Known && Width == 1;
    } else {
        // Block-coded and other formats: whatever the decoding library knows.
        DecodedPeaks(Source, Result, Columns, Stop, Peaks);
        return Peaks;
    }
    if (!Known) {
        Peaks.NotDrawn = "not drawn: the format is not one of PCM, float, A-law or mu-law";
        return Peaks;
    }
    // Offset is where the chunk's id starts, so the 8 bytes of id and size are skipped. Dividing
    // Available by BlockAlign drops a trailing partial frame.
    const std::uint64_t Begin = Result.Data->Offset + 8;
    const std::uint64_t Frames = Result.Data->Available / F.BlockAlign;
    Peaks.Low.assign(Columns, 0);
    Peaks.High.assign(Columns, 0);
    // A chunk shorter than one frame gives all-zero columns and an empty NotDrawn.
    if (Frames == 0)
        return Peaks;
    std::vector<bool> Seen(Columns, false);
    // At least one frame per block, even when BlockAlign exceeds 1 MiB. For example, BlockAlign 4
    // gives 262144 frames, 1 MiB per read.
    const std::size_t FramesPerBlock = std::max<std::size_t>(1, BlockBytes / F.BlockAlign);
    std::vector<std::uint8_t> Block(FramesPerBlock * F.BlockAlign);
    for (std::uint64_t Frame = 0; Frame < Frames; Frame += FramesPerBlock) {
        // Checked once per block; the columns filled so far are returned along with "stopped".
        if (Stop) {
            Peaks.NotDrawn = "stopped";
            return Peaks;
        }
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(FramesPerBlock, Frames - Frame));
        Source.ReadAt(Begin + Frame * F.BlockAlign, Block.data(), Count * F.BlockAlign);
        for (std::size_t I = 0; I < Count; ++I) {
            // Frames map to columns in proportion. With 1000 frames and 100 columns, frames 0-9 go
            // to column 0 and frame 999 to column 99, never past the last.
            const auto Column = static_cast<std::size_t>((Frame + I) * Columns / Frames);
            const std::uint8_t* P = Block.data() + I * F.BlockAlign;
            for (unsigned C = 0; C < F.Channels; ++C, P += Width) {
                const float S = Sample(P, Width, Coding);
                // The first sample in a column sets both bounds, so the zero fill cannot pull the
                // column toward 0.
                if (!Seen[Column]) {
                    Peaks.Low[Column] = Peaks.High[Column] = S;
                    Seen[Column] = true;
                } else {
                    Peaks.Low[Column] = std::min(Peaks.Low[Column], S);
                    Peaks.High[Column] = std::max(Peaks.High[Column], S);
                }
            }
        }
    }
    return Peaks;
}

}  // namespace wavpeek::inspect

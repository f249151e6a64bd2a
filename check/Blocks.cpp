/*
 * Handles the block-coded formats. It reads what their format extension adds: the samples per
 * block and, for MS ADPCM, the predictor table. It works out how many samples one block holds from
 * the block align and channels, and checks the stated figures and the byte rate against that.
 * DecodeBlockExtension fills the TFormat first; CheckBlockLayout and MeasureBlocks then read it
 * through BlockSamples, which prefers the layout's count to the stated one. MeasureBlocks compares
 * frames against the "fact" length in State.Result.Fact, so that must be set before it runs.
 */
#include "Blocks.h"

#include "FormatTags.h"

#include <algorithm>
#include <array>

namespace wavpeek::check {

namespace {

using FormatTag::ImaAdpcm, FormatTag::Gsm610;
constexpr std::uint16_t MsAdpcm = FormatTag::Adpcm;

// The predictor pairs every MS ADPCM table begins with; decoders commonly use these
// whatever the file says.
constexpr std::array<std::pair<std::int16_t, std::int16_t>, 7> StandardCoefficients = {
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

// The samples one block holds by the format's layout; 0 when the layout does not fix them.
std::uint32_t LayoutSamples(const TFormat& F, std::uint16_t Tag)
{
    const std::uint32_t Channels = F.Channels, Align = F.BlockAlign;
    if (Channels == 0)
        return 0;
    switch (Tag) {
    case ImaAdpcm: {
        // Per channel a 4-byte header with the first sample, then 3- or 4-bit codes.
        const std::uint32_t Bits = F.BitsPerSample == 3 ? 3 : 4;
        // Every sample after the header's first takes Bits bits, so mono with a 256-byte block
        // holds (256 - 4) * 8 / 4 + 1 = 505; a block smaller than its headers gives 0.
        return Align < 4 * Channels ? 0 : (Align - 4 * Channels) * 8 / (Bits * Channels) + 1;
    }
    case MsAdpcm:
        // Per channel a 7-byte header with the first two samples, then 4-bit codes.
        return Align < 7 * Channels ? 0 : (Align - 7 * Channels) * 2 / Channels + 2;
    case Gsm610: return Align == 65 ? 320 : 0;  // two 160-sample frames in 65 bytes
    default: return 0;
    }
}

// Reports at most one fault, the first that holds: too few pairs, a cbSize too small for the pairs
// stated, or first seven pairs that are not the standard ones. Does nothing when the extension was
// too short to give a count.
void CheckCoefficients(TCheckState& State, const TFormat& F)
{
    if (!F.CoefficientCount)
        return;
    const std::uint64_t At = F.Offset + 8 + 20;
    const std::uint16_t Count = *F.CoefficientCount;
    // Two bytes of samples per block, two of count, four per pair: the usual 7 pairs need 32.
    const std::uint64_t Need = 4 + 4 * std::uint64_t{Count};
    std::string Fault;
    if (Count < StandardCoefficients.size())
        Fault = "the table has " + Num(Count) + " predictor pairs, fewer than the 7 standard ones";
    else if (F.CbSize.value_or(0) < Need)
        Fault = "the table of " + Num(Count) + " predictor pairs needs cbSize " + Num(Need) + ", not " +
                Num(F.CbSize.value_or(0));
    else if (F.Coefficients.size() >= StandardCoefficients.size() &&
             !std::equal(StandardCoefficients.begin(), StandardCoefficients.end(), F.Coefficients.begin()))
        Fault = "the first 7 predictor pairs are not the standard ones, which decoders commonly use instead";
    if (!Fault.empty())
        State.Diagnose(TCode::AdpcmCoefficients, At, "MS ADPCM: " + Fault, {{"coefficients", Count}});
}

// Accepts the rate rounded down or up: 22050 Hz with 256-byte blocks of 505 samples gives 5644800
// / 505 = 11177.8, so 11177 and 11178 both pass. Without a sample count or rate nothing is
// checked, which also keeps the division defined.
void CheckByteRate(TCheckState& State, const TFormat& F, std::uint32_t Samples)
{
    if (Samples == 0 || F.SampleRate == 0)
        return;
    // Writers round either way; both are right.
    const std::uint64_t Exact = std::uint64_t{F.SampleRate} * F.BlockAlign;
    const std::uint64_t Low = Exact / Samples, High = Low + (Exact % Samples != 0);
    if (F.ByteRate != Low && F.ByteRate != High)
        State.Diagnose(TCode::ByteRate, F.Offset + 8 + 8,
                       "byte rate " + Num(F.ByteRate) + " is not sample rate x block align / samples per block = " +
                           Num(F.SampleRate) + " x " + Num(F.BlockAlign) + " / " + Num(Samples) + " = " + Num(Low),
                       {{"byte_rate", F.ByteRate}, {"expected", Low}});
}

}  // namespace

bool IsBlockCoded(std::uint16_t Tag)
{
    return Tag == MsAdpcm || Tag == ImaAdpcm || Tag == Gsm610;
}

void DecodeBlockExtension(const TCheckState& State, const std::uint8_t* B, std::uint64_t Count, std::uint16_t Tag,
                          TFormat& F)
{
    if (!IsBlockCoded(Tag))
        return;
    // EXTENSIBLE keeps the samples per block where other formats keep their valid bits.
    if (F.Tag == FormatTag::Extensible) {
        if (F.Extensible)
            F.SamplesPerBlock = F.Extensible->ValidBits;
        return;
    }
    // The 18 basic bytes plus cbSize, but never more than were read: a cbSize of 32 with 40 bytes
    // read gives 40, so no read passes the buffer.
    const std::uint64_t Extension = std::min<std::uint64_t>(Count, 18 + std::uint64_t{F.CbSize.value_or(0)});
    if (Extension >= 20)
        F.SamplesPerBlock = State.U16(B + 18);
    if (Tag != MsAdpcm || Extension < 22)
        return;
    F.CoefficientCount = State.U16(B + 20);
    // The pairs kept stop at CoefficientLimit however large the count, and also where the
    // extension ends, so Coefficients may be shorter than the count.
    const std::size_t Wanted = std::min<std::size_t>(*F.CoefficientCount, CoefficientLimit);
    // Each value is 16 bits in the file's byte order, taken as signed: 0xFF00 becomes -256.
    for (std::uint64_t At = 22; At + 4 <= Extension && F.Coefficients.size() < Wanted; At += 4)
        F.Coefficients.emplace_back(static_cast<std::int16_t>(State.U16(B + At)),
                                    static_cast<std::int16_t>(State.U16(B + At + 2)));
}

std::uint32_t BlockSamples(const TFormat& F, std::uint16_t Tag)
{
    if (const std::uint32_t Layout = LayoutSamples(F, Tag))
        return Layout;
    return F.SamplesPerBlock.value_or(0);
}

void CheckBlockLayout(TCheckState& State, const TFormat& F, std::uint16_t Tag)
{
    const std::uint32_t Layout = LayoutSamples(F, Tag);
    const std::string Holds = Layout == 0 ? std::string()
                                          : "; a " + Num(F.BlockAlign) + "-byte block of " + Num(F.Channels) +
                                                (F.Channels == 1 ? " channel" : " channels") + " holds " + Num(Layout);
    // With no field to point at, the missing value is reported at the chunk's start; expected is 0
    // when the layout fixes nothing.
    if (!F.SamplesPerBlock)
        State.Diagnose(TCode::SamplesPerBlock, F.Offset,
                       std::string(FormatTagName(Tag)) + " without samples per block in its format extension" + Holds,
                       {{"expected", Layout}});
    else if (Layout != 0 && *F.SamplesPerBlock != Layout)
        State.Diagnose(TCode::SamplesPerBlock, F.Offset + 8 + 18,
                       "samples per block " + Num(*F.SamplesPerBlock) + " disagrees with the block align" + Holds,
                       {{"samples_per_block", *F.SamplesPerBlock}, {"expected", Layout}});
    // An EXTENSIBLE format has no pair table decoded, so none is checked.
    if (Tag == MsAdpcm && F.Tag != FormatTag::Extensible)
        CheckCoefficients(State, F);
    CheckByteRate(State, F, BlockSamples(F, Tag));
}

void MeasureBlocks(TCheckState& State, const TFormat& F, std::uint16_t Tag, TData& D)
{
    const std::uint64_t Samples = BlockSamples(F, Tag);
    D.SamplesPerBlock = static_cast<std::uint32_t>(Samples);
    D.Blocks = D.Available / F.BlockAlign;
    // As a decoder counts them: a partial last block gives what it can decode of it.
    const auto Partial = [&](std::uint64_t Bytes) {
        return std::min<std::uint64_t>(PartialBlockSamples(Tag, F.Channels, F.BitsPerSample, Bytes % F.BlockAlign),
                                       Samples);
    };
    // E.g. 1000 bytes of 256-byte blocks of 505 samples: 3 whole blocks give 1515, plus at most
    // 505 from the 232-byte remainder.
    const std::uint64_t Held = *D.Blocks * Samples + Partial(D.Available);
    D.Frames = Held;
    D.Basis = TDurationBasis::Blocks;
    const std::optional<TFact>& Fact = State.Result.Fact;
    // A header never finalised has no "fact" worth comparing.
    if (!Fact || !Fact->SampleLength || D.Placeholder)
        return;
    const std::uint64_t Length = *Fact->SampleLength;
    const std::uint64_t StatedBlocks = D.Size / F.BlockAlign;
    const std::uint64_t Stated = StatedBlocks * Samples + Partial(D.Size);
    // The length must fall within the last block: with 1515 stated samples at 505 a block, 1011 to
    // 1515 pass; anything else is diagnosed and the block count stays the frames.
    if (Length <= Stated && Length + Samples > Stated) {
        // The last block is padded out; a cut file keeps only the blocks it holds.
        if (Length <= Held) {
            D.Frames = Length;
            D.Basis = TDurationBasis::Fact;
        }
        return;
    }
    State.Diagnose(TCode::FactMismatch, Fact->Offset + 8,
                   "\"fact\" gives " + Num(Length) + " samples, but the " + Num(StatedBlocks) +
                       " whole blocks of \"data\" hold " + Num(Stated) + " (" + Num(Samples) +
                       " a block), of which only the last block's can be padding; the blocks are counted",
                   {{"sample_length", Length}, {"blocks", StatedBlocks}, {"block_samples", Stated}});
}

// Reads the sample length from the first 4 body bytes in the file's byte order; a shorter body
// leaves it empty and is diagnosed.
TFact DecodeFact(TCheckState& State, const TChunk& Chunk)
{
    TFact Fact{Chunk.Offset, Chunk.Size, std::nullopt};
    std::uint8_t B[4] = {};
    if (Chunk.BodyInFile >= 4) {
        State.Source.ReadAt(Chunk.Offset + 8, B, 4);
        Fact.SampleLength = State.U32(B);
    } else {
        State.Diagnose(TCode::FactShort, Chunk.Offset,
                       "\"fact\" at " + Num(Chunk.Offset) + " holds " + Bytes(Chunk.BodyInFile) +
                           ", fewer than the 4 of its sample length",
                       {{"size", Chunk.BodyInFile}});
    }
    return Fact;
}

}  // namespace wavpeek::check

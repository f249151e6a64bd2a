/*
 * Decodes and checks the format and data chunks of a WAVE file. NoteTopLevel is called for each
 * top-level chunk; it records the first "fmt ", "fact" and "data" in State.Result and diagnoses
 * duplicates and order. CheckFormat and CheckData read what was recorded, so they belong after
 * every top-level chunk has been noted. CheckFormat tests the format's fields, cbSize, EXTENSIBLE
 * extension and sample layout, while CheckData tests the data size and derives the duration.
 * Block-coded formats are handed to the Blocks helpers at each stage.
 */
#include "Rules.h"

#include "Blocks.h"
#include "FieldCursor.h"
#include "Hex.h"

#include <algorithm>
#include <array>
#include <bit>

namespace wavpeek::check {

namespace {

// The basic fields, EXTENSIBLE's and an MS ADPCM table of CoefficientLimit pairs.
constexpr std::size_t FmtReadLimit = 22 + 4 * CoefficientLimit;

// Reads the 22 extension bytes after cbSize, so the cursor must stand at body offset 18.
TExtensible DecodeExtensible(const TCheckState& State, TFieldCursor& Field)
{
    TExtensible E;
    E.ValidBits = Field.U16();
    E.ChannelMask = Field.U32();
    E.SubFormat = Field.Raw<16>();
    // The GUID's first three fields in the file's byte order, its last eight as they stand.
    TFieldCursor Guid(State, E.SubFormat, 0);
    const std::uint32_t Data1 = Guid.U32();
    const std::uint16_t Data2 = Guid.U16(), Data3 = Guid.U16();
    const TByteSpan Tail = Guid.Take(8);
    // The text uses the 8-4-4-4-12 hex grouping, with the tail split after its second byte.
    E.SubFormatText = HexDigits(Data1, 8) + "-" + HexDigits(Data2, 4) + "-" + HexDigits(Data3, 4) + "-" +
                      HexBytes(Tail.first(2)) + "-" + HexBytes(Tail.subspan(2));
    static constexpr std::array<std::uint8_t, 8> BaseTail = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    // A sub-format maps to a plain tag only when Data1 fits 16 bits, Data2 is 0, Data3 is 0x0010
    // and the tail matches BaseTail; Data1 0x0003 then gives tag 3. Any other GUID leaves
    // SubFormatTag empty, which CheckExtensible reports.
    if (Data1 <= 0xFFFF && Data2 == 0 && Data3 == 0x0010 && std::equal(Tail.begin(), Tail.end(), BaseTail.begin()))
        E.SubFormatTag = static_cast<std::uint16_t>(Data1);
    return E;
}

TFormat DecodeFormat(const TCheckState& State, const TChunk& Chunk)
{
    std::uint8_t B[FmtReadLimit] = {};
    const std::uint64_t Count = std::min<std::uint64_t>(Chunk.BodyInFile, FmtReadLimit);
    // Reads only bytes the file holds, at most FmtReadLimit, into a buffer that starts zeroed.
    State.Source.ReadAt(Chunk.Offset + 8, B, Count);
    TFormat F;
    F.Offset = Chunk.Offset;
    F.ChunkSize = Chunk.Size;
    F.BodyInFile = Chunk.BodyInFile;
    TFieldCursor Field(State, {B, Count}, Chunk.Offset + 8);
    F.Tag = Field.U16();
    F.Channels = Field.U16();
    F.SampleRate = Field.U32();
    F.ByteRate = Field.U32();
    F.BlockAlign = Field.U16();
    F.BitsPerSample = Field.U16();
    const std::uint16_t CbSize = Field.U16();
    // cbSize is kept only when the body holds its two bytes; a 16-byte "fmt " leaves it empty,
    // which the later checks treat as no cbSize.
    if (Count >= 18)
        F.CbSize = CbSize;
    // The extension is decoded only when all 40 bytes are at hand; otherwise Extensible stays
    // empty and CheckExtensible reports the format as short.
    if (F.Tag == FormatTag::Extensible && Count >= 40)
        F.Extensible = DecodeExtensible(State, Field);
    // Block extensions are decoded by the effective tag, so an EXTENSIBLE header over a known
    // block code is handled like its plain tag.
    DecodeBlockExtension(State, B, Count, EffectiveTag(F), F);
    return F;
}

void CheckCbSize(TCheckState& State, const TFormat& F, std::uint64_t Have)
{
    const std::uint64_t Body = F.Offset + 8;
    if (F.CbSize) {
        // Need counts the 18 bytes up to and including cbSize plus the extension that cbSize
        // announces: cbSize 22 needs 40.
        const std::uint64_t Need = 18 + std::uint64_t{*F.CbSize};
        // Plain PCM has no extension: readers take its 16 bytes and ignore cbSize.
        if (Need > F.ChunkSize && F.Tag == FormatTag::Pcm)
            State.Diagnose(TCode::CbSizeIgnored, Body + 16,
                           "cbSize " + Num(*F.CbSize) + " asks for " + Bytes(Need) + " of format, but \"fmt \" has " +
                               Num(F.ChunkSize) + "; plain PCM has no extension, so readers ignore it",
                           {{"cb_size", *F.CbSize}, {"fmt_size", F.ChunkSize}, {"missing", Need - F.ChunkSize}});
        else if (Need > F.ChunkSize)
            State.Diagnose(TCode::CbSizeOverrun, Body + 16,
                           "cbSize " + Num(*F.CbSize) + " asks for " + Bytes(Need) + " of format, but \"fmt \" has " +
                               Num(F.ChunkSize),
                           {{"cb_size", *F.CbSize}, {"fmt_size", F.ChunkSize}, {"missing", Need - F.ChunkSize}});
        // Only bytes the file really holds are worth a note; a cut body is reported as such.
        else if (Need < F.ChunkSize && Need <= Have)
            State.Diagnose(TCode::FmtExtraBytes, Body + Need,
                           Bytes(F.ChunkSize - Need) + " follow the " + Num(*F.CbSize) +
                               "-byte extension that cbSize gives in the " + Num(F.ChunkSize) + "-byte \"fmt \"",
                           {{"extra", F.ChunkSize - Need}, {"cb_size", *F.CbSize}, {"fmt_size", F.ChunkSize}});
    } else if (F.ChunkSize == 17) {
        // A 17-byte body holds just one byte of cbSize, too few to decode it. Any other size
        // without cbSize gets no note from this function.
        State.Diagnose(TCode::CbSizeCut, Body + 16, "\"fmt \" ends in the middle of cbSize");
    }
}

void CheckExtensible(TCheckState& State, const TFormat& F)
{
    const std::uint64_t Body = F.Offset + 8;
    // This covers both a failed decode (fewer than 40 bytes at hand) and a cbSize below 22. The
    // message says when a stated body of 40 or more is cut short in the file.
    if (!F.Extensible || !F.CbSize || *F.CbSize < 22)
        State.Diagnose(TCode::ExtensibleShort, F.Offset,
                       "EXTENSIBLE needs cbSize 22 and 40 bytes of format; this one has cbSize " +
                           (F.CbSize ? Num(*F.CbSize) : std::string("(none)")) + " and " +
                           (F.BodyInFile < F.ChunkSize && F.ChunkSize >= 40
                                ? Num(F.BodyInFile) + " of its " + Bytes(F.ChunkSize) + " in the file"
                                : Bytes(F.ChunkSize)),
                       {{"fmt_size", F.ChunkSize}, {"cb_size", F.CbSize.value_or(0)}});
    // Without the decoded extension there are no further fields to test.
    if (!F.Extensible)
        return;
    const TExtensible& E = *F.Extensible;
    // A block-coded sub-format keeps its samples per block in the valid bits' place.
    if (E.ValidBits > F.BitsPerSample && !IsBlockCoded(EffectiveTag(F)))
        State.Diagnose(TCode::ValidBitsAboveContainer, Body + 18,
                       "valid bits " + Num(E.ValidBits) + " exceed the " + Num(F.BitsPerSample) + "-bit container",
                       {{"valid_bits", E.ValidBits}, {"bits_per_sample", F.BitsPerSample}});
    // Counts the speaker bits: mask 0x3 names 2 positions, which matches stereo. A zero mask names
    // none and is not compared.
    const int MaskChannels = std::popcount(E.ChannelMask);
    if (E.ChannelMask != 0 && MaskChannels != F.Channels)
        State.Diagnose(TCode::ChannelMask, Body + 20,
                       "the channel mask names " + Num(MaskChannels) + " speaker positions for " + Num(F.Channels) +
                           " channels",
                       {{"channel_mask", E.ChannelMask},
                        {"mask_channels", static_cast<std::uint64_t>(MaskChannels)},
                        {"channels", F.Channels}});
    // The sub-format GUID starts at body offset 24.
    if (!E.SubFormatTag)
        State.Diagnose(TCode::SubFormatUnknown, Body + 24, "sub-format " + E.SubFormatText + " is not a known one");
}

// Bits per sample, block align and byte rate, by the format the samples are in.
void CheckSampleLayout(TCheckState& State, const TFormat& F)
{
    const std::uint64_t Body = F.Offset + 8;
    const std::uint16_t Tag = EffectiveTag(F);
    const std::uint16_t Bits = F.BitsPerSample;
    // The width tests use the effective tag, so an EXTENSIBLE over PCM is held to PCM's widths.
    if (Tag == FormatTag::Pcm && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32)
        State.Diagnose(TCode::PcmBits, Body + 14, "PCM with " + Num(Bits) + " bits per sample, not 8, 16, 24 or 32",
                       {{"bits_per_sample", Bits}});
    if (Tag == FormatTag::IeeeFloat && Bits != 32 && Bits != 64)
        State.Diagnose(TCode::FloatBits, Body + 14, "IEEE float with " + Num(Bits) + " bits per sample, not 32 or 64",
                       {{"bits_per_sample", Bits}});
    if ((Tag == FormatTag::Alaw || Tag == FormatTag::Mulaw) && Bits != 8)
        State.Diagnose(TCode::CompandedBits, Body + 14,
                       std::string(FormatTagName(Tag)) + " with " + Num(Bits) + " bits per sample, not 8",
                       {{"bits_per_sample", Bits}});
    if (IsLinear(Tag)) {
        // Bits are rounded up to whole bytes per sample: 2 channels of 24 bits give 2 x 3 = 6, and
        // 12 bits count as 2 bytes.
        const std::uint64_t Expected = std::uint64_t{F.Channels} * ((Bits + 7u) / 8u);
        if (F.BlockAlign != Expected)
            State.Diagnose(TCode::BlockAlign, Body + 12,
                           "block align " + Num(F.BlockAlign) +
                               " is not channels x bytes per sample = " + Num(Expected),
                           {{"block_align", F.BlockAlign}, {"expected", Expected}});
        // Computed in 64 bits so the product cannot wrap; 48000 Hz with block align 6 expects
        // 288000.
        const std::uint64_t Rate = std::uint64_t{F.SampleRate} * F.BlockAlign;
        if (F.ByteRate != Rate)
            State.Diagnose(TCode::ByteRate, Body + 8,
                           "byte rate " + Num(F.ByteRate) + " is not sample rate x block align = " + Num(Rate),
                           {{"byte_rate", F.ByteRate}, {"expected", Rate}});
    } else if (F.BlockAlign == 0) {
        // Because the zero test comes first, a block-coded format with a zero block align gets
        // this finding and skips its layout checks.
        State.Diagnose(TCode::BlockAlign, Body + 12, "block align is zero", {{"block_align", 0}, {"expected", 1}});
    } else if (IsBlockCoded(Tag)) {
        // Block-coded formats with a nonzero block align get their layout checks from the Blocks
        // helpers.
        CheckBlockLayout(State, F, Tag);
    }
}

}  // namespace

bool IsLinear(std::uint16_t Tag)
{
    using namespace FormatTag;
    // These are the four tags whose block align and byte rate CheckSampleLayout derives from
    // channels, bits and rate alone, and whose duration CheckData counts in whole frames.
    return Tag == Pcm || Tag == IeeeFloat || Tag == Alaw || Tag == Mulaw;
}

std::uint16_t EffectiveTag(const TFormat& Format)
{
    // Falls back to the header's tag when the sub-format was not decoded or did not map to a plain
    // tag, so an unknown EXTENSIBLE stays EXTENSIBLE.
    if (Format.Tag == FormatTag::Extensible && Format.Extensible && Format.Extensible->SubFormatTag)
        return *Format.Extensible->SubFormatTag;
    return Format.Tag;
}

void NoteTopLevel(TCheckState& State, const TChunk& Chunk)
{
    TCheckResult& R = State.Result;
    const bool IsFmt = Chunk.Id == FourCC("fmt ");
    const bool IsData = Chunk.Id == FourCC("data");
    // Reported only when asked for, for each non-"data" chunk after the first "data".
    if (R.Data && !IsData && State.Wants(TCode::ChunkAfterData))
        State.Diagnose(TCode::ChunkAfterData, Chunk.Offset,
                       Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) +
                           " follows \"data\"; readers that stop at \"data\" miss it");
    // Only the first "fact" is decoded; later ones are ignored without a finding.
    if (Chunk.Id == FourCC("fact") && !R.Fact)
        R.Fact = DecodeFact(State, Chunk);
    if (IsFmt) {
        // The first "fmt " is kept, and each later one is diagnosed with the first one's offset.
        if (!R.Format)
            R.Format = DecodeFormat(State, Chunk);
        else
            State.Diagnose(TCode::FmtDuplicate, Chunk.Offset,
                           "another \"fmt \" at " + Num(Chunk.Offset) + "; readers commonly use the first, at " +
                               Num(R.Format->Offset),
                           {{"first", R.Format->Offset}});
    }
    if (!IsData)
        return;
    // A second "data" is diagnosed and otherwise ignored, so size and duration come from the
    // first.
    if (R.Data) {
        State.Diagnose(TCode::DataDuplicate, Chunk.Offset,
                       "another \"data\" at " + Num(Chunk.Offset) + "; readers commonly use the first, at " +
                           Num(R.Data->Offset),
                       {{"first", R.Data->Offset}});
        return;
    }
    // Copies the stated size and the part the file holds; CheckData later fills in frames, seconds
    // and their basis.
    R.Data = TData{};
    R.Data->Offset = Chunk.Offset;
    R.Data->Size = Chunk.Size;
    R.Data->Available = Chunk.BodyInFile;
    R.Data->SizeField = Chunk.SizeField;
    R.Data->Placeholder = Chunk.Placeholder;
    R.Data->End = Chunk.End;
    // Tested against what has been noted so far, so a "fmt " that comes after "data" does not undo
    // this finding.
    if (!R.Format)
        State.Diagnose(TCode::DataBeforeFmt, Chunk.Offset,
                       "\"data\" at " + Num(Chunk.Offset) + " comes before any \"fmt \"");
}

void CheckFormat(TCheckState& State)
{
    if (!State.Result.Format) {
        // With no format the finding points at offset 12, just past the 12-byte file header.
        State.Diagnose(TCode::FmtMissing, 12, "no \"fmt \" chunk");
        return;
    }
    const TFormat& F = *State.Result.Format;
    const std::uint64_t Body = F.Offset + 8;
    // Have counts the body that is both stated and present, so a cut or undersized chunk is tested
    // on what it really holds.
    const std::uint64_t Have = std::min(F.ChunkSize, F.BodyInFile);
    // Below 16 bytes not all basic fields are real, so no further format checks run.
    if (Have < 16) {
        State.Diagnose(TCode::FmtShort, F.Offset,
                       "\"fmt \" has " + Bytes(Have) + " of body, fewer than the 16 of its basic fields",
                       {{"size", Have}});
        return;
    }
    if (F.Channels == 0)
        State.Diagnose(TCode::ChannelsZero, Body + 2, "the format has zero channels");
    if (F.SampleRate == 0)
        State.Diagnose(TCode::RateZero, Body + 4, "the format has a sample rate of zero");
    CheckCbSize(State, F, Have);
    // Only the header's tag is tested here, since only the decoded extension could give another.
    if (F.Tag == FormatTag::Extensible)
        CheckExtensible(State, F);
    CheckSampleLayout(State, F);
}

void CheckData(TCheckState& State)
{
    TCheckResult& R = State.Result;
    if (!R.Data) {
        // As with the format, the finding points just past the file header.
        State.Diagnose(TCode::DataMissing, 12, "no \"data\" chunk");
        return;
    }
    TData& D = *R.Data;
    // Without a usable format (one with at least 16 bytes and a nonzero block align) there is
    // nothing to divide by, so the data checks and duration are skipped.
    if (!R.Format || std::min(R.Format->ChunkSize, R.Format->BodyInFile) < 16 || R.Format->BlockAlign == 0)
        return;
    const TFormat& F = *R.Format;
    const std::uint16_t Tag = EffectiveTag(F);
    // Uses the stated size, not the part present: 1001 bytes in 4-byte frames leave 1 over.
    if (D.Size % F.BlockAlign != 0)
        State.Diagnose(TCode::DataPartialFrame, D.Offset + 4,
                       "data size " + Num(D.Size) + " is not a whole number of " + Num(F.BlockAlign) +
                           "-byte frames: " + Bytes(D.Size % F.BlockAlign) + " left over",
                       {{"size", D.Size}, {"block_align", F.BlockAlign}, {"remainder", D.Size % F.BlockAlign}});
    // An EXTENSIBLE sub-format of unknown kind may be PCM-like: no guess either way.
    if (!IsLinear(Tag) && Tag != FormatTag::Extensible && !R.Fact) {
        const std::string_view Name = FormatTagName(Tag);
        State.Diagnose(TCode::FactMissing, D.Offset,
                       "no \"fact\" chunk, which format " + Hex(Tag, 4) +
                           (Name.empty() ? "" : " (" + std::string(Name) + ")") +
                           " needs for its sample length, as every format but PCM, float, A-law and mu-law does",
                       {{"format_tag", Tag}});
    }
    // The duration basis is chosen in this order: linear formats count whole frames, block-coded
    // ones measure blocks, then the fact chunk's sample length is used, then the byte rate.
    if (IsLinear(Tag)) {
        // Counts only the bytes the file holds: 192000 bytes with block align 4 make 48000 frames,
        // even if the stated size is larger.
        D.Frames = D.Available / F.BlockAlign;
        D.Basis = TDurationBasis::Frames;
    } else if (IsBlockCoded(Tag) && BlockSamples(F, Tag) != 0) {
        MeasureBlocks(State, F, Tag, D);
    } else if (R.Fact && R.Fact->SampleLength && !D.Placeholder) {
        D.Frames = *R.Fact->SampleLength;
        D.Basis = TDurationBasis::Fact;
    } else if (F.ByteRate != 0) {
        // The byte rate gives seconds only, with no frame count.
        D.Seconds = static_cast<double>(D.Available) / F.ByteRate;
        D.Basis = TDurationBasis::ByteRate;
    }
    // Frames from any basis give seconds when the rate is nonzero: 48000 frames at 48000 Hz make
    // 1.0.
    if (D.Frames && F.SampleRate != 0)
        D.Seconds = static_cast<double>(*D.Frames) / F.SampleRate;
}

}  // namespace wavpeek::check

// The names the renderers show for codes the result holds as numbers.
#include "FormatTags.h"
#include "WavCheck.h"

#include <cstdio>

namespace wavpeek::check {

// Any tag not listed yields an empty view, which callers test so they can leave the name out, as
// CheckData's fact message does.
std::string_view FormatTagName(std::uint16_t Tag)
{
    switch (Tag) {
    case FormatTag::Pcm: return "PCM";
    case FormatTag::Adpcm: return "ADPCM";
    case FormatTag::IeeeFloat: return "IEEE float";
    case FormatTag::Alaw: return "A-law";
    case FormatTag::Mulaw: return "mu-law";
    case FormatTag::ImaAdpcm: return "IMA ADPCM";
    case FormatTag::Gsm610: return "GSM 6.10";
    case FormatTag::Mpeg: return "MPEG";
    case FormatTag::MpegLayer3: return "MPEG Layer 3";
    case FormatTag::Extensible: return "EXTENSIBLE";
    default: return {};
    }
}

// Names each container kind by its header identifier; any other value yields an empty view.
std::string_view KindName(TKind Kind)
{
    switch (Kind) {
    case TKind::Riff: return "RIFF";
    case TKind::Rifx: return "RIFX";
    case TKind::Rf64: return "RF64";
    case TKind::Bw64: return "BW64";
    default: return {};
    }
}

// Anything that is neither error nor warning is shown as a note.
std::string_view SeverityName(TSeverity Severity)
{
    switch (Severity) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    default: return "note";
    }
}

// Any other value yields an empty view.
std::string_view PadName(TPad Pad)
{
    switch (Pad) {
    case TPad::Zero: return "zero";
    case TPad::NonZero: return "nonzero";
    case TPad::Missing: return "missing";
    default: return {};
    }
}

// Formats a sample count as hh:mm:ss.mmm, with milliseconds truncated. For example, 120000 samples
// at 48000 give 2 whole seconds and 24000 * 1000 / 48000 = 500 ms, shown as "00:00:02.500". Rate
// must not be zero, and hours are not wrapped, so they grow past two digits.
std::string ClockText(std::uint64_t Samples, std::uint32_t Rate)
{
    const std::uint64_t Whole = Samples / Rate;
    // The remainder is below Rate, so multiplying it by 1000 stays within 64 bits for any 32-bit
    // rate.
    const std::uint64_t Millis = Samples % Rate * 1000 / Rate;
    char Text[48];
    std::snprintf(Text, sizeof Text, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(Whole / 3600),
                  static_cast<unsigned long long>(Whole / 60 % 60), static_cast<unsigned long long>(Whole % 60),
                  static_cast<unsigned long long>(Millis));
    return Text;
}

// Any value not listed is shown as "stated".
std::string_view DataEndName(TDataEnd End)
{
    switch (End) {
    case TDataEnd::Cut: return "cut";
    case TDataEnd::FileEnd: return "end-of-file";
    case TDataEnd::Chain: return "chunk-chain";
    case TDataEnd::Frames: return "whole-frames";
    default: return "stated";
    }
}

// Names how a duration was derived; any other basis yields an empty view.
std::string_view BasisName(TDurationBasis Basis)
{
    switch (Basis) {
    case TDurationBasis::Frames: return "frames";
    case TDurationBasis::Blocks: return "blocks";
    case TDurationBasis::Fact: return "fact";
    case TDurationBasis::ByteRate: return "byte-rate";
    default: return {};
    }
}

}  // namespace wavpeek::check

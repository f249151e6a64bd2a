// The Audio track: the "fmt " chunk's fields, the measures of "data", and the time
// reference and loudness of "bext", as the reader names and writes them.
#include "Facts.h"
#include "Fields.h"

#include <cctype>
#include <cmath>

namespace wavpeek::policy::detail {

namespace {

using namespace wavpeek::check;

// The format's fields lie at the "fmt " body's offset plus these.
constexpr std::uint64_t TagAt = 0, ChannelsAt = 2, RateAt = 4, ByteRateAt = 8, BitsAt = 14, ValidBitsAt = 18,
                        MaskAt = 20, SubFormatAt = 24;

// F.Offset plus 8 skips the chunk's id and size. Example: a "fmt " chunk at 12 has its channel
// count at 12 + 8 + 2 = 22.
std::uint64_t At(const TFormat& F, std::uint64_t Field)
{
    return F.Offset + 8 + Field;
}

// The offset of whatever names the format: the tag, or the sub-format of WAVE_FORMAT_EXTENSIBLE.
std::uint64_t TagOffset(const TFormat& F)
{
    // For an extensible format at 12, the naming field is the sub-format at 12 + 8 + 24 = 44.
    return At(F, F.Tag == 0xFFFE ? SubFormatAt : TagAt);
}

struct TNamed {
    std::uint16_t Tag;
    std::string_view Format, Profile;
};
// The formats whose names the reader's output is known for.
constexpr TNamed Formats[] = {
    {0x0001, "PCM", {}},   {0x0003, "PCM", "Float"}, {0x0006, "ADPCM", "A-Law"}, {0x0007, "ADPCM", "U-Law"},
    {0x0002, "ADPCM", {}}, {0x0011, "ADPCM", {}},    {0x0031, "GSM 6.10", {}},
};

// A linear search over the table in which the first match wins; a tag that TagOf cannot give
// matches nothing.
const TNamed* Named(const TFormat& F)
{
    const std::optional<std::uint16_t> Tag = TagOf(F);
    for (const TNamed& N : Formats)
        if (Tag && N.Tag == *Tag)
            return &N;
    return nullptr;
}

// Runs Get on the format when the file has one the reader names; Unknown for another.
template <typename TGet>
TLookup WithNamed(const TSubject& S, TGet Get)
{
    const TFormat* F = FormatOf(S.Result);
    if (!F)
        return Absent();
    const TNamed* N = Named(*F);
    // There are three outcomes: Absent without a format chunk, Unknown for a tag missing from the
    // table, or otherwise whatever Get returns.
    return N ? Get(*F, *N) : Unknown();
}

TLookup AudioFormat(const TSubject& S, const TFieldRef&)
{
    return WithNamed(S, [](const TFormat& F, const TNamed& N) { return Found(std::string(N.Format), TagOffset(F)); });
}

TLookup Profile(const TSubject& S, const TFieldRef&)
{
    return WithNamed(S, [](const TFormat& F, const TNamed& N) {
        // Only 0x0003, 0x0006 and 0x0007 carry a profile; every other named format gives Absent.
        return N.Profile.empty() ? Absent() : Found(std::string(N.Profile), TagOffset(F));
    });
}

// Integer PCM only: little-endian above 8 bits, and unsigned at 8.
TLookup Endianness(const TSubject& S, const TFieldRef&)
{
    return WithNamed(S, [](const TFormat& F, const TNamed& N) {
        // Only tag 1 above 8 bits has a byte order; 8-bit PCM and the other formats give Absent.
        return N.Tag == 1 && F.BitsPerSample > 8 ? Found("Little", TagOffset(F)) : Absent();
    });
}

TLookup Sign(const TSubject& S, const TFieldRef&)
{
    return WithNamed(S, [](const TFormat& F, const TNamed& N) {
        if (N.Tag != 1)
            return Absent();
        // 16-bit PCM gives "Signed" and 8-bit gives "Unsigned", each pointing at the
        // bits-per-sample field that decides it.
        return Found(F.BitsPerSample > 8 ? "Signed" : "Unsigned", At(F, BitsAt));
    });
}

TLookup CodecId(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    if (!F)
        return Absent();
    // F->Tag is tested here rather than TagOf, so an extensible format shows its sub-format text
    // in upper case, or Unknown when its extension was not parsed.
    if (F->Tag == 0xFFFE) {
        if (!F->Extensible)
            return Unknown();
        std::string Guid = F->Extensible->SubFormatText;
        for (char& C : Guid)
            C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        return Found(std::move(Guid), At(*F, SubFormatAt));
    }
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Hex;
    // Leading zeros are dropped, but Shift 0 always emits a digit: 0x0001 gives "1", 0x0031 gives
    // "31", and 0 gives "0".
    for (int Shift = 12; Shift >= 0; Shift -= 4)
        if (const int Digit = (F->Tag >> Shift) & 0xF; Digit != 0 || !Hex.empty() || Shift == 0)
            Hex += Digits[Digit];
    return Found(std::move(Hex), At(*F, TagAt));
}

TLookup BitRateField(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    const std::optional<std::uint64_t> Rate = BitRate(S.Result);
    if (!F || !Rate)
        return Absent();
    const std::optional<std::uint16_t> Tag = TagOf(*F);
    // For ADPCM the offset points at the sample rate rather than the byte rate; the value comes
    // from BitRate either way.
    return Found(std::to_string(*Rate), At(*F, Tag && IsAdpcm(*Tag) ? RateAt : ByteRateAt));
}

TLookup Channels(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    return F ? Found(std::to_string(F->Channels), At(*F, ChannelsAt)) : Absent();
}

// The speaker positions of an extensible format's channel mask, by bit.
constexpr std::string_view Speakers[] = {"L",  "R",  "C",  "LFE", "Lb",  "Rb",  "Lc",  "Rc",  "Cb",
                                         "Ls", "Rs", "Tc", "Tfl", "Tfc", "Tfr", "Tbl", "Tbc", "Tbr"};
// Keeps the low 18 bits, one for each entry of Speakers; higher mask bits are dropped everywhere
// below.
constexpr std::uint32_t KnownSpeakers = (1u << 18) - 1;

std::optional<std::uint32_t> MaskOf(const TFormat& F)
{
    // A mask with no known bits counts as no mask, so Layout and Positions give Absent.
    if (F.Tag != 0xFFFE || !F.Extensible || (F.Extensible->ChannelMask & KnownSpeakers) == 0)
        return std::nullopt;
    return F.Extensible->ChannelMask & KnownSpeakers;
}

TLookup Layout(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    const std::optional<std::uint32_t> Mask = F ? MaskOf(*F) : std::nullopt;
    if (!Mask)
        return Absent();
    std::string Text;
    // Names follow ascending bit order: mask 0x3 gives "L R", and 0x3F gives "L R C LFE Lb Rb".
    for (std::size_t Bit = 0; Bit < std::size(Speakers); ++Bit)
        if (*Mask & (1u << Bit))
            Text.append(Text.empty() ? "" : " ").append(Speakers[Bit]);
    return Found(std::move(Text), At(*F, MaskAt));
}

// "Front: L C R, Side: L R, Back: L R, LFE", known for the front, side, back and LFE
// speakers; the reader leaves the rest out, in a way not followed here.
TLookup Positions(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    const std::optional<std::uint32_t> Mask = F ? MaskOf(*F) : std::nullopt;
    if (!Mask)
        return Absent();
    // 0x73F covers bits 0 to 5, 8, 9 and 10. Any other known bit makes the answer Unknown rather
    // than a partial list.
    constexpr std::uint32_t Shown = 0x73F;  // L R C LFE Lb Rb Cb Ls Rs
    if ((*Mask & ~Shown) != 0)
        return Unknown();
    // Lists the names of the set bits in the order given, after the label, and gives an empty
    // string when none is set, so empty groups add no comma.
    const auto Group = [&](std::string_view Label, std::initializer_list<std::pair<int, std::string_view>> Bits) {
        std::string Text;
        for (const auto& [Bit, Name] : Bits)
            if (*Mask & (1u << Bit))
                Text.append(Text.empty() ? "" : " ").append(Name);
        return Text.empty() ? Text : std::string(Label) + Text;
    };
    // The front group orders its names L C R, unlike the bits. Example: mask 0x3F gives "Front: L
    // C R, Back: L R, LFE".
    std::string Text = Group("Front: ", {{0, "L"}, {2, "C"}, {1, "R"}});
    for (const std::string& Part : {Group("Side: ", {{9, "L"}, {10, "R"}}),
                                    Group("Back: ", {{4, "L"}, {8, "C"}, {5, "R"}}), Group("", {{3, "LFE"}})})
        if (!Part.empty())
            Text.append(", ").append(Part);
    return Found(std::move(Text), At(*F, MaskAt));
}

TLookup SamplingRate(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    return F ? Found(std::to_string(F->SampleRate), At(*F, RateAt)) : Absent();
}

// Whole frames of the stream; for ADPCM and GSM, the rounded duration at the rate.
TLookup SamplingCount(const TSubject& S, const TFieldRef&)
{
    return WithNamed(S, [&](const TFormat& F, const TNamed& N) {
        const std::optional<std::uint64_t> Size = StreamSize(S.Result);
        if (!Size)
            return Absent();
        // 0x0031 is GSM 6.10. Frames come from the rounded duration times the rate: 1500 ms at
        // 8000 Hz gives 12000.
        if (IsAdpcm(N.Tag) || N.Tag == 0x0031) {
            const std::optional<std::uint64_t> Ms = DurationMs(S.Result);
            if (!Ms)
                return Absent();
            const double Frames = static_cast<double>(*Ms) * F.SampleRate / 1000.0;
            return Found(std::to_string(std::llround(Frames)), DataSizeOffset(S.Result));
        }
        if (F.BlockAlign == 0)
            return Absent();
        // Integer division drops a trailing partial block: 1003 bytes with BlockAlign 4 give 250.
        return Found(std::to_string(*Size / F.BlockAlign), DataSizeOffset(S.Result));
    });
}

TLookup BitDepth(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    if (!F)
        return Absent();
    // A non-zero valid-bits count of an extensible format wins over the container size: 24 valid
    // bits in 32-bit containers give "24".
    if (F->Tag == 0xFFFE && F->Extensible && F->Extensible->ValidBits != 0)
        return Found(std::to_string(F->Extensible->ValidBits), At(*F, ValidBitsAt));
    return F->BitsPerSample != 0 ? Found(std::to_string(F->BitsPerSample), At(*F, BitsAt)) : Absent();
}

TLookup Delay(const TSubject& S, const TFieldRef&)
{
    std::uint64_t Body = 0;
    const TFormat* F = FormatOf(S.Result);
    const TBext* Bext = BextOf(S.Result, &Body);
    if (!F || !Bext || F->SampleRate == 0)
        return Absent();
    // The time reference in samples divided by the rate, to nine decimals: 96000 at 48000 Hz is 2
    // seconds. Body + 338 is where this code places the time reference within the bext body.
    return Found(Decimal(static_cast<double>(Bext->TimeReference) / F->SampleRate, 9), Body + 338);
}

TLookup DelaySource(const TSubject& S, const TFieldRef&)
{
    std::uint64_t Body = 0;
    // The offset Body - 8 points at the bext chunk's header rather than at a field; both a format
    // chunk and a bext chunk must be present.
    return FormatOf(S.Result) && BextOf(S.Result, &Body) ? Found("Container (bext)", Body - 8) : Absent();
}

TLookup AudioStreamSize(const TSubject& S, const TFieldRef&)
{
    const std::optional<std::uint64_t> Size = StreamSize(S.Result);
    return Size ? Found(std::to_string(*Size), DataSizeOffset(S.Result)) : Absent();
}

// Version 2's loudness, stored in hundredths.
template <std::int16_t TBext::TLoudness::*Member, std::uint64_t Offset>
TLookup Loudness(const TSubject& S, const TFieldRef&)
{
    std::uint64_t Body = 0;
    const TBext* Bext = BextOf(S.Result, &Body);
    if (!FormatOf(S.Result) || !Bext || !Bext->Loudness)
        return Absent();
    // Hundredths become units, so -2300 gives -23.00. The offsets 412 to 420 step by 2, one 16-bit
    // value each.
    return Found(Decimal((*Bext->Loudness).*Member / 100.0, 2), Body + Offset);
}

using L = TBext::TLoudness;
constexpr TFieldInfo Audio[] = {
    {TTrack::Audio, "Format", AudioFormat, {}, true},
    {TTrack::Audio, "Format_Profile", Profile, {}, true},
    {TTrack::Audio, "Format_Settings_Endianness", Endianness, {}, true},
    {TTrack::Audio, "Format_Settings_Sign", Sign, {}, true},
    {TTrack::Audio, "CodecID", CodecId, {}, true},
    {TTrack::Audio, "Duration", DurationField, {}, false},
    {TTrack::Audio, "BitRate_Mode", BitRateMode, {}, true},
    {TTrack::Audio, "BitRate", BitRateField, {}, false},
    {TTrack::Audio, "Channels", Channels, {}, true},
    {TTrack::Audio, "ChannelPositions", Positions, {}, true},
    {TTrack::Audio, "ChannelLayout", Layout, {}, true},
    {TTrack::Audio, "SamplingRate", SamplingRate, {}, true},
    {TTrack::Audio, "SamplingCount", SamplingCount, {}, true},
    {TTrack::Audio, "BitDepth", BitDepth, {}, true},
    {TTrack::Audio, "Delay", Delay, {}, false},
    {TTrack::Audio, "Delay_Source", DelaySource, {}, true},
    {TTrack::Audio, "StreamSize", AudioStreamSize, {}, false},
    {TTrack::Audio, "extra/LoudnessValue", Loudness<&L::Value, 412>, {}, true},
    {TTrack::Audio, "extra/LoudnessRange", Loudness<&L::Range, 414>, {}, true},
    {TTrack::Audio, "extra/MaxTruePeakLevel", Loudness<&L::MaxTruePeak, 416>, {}, true},
    {TTrack::Audio, "extra/MaxMomentaryLoudness", Loudness<&L::MaxMomentary, 418>, {}, true},
    {TTrack::Audio, "extra/MaxShortTermLoudness", Loudness<&L::MaxShortTerm, 420>, {}, true},
};

}  // namespace

// The table has static storage, so the span over its 22 entries stays valid for the whole run.
std::span<const TFieldInfo> AudioFieldTable()
{
    return Audio;
}

}  // namespace wavpeek::policy::detail

// A zeroed "fmt " rebuilt, only when asked, from the evidence the file and the user give:
// bext's coding history and a format given; where both give one, they must agree.
#include "PlanPass.h"

#include <algorithm>
#include <charconv>

namespace wavpeek::repair {

namespace {

std::optional<std::uint64_t> Number(std::string_view Text)
{
    std::uint64_t Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size() || Text.empty())
        return std::nullopt;
    return Value;
}

std::vector<std::string_view> Split(std::string_view Text, char By)
{
    std::vector<std::string_view> Parts;
    for (std::size_t At = 0;;) {
        const std::size_t Next = Text.find(By, At);
        Parts.push_back(Text.substr(At, Next - At));
        if (Next == std::string_view::npos)
            return Parts;
        At = Next + 1;
    }
}

bool Plausible(const TGivenFormat& F)
{
    const bool Bits = F.Tag == FormatTag::Pcm ? F.Bits == 8 || F.Bits == 16 || F.Bits == 24 || F.Bits == 32
                                              : F.Bits == 32 || F.Bits == 64;
    return Bits && F.Rate != 0 && F.Rate <= 1000000 && F.Channels != 0 && F.Channels <= 64;
}

// The first line of bext's coding history, "A=PCM,F=48000,W=24,M=stereo,...".
std::optional<TGivenFormat> FromCodingHistory(const TCheckResult& R)
{
    for (const TChunk& C : R.Chunks) {
        const TBext* Bext = std::get_if<TBext>(&C.Fields);
        if (!Bext)
            continue;
        const std::string& History = Bext->CodingHistory.Bytes;
        TGivenFormat F;
        bool Pcm = false;
        for (const std::string_view Part :
             Split(std::string_view(History).substr(0, History.find_first_of("\r\n")), ',')) {
            const std::string_view Value = Part.size() > 2 ? Part.substr(2) : std::string_view();
            if (Part.starts_with("A="))
                Pcm = Value == "PCM";
            else if (Part.starts_with("F="))
                F.Rate = static_cast<std::uint32_t>(Number(Value).value_or(0));
            else if (Part.starts_with("W="))
                F.Bits = static_cast<std::uint16_t>(Number(Value).value_or(0));
            else if (Part.starts_with("M="))
                F.Channels = Value == "mono"                                                          ? 1
                             : (Value == "stereo" || Value == "dual-mono" || Value == "joint-stereo") ? 2
                                                                                                      : 0;
        }
        if (Pcm && Plausible(F))
            return F;
    }
    return std::nullopt;
}

std::string Describe(const TGivenFormat& F)
{
    return std::string(F.Tag == FormatTag::Pcm ? "pcm," : "float,") + Num(F.Rate) + "," + Num(F.Bits) + "," +
           Num(F.Channels);
}

// The 16 bytes of the basic fields for F.
TBytes FormatBytes(const TGivenFormat& F)
{
    TBytes B(16);
    const std::uint32_t Align = static_cast<std::uint32_t>(F.Channels) * (F.Bits / 8);
    PutU16Le(B.data(), F.Tag);
    PutU16Le(B.data() + 2, F.Channels);
    PutU32Le(B.data() + 4, F.Rate);
    PutU32Le(B.data() + 8, F.Rate * Align);
    PutU16Le(B.data() + 12, static_cast<std::uint16_t>(Align));
    PutU16Le(B.data() + 14, F.Bits);
    return B;
}

}  // namespace

std::optional<TGivenFormat> ParseGivenFormat(std::string_view Text)
{
    const std::vector<std::string_view> Parts = Split(Text, ',');
    if (Parts.size() != 4 || (Parts[0] != "pcm" && Parts[0] != "float"))
        return std::nullopt;
    const auto Rate = Number(Parts[1]), Bits = Number(Parts[2]), Channels = Number(Parts[3]);
    if (!Rate || !Bits || !Channels || *Rate > Max32 || *Bits > 64 || *Channels > 0xFFFF)
        return std::nullopt;
    const TGivenFormat F{Parts[0] == "pcm" ? FormatTag::Pcm : FormatTag::IeeeFloat, static_cast<std::uint32_t>(*Rate),
                         static_cast<std::uint16_t>(*Bits), static_cast<std::uint16_t>(*Channels)};
    return Plausible(F) ? std::optional<TGivenFormat>(F) : std::nullopt;
}

std::optional<TPlan> PlanZeroedFormat(const TCheckResult& R, const TReconstruct& Reconstruct)
{
    if (!R.Format || R.Format->Tag != 0 || R.Format->Channels != 0 || R.Format->SampleRate != 0 ||
        std::min(R.Format->ChunkSize, R.Format->BodyInFile) < 16 || R.Kind != TKind::Riff)
        return std::nullopt;
    const std::uint64_t At = R.Format->Offset;
    const std::optional<TGivenFormat> History = FromCodingHistory(R);
    TPlan Plan;
    if (!Reconstruct.Enabled) {
        if (History)
            Plan.Refusals.push_back(
                Refusal(TRefusalCode::FormatEvidence, At, {"bext's coding history", Describe(*History)}));
        return Plan;
    }
    const std::optional<TGivenFormat>& Given = Reconstruct.Format;
    if (History && Given && !(*History == *Given))
        Plan.Refusals.push_back(Refusal(TRefusalCode::FormatDisagrees, At,
                                        {"bext's coding history", Describe(*History), "--format", Describe(*Given)}));
    else if (!History && !Given)
        Plan.Refusals.push_back(Refusal(TRefusalCode::FormatNoEvidence, At));
    if (Plan.Refused())
        return Plan;
    const TGivenFormat F = Given ? *Given : *History;
    const std::string Why = "\"fmt \" was zeroed; rebuilt from " +
                            std::string(History && Given ? "bext's coding history and --format, which agree"
                                        : History        ? "bext's coding history"
                                                         : "--format") +
                            ": " + Describe(F);
    TEdits Edits;
    Edits.Patches[At + 8] = FormatBytes(F);
    const TBytes& B = Edits.Patches[At + 8];
    const struct {
        int Offset, Width;
        const char *Field, *Name;
    } Fields[] = {{0, 2, "format_tag", "format tag"},    {2, 2, "channels", "channels"},
                  {4, 4, "sample_rate", "sample rate"},  {8, 4, "byte_rate", "byte rate"},
                  {12, 2, "block_align", "block align"}, {14, 2, "bits_per_sample", "bits per sample"}};
    for (const auto& Field : Fields)
        Plan.Changes.push_back(
            {At + 8 + Field.Offset, TAction::Set, Field.Field, Field.Name, Number(0),
             Number(Field.Width == 2 ? GetU16Le(B.data() + Field.Offset) : GetU32Le(B.data() + Field.Offset)), Why});
    Plan.Layout = TLayout(Edits, R.Length);
    Plan.InPlace = true;
    return Plan;
}

}  // namespace wavpeek::repair

// What tells the samples' format when "fmt " is lost: bext's coding history, iXML, a
// sibling file of the same recorder and the user; where two tell a field, they agree.
#include "Evidence.h"

#include <charconv>

namespace wavpeek::repair {

namespace {

// The whole text must read as one unsigned decimal number: empty text, any character left over or
// a value too large for 64 bits gives none, so "48000" gives 48000 and "48k" gives none.
std::optional<std::uint64_t> NumberIn(std::string_view Text)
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
        // Every separator ends a part, so empty parts are kept: "a,,b" gives "a", "", "b", and
        // empty text gives one empty part. At the last part Next is npos, and the substr takes the
        // rest.
        Parts.push_back(Text.substr(At, Next - At));
        if (Next == std::string_view::npos)
            return Parts;
        At = Next + 1;
    }
}

// The first line of bext's coding history, "A=PCM,F=48000,W=24,M=stereo,...".
std::optional<TGivenFormat> FromCodingHistory(const TBext& Bext)
{
    const std::string& History = Bext.CodingHistory.Bytes;
    TGivenFormat F;
    bool Pcm = false;
    // Only the first line counts, up to the first CR or LF; with neither, find_first_of gives npos
    // and the whole history is read.
    for (const std::string_view Part : Split(std::string_view(History).substr(0, History.find_first_of("\r\n")), ',')) {
        // A part of two characters or fewer, such as "F=", has an empty value, which NumberIn
        // refuses, so that field stays 0. Parts of other letters are passed over, and a later part
        // of the same letter replaces an earlier one.
        const std::string_view Value = Part.size() > 2 ? Part.substr(2) : std::string_view();
        if (Part.starts_with("A="))
            Pcm = Value == "PCM";
        else if (Part.starts_with("F="))
            F.Rate = static_cast<std::uint32_t>(NumberIn(Value).value_or(0));
        else if (Part.starts_with("W="))
            F.Bits = static_cast<std::uint16_t>(NumberIn(Value).value_or(0));
        else if (Part.starts_with("M="))
            F.Channels = Value == "mono"                                                          ? 1
                         : (Value == "stereo" || Value == "dual-mono" || Value == "joint-stereo") ? 2
                                                                                                  : 0;
    }
    // A mono/stereo word not listed above gives 0 channels, and Plausible then refuses the whole
    // line.
    return Pcm && Plausible(F) ? std::optional<TGivenFormat>(F) : std::nullopt;
}

// iXML tells no sample kind: the tag stays untold.
std::optional<TGivenFormat> FromIxml(const TXml& Xml)
{
    // None only when iXML tells none of the three; any one told gives a format with the others
    // left 0.
    if (!Xml.SampleRate && !Xml.BitDepth && !Xml.TrackCount)
        return std::nullopt;
    TGivenFormat F;
    F.Tag = 0;
    F.Rate = Xml.SampleRate.value_or(0);
    F.Bits = Xml.BitDepth.value_or(0);
    F.Channels = Xml.TrackCount.value_or(0);
    return F;
}

// 0 is untold and agrees with anything: 48000 and 0 agree, 48000 and 44100 do not.
bool Agree(std::uint64_t A, std::uint64_t B)
{
    return A == 0 || B == 0 || A == B;
}

}  // namespace

std::optional<TGivenFormat> ParseGivenFormat(std::string_view Text)
{
    const std::vector<std::string_view> Parts = Split(Text, ',');
    // Exactly four parts, with the kind in lower case.
    if (Parts.size() != 4 || (Parts[0] != "pcm" && Parts[0] != "float"))
        return std::nullopt;
    const auto Rate = NumberIn(Parts[1]), Bits = NumberIn(Parts[2]), Channels = NumberIn(Parts[3]);
    // The range checks come before the casts below, so a number too large for its field is refused
    // rather than narrowed.
    if (!Rate || !Bits || !Channels || *Rate > Max32 || *Bits > 64 || *Channels > 0xFFFF)
        return std::nullopt;
    const TGivenFormat F{Parts[0] == "pcm" ? FormatTag::Pcm : FormatTag::IeeeFloat, static_cast<std::uint32_t>(*Rate),
                         static_cast<std::uint16_t>(*Bits), static_cast<std::uint16_t>(*Channels)};
    return Plausible(F) ? std::optional<TGivenFormat>(F) : std::nullopt;
}

bool Plausible(const TGivenFormat& F)
{
    // PCM allows 8, 16, 24 or 32 bits; any other tag, 0 included, allows only 32 or 64.
    const bool Bits = F.Tag == FormatTag::Pcm ? F.Bits == 8 || F.Bits == 16 || F.Bits == 24 || F.Bits == 32
                                              : F.Bits == 32 || F.Bits == 64;
    return Bits && F.Rate != 0 && F.Rate <= 1000000 && F.Channels != 0 && F.Channels <= 64;
}

std::string Describe(const TGivenFormat& F)
{
    const auto Field = [](std::uint64_t Value) { return Value == 0 ? std::string("?") : Num(Value); };
    const std::string Kind = F.Tag == FormatTag::Pcm ? "pcm" : F.Tag == FormatTag::IeeeFloat ? "float" : "?";
    return Kind + "," + Field(F.Rate) + "," + Field(F.Bits) + "," + Field(F.Channels);
}

TBytes FormatBytes(const TGivenFormat& F)
{
    TBytes B(16);
    // Align is channels times whole bytes per sample: 2 channels of 24 bits give 6, and at 48000
    // Hz the byte rate written next is 288000.
    const std::uint32_t Align = static_cast<std::uint32_t>(F.Channels) * (F.Bits / 8);
    PutU16Le(B.data(), F.Tag);
    PutU16Le(B.data() + 2, F.Channels);
    PutU32Le(B.data() + 4, F.Rate);
    PutU32Le(B.data() + 8, F.Rate * Align);
    PutU16Le(B.data() + 12, static_cast<std::uint16_t>(Align));
    PutU16Le(B.data() + 14, F.Bits);
    return B;
}

std::vector<TFormatSource> FormatSources(const TCheckResult& R, const TReconstruct& Reconstruct)
{
    std::vector<TFormatSource> Sources;
    std::optional<TGivenFormat> History, Ixml;
    for (const TChunk& C : R.Chunks) {
        // The first bext chunk whose coding history yields a format is used; a bext that yields
        // none leaves History empty, so a later one is still tried.
        if (const auto* Bext = std::get_if<TBext>(&C.Fields); Bext && !History)
            History = FromCodingHistory(*Bext);
        if (const auto* Xml = std::get_if<TXml>(&C.Fields); Xml && C.Id == FourCC("iXML") && !Ixml)
            Ixml = FromIxml(*Xml);
    }
    // The order here is the order FindFormat fills fields and names sources in: coding history,
    // iXML, --like, --format.
    if (History)
        Sources.push_back({"coding-history", "bext's coding history", *History});
    if (Ixml)
        Sources.push_back({"ixml", "iXML", *Ixml});
    if (!Reconstruct.Enabled)
        return Sources;
    // --like counts only when nothing about the sibling file was found unfit.
    if (Reconstruct.Like && Reconstruct.Like->Unfit.empty())
        Sources.push_back({"like", "--like " + Reconstruct.Like->Name, Reconstruct.Like->Format});
    if (Reconstruct.Format)
        Sources.push_back({"format", "--format", *Reconstruct.Format});
    return Sources;
}

TFormatFound FindFormat(const std::vector<TFormatSource>& Sources, std::uint64_t At, const std::string& About)
{
    TFormatFound Found;
    TGivenFormat F{0, 0, 0, 0};
    // Every source gets an evidence line, even after a disagreement is found; only the first
    // disagreement is kept, as the inner loop stops once one is set.
    for (std::size_t I = 0; I < Sources.size(); ++I) {
        const TGivenFormat& S = Sources[I].Format;
        Found.Evidence.push_back({Sources[I].Key, Sources[I].Name + " gives " + Describe(S), 0, 0});
        for (std::size_t J = 0; J < I && !Found.Disagreement; ++J) {
            const TGivenFormat& T = Sources[J].Format;
            if (!Agree(S.Tag, T.Tag) || !Agree(S.Rate, T.Rate) || !Agree(S.Bits, T.Bits) ||
                !Agree(S.Channels, T.Channels))
                Found.Disagreement = Refusal(TRefusalCode::FormatDisagrees, At,
                                             {About, Sources[J].Name, Describe(T), Sources[I].Name, Describe(S)});
        }
        // Each field takes the first nonzero value in source order; agreeing sources cannot differ
        // in it. Example: iXML gives 0,48000,24,2 and --format gives pcm,48000,24,2, so F becomes
        // pcm,48000,24,2. With iXML alone, Told holds 48000,24,2, but Format stays none.
        F.Tag = F.Tag != 0 ? F.Tag : S.Tag;
        F.Rate = F.Rate != 0 ? F.Rate : S.Rate;
        F.Bits = F.Bits != 0 ? F.Bits : S.Bits;
        F.Channels = F.Channels != 0 ? F.Channels : S.Channels;
    }
    // A source that tells no kind (iXML) leaves it untold: integer and float samples of
    // the same width are both noise read as the other.
    Found.Told = F;
    if (!Found.Disagreement && F.Tag != 0 && Plausible(F))
        Found.Format = F;
    return Found;
}

std::uint64_t InputOffset(const TLayout& Layout, std::uint64_t Offset)
{
    const std::vector<TPiece>& Pieces = Layout.Pieces();
    for (std::size_t I = 0; I < Pieces.size(); ++I) {
        const TPiece& P = Pieces[I];
        // Finds the piece of the layout that holds Offset.
        if (Offset < P.At || Offset - P.At >= P.Length)
            continue;
        // A piece copied from the input maps byte for byte.
        if (P.Own.empty())
            return P.From + (Offset - P.At);
        // A byte of repair's own maps to where the next input piece starts, or, for a last piece,
        // to where the piece before it ended; an only piece maps to 0.
        if (I + 1 < Pieces.size())
            return Pieces[I + 1].From;
        return I > 0 ? Pieces[I - 1].From + Pieces[I - 1].Length : 0;
    }
    // An offset past every piece maps to the end of the last piece's input; with no pieces, an
    // offset maps to itself.
    return Pieces.empty() ? Offset : Pieces.back().From + Pieces.back().Length;
}

}  // namespace wavpeek::repair

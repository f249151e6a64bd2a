#include "MetadataRules.h"

#include "LittleEndian.h"

#include <algorithm>
#include <vector>

namespace wavpeek::check {

namespace {

constexpr std::size_t BextFixed = 602;

struct TTextField {
    const char* Name;
    std::size_t At, Width;
};
constexpr TTextField BextTexts[] = {
    {"Description", 0, 256},      {"Originator", 256, 32},     {"OriginatorReference", 288, 32},
    {"OriginationDate", 320, 10}, {"OriginationTime", 330, 8},
};

bool Printable(std::uint8_t Byte)
{
    return Byte >= 0x20 && Byte < 0x7f;
}

bool Digits(const std::string& Text, std::size_t At, std::size_t Count)
{
    return std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(At),
                       Text.begin() + static_cast<std::ptrdiff_t>(At + Count),
                       [](char C) { return C >= '0' && C <= '9'; });
}

int Number(const std::string& Text, std::size_t At, std::size_t Count)
{
    return std::stoi(Text.substr(At, Count));
}

bool RealDate(const std::string& T)
{
    if (T.size() != 10 || T[4] != '-' || T[7] != '-' || !Digits(T, 0, 4) || !Digits(T, 5, 2) || !Digits(T, 8, 2))
        return false;
    const int Year = Number(T, 0, 4), Month = Number(T, 5, 2), Day = Number(T, 8, 2);
    constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    return Month >= 1 && Month <= 12 && Day >= 1 && Day <= Days[Month - 1] + (Month == 2 && Leap ? 1 : 0);
}

bool RealTime(const std::string& T)
{
    return T.size() == 8 && T[2] == ':' && T[5] == ':' && Digits(T, 0, 2) && Digits(T, 3, 2) && Digits(T, 6, 2) &&
           Number(T, 0, 2) <= 23 && Number(T, 3, 2) <= 59 && Number(T, 6, 2) <= 59;
}

// The text of a field: its bytes before the first zero.
std::string TextAt(const std::vector<std::uint8_t>& Body, std::size_t At, std::size_t Width)
{
    const auto Begin = Body.begin() + static_cast<std::ptrdiff_t>(At);
    return std::string(Begin, std::find(Begin, Begin + static_cast<std::ptrdiff_t>(Width), std::uint8_t{0}));
}

// A coding history line: comma-separated KEY=VALUE pairs, the keys of EBU R 98.
bool HistoryLine(const std::string& Line)
{
    if (Line.empty())
        return false;
    for (std::size_t Start = 0; Start <= Line.size();) {
        const std::size_t End = std::min(Line.find(',', Start), Line.size());
        const std::string Pair = Line.substr(Start, End - Start);
        if (Pair.size() < 3 || Pair[1] != '=' || std::string("AFBWMT").find(Pair[0]) == std::string::npos)
            return false;
        Start = End + 1;
    }
    return true;
}

void CheckHistory(TCheckState& State, const std::vector<std::uint8_t>& Body, std::uint64_t BodyAt)
{
    const std::string History = TextAt(Body, BextFixed, Body.size() - BextFixed);
    for (std::size_t Start = 0; Start < History.size();) {
        const std::size_t Break = History.find("\r\n", Start);
        const std::size_t End = Break == std::string::npos ? History.size() : Break;
        const std::string Line = History.substr(Start, End - Start);
        if (Break == std::string::npos || !HistoryLine(Line)) {
            State.Diagnose(TCode::EbuCodingHistory, BodyAt + BextFixed + Start,
                           "the coding history line \"" + Line.substr(0, 80) + "\" is not " +
                               (HistoryLine(Line) ? "ended with CR LF" : "of the form A=...,F=...,W=...,M=...,T=..."));
            return;
        }
        Start = End + 2;
    }
}

void CheckBext(TCheckState& State, const TChunk& Chunk, TRules Rules)
{
    if (Chunk.Size < BextFixed)
        return;  // the walk already said it is short
    const std::uint64_t BodyAt = Chunk.Offset + 8;
    std::vector<std::uint8_t> Body(static_cast<std::size_t>(std::min<std::uint64_t>(Chunk.Size, 1 << 20)));
    State.Source.ReadAt(BodyAt, Body.data(), Body.size());
    for (const TTextField& Field : BextTexts) {
        const std::string Text = TextAt(Body, Field.At, Field.Width);
        const auto Bad = std::find_if(Text.begin(), Text.end(), [](char C) { return !Printable(C); });
        if (Bad != Text.end())
            State.Diagnose(TCode::EbuAscii, BodyAt + Field.At + (Bad - Text.begin()),
                           std::string("the ") + Field.Name + " of " + ChunkName(Chunk) +
                               " holds a byte that is not printable ASCII");
        if (Rules == TRules::Fadgi && Text.empty())
            State.Diagnose(TCode::FadgiMissingField, BodyAt + Field.At,
                           std::string("the ") + Field.Name + " of " + ChunkName(Chunk) + " is empty");
    }
    const std::string Date = TextAt(Body, 320, 10), Time = TextAt(Body, 330, 8);
    if (!Date.empty() && !RealDate(Date))
        State.Diagnose(TCode::EbuDate, BodyAt + 320,
                       "the OriginationDate of " + ChunkName(Chunk) + ", \"" + Date + "\", is not a date yyyy-mm-dd");
    if (!Time.empty() && !RealTime(Time))
        State.Diagnose(TCode::EbuTime, BodyAt + 330,
                       "the OriginationTime of " + ChunkName(Chunk) + ", \"" + Time + "\", is not a time hh:mm:ss");
    const std::uint16_t Version = GetU16Le(Body.data() + 346);
    const bool Loudness = std::any_of(Body.begin() + 412, Body.begin() + 422, [](std::uint8_t B) { return B != 0; });
    if (Version < 2 && Loudness)
        State.Diagnose(TCode::EbuLoudnessVersion, BodyAt + 412,
                       ChunkName(Chunk) + " has loudness values, which only version 2 has, in version " + Num(Version),
                       {{"version", Version}});
    CheckHistory(State, Body, BodyAt);
    const std::string Reference = TextAt(Body, 288, 32);
    // The guidelines' reference: a country, an organisation, then a serial, no blanks.
    if (Rules == TRules::Fadgi && !Reference.empty() &&
        (Reference.size() < 12 ||
         !std::all_of(Reference.begin(), Reference.end(), [](char C) { return Printable(C) && C != ' '; })))
        State.Diagnose(TCode::FadgiReference, BodyAt + 288,
                       "the OriginatorReference of " + ChunkName(Chunk) + ", \"" + Reference +
                           "\", is not a reference of 12 to 32 printable characters without blanks");
}

void CheckInfo(TCheckState& State, const TChunk& List)
{
    for (const TChunk& Entry : List.Children) {
        const auto* Text = std::get_if<TInfoText>(&Entry.Fields);
        if (Text == nullptr)
            continue;
        const std::string& Bytes = Text->Text.Bytes;
        const auto Bad =
            std::find_if(Bytes.begin(), Bytes.end(), [](char C) { return !Printable(static_cast<std::uint8_t>(C)); });
        if (Bad != Bytes.end())
            State.Diagnose(TCode::FadgiInfoCharset, Entry.Offset + 8 + (Bad - Bytes.begin()),
                           ChunkName(Entry) + " holds a byte that is not printable ASCII");
    }
}

}  // namespace

void CheckMetadataRules(TCheckState& State, TRules Rules)
{
    if (Rules == TRules::None)
        return;
    const std::vector<TChunk>& Chunks = State.Result.Chunks;
    const auto Find = [&Chunks](const TFourCC& Id) {
        return std::find_if(Chunks.begin(), Chunks.end(), [&Id](const TChunk& C) { return C.Id == Id; });
    };
    const auto Bext = Find(FourCC("bext"));
    if (Bext != Chunks.end())
        CheckBext(State, *Bext, Rules);
    if (Rules != TRules::Fadgi)
        return;
    if (Bext == Chunks.end())
        State.Diagnose(TCode::FadgiMissingField, State.Result.Length, "the file has no \"bext\" chunk");
    for (const TChunk& Chunk : Chunks)
        if (Chunk.IsList && Chunk.ListType == FourCC("INFO"))
            CheckInfo(State, Chunk);
    if (Find(FourCC("MD5 ")) == Chunks.end())
        State.Diagnose(TCode::FadgiMd5Missing, State.Result.Length, "the file states no MD5 of its data");
}

}  // namespace wavpeek::check

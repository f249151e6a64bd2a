// The broadcast family: "bext" and "cart".
#include "Decoders.h"

#include <algorithm>
#include <cctype>

namespace wavpeek::check {

namespace {

constexpr std::size_t BextFixed = 602;  // the fields before the coding history
constexpr std::size_t CartFixed = 2048;  // the fields before the tag text
constexpr std::size_t CartRead = 488;    // through the end time: the fields shown

bool IsDigits(const std::string& Text, std::size_t At, std::size_t Count)
{
    return std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(At),
                       Text.begin() + static_cast<std::ptrdiff_t>(At + Count),
                       [](char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; });
}

int Number(const std::string& Text, std::size_t At, std::size_t Count)
{
    return std::stoi(Text.substr(At, Count));
}

bool IsSeparator(char C)
{
    return C == '-' || C == '_' || C == ':' || C == ' ' || C == '.' || C == '/';
}

// "yyyy-mm-dd" with any of the separators writers use.
bool IsDate(const std::string& Text)
{
    return Text.size() == 10 && IsDigits(Text, 0, 4) && IsSeparator(Text[4]) && IsDigits(Text, 5, 2) &&
           IsSeparator(Text[7]) && IsDigits(Text, 8, 2) && Number(Text, 5, 2) >= 1 && Number(Text, 5, 2) <= 12 &&
           Number(Text, 8, 2) >= 1 && Number(Text, 8, 2) <= 31;
}

// "hh:mm:ss" likewise.
bool IsTime(const std::string& Text)
{
    return Text.size() == 8 && IsDigits(Text, 0, 2) && IsSeparator(Text[2]) && IsDigits(Text, 3, 2) &&
           IsSeparator(Text[5]) && IsDigits(Text, 6, 2) && Number(Text, 0, 2) <= 23 && Number(Text, 3, 2) <= 59 &&
           Number(Text, 6, 2) <= 59;
}

// An empty field says "not given"; anything else must have the form.
void CheckDateTime(TCheckState& State, const TChunk& Chunk, std::size_t At, const char* Field, const TText& Text,
                   bool IsDateField)
{
    if (Text.Bytes.empty() || (IsDateField ? IsDate(Text.Bytes) : IsTime(Text.Bytes)))
        return;
    State.Diagnose(TCode::DateTimeFormat, Chunk.Offset + 8 + At,
                   "the " + std::string(Field) + " of " + ChunkName(Chunk) + ", \"" + Text.Bytes + "\", is not " +
                       (IsDateField ? "a date yyyy-mm-dd" : "a time hh:mm:ss"));
}

std::int16_t Signed16(const TCheckState& State, const std::uint8_t* P)
{
    return static_cast<std::int16_t>(State.U16(P));
}

}  // namespace

void DecodeBext(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    std::vector<std::uint8_t> B = Body.Read(BextFixed + TextLimit + 1);
    DiagnoseShort(State, Chunk, Body.Length(), BextFixed);
    B.resize(std::max(B.size(), BextFixed), 0);
    const TByteSpan All(B);
    TBext Bext;
    Bext.Description = ByteText(Part(All, 0, 256));
    Bext.Originator = ByteText(Part(All, 256, 32));
    Bext.OriginatorReference = ByteText(Part(All, 288, 32));
    Bext.OriginationDate = ByteText(Part(All, 320, 10));
    Bext.OriginationTime = ByteText(Part(All, 330, 8));
    const std::uint64_t Low = State.U32(&B[338]), High = State.U32(&B[342]);
    Bext.TimeReference = Low | (High << 32);
    Bext.Version = State.U16(&B[346]);
    if (Bext.Version >= 1 && std::any_of(&B[348], &B[412], [](std::uint8_t Byte) { return Byte != 0; })) {
        Bext.Umid.emplace();
        std::copy(&B[348], &B[412], Bext.Umid->begin());
    }
    if (Bext.Version >= 2)
        Bext.Loudness = TBext::TLoudness{Signed16(State, &B[412]), Signed16(State, &B[414]),
                                         Signed16(State, &B[416]), Signed16(State, &B[418]),
                                         Signed16(State, &B[420])};
    Bext.CodingHistory = ByteText(Part(All, BextFixed));
    if (Bext.Version > 2)
        State.Diagnose(TCode::BextVersion, Chunk.Offset + 8 + 346,
                       ChunkName(Chunk) + " has version " + Num(Bext.Version) +
                           ", newer than the 2 known here; its fields are read as those of version 2",
                       {{"version", Bext.Version}});
    CheckDateTime(State, Chunk, 320, "origination date", Bext.OriginationDate, true);
    CheckDateTime(State, Chunk, 330, "origination time", Bext.OriginationTime, false);
    Chunk.Fields = std::move(Bext);
}

void DecodeCart(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    std::vector<std::uint8_t> B = Body.Read(CartRead);
    DiagnoseShort(State, Chunk, Body.Length(), CartFixed);
    B.resize(CartRead, 0);
    const TByteSpan All(B);
    TCart Cart;
    Cart.Version = ByteText(Part(All, 0, 4));
    Cart.Title = ByteText(Part(All, 4, 64));
    Cart.Artist = ByteText(Part(All, 68, 64));
    Cart.CutId = ByteText(Part(All, 132, 64));
    Cart.StartDate = ByteText(Part(All, 452, 10));
    Cart.StartTime = ByteText(Part(All, 462, 8));
    Cart.EndDate = ByteText(Part(All, 470, 10));
    Cart.EndTime = ByteText(Part(All, 480, 8));
    CheckDateTime(State, Chunk, 452, "start date", Cart.StartDate, true);
    CheckDateTime(State, Chunk, 462, "start time", Cart.StartTime, false);
    CheckDateTime(State, Chunk, 470, "end date", Cart.EndDate, true);
    CheckDateTime(State, Chunk, 480, "end time", Cart.EndTime, false);
    Chunk.Fields = std::move(Cart);
}

}  // namespace wavpeek::check

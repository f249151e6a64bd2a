// The broadcast family: "bext" and "cart".
#include "Decoders.h"
#include "FieldCursor.h"

#include <algorithm>
#include <cctype>

namespace wavpeek::check {

namespace {

// The bext fields before the coding history add up to 602 bytes: 256 of description, 32 and 32 for
// the originator fields, 10 and 8 for the date and time, 8 of time reference, 2 of version, 64 of
// UMID, 10 of loudness and these 180 reserved.
constexpr std::size_t BextFixed = 602;     // the fields before the coding history
constexpr std::size_t BextReserved = 180;  // after the loudness fields
// CartFixed is the least size a cart body may have without a short-body diagnostic. CartRead
// covers 4 of version, three 64-byte texts, four skipped 64-byte fields, and two dates and two
// times: 4 + 192 + 256 + 36 = 488.
constexpr std::size_t CartFixed = 2048;    // the fields before the tag text
constexpr std::size_t CartRead = 488;      // through the end time: the fields shown

// At + Count must lie within Text. IsDate and IsTime call this only after their size test has
// passed, and && stops the chain as soon as that test fails.
bool IsDigits(const std::string& Text, std::size_t At, std::size_t Count)
{
    return std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(At),
                       Text.begin() + static_cast<std::ptrdiff_t>(At + Count),
                       [](char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; });
}

// std::stoi is reached only after IsDigits has accepted the same span in the same && chain, so it
// never sees a non-digit.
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
    // The month must be 1 to 12 and the day 1 to 31, whatever the month, so a day of 31 passes in
    // every month. Each separator may differ, so "2000/01-05" would be accepted.
    return Text.size() == 10 && IsDigits(Text, 0, 4) && IsSeparator(Text[4]) && IsDigits(Text, 5, 2) &&
           IsSeparator(Text[7]) && IsDigits(Text, 8, 2) && Number(Text, 5, 2) >= 1 && Number(Text, 5, 2) <= 12 &&
           Number(Text, 8, 2) >= 1 && Number(Text, 8, 2) <= 31;
}

// "hh:mm:ss" likewise.
bool IsTime(const std::string& Text)
{
    // The digits cannot be negative, so only upper bounds are tested: the hour may be at most 23,
    // and the minutes and seconds at most 59.
    return Text.size() == 8 && IsDigits(Text, 0, 2) && IsSeparator(Text[2]) && IsDigits(Text, 3, 2) &&
           IsSeparator(Text[5]) && IsDigits(Text, 6, 2) && Number(Text, 0, 2) <= 23 && Number(Text, 3, 2) <= 59 &&
           Number(Text, 6, 2) <= 59;
}

// An empty field says "not given"; anything else must have the form.
void CheckDateTime(TCheckState& State, const TChunk& Chunk, std::uint64_t At, const std::string& Field,
                   const TText& Text, bool IsDateField)
{
    // The form is checked on the raw bytes as read, so a field padded out with trailing bytes
    // fails the exact length of 10 or 8.
    if (Text.Bytes.empty() || (IsDateField ? IsDate(Text.Bytes) : IsTime(Text.Bytes)))
        return;
    State.Diagnose(TCode::DateTimeFormat, At,
                   "the " + Field + " of " + ChunkName(Chunk) + ", \"" + Text.Bytes + "\", is not " +
                       (IsDateField ? "a date yyyy-mm-dd" : "a time hh:mm:ss"));
}

// A date and a time side by side, as both chunks store them, with where each stands.
struct TStamp {
    // These are the offsets that C.At() reports once each field has been taken; they are passed to
    // Diagnose, so each message points at its own field.
    TText Date, Time;
    std::uint64_t DateAt = 0, TimeAt = 0;
};

// The date is read before the time, 10 bytes then 8, because both chunks store them in that order.
TStamp ReadStamp(TFieldCursor& C)
{
    TStamp Stamp;
    Stamp.Date = C.Text(10);
    Stamp.DateAt = C.At();
    Stamp.Time = C.Text(8);
    Stamp.TimeAt = C.At();
    return Stamp;
}

// Name is a prefix, so "origination" yields the field names "origination date" and "origination
// time" in the messages.
void CheckStamp(TCheckState& State, const TChunk& Chunk, const TStamp& Stamp, const std::string& Name)
{
    CheckDateTime(State, Chunk, Stamp.DateAt, Name + " date", Stamp.Date, true);
    CheckDateTime(State, Chunk, Stamp.TimeAt, Name + " time", Stamp.Time, false);
}

}  // namespace

// A short body is diagnosed but decoding goes on, so the fixed fields come from whatever the
// cursor yields. Only up to TextLimit + 1 bytes of coding history are read beyond the fixed part.
void DecodeBext(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(BextFixed + TextLimit + 1);
    DiagnoseShort(State, Chunk, Body.Length(), BextFixed);
    TFieldCursor C(State, B, Body.Start());
    TBext Bext;
    Bext.Description = C.Text(256);
    Bext.Originator = C.Text(32);
    Bext.OriginatorReference = C.Text(32);
    const TStamp Origination = ReadStamp(C);
    Bext.OriginationDate = Origination.Date;
    Bext.OriginationTime = Origination.Time;
    // Both halves are 64-bit, so shifting High by 32 keeps its bits. For example, Low 16 and High
    // 1 give 4294967312.
    const std::uint64_t Low = C.U32(), High = C.U32();
    Bext.TimeReference = Low | (High << 32);
    Bext.Version = C.U16();
    const std::uint64_t VersionAt = C.At();
    // The UMID is read in every version to keep the cursor in step. It is kept only from version 1
    // onward and only when some byte is non-zero; all zeros count as no UMID.
    const std::array<std::uint8_t, 64> Umid = C.Raw<64>();
    if (Bext.Version >= 1 && std::any_of(Umid.begin(), Umid.end(), [](std::uint8_t Byte) { return Byte != 0; }))
        Bext.Umid = Umid;
    // The loudness values are read whatever the version, so that the reserved skip ends at byte
    // 602. They are kept only from version 2 onward.
    TBext::TLoudness Loudness;
    Loudness.Value = C.I16();
    Loudness.Range = C.I16();
    Loudness.MaxTruePeak = C.I16();
    Loudness.MaxMomentary = C.I16();
    Loudness.MaxShortTerm = C.I16();
    if (Bext.Version >= 2)
        Bext.Loudness = Loudness;
    C.Skip(BextReserved);
    Bext.CodingHistory = C.RestText();
    // The version message is issued after all fields are read, but it points back at the version
    // field through VersionAt.
    if (Bext.Version > 2)
        State.Diagnose(TCode::BextVersion, VersionAt,
                       ChunkName(Chunk) + " has version " + Num(Bext.Version) +
                           ", newer than the 2 known here; its fields are read as those of version 2",
                       {{"version", Bext.Version}});
    CheckStamp(State, Chunk, Origination, "origination");
    Chunk.Fields = std::move(Bext);
}

// Only 488 bytes are read, but a body under 2048 bytes is still reported as short. Nothing after
// the end time is decoded.
void DecodeCart(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(CartRead);
    DiagnoseShort(State, Chunk, Body.Length(), CartFixed);
    TFieldCursor C(State, B, Body.Start());
    TCart Cart;
    Cart.Version = C.Text(4);
    Cart.Title = C.Text(64);
    Cart.Artist = C.Text(64);
    Cart.CutId = C.Text(64);
    C.Skip(4 * 64);  // client id, category, classification, out cue
    const TStamp Start = ReadStamp(C);
    const TStamp End = ReadStamp(C);
    Cart.StartDate = Start.Date;
    Cart.StartTime = Start.Time;
    Cart.EndDate = End.Date;
    Cart.EndTime = End.Time;
    CheckStamp(State, Chunk, Start, "start");
    CheckStamp(State, Chunk, End, "end");
    Chunk.Fields = std::move(Cart);
}

}  // namespace wavpeek::check

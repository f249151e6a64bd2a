// The "bext" fields by name, their bytes and what may go in them.
#include "Fields.h"

#include "LittleEndian.h"
#include "Stamps.h"

#include <algorithm>
#include <cstdio>

namespace wavpeek::tag {

namespace {

// Empty text is not a number here, so an empty whole part, or an empty TimeReference value, is
// refused.
bool AllDigits(std::string_view Text)
{
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Reads Count decimal digits starting at At; callers check the digits first, because any other
// character would silently add a wrong amount here.
unsigned NumberAt(std::string_view Text, std::size_t At, std::size_t Count)
{
    unsigned Value = 0;
    for (const char C : Text.substr(At, Count))
        Value = Value * 10 + static_cast<unsigned>(C - '0');
    return Value;
}

// "-23.5" as -2350: hundredths, as the loudness fields store them.
std::optional<std::int16_t> Hundredths(std::string_view Text)
{
    // Traced for "-23.5": the sign is noted and dropped, Whole is "23", Fraction "5", 2300 + 5 *
    // 10 = 2350, then -2350. One fraction digit counts tenths, two count hundredths.
    const bool Negative = !Text.empty() && Text.front() == '-';
    if (Negative)
        Text.remove_prefix(1);
    const auto Dot = Text.find('.');
    const std::string_view Whole = Text.substr(0, Dot);
    const std::string_view Fraction = Dot == std::string_view::npos ? std::string_view() : Text.substr(Dot + 1);
    // Refused: no whole digits (".5"), a dot with nothing after it ("23."), more than three whole
    // digits or more than two decimals. Three digits still allow 999.99, so only the range check
    // below bounds the result to -327.68 through 327.67.
    if (!AllDigits(Whole) || Whole.size() > 3 || Fraction.size() > 2 ||
        (Dot != std::string_view::npos && !AllDigits(Fraction)))
        return std::nullopt;
    long Value = static_cast<long>(NumberAt(Whole, 0, Whole.size())) * 100;
    if (!Fraction.empty())
        Value += static_cast<long>(NumberAt(Fraction, 0, Fraction.size())) * (Fraction.size() == 1 ? 10 : 1);
    if (Negative)
        Value = -Value;
    if (Value < -32768 || Value > 32767)
        return std::nullopt;
    return static_cast<std::int16_t>(Value);
}

// Always two decimals: -5 gives "-0.05", 2350 gives "23.50". The magnitude is taken as int, so
// -32768 does not overflow.
std::string HundredthsText(std::int16_t Value)
{
    char Text[16];
    const int Magnitude = Value < 0 ? -static_cast<int>(Value) : Value;
    std::snprintf(Text, sizeof Text, "%s%d.%02d", Value < 0 ? "-" : "", Magnitude / 100, Magnitude % 100);
    return Text;
}

// Printable ASCII only: control characters, including tab and line ends, fail, as do bytes from
// 0x80 up.
bool IsAscii(const std::string& Text)
{
    return std::all_of(Text.begin(), Text.end(), [](char C) { return C >= 0x20 && C < 0x7f; });
}

// -1 marks any character that is not a hexadecimal digit; both letter cases are accepted.
int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

}  // namespace

// Each row gives the name, byte offset in the body, width, kind, and the lowest chunk version that
// has the field. The version number has no row; EditBext handles it through BextVersionAt.
// CodingHistory has width 0 and starts at BextFixed because it runs to the end of the body.
const std::vector<TBextField>& BextFields()
{
    static const std::vector<TBextField> Table = {
        {"Description", 0, 256, TFieldKind::Text, 0},
        {"Originator", 256, 32, TFieldKind::Text, 0},
        {"OriginatorReference", 288, 32, TFieldKind::Text, 0},
        {"OriginationDate", 320, 10, TFieldKind::Date, 0},
        {"OriginationTime", 330, 8, TFieldKind::Time, 0},
        {"TimeReference", 338, 8, TFieldKind::Number, 0},
        {"UMID", 348, 64, TFieldKind::Umid, 1},
        {"LoudnessValue", 412, 2, TFieldKind::Loudness, 2},
        {"LoudnessRange", 414, 2, TFieldKind::Loudness, 2},
        {"MaxTruePeakLevel", 416, 2, TFieldKind::Loudness, 2},
        {"MaxMomentaryLoudness", 418, 2, TFieldKind::Loudness, 2},
        {"MaxShortTermLoudness", 420, 2, TFieldKind::Loudness, 2},
        {"CodingHistory", BextFixed, 0, TFieldKind::History, 0},
    };
    return Table;
}

// A linear search; names match exactly, case included.
const TBextField* FindBextField(std::string_view Name)
{
    for (const TBextField& Field : BextFields())
        if (Field.Name == Name)
            return &Field;
    return nullptr;
}

std::vector<std::string> BextFieldNames()
{
    std::vector<std::string> Names;
    for (const TBextField& Field : BextFields())
        Names.push_back("bext." + std::string(Field.Name));
    return Names;
}

// Every INFO value is text; a bext field counts as text for the kinds Text, Date, Time and
// History, so TimeReference, the loudness fields and UMID do not. iXML and axml are not text
// fields here.
bool IsTextField(const std::string& Field)
{
    if (!Field.starts_with("bext."))
        return Field.starts_with("INFO.");
    const TBextField* Found = FindBextField(std::string_view(Field).substr(5));
    return Found != nullptr && (Found->Kind == TFieldKind::Text || Found->Kind == TFieldKind::Date ||
                                Found->Kind == TFieldKind::Time || Found->Kind == TFieldKind::History);
}

std::string BextFieldText(const TBextField& Field, const TBytes& Body)
{
    const std::uint8_t* At = Body.data() + Field.At;
    // History has no fixed width: it takes everything after BextFixed, so Body must be at least
    // that long.
    const std::size_t Width = Field.Kind == TFieldKind::History ? Body.size() - Field.At : Field.Width;
    switch (Field.Kind) {
    case TFieldKind::Number: return std::to_string(GetU64Le(At));
    case TFieldKind::Loudness: {
        const auto Value = static_cast<std::int16_t>(GetU16Le(At));
        // 0x7FFF, the unset marker, reads as empty; -2350 reads as "-23.50".
        return Value == LoudnessUnset ? "" : HundredthsText(Value);
    }
    case TFieldKind::Umid: {
        // An all-zero UMID reads as empty; otherwise all 64 bytes show as 128 lowercase hex
        // digits, even when only 32 were set.
        if (std::all_of(At, At + Width, [](std::uint8_t B) { return B == 0; }))
            return "";
        std::string Hex;
        for (std::size_t I = 0; I < Width; ++I) {
            char Two[3];
            std::snprintf(Two, sizeof Two, "%02x", At[I]);
            Hex += Two;
        }
        return Hex;
    }
    default: {
        // Text runs to the first NUL or to the full width, so a value that fills the width needs
        // no terminator.
        const std::uint8_t* End = std::find(At, At + Width, std::uint8_t{0});
        return std::string(At, End);
    }
    }
}

// Turns a value given as text into the field's bytes: Field.Width zero-filled bytes for fixed
// fields, the text itself for the history. A value breaking the rules sets Refusal and returns
// nullopt; one that is only irregular adds to Warnings. Empty means unset loudness, a zero UMID or
// blank text, but is refused for TimeReference.
std::optional<TBytes> EncodeBext(const TBextField& Field, const std::string& Value, std::string& Refusal,
                                 std::vector<std::string>& Warnings)
{
    const std::string Name = "bext." + std::string(Field.Name);
    TBytes Bytes(Field.Width, 0);
    switch (Field.Kind) {
    case TFieldKind::Number: {
        // At exactly 20 digits both strings have the same length, so comparing them as text
        // compares them as numbers, and stoull never receives a value above the 64-bit maximum.
        if (!AllDigits(Value) || Value.size() > 20 || (Value.size() == 20 && Value > "18446744073709551615")) {
            Refusal = Name + " takes a number of samples since midnight, not \"" + Value + "\"";
            return std::nullopt;
        }
        PutU64Le(Bytes.data(), std::stoull(Value));
        return Bytes;
    }
    case TFieldKind::Loudness: {
        // Empty: not measured, which the chunk says with 0x7FFF, never with a 0.
        const auto Stored = Value.empty() ? std::optional(LoudnessUnset) : Hundredths(Value);
        // 327.67 parses to the unset marker itself and is refused, so a measured value can never
        // read back as not measured.
        if (!Stored || (!Value.empty() && *Stored == LoudnessUnset)) {
            Refusal = Name +
                      " takes a number from -327.68 to 327.66 with at most two decimals (327.67 means unset), not \"" +
                      Value + "\"";
            return std::nullopt;
        }
        PutU16Le(Bytes.data(), static_cast<std::uint16_t>(*Stored));
        return Bytes;
    }
    case TFieldKind::Umid: {
        // 64 digits fill the first 32 bytes and leave the rest zero; 128 fill all 64; an empty
        // value leaves all of them zero.
        if (!Value.empty() && Value.size() != 64 && Value.size() != 128) {
            Refusal = Name + " takes 64 or 128 hexadecimal digits (32 or 64 bytes)";
            return std::nullopt;
        }
        // Each pair of digits makes one byte, high nibble first: "3f" gives 0x3F.
        for (std::size_t I = 0; I + 1 < Value.size(); I += 2) {
            const int High = HexDigit(Value[I]), Low = HexDigit(Value[I + 1]);
            if (High < 0 || Low < 0) {
                Refusal = Name + " takes hexadecimal digits only";
                return std::nullopt;
            }
            Bytes[I / 2] = static_cast<std::uint8_t>(High * 16 + Low);
        }
        return Bytes;
    }
    default: break;
    }
    if (Value.find('\0') != std::string::npos) {
        Refusal = Name + " cannot hold a NUL byte: the text would end there";
        return std::nullopt;
    }
    // The limit counts bytes; a value of exactly the width is stored with no NUL after it.
    if (Field.Kind != TFieldKind::History && Value.size() > Field.Width) {
        Refusal = Name + " holds at most " + std::to_string(Field.Width) + " bytes; the value has " +
                  std::to_string(Value.size());
        return std::nullopt;
    }
    // Dates and times are checked only when given; an empty one clears the field. A bad form
    // refuses, while odd separators and partial stamps only warn.
    if ((Field.Kind == TFieldKind::Date || Field.Kind == TFieldKind::Time) && !Value.empty()) {
        const bool Date = Field.Kind == TFieldKind::Date;
        switch (Date ? check::DateForm(Value) : check::TimeForm(Value)) {
        case check::TStampForm::Bad:
            Refusal = Name +
                      (Date ? " takes a date yyyy-mm-dd (a real day, any separators), yyyy-mm or yyyy"
                            : " takes a time hh:mm:ss (any separators), hh:mm or hh") +
                      ", not \"" + Value + "\"";
            return std::nullopt;
        case check::TStampForm::OddSeparator:
            Warnings.push_back(Name + " should separate its parts with - _ : a blank or . (EBU Tech 3285)");
            break;
        case check::TStampForm::Partial:
            Warnings.push_back(Name + " is partial: EBU Tech 3285 wants every part; the federal guidelines allow " +
                               "this when the rest is unknown");
            break;
        case check::TStampForm::Full: break;
        }
    }
    const bool History = Field.Kind == TFieldKind::History;
    // The history is left out of the ASCII check, because its lines end with CR LF, which IsAscii
    // rejects.
    if (!IsAscii(History ? std::string() : Value))
        Warnings.push_back(Name + " should hold printable ASCII only");
    // Only the final line ending is checked.
    if (History && !Value.empty() && !Value.ends_with("\r\n"))
        Warnings.push_back(Name + " should end each line with CR LF");
    // The history keeps its own length, with no NUL added.
    if (History)
        return TBytes(Value.begin(), Value.end());
    std::copy(Value.begin(), Value.end(), Bytes.begin());
    return Bytes;
}

// Returns empty text when the identifier is four printable, non-blank ASCII characters and the
// value holds no NUL; otherwise returns the reason.
std::string InfoRefusal(std::string_view Id, const std::string& Value)
{
    if (Id.size() != 4 || !std::all_of(Id.begin(), Id.end(), [](char C) { return C > 0x20 && C < 0x7f; }))
        return "INFO takes a four-character identifier of printable ASCII, as INFO.INAM";
    if (Value.find('\0') != std::string::npos)
        return "INFO." + std::string(Id) + " cannot hold a NUL byte: the text would end there";
    return {};
}

}  // namespace wavpeek::tag

/*
 * Applies the EBU and federal guidelines' metadata rules to a checked file. CheckMetadataRules
 * finds the first "bext" among the walked chunks and rereads its body from the source. It then
 * tests that body's text fields, stamps, version, loudness, UMID, coding history and reference.
 * Under TRules::Fadgi it also looks for the fields and chunks those guidelines want. Every finding
 * goes through State.Diagnose with the file offset of the field concerned, and the code reads only
 * State.Result.Chunks and the byte source, so it runs once those are filled in.
 */
#include "MetadataRules.h"

#include "LittleEndian.h"
#include "Stamps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>
#include <vector>

namespace wavpeek::check {

namespace {

// The size of the fixed part of a "bext" body, with the coding history everything after it.
// CheckBext skips shorter bodies, so every fixed offset read below (the UMID's 64 bytes at 348,
// the loudness bytes at 412 to 421) stays in range.
constexpr std::size_t BextFixed = 602;

// A fixed-width text field: its name for messages, its offset in the body and its width in bytes.
struct TTextField {
    const char* Name;
    std::size_t At, Width;
};
// The five text fields CheckBext tests for printable bytes and, under the guidelines, for being
// filled; they run back to back from body offset 0 to 338.
constexpr TTextField BextTexts[] = {
    {"Description", 0, 256},      {"Originator", 256, 32},     {"OriginatorReference", 288, 32},
    {"OriginationDate", 320, 10}, {"OriginationTime", 330, 8},
};

// Only bytes 0x20 to 0x7e pass; tab, CR, LF and any byte above 0x7e fail.
bool Printable(std::uint8_t Byte)
{
    return Byte >= 0x20 && Byte < 0x7f;
}

// The text of a field: its bytes before the first zero.
std::string TextAt(const std::vector<std::uint8_t>& Body, std::size_t At, std::size_t Width)
{
    // At plus Width must lie within Body. A field with no zero byte yields all Width bytes, and
    // one whose first byte is zero yields an empty string.
    const auto Begin = Body.begin() + static_cast<std::ptrdiff_t>(At);
    return std::string(Begin, std::find(Begin, Begin + static_cast<std::ptrdiff_t>(Width), std::uint8_t{0}));
}

// A coding history line: comma-separated KEY=VALUE pairs, the keys of EBU R 98.
bool HistoryLine(const std::string& Line)
{
    // An empty line fails, so a blank line between two CR LF pairs is diagnosed.
    if (Line.empty())
        return false;
    for (std::size_t Start = 0; Start <= Line.size();) {
        // The last pair has no comma after it, so End falls back to the line's length; a trailing
        // comma leaves an empty last pair, which then fails the size test.
        const std::size_t End = std::min(Line.find(',', Start), Line.size());
        const std::string Pair = Line.substr(Start, End - Start);
        // Each pair needs a key letter from the set, an equals sign and at least one value
        // character: "A=PCM" passes, while "X=1", "A" and "AB=1" fail.
        if (Pair.size() < 3 || Pair[1] != '=' || std::string("AFBWMT").find(Pair[0]) == std::string::npos)
            return false;
        // Steps past the comma; after the last pair Start exceeds the size and the loop ends.
        Start = End + 1;
    }
    return true;
}

// Walks the history one CR LF-ended line at a time and diagnoses only the first line that either
// breaks the KEY=VALUE form or lacks its CR LF, then stops.
void CheckHistory(TCheckState& State, const std::vector<std::uint8_t>& Body, std::uint64_t BodyAt)
{
    // Body holds at most 1 MiB, so a longer history is read only that far; text after its first
    // zero byte is ignored.
    const std::string History = TextAt(Body, BextFixed, Body.size() - BextFixed);
    // An empty history never enters the loop and passes.
    for (std::size_t Start = 0; Start < History.size();) {
        const std::size_t Break = History.find("\r\n", Start);
        const std::size_t End = Break == std::string::npos ? History.size() : Break;
        const std::string Line = History.substr(Start, End - Start);
        // A last line without CR LF is diagnosed even when its pairs are well formed:
        // "A=PCM,F=48000" at the very end gets the CR LF message, while "hello\r\n" gets the form
        // message.
        if (Break == std::string::npos || !HistoryLine(Line)) {
            State.Diagnose(TCode::EbuCodingHistory, BodyAt + BextFixed + Start,
                           "the coding history line \"" + Line.substr(0, 80) + "\" is not " +
                               (HistoryLine(Line) ? "ended with CR LF" : "of the form A=...,F=...,W=...,M=...,T=..."));
            return;
        }
        // Skips the two bytes of CR LF to reach the next line's first byte.
        Start = End + 2;
    }
}

// Renders a value stored in hundredths with two decimals: -150 becomes "-1.50".
std::string Hundredths(std::int16_t Value)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "%.2f", Value / 100.0);
    return Text;
}

// Tech 3285's date and time: any separators, recommended ones; the guidelines also
// take the leading part alone.
void CheckStamps(TCheckState& State, const TChunk& Chunk, const std::vector<std::uint8_t>& Body, TRules Rules)
{
    // The body starts after the 8-byte chunk header, so the offsets diagnosed below are the
    // fields' offsets in the file.
    const std::uint64_t BodyAt = Chunk.Offset + 8;
    const std::string Date = TextAt(Body, 320, 10), Time = TextAt(Body, 330, 8);
    const TStampForm DateIs = DateForm(Date), TimeIs = TimeForm(Time);
    // Only the guidelines accept a date or time that is just its leading part; otherwise a stamp
    // must be whole.
    const bool PartialAllowed = Rules == TRules::Fadgi;
    // An empty stamp is not diagnosed. A bad one always is, and a partial one only when partial
    // stamps are not allowed.
    if (!Date.empty() && (DateIs == TStampForm::Bad || (DateIs == TStampForm::Partial && !PartialAllowed)))
        State.Diagnose(TCode::EbuDate, BodyAt + 320,
                       "the OriginationDate of " + ChunkName(Chunk) + ", \"" + Date + "\", is not a date yyyy-mm-dd" +
                           (PartialAllowed ? ", yyyy-mm or yyyy" : ""));
    if (!Time.empty() && (TimeIs == TStampForm::Bad || (TimeIs == TStampForm::Partial && !PartialAllowed)))
        State.Diagnose(TCode::EbuTime, BodyAt + 330,
                       "the OriginationTime of " + ChunkName(Chunk) + ", \"" + Time + "\", is not a time hh:mm:ss" +
                           (PartialAllowed ? ", hh:mm or hh" : ""));
    // A stamp of the OddSeparator form passes the form tests above and gets only this note, each
    // stamp on its own.
    for (const auto& [Name, Text, Form, At] :
         {std::tuple("OriginationDate", Date, DateIs, 320), std::tuple("OriginationTime", Time, TimeIs, 330)})
        if (Form == TStampForm::OddSeparator)
            State.Diagnose(TCode::EbuSeparator, BodyAt + At,
                           std::string("the ") + Name + " of " + ChunkName(Chunk) + ", \"" + Text +
                               "\", has separators other than the recommended - _ : blank or .");
}

// A UMID, when there is one, begins with SMPTE 330M's universal label and states the
// length of a basic (0x13) or extended (0x33) UMID.
void CheckUmid(TCheckState& State, const TChunk& Chunk, const std::vector<std::uint8_t>& Body, std::uint16_t Version)
{
    // The UMID fills the 64 bytes at body offset 348, right before the loudness bytes at 412.
    const auto Umid = Body.begin() + 348;
    // Version 0 and a UMID of all zero bytes are both passed over without a finding.
    if (Version < 1 || std::all_of(Umid, Umid + 64, [](std::uint8_t B) { return B == 0; }))
        return;
    constexpr std::uint8_t Label[] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01};
    // Besides the seven label bytes, bytes 8 and 9 must each be 0x01 and byte 12 must be 0x13 or
    // 0x33; byte 7 and bytes 10 and 11 are not tested.
    if (!std::equal(std::begin(Label), std::end(Label), Umid) || Umid[8] != 0x01 || Umid[9] != 0x01 ||
        (Umid[12] != 0x13 && Umid[12] != 0x33))
        State.Diagnose(TCode::EbuUmid, Chunk.Offset + 8 + 348,
                       "the UMID of " + ChunkName(Chunk) + " does not begin with the SMPTE UMID label");
}

// Runs every "bext" test in a fixed order over one in-memory copy of the body, so the diagnoses
// come out field by field.
void CheckBext(TCheckState& State, const TChunk& Chunk, TRules Rules)
{
    if (Chunk.Size < BextFixed)
        return;  // the walk already said it is short
    const std::uint64_t BodyAt = Chunk.Offset + 8;
    // The copy is capped at 1 MiB (1 << 20 bytes), which trims only the coding history, since the
    // fixed part is 602 bytes.
    std::vector<std::uint8_t> Body(static_cast<std::size_t>(std::min<std::uint64_t>(Chunk.Size, 1 << 20)));
    State.Source.ReadAt(BodyAt, Body.data(), Body.size());
    for (const TTextField& Field : BextTexts) {
        const std::string Text = TextAt(Body, Field.At, Field.Width);
        // Only the first unprintable byte of each field is reported, at its own offset in the
        // file.
        const auto Bad = std::find_if(Text.begin(), Text.end(), [](char C) { return !Printable(C); });
        if (Bad != Text.end())
            State.Diagnose(TCode::EbuAscii, BodyAt + Field.At + (Bad - Text.begin()),
                           std::string("the ") + Field.Name + " of " + ChunkName(Chunk) +
                               " holds a byte that is not printable ASCII");
        // Under the guidelines an empty field is also diagnosed as missing; a field whose first
        // byte is zero counts as empty.
        if (Rules == TRules::Fadgi && Text.empty())
            State.Diagnose(TCode::FadgiMissingField, BodyAt + Field.At,
                           std::string("the ") + Field.Name + " of " + ChunkName(Chunk) + " is empty");
    }
    CheckStamps(State, Chunk, Body, Rules);
    // The version is the little-endian 16-bit value at body offset 346, just before the UMID.
    const std::uint16_t Version = GetU16Le(Body.data() + 346);
    if (Version > 2)
        State.Diagnose(TCode::EbuVersion, BodyAt + 346,
                       ChunkName(Chunk) + " has version " + Num(Version) + ", which Tech 3285 does not define (0 to 2)",
                       {{"version", Version}});
    // Any nonzero byte among the ten at body offsets 412 to 421 counts as loudness values being
    // present.
    const bool Loudness = std::any_of(Body.begin() + 412, Body.begin() + 422, [](std::uint8_t B) { return B != 0; });
    if (Version < 2 && Loudness)
        State.Diagnose(TCode::EbuLoudnessVersion, BodyAt + 412,
                       ChunkName(Chunk) + " has loudness values, which only version 2 has, in version " + Num(Version),
                       {{"version", Version}});
    // The field is read as signed, so a stored 0xFF9C is -100 and is shown as "-1.00" LU.
    const auto Range = static_cast<std::int16_t>(GetU16Le(Body.data() + 414));
    // Versions below 2 are not tested here; the check above already diagnoses loudness values in
    // them.
    if (Version >= 2 && Range < 0)
        State.Diagnose(TCode::EbuLoudnessRange, BodyAt + 414,
                       "the LoudnessRange of " + ChunkName(Chunk) + " is negative: " + Hundredths(Range) + " LU");
    CheckUmid(State, Chunk, Body, Version);
    CheckHistory(State, Body, BodyAt);
    // The reference is checked only when it claims the source identifier's form. UsidFault's
    // position gives both the offset and which part the message names.
    const std::string Reference = TextAt(Body, 288, 32);
    if (ClaimsUsid(Reference))
        if (const std::size_t Fault = UsidFault(Reference); Fault != std::string::npos)
            State.Diagnose(TCode::EbuReference, BodyAt + 288 + Fault,
                           "the OriginatorReference of " + ChunkName(Chunk) + ", \"" + Reference +
                               "\", has the form of an EBU R 99 source identifier but not its " +
                               (Fault == 5    ? "serial of 12 letters or digits"
                                : Fault == 17 ? "time hhmmss"
                                              : "random number of 9 digits"));
    // The guidelines' Originator: a country code, a comma and a blank, then the name.
    const std::string Originator = TextAt(Body, 256, 32);
    // An empty Originator passes. Any other needs at least five characters, two upper-case
    // letters, a comma and a blank: "US, Archive" passes, while "us, Archive" and "USA Archive"
    // fail.
    if (Rules == TRules::Fadgi && !Originator.empty() &&
        (Originator.size() < 5 || !std::isupper(static_cast<unsigned char>(Originator[0])) ||
         !std::isupper(static_cast<unsigned char>(Originator[1])) || Originator[2] != ',' || Originator[3] != ' '))
        State.Diagnose(TCode::FadgiOriginator, BodyAt + 256,
                       "the Originator of " + ChunkName(Chunk) + ", \"" + Originator +
                           "\", is not a country code, a comma and a blank, then the name (\"US, Archive\")");
}

void CheckInfo(TCheckState& State, const TChunk& List)
{
    for (const TChunk& Entry : List.Children) {
        // Only entries the walk decoded as INFO text are tested; any other entry is skipped.
        const auto* Text = std::get_if<TInfoText>(&Entry.Fields);
        if (Text == nullptr)
            continue;
        const std::string& Bytes = Text->Text.Bytes;
        // An empty ICRD passes; any other ICRD must be an ISO date.
        if (Entry.Id == FourCC("ICRD") && !Bytes.empty() && !IsIsoDate(Bytes))
            State.Diagnose(TCode::FadgiInfoDate, Entry.Offset + 8,
                           ChunkName(Entry) + ", \"" + Bytes + "\", is not an ISO 8601 date yyyy-mm-dd");
        // As in "bext", only the first unprintable byte of each entry is reported, at its offset
        // in the file.
        const auto Bad =
            std::find_if(Bytes.begin(), Bytes.end(), [](char C) { return !Printable(static_cast<std::uint8_t>(C)); });
        if (Bad != Bytes.end())
            State.Diagnose(TCode::FadgiInfoCharset, Entry.Offset + 8 + (Bad - Bytes.begin()),
                           ChunkName(Entry) + " holds a byte that is not printable ASCII");
    }
}

}  // namespace

// The EBU checks on "bext" run for any rules but None, and the guidelines then add their own
// presence checks.
void CheckMetadataRules(TCheckState& State, TRules Rules)
{
    if (Rules == TRules::None)
        return;
    const std::vector<TChunk>& Chunks = State.Result.Chunks;
    // Find returns the first chunk in State.Result.Chunks with the given Id; later chunks with the
    // same Id are not checked.
    const auto Find = [&Chunks](const TFourCC& Id) {
        return std::find_if(Chunks.begin(), Chunks.end(), [&Id](const TChunk& C) { return C.Id == Id; });
    };
    const auto Bext = Find(FourCC("bext"));
    if (Bext != Chunks.end())
        CheckBext(State, *Bext, Rules);
    if (Rules != TRules::Fadgi)
        return;
    // A missing "bext" has no field to point at, so the finding is placed at the file's length.
    if (Bext == Chunks.end())
        State.Diagnose(TCode::FadgiMissingField, State.Result.Length, "the file has no \"bext\" chunk");
    const TChunk* Info = nullptr;
    // The entries of every "LIST" "INFO" are tested, but only the first such list is searched for
    // IARL below.
    for (const TChunk& Chunk : Chunks)
        if (Chunk.IsList && Chunk.ListType == FourCC("INFO")) {
            CheckInfo(State, Chunk);
            // Keeps the first INFO list found and ignores later ones for the IARL test.
            Info = Info != nullptr ? Info : &Chunk;
        }
    const bool Archived = Info != nullptr && std::any_of(Info->Children.begin(), Info->Children.end(),
                                                         [](const TChunk& E) { return E.Id == FourCC("IARL"); });
    // The IARL finding points at the first INFO list when there is one, and at the file's length
    // otherwise.
    if (!Archived)
        State.Diagnose(TCode::FadgiMissingField, Info != nullptr ? Info->Offset : State.Result.Length,
                       "the file has no INFO IARL, the archival location");
    // The digest counts as stated only when there is a chunk with the "MD5 " identifier.
    if (Find(FourCC("MD5 ")) == Chunks.end())
        State.Diagnose(TCode::FadgiMd5Missing, State.Result.Length, "the file states no MD5 of its data");
}

}  // namespace wavpeek::check

#include "AuditScan.h"

#include "AuditKeys.h"
#include "Errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace wavpeek::cli {

using namespace wavpeek::report;

namespace {

using TJson = nlohmann::ordered_json;

// Where the string whose text begins at At ends, after its closing quote: a quote
// after an odd run of backslashes is part of the text.
std::size_t StringEnd(std::string_view Text, std::size_t At)
{
    for (std::size_t From = At;;) {
        const void* Quote = std::memchr(Text.data() + From, '"', Text.size() - From);
        if (Quote == nullptr)
            return Text.size();
        const std::size_t I = static_cast<std::size_t>(static_cast<const char*>(Quote) - Text.data());
        std::size_t Slashes = 0;
        while (I - Slashes > At && Text[I - Slashes - 1] == '\\')
            ++Slashes;
        if (Slashes % 2 == 0)
            return I + 1;
        From = I + 1;
    }
}

// Where the value that begins at At ends: a string at its closing quote, an object or
// array at its closing bracket, any other at the next comma or bracket.
std::size_t ValueEnd(std::string_view Text, std::size_t At)
{
    int Depth = 0;
    for (std::size_t I = At; I < Text.size(); ++I) {
        const char C = Text[I];
        if (C == '"') {
            I = StringEnd(Text, I + 1) - 1;
            if (Depth == 0)
                return I + 1;
        } else if (C == '{' || C == '[') {
            ++Depth;
        } else if (C == '}' || C == ']') {
            if (Depth == 0)
                return I;
            if (--Depth == 0)
                return I + 1;
        } else if (C == ',' && Depth == 0) {
            return I;
        }
    }
    return Text.size();
}

// Whether an element of the array Text (as written, brackets and all) has Key's value
// written as Value at its own level.
bool AnyElementHas(std::string_view Text, std::string_view Key, std::string_view Value, TMembers& Scratch)
{
    for (std::size_t At = 1; At < Text.size() && Text[At] != ']';) {
        const std::size_t End = ValueEnd(Text, At);
        if (End == At)
            break;
        Scratch.clear();
        ScanMembers(Text.substr(At, End - At), 0, {}, Scratch);
        if (Member(Scratch, Key) == Value)
            return true;
        At = End < Text.size() && Text[End] == ',' ? End + 1 : End;
    }
    return false;
}

// A string member's value; empty when it is none.
std::string Text(const TMembers& Members, std::string_view Key)
{
    const std::string_view Value = Member(Members, Key);
    if (Value.size() < 2 || Value.front() != '"' || Value.back() != '"')
        return {};
    if (Value.find('\\') == std::string_view::npos)
        return std::string(Value.substr(1, Value.size() - 2));
    const TJson Parsed = TJson::parse(Value, nullptr, false);
    return Parsed.is_string() ? Parsed.get<std::string>() : std::string();
}

int HexDigit(char C)
{
    return C >= '0' && C <= '9'   ? C - '0'
           : C >= 'a' && C <= 'f' ? C - 'a' + 10
           : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                  : -1;
}

// Hex as bytes into Bytes; false when it is not an even run of hex digits.
bool FromHex(std::string_view Hex, std::string& Bytes)
{
    Bytes.clear();
    if (Hex.size() % 2 != 0)
        return false;
    for (std::size_t I = 0; I < Hex.size(); I += 2) {
        const int High = HexDigit(Hex[I]), Low = HexDigit(Hex[I + 1]);
        if (High < 0 || Low < 0)
            return false;
        Bytes += static_cast<char>(High * 16 + Low);
    }
    return true;
}

// The raw name an object is for: its "file_bytes" where the name is not UTF-8. Where
// it lies in the object as it is, not copied; else made in Scratch. Empty when there is
// none or its bytes are not hex.
std::string_view FileOf(const TMembers& Members, std::string& Scratch)
{
    if (const std::string Hex = Text(Members, audit::FileBytes); !Hex.empty())
        return FromHex(Hex, Scratch) ? std::string_view(Scratch) : std::string_view();
    if (const std::string_view Value = Member(Members, audit::File);
        Value.size() >= 2 && Value.front() == '"' && Value.back() == '"' && Value.find('\\') == std::string_view::npos)
        return Value.substr(1, Value.size() - 2);
    return Scratch = Text(Members, audit::File);
}

// A whole number only as printf writes it (no plus, no leading zero): any other text
// never equalled the stamp written now, so it must not equal its numbers either.
template <typename T>
bool WholeNumber(std::string_view Value, T& Number)
{
    const std::string_view Digits = Value.starts_with('-') ? Value.substr(1) : Value;
    if (Digits.empty() || (Digits[0] == '0' && Value != "0"))
        return false;
    const auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), Number);
    return Error == std::errc() && End == Value.data() + Value.size();
}

// The stamp an object recorded, when it is written as PutStamp writes it.
std::optional<TStamp> StampFrom(const TMembers& Members)
{
    TStamp Stamp;
    const std::string_view Mtime = Member(Members, audit::Mtime);
    const std::size_t Dot = Mtime.find('.');
    if (Mtime.size() < 4 || Mtime.front() != '"' || Mtime.back() != '"' || Dot == std::string_view::npos ||
        Mtime.size() - Dot - 2 != 9 || !WholeNumber(Mtime.substr(1, Dot - 1), Stamp.Seconds) ||
        !std::all_of(Mtime.begin() + Dot + 1, Mtime.end() - 1, [](char C) { return C >= '0' && C <= '9'; }))
        return std::nullopt;
    std::from_chars(Mtime.data() + Dot + 1, Mtime.data() + Mtime.size() - 1, Stamp.Nanoseconds);
    if (!WholeNumber(Member(Members, audit::Size), Stamp.Size) ||
        !WholeNumber(Member(Members, audit::Inode), Stamp.Inode) ||
        !WholeNumber(Member(Members, audit::Device), Stamp.Device))
        return std::nullopt;
    return Stamp;
}

// A digest an object recorded under Key, when it is one.
std::optional<std::array<std::uint8_t, 16>> DigestFrom(const TMembers& Members, std::string_view Key,
                                                       std::string& Scratch)
{
    const std::string_view Value = Member(Members, Key);
    if (Value.size() != 34 || Value.front() != '"' || !FromHex(Value.substr(1, 32), Scratch))
        return std::nullopt;
    std::array<std::uint8_t, 16> Md5{};
    std::copy(Scratch.begin(), Scratch.end(), Md5.begin());
    return Md5;
}

std::uint8_t RulesFrom(std::string_view Value)
{
    return Value.empty() ? 0 : Value == "\"ebu\"" ? 1 : Value == "\"fadgi\"" ? 2 : 3;
}

// Adds the object on Line, at Offset of the audit, to Part; false when it is not one.
bool Keep(std::string_view Line, std::uint64_t Offset, std::string_view Base, TMembers& Object, std::string& Scratch,
          TAuditPart& Part)
{
    Object.clear();
    if (!Line.starts_with("{\"") || !Line.ends_with('}'))
        return false;
    ScanMembers(Line, 0, {}, Object);
    if (Object.empty())
        return false;
    if (const std::string_view Close = Member(Object, audit::Audit); !Close.empty()) {
        TMembers Members;
        ScanMembers(Close, 0, {}, Members);
        Part.Close = TAuditClose{Member(Members, audit::Complete) == "true", Text(Members, audit::Folder)};
        return true;
    }
    if (!Member(Object, audit::Gone).empty())
        return true;
    const std::string_view File = FileOf(Object, Scratch);
    if (File.empty())
        return false;
    TAuditEntry& Entry = Part.Entries.emplace_back();
    const std::string Place = PlaceOf(Base, File);
    Entry.Name = Part.Names.size();
    Entry.NameLength = static_cast<std::uint32_t>(Place.size());
    Part.Names.append(Place);
    if (const std::optional<TStamp> Stamp = StampFrom(Object)) {
        Entry.Stamp = *Stamp;
        Entry.HasStamp = true;
    }
    Entry.Offset = Offset;
    Entry.Length = static_cast<std::uint32_t>(Line.size());
    Entry.Read = UtcSeconds(Text(Object, audit::Read));
    Entry.Rules = RulesFrom(Member(Object, audit::Rules));
    Entry.Failed = !Member(Object, audit::Error).empty();
    Entry.Errors = Count(Object, audit::Errors) != 0;
    Entry.Warnings = Count(Object, audit::Warnings) != 0;
    // The members inside are read only once the object's own are done with.
    const std::string_view Data = Member(Object, audit::Data), Diagnostics = Member(Object, audit::Diagnostics);
    Entry.Hashed = !Member(Object, audit::FileMd5).empty() && (!Member(Object, audit::Md5).empty() || Data == "null");
    Object.clear();
    if (Data.starts_with('{')) {
        ScanMembers(Data, 0, {}, Object);
        const std::string_view Seconds = Member(Object, audit::Duration);
        std::from_chars(Seconds.data(), Seconds.data() + Seconds.size(), Entry.Seconds);
    }
    Entry.Accepted = Diagnostics.starts_with('[') && AnyElementHas(Diagnostics, audit::Accepted, "true", Object);
    return true;
}

}  // namespace

// The members from At (an opening brace or a comma) on, up to Stop's key or the end.
void ScanMembers(std::string_view Text, std::size_t At, std::string_view Stop, TMembers& Members)
{
    while (At < Text.size() && (Text[At] == '{' || Text[At] == ',') && At + 1 < Text.size() && Text[At + 1] == '"') {
        const std::size_t KeyEnd = Text.find('"', At + 2);
        if (KeyEnd == std::string_view::npos || KeyEnd + 1 >= Text.size() || Text[KeyEnd + 1] != ':')
            return;
        const std::string_view Key = Text.substr(At + 2, KeyEnd - At - 2);
        if (Key == Stop)
            return;
        const std::size_t End = ValueEnd(Text, KeyEnd + 2);
        Members.emplace_back(Key, Text.substr(KeyEnd + 2, End - KeyEnd - 2));
        At = End;
    }
}

std::string_view Member(const TMembers& Members, std::string_view Key)
{
    for (const auto& [Name, Value] : Members)
        if (Name == Key)
            return Value;
    return {};
}

std::uint64_t Count(const TMembers& Members, std::string_view Key)
{
    const std::string Value(Member(Members, Key));
    return Value.empty() || Value[0] < '0' || Value[0] > '9' ? 0 : std::strtoull(Value.c_str(), nullptr, 10);
}

std::string PlaceOf(std::string_view Base, std::string_view Name)
{
    std::string Place;
    Place.reserve(Base.size() + Name.size() + 1);
    const auto Add = [&Place](std::string_view Path) {
        for (std::size_t At = 0; At <= Path.size();) {
            std::size_t End = Path.find('/', At);
            if (End == std::string_view::npos)
                End = Path.size();
            if (const std::string_view Step = Path.substr(At, End - At); !Step.empty() && Step != ".")
                Place.append(1, '/').append(Step);
            At = End + 1;
        }
    };
    if (!Name.starts_with('/'))
        Add(Base);
    Add(Name);
    return Place.empty() ? std::string("/") : Place;
}

TDigests DigestsOf(std::string_view Line)
{
    TMembers Object;
    std::string Scratch;
    ScanMembers(Line, 0, audit::Chunks, Object);
    return {DigestFrom(Object, audit::Md5, Scratch), DigestFrom(Object, audit::FileMd5, Scratch),
            UtcSeconds(Text(Object, audit::Read))};
}

std::string FileNameOf(std::string_view Line)
{
    TMembers Object;
    std::string Scratch;
    ScanMembers(Line, 0, audit::Chunks, Object);
    return std::string(FileOf(Object, Scratch));
}

std::size_t AfterName(std::string_view Line)
{
    TMembers Object;
    ScanMembers(Line, 0, audit::Chunks, Object);
    std::size_t End = 1;
    for (const auto& [Key, Value] : Object)
        if (Key == audit::File || Key == audit::FileBytes)
            End = static_cast<std::size_t>(Value.data() + Value.size() - Line.data());
    return End;
}

std::string UtcText(std::int64_t Seconds)
{
    const std::time_t Time = static_cast<std::time_t>(Seconds);
    std::tm Parts{};
    gmtime_r(&Time, &Parts);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", &Parts);
    return Text;
}

std::int64_t UtcSeconds(std::string_view Text)
{
    std::tm Parts{};
    const std::string Copy(Text);
    const char* End = strptime(Copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &Parts);
    return End == nullptr || *End != '\0' ? 0 : static_cast<std::int64_t>(timegm(&Parts));
}

void ScanAuditPart(int Fd, const std::string& Path, std::uint64_t Begin, std::uint64_t End, bool Positioned,
                   std::string_view Base, TAuditPart& Part, std::size_t LineLimit)
{
    // Read in large blocks and scanned where it lies: an audit holds a line of a KiB or
    // more for every file, and copying each out of a stream cost as much as the scan.
    constexpr std::size_t Block = 1 << 20;
    std::string Buffer;
    std::size_t Scanned = 0;  // of Buffer, up to the end of the last whole line
    // A part that begins inside the audit begins after the newline before Begin.
    std::uint64_t Base0 = Begin == 0 ? 0 : Begin - 1;  // the offset of Buffer's first byte
    std::uint64_t Next = Base0;                        // of the next read
    bool Skip = Begin != 0;
    bool Overlong = false;  // inside a line longer than LineLimit, skipped to its end
    TMembers Object;
    std::string Scratch;
    const auto Take = [&](std::string_view Line, std::uint64_t Offset) {
        ++Part.Lines;
        if (!Line.empty() && !Keep(Line, Offset, Base, Object, Scratch, Part))
            Part.Bad.push_back({Part.Lines, "is not an object of an audit"});
    };
    for (bool EndOfFile = false; !EndOfFile && !Part.Foreign;) {
        Buffer.erase(0, Scanned);
        Base0 += Scanned;
        Scanned = 0;
        const std::size_t Had = Buffer.size();
        Buffer.resize(Had + Block);
        ssize_t Got;
        while ((Got = Positioned ? pread(Fd, Buffer.data() + Had, Block, static_cast<off_t>(Next))
                                 : read(Fd, Buffer.data() + Had, Block)) < 0 &&
               errno == EINTR) {
        }
        if (Got < 0)
            throw EReadError("Cannot read file \"" + Path + "\". " + SystemErrorText(EIO));
        Buffer.resize(Had + static_cast<std::size_t>(Got));
        Next += static_cast<std::uint64_t>(Got);
        EndOfFile = Got == 0;
        if (Skip) {
            const std::size_t NewLine = Buffer.find('\n');
            Scanned = NewLine == std::string::npos ? Buffer.size() : NewLine + 1;
            Skip = NewLine == std::string::npos;
        }
        // Told at its first bytes, so that a file that is no audit is not read on.
        if (Begin == 0 && Part.Lines == 0 && Buffer.size() >= 2 && !Buffer.starts_with("{\"") &&
            !Buffer.starts_with("\n"))
            Part.Foreign = true;
        while (!Skip && !Part.Foreign && Base0 + Scanned < End) {
            std::size_t LineEnd = Buffer.find('\n', Scanned);
            if (Overlong) {
                // The rest of a line too long to hold: dropped as it comes.
                Scanned = LineEnd == std::string::npos ? Buffer.size() : LineEnd + 1;
                Overlong = LineEnd == std::string::npos;
                if (Overlong)
                    break;
                continue;
            }
            if (LineEnd == std::string::npos) {
                if (Buffer.size() - Scanned > LineLimit) {
                    ++Part.Lines;
                    Part.Bad.push_back({Part.Lines, "is longer than " + std::to_string(LineLimit) + " bytes"});
                    Scanned = Buffer.size();
                    Overlong = true;
                    break;
                }
                if (!EndOfFile || Scanned == Buffer.size())
                    break;
                LineEnd = Buffer.size();  // the last line, with no newline
            }
            const std::string_view Line(Buffer.data() + Scanned, LineEnd - Scanned);
            const std::uint64_t Offset = Base0 + Scanned;
            Scanned = std::min(LineEnd + 1, Buffer.size());
            Take(Line, Offset);
        }
        if (Base0 + Scanned >= End && !Overlong)
            return;
    }
}

}  // namespace wavpeek::cli

#include "AuditScan.h"

#include "Errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

using TJson = nlohmann::ordered_json;

// Where the value that begins at At ends: a string at its closing quote, an object or
// array at its closing bracket, any other at the next comma or bracket.
std::size_t ValueEnd(std::string_view Text, std::size_t At)
{
    int Depth = 0;
    bool InString = false;
    for (std::size_t I = At; I < Text.size(); ++I) {
        const char C = Text[I];
        if (InString) {
            if (C == '\\')
                ++I;
            else if (C == '"' && (InString = false, Depth == 0))
                return I + 1;
        } else if (C == '"') {
            InString = true;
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

// The raw name an object is for: its "file_bytes" where the name is not UTF-8. Where
// it lies in the object as it is, not copied; else made in Scratch.
std::string_view FileOf(const TMembers& Members, std::string& Scratch)
{
    if (const std::string Hex = Text(Members, "file_bytes"); !Hex.empty()) {
        Scratch.clear();
        for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
            Scratch += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
        return Scratch;
    }
    if (const std::string_view Value = Member(Members, "file");
        Value.size() >= 2 && Value.front() == '"' && Value.back() == '"' && Value.find('\\') == std::string_view::npos)
        return Value.substr(1, Value.size() - 2);
    return Scratch = Text(Members, "file");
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

// The stamp an object recorded, when it is written as StampOf writes it.
std::optional<TStamp> StampFrom(const TMembers& Members)
{
    TStamp Stamp;
    const std::string_view Mtime = Member(Members, "mtime");
    const std::size_t Dot = Mtime.find('.');
    if (Mtime.size() < 4 || Mtime.front() != '"' || Mtime.back() != '"' || Dot == std::string_view::npos ||
        Mtime.size() - Dot - 2 != 9 || !WholeNumber(Mtime.substr(1, Dot - 1), Stamp.Seconds) ||
        !std::all_of(Mtime.begin() + Dot + 1, Mtime.end() - 1, [](char C) { return C >= '0' && C <= '9'; }))
        return std::nullopt;
    std::from_chars(Mtime.data() + Dot + 1, Mtime.data() + Mtime.size() - 1, Stamp.Nanoseconds);
    if (!WholeNumber(Member(Members, "size"), Stamp.Size) || !WholeNumber(Member(Members, "inode"), Stamp.Inode) ||
        !WholeNumber(Member(Members, "device"), Stamp.Device))
        return std::nullopt;
    return Stamp;
}

// Adds the object on Line, at Offset of the audit, to Part.
void Keep(std::string_view Line, std::uint64_t Offset, TMembers& Object, std::string& Scratch, TAuditPart& Part)
{
    // Only the members before the chunks: the rest is read when the object is wanted.
    Object.clear();
    ScanMembers(Line, 0, "chunks", Object);
    if (Object.empty() || !Member(Object, "gone").empty())
        return;
    const std::string_view File = FileOf(Object, Scratch);
    if (File.empty())
        return;
    TAuditEntry& Entry = Part.Entries.emplace_back();
    Entry.Name = Part.Names.size();
    Entry.NameLength = File.size();
    Part.Names.append(File);
    Entry.Hash = std::hash<std::string_view>{}(File);
    Entry.Stamp = StampFrom(Object);
    Entry.Offset = Offset;
    Entry.Length = Line.size();
    Entry.Md5 = Text(Object, "md5");
    if (const std::string_view Size = Member(Object, "size"), Mtime = Member(Object, "mtime");
        !Size.empty() && !Mtime.empty() && !Entry.Md5.empty())
        Entry.SizeAndTime = std::string(1, '[').append(Size).append(1, ',').append(Mtime).append(1, ']');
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

// Where the counts of an object begin: inside strings quotes are escaped, so the last
// ',"suppressed_diagnostics":' is the top level's.
std::size_t CountsOf(std::string_view Line)
{
    return Line.rfind(",\"suppressed_diagnostics\":");
}

void ScanAuditPart(int Fd, const std::string& Path, std::uint64_t Begin, std::uint64_t End, bool Positioned,
                   TAuditPart& Part)
{
    // Read in large blocks and scanned where it lies: an audit holds a line of a KiB or
    // more for every file, and copying each out of a stream cost as much as the scan.
    constexpr std::size_t Block = 1 << 20;
    std::string Buffer;
    std::size_t Scanned = 0;  // of Buffer, up to the end of the last whole line
    // A part that begins inside the audit begins after the newline before Begin.
    std::uint64_t Base = Begin == 0 ? 0 : Begin - 1;  // the offset of Buffer's first byte
    std::uint64_t Next = Base;                        // of the next read
    bool Skip = Begin != 0;
    TMembers Object;
    std::string Scratch;
    for (bool EndOfFile = false; !EndOfFile;) {
        Buffer.erase(0, Scanned);
        Base += Scanned;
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
        while (!Skip && Base + Scanned < End) {
            std::size_t LineEnd = Buffer.find('\n', Scanned);
            if (LineEnd == std::string::npos) {
                if (!EndOfFile || Scanned == Buffer.size())
                    break;
                LineEnd = Buffer.size();  // the last line, with no newline
            }
            const std::string_view Line(Buffer.data() + Scanned, LineEnd - Scanned);
            const std::uint64_t Offset = Base + Scanned;
            Scanned = std::min(LineEnd + 1, Buffer.size());
            Keep(Line, Offset, Object, Scratch, Part);
        }
        if (Base + Scanned >= End)
            return;
    }
}

}  // namespace wavpeek::cli

#include "CheckSince.h"

#include "Errors.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

using TJson = nlohmann::ordered_json;

// Tells the audits read in one process apart, for the blocks read ahead of them.
std::atomic<std::uint64_t> LastId{0};

std::string SizeAndTime(const TJson& Object)
{
    const auto Size = Object.find("size"), Mtime = Object.find("mtime");
    return Size == Object.end() || Mtime == Object.end() ? std::string() : TJson::array({*Size, *Mtime}).dump();
}

// The members of an object's top level as written, each value's text as it stands:
// read by a scan, not a parse, since a previous audit has as many objects as the
// tree has files and only a few scalars of each are wanted.
using TMembers = std::vector<std::pair<std::string_view, std::string_view>>;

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

// Where the counts of an object begin: inside strings quotes are escaped, so the last
// ',"suppressed_diagnostics":' is the top level's.
std::size_t CountsOf(std::string_view Line)
{
    return Line.rfind(",\"suppressed_diagnostics\":");
}

}  // namespace

std::optional<TStamp> StampNumbersOf(const std::string& File)
{
    struct stat Info {};
    if (stat(File.c_str(), &Info) != 0)
        return std::nullopt;
    return TStamp{static_cast<std::uint64_t>(Info.st_size), static_cast<std::uint64_t>(Info.st_ino),
                  static_cast<std::uint64_t>(Info.st_dev), static_cast<std::int64_t>(Info.st_mtim.tv_sec),
                  static_cast<std::int64_t>(Info.st_mtim.tv_nsec)};
}

TJson StampOf(const std::string& File)
{
    struct stat Info {};
    if (stat(File.c_str(), &Info) != 0)
        return nullptr;
    char Mtime[48];
    std::snprintf(Mtime, sizeof Mtime, "%lld.%09ld", static_cast<long long>(Info.st_mtim.tv_sec),
                  static_cast<long>(Info.st_mtim.tv_nsec));
    return {{"size", static_cast<std::uint64_t>(Info.st_size)},
            {"mtime", Mtime},
            {"inode", static_cast<std::uint64_t>(Info.st_ino)},
            {"device", static_cast<std::uint64_t>(Info.st_dev)}};
}

TPreviousAudit::TPreviousAudit(const std::string& Path) : Fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC)), Id(++LastId)
{
    if (!Fd)
        throw EFOpenError(CannotOpenMessage(Path, SystemErrorText(errno)));
    // Read in large blocks and scanned where it lies: an audit holds a line of a KiB or
    // more for every file, and copying each out of a stream cost as much as the scan.
    constexpr std::size_t Block = 1 << 20;
    std::string Buffer;
    std::size_t Scanned = 0;  // of Buffer, up to the end of the last whole line
    std::uint64_t Base = 0;   // the offset of Buffer's first byte in the file
    TMembers Object;
    std::string Scratch;
    // An object takes a few hundred bytes at least: room for them all, not a rehash at
    // every doubling; capped, as a file given by mistake may be any size.
    if (struct stat Info{}; fstat(Fd.Get(), &Info) == 0 && S_ISREG(Info.st_mode)) {
        const auto Objects = static_cast<std::size_t>(std::min<off_t>(Info.st_size / 512, 1 << 20));
        Entries.reserve(Objects);
        Names.reserve(Objects * 48);
        Slots.assign(std::bit_ceil(2 * Objects + 2), 0);
    }
    for (bool End = false; !End;) {
        Buffer.erase(0, Scanned);
        Base += Scanned;
        Scanned = 0;
        const std::size_t Had = Buffer.size();
        Buffer.resize(Had + Block);
        ssize_t Got;
        while ((Got = read(Fd.Get(), Buffer.data() + Had, Block)) < 0 && errno == EINTR) {
        }
        if (Got < 0)
            throw EReadError("Cannot read file \"" + Path + "\". " + SystemErrorText(EIO));
        Buffer.resize(Had + static_cast<std::size_t>(Got));
        End = Got == 0;
        for (;;) {
            std::size_t LineEnd = Buffer.find('\n', Scanned);
            if (LineEnd == std::string::npos) {
                if (!End || Scanned == Buffer.size())
                    break;
                LineEnd = Buffer.size();  // the last line, with no newline
            }
            const std::string_view Line(Buffer.data() + Scanned, LineEnd - Scanned);
            const std::uint64_t Offset = Base + Scanned;
            Scanned = std::min(LineEnd + 1, Buffer.size());
            // Only the members before the chunks: the rest is read when the object is wanted.
            Object.clear();
            ScanMembers(Line, 0, "chunks", Object);
            if (Object.empty() || !Member(Object, "gone").empty())
                continue;
            const std::string_view File = FileOf(Object, Scratch);
            const std::size_t Hash = std::hash<std::string_view>{}(File);
            if (File.empty() || Find(File, Hash) != Entries.size())
                continue;
            TEntry& Entry = Entries.emplace_back();
            Entry.Name = Names.size();
            Entry.NameLength = File.size();
            Names.append(File);
            Entry.Hash = Hash;
            Insert(Entries.size() - 1);
            Entry.Stamp = StampFrom(Object);
            Entry.Offset = Offset;
            Entry.Length = Line.size();
            Entry.Md5 = Text(Object, "md5");
            if (const std::string_view Size = Member(Object, "size"), Mtime = Member(Object, "mtime");
                !Size.empty() && !Mtime.empty() && !Entry.Md5.empty())
                Entry.SizeAndTime = std::string(1, '[').append(Size).append(1, ',').append(Mtime).append(1, ']');
            Entry.Bytes = Count(Object, "length");
        }
    }
    Seen = std::make_unique<std::atomic<bool>[]>(Entries.size());
}

std::size_t TPreviousAudit::Find(std::string_view Name, std::size_t Hash) const
{
    const std::size_t Mask = Slots.size() - 1;
    const std::uint64_t High = Hash & 0xffffffff00000000u;
    for (std::size_t At = Hash & Mask; !Slots.empty() && Slots[At] != 0; At = (At + 1) & Mask)
        if ((Slots[At] & 0xffffffff00000000u) == High) {
            const std::size_t Number = static_cast<std::uint32_t>(Slots[At]) - 1;
            if (NameOf(Entries[Number]) == Name)
                return Number;
        }
    return Entries.size();
}

void TPreviousAudit::Insert(std::size_t Number)
{
    const auto Place = [this](std::size_t Placed) {
        const std::size_t Mask = Slots.size() - 1, Hash = Entries[Placed].Hash;
        std::size_t At = Hash & Mask;
        while (Slots[At] != 0)
            At = (At + 1) & Mask;
        Slots[At] = (Hash & 0xffffffff00000000u) | (Placed + 1);
    };
    // At most half full, so that a name not held is told after a few slots.
    if (2 * (Number + 1) > Slots.size()) {
        Slots.assign(std::max<std::size_t>(64, 2 * Slots.size()), 0);
        for (std::size_t Placed = 0; Placed < Number; ++Placed)
            Place(Placed);
    }
    Place(Number);
}

bool TPreviousAudit::ReadAt(std::uint64_t Offset, std::string& Text) const
{
    // The objects of files walked one after another lie one after another: each thread
    // reads a block ahead and takes the next objects from it, not a system call each.
    struct TAhead {
        std::uint64_t Owner = 0, Start = 0;
        std::string Block;
    };
    constexpr std::size_t AheadBytes = 64 << 10;
    thread_local TAhead Ahead;
    if (Text.size() > AheadBytes)
        return pread(Fd.Get(), Text.data(), Text.size(), static_cast<off_t>(Offset)) ==
               static_cast<ssize_t>(Text.size());
    if (Ahead.Owner != Id || Offset < Ahead.Start || Offset + Text.size() > Ahead.Start + Ahead.Block.size()) {
        Ahead.Owner = 0;
        Ahead.Block.resize(AheadBytes);
        const ssize_t Got = pread(Fd.Get(), Ahead.Block.data(), AheadBytes, static_cast<off_t>(Offset));
        if (Got < static_cast<ssize_t>(Text.size()))
            return false;
        Ahead.Block.resize(static_cast<std::size_t>(Got));
        Ahead.Owner = Id;
        Ahead.Start = Offset;
    }
    Text.assign(Ahead.Block, Offset - Ahead.Start, Text.size());
    return true;
}

std::optional<TPrevious> TPreviousAudit::Unchanged(const std::string& File, const std::optional<TStamp>& Stamp) const
{
    // The files come in the order the audit wrote them, each thread's a few places after
    // its last: looked for there before the table.
    thread_local struct {
        std::uint64_t Owner = 0;
        std::size_t Next = 0;
    } Cursor;
    std::size_t Number = Entries.size();
    if (Cursor.Owner == Id)
        for (std::size_t At = Cursor.Next; At < std::min(Entries.size(), Cursor.Next + 4); ++At)
            if (NameOf(Entries[At]) == File) {
                Number = At;
                break;
            }
    if (Number == Entries.size())
        Number = Find(File, std::hash<std::string_view>{}(File));
    if (Number == Entries.size())
        return std::nullopt;
    Cursor = {Id, Number + 1};
    const TEntry& Entry = Entries[Number];
    Seen[Number].store(true);
    if (!Stamp || !Entry.Stamp || *Entry.Stamp != *Stamp)
        return std::nullopt;
    TPrevious Previous;
    Previous.Bytes = Entry.Bytes;
    std::string& Line = Previous.Line;
    static constexpr std::string_view Mark = ",\"unchanged\":true";
    Line.reserve(Entry.Length + Mark.size() + 1);  // marked and ended without growing again
    Line.resize(Entry.Length);
    if (!ReadAt(Entry.Offset, Line) || !Line.ends_with('}'))
        return std::nullopt;  // the previous audit changed under us: the file is checked
    TMembers Counts;
    if (const std::size_t At = CountsOf(Line); At != std::string::npos)
        ScanMembers(Line, At, {}, Counts);
    Previous.Exit = Count(Counts, "errors") != 0 ? 1 : 0;
    Previous.Warnings = Count(Counts, "warnings") != 0;
    // Inside strings a quote is escaped: this is the key of "data", the only one so named.
    // memmem, as a search that starts at each quote would stop at every member.
    static constexpr std::string_view Duration = "\"duration\":";
    if (const void* At = memmem(Line.data(), Line.size(), Duration.data(), Duration.size()))
        Previous.Seconds = std::strtod(static_cast<const char*>(At) + Duration.size(), nullptr);
    if (Member(Counts, "unchanged").empty())
        Line.insert(Line.size() - 1, Mark);
    Line += '\n';
    return Previous;
}

std::string TPreviousAudit::Md5(const std::string& File, const TJson& Stamp) const
{
    const std::size_t Number = Find(File, std::hash<std::string_view>{}(File));
    if (Number == Entries.size() || !Stamp.is_object())
        return {};
    const TEntry& Entry = Entries[Number];
    return !Entry.SizeAndTime.empty() && Entry.SizeAndTime == SizeAndTime(Stamp) ? Entry.Md5 : std::string();
}

std::vector<std::string> TPreviousAudit::Gone() const
{
    std::vector<std::string> Gone;
    for (std::size_t I = 0; I < Entries.size(); ++I)
        if (!Seen[I].load())
            Gone.emplace_back(NameOf(Entries[I]));
    return Gone;
}

}  // namespace wavpeek::cli

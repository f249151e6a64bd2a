#include "CheckSince.h"

#include "AuditKeys.h"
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
#include <system_error>
#include <thread>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

using TJson = nlohmann::ordered_json;

// Tells the audits read in one process apart, for the blocks read ahead of them.
std::atomic<std::uint64_t> LastId{0};

}  // namespace

std::optional<TStamp> StampOf(const std::string& File)
{
    struct stat Info {};
    if (stat(File.c_str(), &Info) != 0)
        return std::nullopt;
    return TStamp{static_cast<std::uint64_t>(Info.st_size), static_cast<std::uint64_t>(Info.st_ino),
                  static_cast<std::uint64_t>(Info.st_dev), static_cast<std::int64_t>(Info.st_mtim.tv_sec),
                  static_cast<std::int64_t>(Info.st_mtim.tv_nsec)};
}

void PutStamp(TJson& Object, const TStamp& Stamp)
{
    char Mtime[48];
    std::snprintf(Mtime, sizeof Mtime, "%lld.%09lld", static_cast<long long>(Stamp.Seconds),
                  static_cast<long long>(Stamp.Nanoseconds));
    Object[audit::Size] = Stamp.Size;
    Object[audit::Mtime] = Mtime;
    Object[audit::Inode] = Stamp.Inode;
    Object[audit::Device] = Stamp.Device;
}

TPreviousAudit::TPreviousAudit(const std::string& Path) : Fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC)), Id(++LastId)
{
    if (!Fd)
        throw EFOpenError(CannotOpenMessage(Path, SystemErrorText(errno)));
    // A large audit is scanned in two halves at once: before the first file is looked
    // at, nothing else runs. A stream is read as it comes.
    struct stat Info {};
    const bool Positioned = fstat(Fd.Get(), &Info) == 0 && S_ISREG(Info.st_mode);
    const std::uint64_t Size = Positioned ? static_cast<std::uint64_t>(Info.st_size) : 0, Whole = ~std::uint64_t{0};
    TAuditPart Parts[2];
    bool Halves = Size >= (4 << 20);
    if (Halves) {
        std::exception_ptr Failure;
        try {
            std::thread Second([&] {
                try {
                    ScanAuditPart(Fd.Get(), Path, Size / 2, Whole, true, Parts[1]);
                } catch (...) {
                    Failure = std::current_exception();
                }
            });
            try {
                ScanAuditPart(Fd.Get(), Path, 0, Size / 2, true, Parts[0]);
            } catch (...) {
                Second.join();
                throw;
            }
            Second.join();
        } catch (const std::system_error&) {
            Halves = false;  // no thread to be had: in one
            Parts[0] = {};
        }
        if (Failure)
            std::rethrow_exception(Failure);
    }
    if (!Halves)
        ScanAuditPart(Fd.Get(), Path, 0, Whole, Positioned, Parts[0]);
    // Of a name written twice the first object counts. The first half's entries are
    // kept where they are, not copied, so that the audit is not held twice.
    Names = std::move(Parts[0].Names);
    Entries = std::move(Parts[0].Entries);
    const std::size_t Firsts = Entries.size();
    Entries.reserve(Firsts + Parts[1].Entries.size());
    Slots.assign(std::bit_ceil(2 * Entries.capacity() + 2), 0);
    std::size_t Kept = 0;
    for (std::size_t At = 0; At < Firsts; ++At) {
        if (Find(NameOf(Entries[At]), Entries[At].Hash) != Entries.size())
            continue;
        if (At != Kept)
            Entries[Kept] = std::move(Entries[At]);
        Insert(Kept++);
    }
    Entries.resize(Kept);
    const std::size_t Base = Names.size();
    Names.append(Parts[1].Names);
    for (TAuditEntry& Entry : Parts[1].Entries) {
        Entry.Name += Base;
        if (Find(NameOf(Entry), Entry.Hash) != Entries.size())
            continue;
        Entries.push_back(std::move(Entry));
        Insert(Entries.size() - 1);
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
    Previous.Exit = Entry.Errors ? 1 : 0;
    Previous.Warnings = Entry.Warnings;
    Previous.Accepted = Entry.Accepted;
    Previous.Seconds = Entry.Seconds;
    std::string& Line = Previous.Line;
    static const std::string Mark = std::string(",\"").append(audit::Unchanged).append("\":true");
    Line.reserve(Entry.Length + Mark.size() + 1);  // marked and ended without growing again
    Line.resize(Entry.Length);
    if (!ReadAt(Entry.Offset, Line) || !Line.ends_with('}'))
        return std::nullopt;  // the previous audit changed under us: the file is checked
    if (!Entry.Unchanged)
        Line.insert(Line.size() - 1, Mark);
    Line += '\n';
    return Previous;
}

std::optional<std::array<std::uint8_t, 16>> TPreviousAudit::Md5(const std::string& File, const TStamp& Stamp) const
{
    const std::size_t Number = Find(File, std::hash<std::string_view>{}(File));
    if (Number == Entries.size())
        return std::nullopt;
    const TEntry& Entry = Entries[Number];
    return Entry.Stamp && Entry.Stamp->SameSizeAndTime(Stamp) ? Entry.Md5 : std::nullopt;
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

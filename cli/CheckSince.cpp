#include "CheckSince.h"

#include "AuditKeys.h"
#include "Errors.h"
#include "Names.h"
#include "Say.h"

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

using namespace wavpeek::report;

namespace {

using TJson = nlohmann::ordered_json;

// Tells the audits read in one process apart, for the blocks read ahead of them.
std::atomic<std::uint64_t> LastId{0};

// The marks a run adds at the end of an object it writes again, in the order it adds them.
const std::string UnchangedMark = std::string(",\"").append(audit::Unchanged).append("\":true");
const std::string NotReadMark = std::string(",\"").append(audit::NotReadTonight).append("\":true");

void StripMarks(std::string& Line)
{
    for (const std::string* Mark : {&NotReadMark, &UnchangedMark})
        if (Line.size() > Mark->size() && Line.ends_with('}') &&
            std::string_view(Line).substr(Line.size() - 1 - Mark->size(), Mark->size()) == *Mark)
            Line.erase(Line.size() - 1 - Mark->size(), Mark->size());
}

// Bad lines said one by one up to this many; the rest counted.
constexpr std::size_t BadLinesSaid = 10;

}  // namespace

std::uint8_t RulesNumber(std::string_view Rules)
{
    return Rules.empty() ? 0 : Rules == "ebu" ? 1 : Rules == "fadgi" ? 2 : 3;
}

TPreviousAudit::TPreviousAudit(const std::string& Path, const TSinceOptions& Options)
    : Options(Options), Fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), Id(++LastId)
{
    const std::string Named = "the previous audit " + Quoted(Path);
    if (!Fd) {
        if (errno == ENOENT && Options.FirstNight) {
            SeenFlags = std::make_unique<std::atomic<bool>[]>(0);
            return;
        }
        throw EFOpenError(CannotOpenMessage(Path, SystemErrorText(errno)));
    }
    struct stat Info {};
    if (fstat(Fd.Get(), &Info) != 0)
        throw EReadError("Cannot read file \"" + Path + "\". " + SystemErrorText(errno));
    // A device such as /dev/zero never ends and holds no audit.
    if (!S_ISREG(Info.st_mode) && !S_ISFIFO(Info.st_mode))
        throw EAuditRefused(Named + " is not a file or a pipe");
    fcntl(Fd.Get(), F_SETFL, fcntl(Fd.Get(), F_GETFL) & ~O_NONBLOCK);
    const bool Positioned = S_ISREG(Info.st_mode);
    const std::uint64_t Size = Positioned ? static_cast<std::uint64_t>(Info.st_size) : 0;
    Scan(Path, Positioned, Size, Options.Base);
    SeenFlags = std::make_unique<std::atomic<bool>[]>(Entries.size());
    PickDue();
}

void TPreviousAudit::Scan(const std::string& Path, bool Positioned, std::uint64_t Size, const std::string& Base)
{
    const std::string Named = "the previous audit " + Quoted(Path);
    // A large audit is scanned in two halves at once: before the first file is looked
    // at, nothing else runs. A stream is read as it comes.
    const std::uint64_t Whole = ~std::uint64_t{0};
    TAuditPart Parts[2];
    bool Halves = Size >= (4 << 20);
    if (Halves) {
        std::exception_ptr Failure;
        try {
            std::thread Second([&] {
                try {
                    ScanAuditPart(Fd.Get(), Path, Size / 2, Whole, true, Base, Parts[1]);
                } catch (...) {
                    Failure = std::current_exception();
                }
            });
            try {
                ScanAuditPart(Fd.Get(), Path, 0, Size / 2, true, Base, Parts[0]);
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
        ScanAuditPart(Fd.Get(), Path, 0, Whole, Positioned, Base, Parts[0]);
    if (Parts[0].Foreign) {
        if (!Options.FirstNight)
            throw EAuditRefused(Named + " is not a JSON Lines audit of check");
        return;
    }
    const std::optional<TAuditClose> Close = Parts[1].Close ? Parts[1].Close : Parts[0].Close;
    // Names relative to another folder than tonight's are places from that folder.
    if (Close && !Close->Folder.empty() && Close->Folder != Base && Close->Folder.starts_with('/')) {
        if (Positioned) {
            Scan(Path, Positioned, Size, Close->Folder);
            return;
        }
        Said.push_back(Named + " was made in " + Quoted(Close->Folder) +
                       ": read from a pipe, its relative names are taken as relative to this folder");
    }
    if (Parts[0].Entries.empty() && Parts[1].Entries.empty() && !Close && !Options.FirstNight)
        throw EAuditRefused(Named + " holds no object of an audit" +
                            (Size == 0 && Positioned ? " (it is empty; was it the output of this run too?)" : ""));
    std::size_t BadCount = 0;
    for (int Part = 0; Part < 2; ++Part)
        for (const TBadLine& Bad : Parts[Part].Bad) {
            if (++BadCount <= BadLinesSaid)
                Said.push_back(Named + ": line " + std::to_string(Bad.Line + (Part == 1 ? Parts[0].Lines : 0)) + " " +
                               Bad.Why + "; its file, if any, is checked as new");
        }
    if (BadCount > BadLinesSaid)
        Said.push_back(Named + ": " + std::to_string(BadCount - BadLinesSaid) +
                       " more lines are not objects of an audit");
    if (!Close || !Close->Complete)
        Said.push_back(Named + (Close ? " is from an interrupted run" : " has no closing summary (cut short?)") +
                       ": the files it holds are used, the others are checked as new");

    // Of a name written twice the first counts. The first half's entries are kept where
    // they are, not copied, so that the audit is not held twice.
    Names = std::move(Parts[0].Names);
    Entries = std::move(Parts[0].Entries);
    const std::size_t Firsts = Entries.size();
    Entries.reserve(Firsts + Parts[1].Entries.size());
    Slots.assign(std::bit_ceil(2 * Entries.capacity() + 2), 0);
    std::size_t Kept = 0;
    for (std::size_t At = 0; At < Firsts; ++At) {
        if (Find(NameOf(Entries[At])) != Entries.size())
            continue;
        if (At != Kept)
            Entries[Kept] = Entries[At];
        Insert(Kept++);
    }
    Entries.resize(Kept);
    const std::size_t NamesBase = Names.size();
    Names.append(Parts[1].Names);
    Parts[1].Names = {};
    for (TAuditEntry& Entry : Parts[1].Entries) {
        Entry.Name += NamesBase;
        if (Find(NameOf(Entry)) != Entries.size())
            continue;
        Entries.push_back(Entry);
        Insert(Entries.size() - 1);
    }
}

void TPreviousAudit::PickDue()
{
    const std::int64_t Period = Options.RehashOlderThan;
    if (Period <= 0 || Entries.empty())
        return;
    // Every file last read a period ago or more, and enough of the longest unread that
    // each is read within the period when a run comes every day: their share of a day.
    constexpr std::int64_t Day = 86400;
    const std::size_t Share = std::min<std::size_t>(
        Entries.size(), static_cast<std::size_t>((Entries.size() * static_cast<std::uint64_t>(Day) + Period - 1) /
                                                 static_cast<std::uint64_t>(Period)));
    std::vector<std::pair<std::int64_t, std::uint32_t>> Order;
    Order.reserve(Entries.size());
    for (std::size_t I = 0; I < Entries.size(); ++I)
        Order.emplace_back(Entries[I].Read, static_cast<std::uint32_t>(I));
    std::nth_element(Order.begin(), Order.begin() + static_cast<std::ptrdiff_t>(Share - 1), Order.end());
    for (std::size_t I = 0; I < Share; ++I)
        Entries[Order[I].second].Due = true;
    for (TEntry& Entry : Entries)
        Entry.Due = Entry.Due || Entry.Read + Period <= Options.Now;
}

std::size_t TPreviousAudit::Find(std::string_view Name) const
{
    return Find(Name, std::hash<std::string_view>{}(Name));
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
        const std::size_t Mask = Slots.size() - 1, Hash = std::hash<std::string_view>{}(NameOf(Entries[Placed]));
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

std::string TPreviousAudit::LineOf(const TEntry& Entry) const
{
    std::string Line(Entry.Length, '\0');
    if (!ReadAt(Entry.Offset, Line) || !Line.ends_with('}'))
        return {};
    StripMarks(Line);
    return Line;
}

void TPreviousAudit::Seen(const std::string& File) const
{
    if (const std::size_t Number = Find(PlaceOf(Options.Base, File)); Number != Entries.size())
        SeenFlags[Number].store(true);
}

std::optional<TPrevious> TPreviousAudit::Unchanged(const std::string& File, const std::optional<TStamp>& Stamp) const
{
    const std::string Place = PlaceOf(Options.Base, File);
    // The files come in the order the audit wrote them, each thread's a few places after
    // its last: looked for there before the table.
    thread_local struct {
        std::uint64_t Owner = 0;
        std::size_t Next = 0;
    } Cursor;
    std::size_t Number = Entries.size();
    if (Cursor.Owner == Id)
        for (std::size_t At = Cursor.Next; At < std::min(Entries.size(), Cursor.Next + 4); ++At)
            if (NameOf(Entries[At]) == Place) {
                Number = At;
                break;
            }
    if (Number == Entries.size())
        Number = Find(Place);
    if (Number == Entries.size())
        return std::nullopt;
    Cursor = {Id, Number + 1};
    const TEntry& Entry = Entries[Number];
    SeenFlags[Number].store(true);
    // Tonight's checks run on every object that lacks them.
    if (!Stamp || !Entry.HasStamp || Entry.Stamp != *Stamp || Entry.Failed || Entry.Due ||
        (Options.Hash && !Entry.Hashed) || Entry.Rules != Options.Rules)
        return std::nullopt;
    TPrevious Previous;
    Previous.Exit = Entry.Errors ? 1 : 0;
    Previous.Warnings = Entry.Warnings;
    Previous.Accepted = Entry.Accepted;
    Previous.Seconds = Entry.Seconds;
    std::string& Line = Previous.Line;
    Line.reserve(Entry.Length + UnchangedMark.size() + 1);  // marked and ended without growing again
    Line.resize(Entry.Length);
    if (!ReadAt(Entry.Offset, Line) || !Line.ends_with('}'))
        return std::nullopt;  // the previous audit changed under us: the file is checked
    StripMarks(Line);
    // Named as tonight names it, however the previous audit spelled the same place.
    TJson Name;
    PutFileName(Name, File);
    const std::string Head = Name.dump();
    if (!Line.starts_with(std::string_view(Head).substr(0, Head.size() - 1)) ||
        (Line.size() > Head.size() - 1 && Line[Head.size() - 1] != ',')) {
        const std::size_t After = AfterName(Line);
        Line.replace(0, After, Head.substr(0, Head.size() - 1));
    }
    Line.insert(Line.size() - 1, UnchangedMark);
    Line += '\n';
    return Previous;
}

std::optional<TDigests> TPreviousAudit::Digests(const std::string& File, const TStamp& Stamp) const
{
    const std::size_t Number = Find(PlaceOf(Options.Base, File));
    if (Number == Entries.size())
        return std::nullopt;
    const TEntry& Entry = Entries[Number];
    if (!Entry.HasStamp || !Entry.Stamp.SameSizeAndTime(Stamp) || Entry.Failed)
        return std::nullopt;
    const std::string Line = LineOf(Entry);
    if (Line.empty())
        return std::nullopt;
    return DigestsOf(Line);
}

TLeftOver TPreviousAudit::WriteLeftOver(std::ostream& Out) const
{
    TLeftOver Left;
    for (std::size_t I = 0; I < Entries.size() && Out; ++I) {
        if (SeenFlags[I].load())
            continue;
        const TEntry& Entry = Entries[I];
        std::string Line = LineOf(Entry);
        // An object in place of a report holds no baseline: tonight's walk says anew
        // what cannot be read.
        if (Line.empty() || Entry.Failed)
            continue;
        // Gone only when looked for and not there: a file under a folder that cannot be
        // read, or that tonight did not reach, is carried forward as it was.
        struct stat Info {};
        const std::string Place(NameOf(Entry));
        if (lstat(Place.c_str(), &Info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            TJson J;
            PutFileName(J, FileNameOf(Line));
            J[audit::Gone] = true;
            Out << J.dump() << '\n';
            ++Left.Gone;
            continue;
        }
        Line.insert(Line.size() - 1, NotReadMark);
        Out << Line << '\n';
        ++Left.Carried;
        Left.CarriedErrors += Entry.Errors ? 1 : 0;
        Left.CarriedWarnings += !Entry.Errors && Entry.Warnings ? 1 : 0;
    }
    return Left;
}

}  // namespace wavpeek::cli

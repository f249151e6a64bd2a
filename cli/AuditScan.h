#pragma once

// The previous audit as "check --since" reads it: the members of each object's top
// level found by a scan, not a parse, and what is kept of each object.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavpeek::cli {

// What says that a file is as it was, as numbers, to compare without making text: the
// one form of it, whether taken from the file system or read back from an audit.
struct TStamp {
    std::uint64_t Size = 0, Inode = 0, Device = 0;
    std::int64_t Seconds = 0, Nanoseconds = 0;
    bool operator==(const TStamp&) const = default;
    // Size and time only: what a copy that keeps them keeps.
    bool SameSizeAndTime(const TStamp& O) const
    {
        return Size == O.Size && Seconds == O.Seconds && Nanoseconds == O.Nanoseconds;
    }
};

// The members of an object's top level as written, each value's text as it stands:
// read by a scan, not a parse, since a previous audit has as many objects as the
// tree has files and only a few scalars of each are wanted.
using TMembers = std::vector<std::pair<std::string_view, std::string_view>>;

// The members from At (an opening brace or a comma) on, up to Stop's key or the end.
void ScanMembers(std::string_view Text, std::size_t At, std::string_view Stop, TMembers& Members);
// Key's value as written; empty when there is none.
std::string_view Member(const TMembers& Members, std::string_view Key);
// Key's value as a count; 0 when it is none.
std::uint64_t Count(const TMembers& Members, std::string_view Key);

// What is kept of one object: where it lies, and all that writing it again needs, read
// from its own level of the object so that no text inside it can pass for it.
struct TAuditEntry {
    std::size_t Name = 0, NameLength = 0;  // in its names
    std::size_t Hash = 0;                  // of the name
    std::optional<TStamp> Stamp;           // none unless written as PutStamp writes it
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    std::optional<std::array<std::uint8_t, 16>> Md5;  // the samples'
    double Seconds = 0;                               // "data"'s "duration"
    bool Errors = false, Warnings = false;            // counted as written
    bool Accepted = false;                            // a diagnostic is marked accepted
    bool Unchanged = false;                           // already marked so
};

struct TAuditPart {
    std::vector<TAuditEntry> Entries;  // in the audit's order, a name written twice as often
    std::string Names;
};

// Adds to Part the objects of the audit open on Fd (named Path, for the message of
// EReadError) whose lines begin at Begin or later and before End. Positioned: read at
// offsets, so that parts are read at once; else from where Fd stands, Begin 0.
void ScanAuditPart(int Fd, const std::string& Path, std::uint64_t Begin, std::uint64_t End, bool Positioned,
                   TAuditPart& Part);

}  // namespace wavpeek::cli

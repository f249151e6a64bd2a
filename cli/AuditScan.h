#pragma once

// The previous audit as "check --since" reads it: the members of each object's top
// level found by a scan, not a parse, and what is kept of each object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavpeek::cli {

// What says that a file is as it was, as numbers, to compare without making text.
struct TStamp {
    std::uint64_t Size = 0, Inode = 0, Device = 0;
    std::int64_t Seconds = 0, Nanoseconds = 0;
    bool operator==(const TStamp&) const = default;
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
// Where the counts of an object begin: inside strings quotes are escaped, so the last
// ',"suppressed_diagnostics":' is the top level's.
std::size_t CountsOf(std::string_view Line);

// What is kept of one object.
struct TAuditEntry {
    std::size_t Name = 0, NameLength = 0;  // in its names
    std::size_t Hash = 0;                  // of the name
    std::optional<TStamp> Stamp;           // none unless written as StampOf writes it
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    std::string SizeAndTime;  // "size" and "mtime" as written, dumped; only beside an MD5
    std::string Md5;
    std::uint64_t Bytes = 0;  // the file's length; the rest of its outcome is read when wanted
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

#pragma once

// The previous audit as "check --since" reads it: the members of each object's top
// level found by a scan, not a parse, and what is kept of each object.

#include "Stamp.h"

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
using report::TStamp;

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

// Name as one spelling of where it is, so that "d/a.wav", "./d//a.wav" and
// "/home/me/d/a.wav" (made in /home/me) meet: made absolute from Base (a folder's
// absolute name), "." and empty steps left out. ".." is kept: across a link it does
// not mean the folder above.
std::string PlaceOf(std::string_view Base, std::string_view Name);

// The digests an object recorded: the samples' and the whole file's.
struct TDigests {
    std::optional<std::array<std::uint8_t, 16>> Data, File;
    std::int64_t Read = 0;  // when they were taken (seconds since 1970 UTC); 0: unknown
};

// What is kept of one object, small since an audit has one for every file: where it
// lies, and all that deciding to write it again needs, read from the object's own level
// so that no text inside it can pass for it. The digests are read again from the line
// when a file is read again.
struct TAuditEntry {
    std::uint64_t Name = 0;  // the place (PlaceOf) in its part's names
    std::uint64_t Offset = 0;
    TStamp Stamp;           // when HasStamp
    double Seconds = 0;     // "data"'s "duration"
    std::int64_t Read = 0;  // "read"; 0 when none
    std::uint32_t NameLength = 0;
    std::uint32_t Length = 0;
    std::uint8_t Rules = 0;  // 0 none, 1 ebu, 2 fadgi, 3 other
    bool HasStamp : 1 = false;
    bool Hashed : 1 = false;  // both digests are there, or there is no data to hash
    bool Errors : 1 = false;  // counted as written
    bool Warnings : 1 = false;
    bool Accepted : 1 = false;  // a diagnostic is marked accepted
    bool Failed : 1 = false;    // an object in place of a report ("error")
    bool Due : 1 = false;       // to be read again tonight
};

// The closing object, when the audit has one.
struct TAuditClose {
    bool Complete = false;
    std::string Folder;
};

// A line that is not an object of an audit.
struct TBadLine {
    std::uint64_t Line = 0;  // 1 for the first line of the part
    std::string Why;
};

struct TAuditPart {
    std::vector<TAuditEntry> Entries;  // in the audit's order, a name written twice as often
    std::string Names;
    std::uint64_t Lines = 0;  // begun in this part
    std::vector<TBadLine> Bad;
    std::optional<TAuditClose> Close;
    bool Foreign = false;  // the first line is not an object: nothing else was read
};

// The longest line a previous audit's object may have; a longer one is skipped, so
// that a file with no newline in it does not grow memory.
inline constexpr std::size_t AuditLineLimit = 64 << 20;

// Adds to Part the objects of the audit open on Fd (named Path, for the message of
// EReadError) whose lines begin at Begin or later and before End, their names as
// places from Base. Positioned: read at offsets, so that parts are read at once; else
// from where Fd stands, Begin 0.
void ScanAuditPart(int Fd, const std::string& Path, std::uint64_t Begin, std::uint64_t End, bool Positioned,
                   std::string_view Base, TAuditPart& Part, std::size_t LineLimit = AuditLineLimit);

// The digests and the time of the read the object on Line records.
TDigests DigestsOf(std::string_view Line);

// The name as written (file_bytes decoded) of the object on Line; empty when none.
std::string FileNameOf(std::string_view Line);

// Where the members after the name ("file", "file_bytes") begin in Line.
std::size_t AfterName(std::string_view Line);

// Seconds since 1970 UTC as "2026-12-15T01:30:00Z", and back (0 when it is not that).
std::string UtcText(std::int64_t Seconds);
std::int64_t UtcSeconds(std::string_view Text);

}  // namespace wavpeek::cli

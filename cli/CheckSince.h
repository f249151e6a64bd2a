#pragma once

// What "check --since" knows of a previous audit: which files it saw, as they were
// then, and where its object for each lies, so that an unchanged file is not read
// again; and what becomes of the files tonight did not reach.

#include "AuditScan.h"
#include "Descriptor.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::cli {

// The stamp and its JSON, as a report carries them.
using report::PutStamp;
using report::StampOf;

// The rules tonight checks under, as an entry records them (0 none, 1 ebu, 2 fadgi).
std::uint8_t RulesNumber(std::string_view Rules);

// A previous audit that cannot be taken: empty, or not an audit at all.
class EAuditRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What tonight asks of the previous audit's objects.
struct TSinceOptions {
    bool FirstNight = false;  // PREV may be missing or empty
    bool Hash = false;        // an object without both digests is read again
    std::uint8_t Rules = 0;   // an object checked under other rules is read again
    // Read again the files last read longer ago than this (seconds), and so many of the
    // longest unread that each is read within this time, night after night; 0: none.
    std::int64_t RehashOlderThan = 0;
    std::int64_t Now = 0;  // seconds since 1970 UTC
    std::string Base;      // the working folder, absolute, for the places of the names
};

// A previous object, written again for a file that has not changed.
struct TPrevious {
    std::string Line;  // the object, marked "unchanged", with its newline
    int Exit = 0;
    bool Warnings = false;
    bool Accepted = false;  // a diagnostic in it is marked accepted
    double Seconds = 0;
};

// What became of the files of the previous audit tonight did not reach.
struct TLeftOver {
    std::uint64_t Gone = 0;     // looked for and not there
    std::uint64_t Carried = 0;  // there, or not to be looked for: carried forward
    std::uint64_t CarriedErrors = 0, CarriedWarnings = 0;
};

class TPreviousAudit {
public:
    // Reads the JSON Lines audit at Path; EFOpenError when it cannot be opened,
    // EReadError when it cannot be read, EAuditRefused when it holds no audit (unless
    // Options.FirstNight). Only the stamps, the counts and where each object lies are
    // held.
    TPreviousAudit(const std::string& Path, const TSinceOptions& Options);

    // What is to be said about the audit read: its lines that are no object of one, and
    // whether it is complete.
    const std::vector<std::string>& Notices() const { return Said; }

    // The previous object of File when Stamp is the one it recorded and it answers
    // tonight's options; marks File seen either way. Called on several threads at once.
    std::optional<TPrevious> Unchanged(const std::string& File, const std::optional<TStamp>& Stamp) const;
    // Marks File seen: tonight had something to say about it.
    void Seen(const std::string& File) const;
    // The digests the previous audit gave File when its size and time were Stamp's, as
    // now; none when it gave none or they were not.
    std::optional<TDigests> Digests(const std::string& File, const TStamp& Stamp) const;
    // The files of the previous audit never asked about, in its order: each looked for,
    // written as gone when it is not there and carried forward, marked, when it is or
    // cannot be looked for.
    TLeftOver WriteLeftOver(std::ostream& Out) const;

private:
    using TEntry = TAuditEntry;
    TSinceOptions Options;
    std::vector<TEntry> Entries;
    // The places one after another, and an open table by their hash of entry numbers
    // plus one, each beside its hash's high half, so that a probe seldom reads an entry:
    // no allocation a file, as the audit holds one object for every file.
    std::string Names;
    std::vector<std::uint64_t> Slots;
    std::vector<std::string> Said;
    std::string_view NameOf(const TEntry& Entry) const { return {Names.data() + Entry.Name, Entry.NameLength}; }
    void Scan(const std::string& Path, bool Positioned, std::uint64_t Size, const std::string& Base);
    void PickDue();
    // Entries' number for the place Name; Entries.size() when it has none.
    std::size_t Find(std::string_view Name) const;
    std::size_t Find(std::string_view Name, std::size_t Hash) const;
    void Insert(std::size_t Number);
    // Text.size() bytes at Offset of the audit; false when they cannot be had.
    bool ReadAt(std::uint64_t Offset, std::string& Text) const;
    // Entry's line, without the marks a run adds at its end; empty when it cannot be had.
    std::string LineOf(const TEntry& Entry) const;

    std::unique_ptr<std::atomic<bool>[]> SeenFlags;
    TFd Fd;
    std::uint64_t Id = 0;
};

}  // namespace wavpeek::cli

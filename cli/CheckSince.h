#pragma once

// What "check --since" knows of a previous audit: which files it saw, as they were
// then, and where its object for each lies, so that an unchanged file is not read
// again.

#include "AuditScan.h"
#include "Descriptor.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::cli {

// What says that File is as it was; none when it cannot be had.
std::optional<TStamp> StampOf(const std::string& File);

// Writes Stamp into an audit's object: "size", "mtime" (seconds and nanoseconds, as
// text, so that no reader rounds it), "inode" and "device".
void PutStamp(nlohmann::ordered_json& Object, const TStamp& Stamp);

// A previous object, written again for a file that has not changed.
struct TPrevious {
    std::string Line;  // the object, marked "unchanged", with its newline
    int Exit = 0;
    bool Warnings = false;
    bool Accepted = false;  // a diagnostic in it is marked accepted
    double Seconds = 0;
    std::uint64_t Bytes = 0;
};

class TPreviousAudit {
public:
    // Reads the JSON Lines audit at Path; EFOpenError when it cannot be opened,
    // EReadError when it cannot be read. Only the stamps, the counts and where each
    // object lies are held.
    explicit TPreviousAudit(const std::string& Path);

    // The previous object of File when Stamp is the one it recorded; marks File seen
    // either way. Called on several threads at once.
    std::optional<TPrevious> Unchanged(const std::string& File, const std::optional<TStamp>& Stamp) const;
    // The samples' digest the previous audit gave File when its size and time were
    // Stamp's, as now; none when it gave none or they were not.
    std::optional<std::array<std::uint8_t, 16>> Md5(const std::string& File, const TStamp& Stamp) const;
    // The files of the previous audit never asked about, in its order.
    std::vector<std::string> Gone() const;

private:
    using TEntry = TAuditEntry;
    std::vector<TEntry> Entries;
    // The names one after another, and an open table by their hash of entry numbers
    // plus one, each beside its hash's high half, so that a probe seldom reads an entry:
    // no allocation a file, as the audit holds one object for every file.
    std::string Names;
    std::vector<std::uint64_t> Slots;
    std::string_view NameOf(const TEntry& Entry) const { return {Names.data() + Entry.Name, Entry.NameLength}; }
    // Entries' number for Name; Entries.size() when it has none.
    std::size_t Find(std::string_view Name, std::size_t Hash) const;
    void Insert(std::size_t Number);
    // Text.size() bytes at Offset of the audit; false when they cannot be had.
    bool ReadAt(std::uint64_t Offset, std::string& Text) const;

    std::unique_ptr<std::atomic<bool>[]> Seen;
    TFd Fd;
    std::uint64_t Id = 0;
};

}  // namespace wavpeek::cli

#pragma once

// What says that a file is as it was: the one form of it, taken from the file system,
// written into an audit's object and read back from one.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace wavpeek::report {

// As numbers, to compare without making text.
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

// File's stamp; none when it cannot be had.
std::optional<TStamp> StampOf(const std::string& File);

// Writes Stamp into an audit's object: "size", "mtime" (seconds and nanoseconds, as
// text, so that no reader rounds it), "inode" and "device".
void PutStamp(nlohmann::ordered_json& Object, const TStamp& Stamp);

// File's stamp as PutStamp writes it; null when it cannot be had.
nlohmann::ordered_json StampJson(const std::string& File);

}  // namespace wavpeek::report

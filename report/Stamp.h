#pragma once

// What says that a file is as it was when a report was made of it: its size, inode,
// device and modification time, and how a JSON report carries them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace wavpeek::report {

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

// What says that File is as it was; none when it cannot be had.
std::optional<TStamp> StampOf(const std::string& File);

// Writes Stamp into a report's object: "size", "mtime" (seconds and nanoseconds, as
// text, so that no reader rounds it), "inode" and "device".
void PutStamp(nlohmann::ordered_json& Object, const TStamp& Stamp);

}  // namespace wavpeek::report

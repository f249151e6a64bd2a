#pragma once

#include <cstdint>
#include <optional>

namespace wavpeek {

// Bytes this process can still fill with data without being refused or killed: the
// least of the system's MemAvailable and, where the process's memory cgroup (v2, or
// v1) sets a limit, that limit less what the cgroup uses (inactive file cache counted
// as free, since it is given back before anything is killed). Swap is not counted.
// Empty when none of these can be read.
std::optional<std::uint64_t> AvailableMemory();

// Throws EOutOfMemory, naming the bytes asked for, when filling Fill bytes of a fresh
// block of Reserve bytes would not fit: Fill above AvailableMemory(), or Reserve above
// what the address-space limit (RLIMIT_AS) leaves. Passes where nothing is known, and
// for less than 1 MiB, which costs less to load than to check.
void RequireMemory(std::uint64_t Fill, std::uint64_t Reserve);

}  // namespace wavpeek

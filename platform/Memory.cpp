#include "Memory.h"

#include "Errors.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace wavpeek {

namespace {

// The number after Key (a line's first word) in a "key value" file, times Unit.
std::optional<std::uint64_t> FieldOf(const std::string& Path, const std::string& Key, std::uint64_t Unit = 1)
{
    std::ifstream In(Path);
    std::string Name;
    std::uint64_t Value;
    while (In >> Name >> Value) {
        if (Name == Key)
            return Value * Unit;
        In.ignore(1 << 20, '\n');
    }
    return std::nullopt;
}

// A file holding one number; "max" and anything else unreadable give nothing.
std::optional<std::uint64_t> NumberIn(const std::string& Path)
{
    std::ifstream In(Path);
    std::uint64_t Value;
    if (In >> Value)
        return Value;
    return std::nullopt;
}

struct TCgroupFiles {
    const char* Limit;
    const char* Usage;
    const char* InactiveFile;  // key in memory.stat
};
constexpr TCgroupFiles V2Files{"memory.max", "memory.current", "inactive_file"};
constexpr TCgroupFiles V1Files{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};

// Headroom left by the limit of Dir and of each cgroup above it up to the mount.
std::optional<std::uint64_t> CgroupHeadroom(std::string Dir, const std::string& Mount, const TCgroupFiles& Files)
{
    std::optional<std::uint64_t> Least;
    for (;;) {
        const auto Limit = NumberIn(Dir + "/" + Files.Limit);
        const auto Usage = NumberIn(Dir + "/" + Files.Usage);
        if (Limit && Usage) {
            const std::uint64_t Inactive = FieldOf(Dir + "/memory.stat", Files.InactiveFile).value_or(0);
            const std::uint64_t Used = *Usage > Inactive ? *Usage - Inactive : 0;
            const std::uint64_t Left = *Limit > Used ? *Limit - Used : 0;
            Least = std::min(Least.value_or(Left), Left);
        }
        if (Dir.size() <= Mount.size())
            return Least;
        Dir.erase(Dir.rfind('/'));
    }
}

// Headroom under the limits of this process's memory cgroup and those above it, in
// whichever hierarchy (v2 or v1) holds the memory controller.
std::optional<std::uint64_t> CgroupAvailable()
{
    // /proc/self/cgroup: "0::/path" (v2) or "N:controller,...:/path" (v1).
    std::string V2Path, V1Path;
    std::ifstream Groups("/proc/self/cgroup");
    for (std::string Line; std::getline(Groups, Line);) {
        const auto First = Line.find(':'), Second = Line.find(':', First + 1);
        if (First == std::string::npos || Second == std::string::npos)
            continue;
        std::string Controllers(1, ',');
        Controllers.append(Line, First + 1, Second - First - 1).push_back(',');
        if (Controllers == ",,")
            V2Path = Line.substr(Second + 1);
        else if (Controllers.find(",memory,") != std::string::npos)
            V1Path = Line.substr(Second + 1);
    }
    // /proc/self/mountinfo: id parent dev root mountpoint options... - type source superoptions
    std::optional<std::uint64_t> Least;
    std::ifstream Mounts("/proc/self/mountinfo");
    for (std::string Line; std::getline(Mounts, Line);) {
        std::istringstream Fields(Line);
        std::string Skip, Root, Point, Word, Type, Source, Super;
        Fields >> Skip >> Skip >> Skip >> Root >> Point;
        while (Fields >> Word && Word != "-") {
        }
        Fields >> Type >> Source >> Super;
        const bool V2 = Type == "cgroup2" && !V2Path.empty();
        Super.insert(0, 1, ',').push_back(',');
        const bool V1 = Type == "cgroup" && !V1Path.empty() && Super.find(",memory,") != std::string::npos;
        if (!V2 && !V1)
            continue;
        std::string Path = V2 ? V2Path : V1Path;
        // A mount of a subtree (a container's view) shows the cgroups below its root.
        if (Root != "/") {
            if (Path.compare(0, Root.size(), Root) != 0)
                continue;
            Path.erase(0, Root.size());
        }
        if (const auto Left = CgroupHeadroom(Point + (Path == "/" ? "" : Path), Point, V2 ? V2Files : V1Files))
            Least = std::min(Least.value_or(*Left), *Left);
    }
    return Least;
}

// Address space the RLIMIT_AS limit leaves, or nothing when there is no limit.
std::optional<std::uint64_t> AddressSpaceHeadroom()
{
    rlimit Limit{};
    if (getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    std::uint64_t Pages = 0;
    if (!(std::ifstream("/proc/self/statm") >> Pages))
        return std::nullopt;
    const std::uint64_t Used = Pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return Limit.rlim_cur > Used ? Limit.rlim_cur - Used : 0;
}

}  // namespace

std::optional<std::uint64_t> AvailableMemory()
{
    std::optional<std::uint64_t> Least = FieldOf("/proc/meminfo", "MemAvailable:", 1024);
    if (const auto Cgroup = CgroupAvailable())
        Least = std::min(Least.value_or(*Cgroup), *Cgroup);
    return Least;
}

void RequireMemory(std::uint64_t Fill, std::uint64_t Reserve)
{
    auto Refuse = [](std::uint64_t Asked, std::uint64_t Left, const char* What) {
        throw EOutOfMemory("Out of memory: " + std::to_string(Asked) + " bytes asked for, " + std::to_string(Left) +
                           " bytes of " + What + " left");
    };
    // Reading the proc files costs more than a small fill.
    constexpr std::uint64_t CheckFrom = 1 << 20;
    if (Fill >= CheckFrom)
        if (const auto Left = AvailableMemory(); Left && Fill > *Left)
            Refuse(Fill, *Left, "memory");
    if (Reserve >= CheckFrom)
        if (const auto Left = AddressSpaceHeadroom(); Left && Reserve > *Left)
            Refuse(Reserve, *Left, "address space");
}

}  // namespace wavpeek

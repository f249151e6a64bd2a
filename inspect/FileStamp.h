#pragma once

// What tells one version of a file from another without reading it: where it lives,
// its length, and when it was last written or changed. A file replaced by rename, cut,
// grown or written in place has another stamp.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace wavpeek::inspect {

struct TFileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::int64_t Modified = 0;  // nanoseconds
    std::int64_t Changed = 0;   // nanoseconds

    bool operator==(const TFileStamp&) const = default;
};

inline std::optional<TFileStamp> StampOf(const struct stat& Info)
{
    const auto Nanoseconds = [](const timespec& T) {
        return static_cast<std::int64_t>(T.tv_sec) * 1000000000 + T.tv_nsec;
    };
    return TFileStamp{Info.st_dev, Info.st_ino, Info.st_size, Nanoseconds(Info.st_mtim), Nanoseconds(Info.st_ctim)};
}

// The stamp of the file open on Fd; none when it cannot be had.
inline std::optional<TFileStamp> StampOf(int Fd)
{
    struct stat Info {};
    return Fd >= 0 && ::fstat(Fd, &Info) == 0 ? StampOf(Info) : std::nullopt;
}

// The stamp of the file at Path, links followed; none when there is no such file.
inline std::optional<TFileStamp> StampOf(const std::string& Path)
{
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 ? StampOf(Info) : std::nullopt;
}

}  // namespace wavpeek::inspect

/*
 * Reads a file's size, inode, device and modification time with stat, and writes them into a JSON
 * report's object.
 */
#include "Stamp.h"

#include "AuditKeys.h"

#include <cstdio>
#include <sys/stat.h>

namespace wavpeek::report {

std::optional<TStamp> StampOf(const std::string& File)
{
    struct stat Info {};
    // When stat fails (no such file, no permission) there is no stamp at all, not a zero one.
    if (stat(File.c_str(), &Info) != 0)
        return std::nullopt;
    return TStamp{static_cast<std::uint64_t>(Info.st_size), static_cast<std::uint64_t>(Info.st_ino),
                  static_cast<std::uint64_t>(Info.st_dev), static_cast<std::int64_t>(Info.st_mtim.tv_sec),
                  static_cast<std::int64_t>(Info.st_mtim.tv_nsec)};
}

void PutStamp(nlohmann::ordered_json& Object, const TStamp& Stamp)
{
    char Mtime[48];
    // The nanoseconds are padded to nine digits: 5 s and 7000 ns give "5.000007000", never
    // "5.7000".
    std::snprintf(Mtime, sizeof Mtime, "%lld.%09lld", static_cast<long long>(Stamp.Seconds),
                  static_cast<long long>(Stamp.Nanoseconds));
    Object[audit::Size] = Stamp.Size;
    Object[audit::Mtime] = Mtime;
    Object[audit::Inode] = Stamp.Inode;
    Object[audit::Device] = Stamp.Device;
}

}  // namespace wavpeek::report

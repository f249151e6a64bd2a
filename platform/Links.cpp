/*
 * Follows the final symbolic link of a path one hop at a time. Before each hop, MayFollow checks
 * the link against the link's folder. A relative target is resolved against the folder the link
 * sits in.
 */
#include "Links.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek {

namespace {

// The folder part of Path, as a name that can be opened.
std::string FolderOf(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    // For example, "a/b" gives "a", "/x" gives "/" and "x" gives ".".
    return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

// Whether the kernel's rule lets this process follow Link, whose details are Info.
bool MayFollow(const std::string& Link, const struct stat& Info)
{
    struct stat Folder {};
    if (stat(FolderOf(Link).c_str(), &Folder) != 0)
        return false;
    // Shared means sticky and writable by others, as /tmp is.
    const bool Shared = (Folder.st_mode & S_ISVTX) != 0 && (Folder.st_mode & S_IWOTH) != 0;
    return !Shared || Info.st_uid == geteuid() || Info.st_uid == Folder.st_uid;
}

}  // namespace

std::string FollowLinks(std::string Path, int& Error)
{
    for (int Hops = 0; Hops < 40; ++Hops) {
        struct stat Info {};
        if (lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
            return Path;
        if (!MayFollow(Path, Info)) {
            Error = EACCES;
            return Path;
        }
        std::string Target(PATH_MAX, '\0');
        const ssize_t Length = readlink(Path.c_str(), Target.data(), Target.size());
        if (Length <= 0)
            return Path;
        Target.resize(static_cast<std::size_t>(Length));
        const auto Slash = Path.rfind('/');
        // For example, "dir/link" pointing to "f" becomes "dir/f", while an absolute target
        // replaces the whole path.
        Path = Target.front() == '/' || Slash == std::string::npos ? Target : Path.substr(0, Slash + 1) + Target;
    }
    Error = ELOOP;
    return Path;
}

}  // namespace wavpeek

// The names of replacements under way, and what a killed one leaves: where a
// filesystem has no unnamed files, SIGKILL or a power cut leaves a whole hidden file.
#include "TempNames.h"

#include "Descriptor.h"
#include "Hold.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek {

namespace {

constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RandomLength = 8;

std::string Prefix(const std::string& Name)
{
    std::string Result(1, '.');
    Result.append(Name, 0, NAME_MAX - 20).push_back('.');
    return Result;
}

bool OursByName(const std::string& Entry, const std::string& Start)
{
    return Entry.size() == Start.size() + RandomLength && Entry.compare(0, Start.size(), Start) == 0 &&
           Entry.find_first_not_of(Letters, Start.size()) == std::string::npos;
}

// Unlinked only while this process has it alone: nobody else can have it open then.
void RemoveIfStale(int Dir, const char* Entry)
{
    TFd Fd(openat(Dir, Entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat Info {};
    if (!Fd || fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_uid != geteuid() || Info.st_nlink != 1)
        return;
    IgnoreLeaseBreakSignal();
    if (fcntl(Fd.Get(), F_SETLEASE, F_WRLCK) != 0)
        return;
    struct stat Named {};
    if (fstatat(Dir, Entry, &Named, AT_SYMLINK_NOFOLLOW) == 0 && Named.st_dev == Info.st_dev &&
        Named.st_ino == Info.st_ino)
        unlinkat(Dir, Entry, 0);
}

}  // namespace

std::string TempNameFor(const std::string& Name)
{
    unsigned char Random[RandomLength];
    if (getrandom(Random, sizeof Random, GRND_NONBLOCK) != sizeof Random) {
        const auto Now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t I = 0; I < sizeof Random; ++I)
            Random[I] = static_cast<unsigned char>((Now >> (I * 7)) ^ static_cast<unsigned>(getpid() >> I));
    }
    std::string Result = Prefix(Name);
    for (const unsigned char Byte : Random)
        Result += Letters[Byte % (sizeof Letters - 1)];
    return Result;
}

void RemoveStaleTemps(int Dir, const std::string& Name)
{
    const std::string Start = Prefix(Name);
    // Dir may be O_PATH: the listing needs a descriptor of its own.
    const int Listing = openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Listing < 0)
        return;
    DIR* Entries = fdopendir(Listing);
    if (Entries == nullptr) {
        close(Listing);
        return;
    }
    while (const dirent* Entry = readdir(Entries))
        if (OursByName(Entry->d_name, Start))
            RemoveIfStale(Dir, Entry->d_name);
    closedir(Entries);
}

}  // namespace wavpeek

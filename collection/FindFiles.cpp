#include "FindFiles.h"

#include "Descriptor.h"
#include "Errors.h"
#include "NameList.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace wavpeek::collection {

namespace {

std::string FolderMessage(const std::string& Path, int Code)
{
    return "Cannot open folder \"" + FullPathOf(Path) + "\". " + SystemErrorText(Code);
}

std::string Join(const std::string& Folder, std::string_view Name)
{
    std::string Path;
    Path.reserve(Folder.size() + 1 + Name.size());
    Path = Folder;
    if (Path.empty() || Path.back() != '/')
        Path += '/';
    Path += Name;
    return Path;
}

unsigned char TypeOfMode(mode_t Mode)
{
    if (S_ISDIR(Mode))
        return DT_DIR;
    if (S_ISREG(Mode))
        return DT_REG;
    if (S_ISLNK(Mode))
        return DT_LNK;
    return DT_UNKNOWN;  // a FIFO, a device, a socket: none is a folder or a regular file
}

// One folder's entries: the names back to back, each ended by a NUL, so that a folder
// of many files costs little more than its names.
struct TFolder {
    struct TEntry {
        std::size_t At;
        std::size_t Length;
        unsigned char Type;
    };

    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Names;
    std::vector<TEntry> Entries;
    std::size_t Next = 0;

    std::string_view Name(const TEntry& Entry) const { return {Names.data() + Entry.At, Entry.Length}; }
};

class TWalker {
public:
    TWalker(const TFindOptions& Options, const std::function<bool(TFound&&)>& Take, const std::atomic<bool>& Stop)
        : Options(Options), Take(Take), Stop(Stop)
    {
    }

    // A name given on the command line or in the list.
    void Named(const std::string& Path)
    {
        struct stat Info {};
        if (stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
            Walk(Path);
        else
            Give(Path);  // when it cannot be opened, the check says why
    }

    void List(const std::string& Name);

    bool Stopped() const { return Ended || Stop.load(std::memory_order_relaxed); }

    bool WalkedFolder = false;

private:
    void Give(std::string Path, std::string Error = {}, bool Folder = false)
    {
        if (!Stopped() && !Take(TFound{std::move(Path), std::move(Error), Folder}))
            Ended = true;
    }

    void Walk(const std::string& Root);
    void Enter(std::string Path, bool ThroughLink);
    void Consider(const std::string& Folder, std::string_view Name, unsigned char Type);

    const TFindOptions& Options;
    const std::function<bool(TFound&&)>& Take;
    const std::atomic<bool>& Stop;
    bool Ended = false;
    std::vector<TFolder> Stack;
    std::set<std::pair<dev_t, ino_t>> Walked;  // with Follow, where links may lead back
};

void TWalker::Walk(const std::string& Root)
{
    WalkedFolder = true;
    Walked.clear();  // a folder named twice is walked twice, as asked
    Enter(Root, true);
    while (!Stack.empty() && !Stopped()) {
        TFolder& Folder = Stack.back();
        if (Folder.Next == Folder.Entries.size()) {
            Stack.pop_back();
            continue;
        }
        const TFolder::TEntry Entry = Folder.Entries[Folder.Next++];
        // Consider may push a folder and so move this one: it gets copies.
        const std::string Path = Folder.Path;
        Consider(Path, std::string(Folder.Name(Entry)), Entry.Type);
    }
    Stack.clear();
}

void TWalker::Enter(std::string Path, bool ThroughLink)
{
    // A folder met as a folder is opened as one: if a link took its place since it
    // was listed, it is not followed.
    TFd Fd(open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (ThroughLink ? 0 : O_NOFOLLOW)));
    struct stat Info {};
    if (!Fd || fstat(Fd.Get(), &Info) != 0) {
        Give(Path, FolderMessage(Path, errno), true);
        return;
    }
    // A folder that holds itself (a bind mount, a link with Follow) is walked once.
    for (const TFolder& Above : Stack)
        if (Above.Device == Info.st_dev && Above.Inode == Info.st_ino)
            return;
    if (Options.Follow && !Walked.emplace(Info.st_dev, Info.st_ino).second)
        return;

    DIR* Stream = fdopendir(Fd.Get());
    if (Stream == nullptr) {
        Give(Path, FolderMessage(Path, errno), true);
        return;
    }
    Fd.Release();
    TFolder Folder;
    Folder.Path = std::move(Path);
    Folder.Device = Info.st_dev;
    Folder.Inode = Info.st_ino;
    int Error = 0;
    for (;;) {
        errno = 0;
        const dirent* Entry = readdir(Stream);
        if (Entry == nullptr) {
            Error = errno;
            break;
        }
        const std::string_view Name = Entry->d_name;
        if (Name == "." || Name == "..")
            continue;
        Folder.Entries.push_back({Folder.Names.size(), Name.size(), Entry->d_type});
        Folder.Names += Name;
        Folder.Names += '\0';
    }
    closedir(Stream);
    if (Error != 0)
        Give(Folder.Path, FolderMessage(Folder.Path, Error), true);  // what was listed is still walked
    std::sort(Folder.Entries.begin(), Folder.Entries.end(),
              [&Folder](const TFolder::TEntry& A, const TFolder::TEntry& B) {
                  return Folder.Name(A) < Folder.Name(B);  // byte order: char_traits compare as unsigned char
              });
    Stack.push_back(std::move(Folder));
}

void TWalker::Consider(const std::string& Folder, std::string_view Name, unsigned char Type)
{
    const bool ByName = IsWaveName(Name);
    std::string Path = Join(Folder, Name);
    struct stat Info {};
    if (Type == DT_UNKNOWN) {  // some filesystems do not say
        if (lstat(Path.c_str(), &Info) != 0) {
            if (ByName)
                Give(std::move(Path));
            return;
        }
        Type = TypeOfMode(Info.st_mode);
    }
    if (Type == DT_DIR) {
        Enter(std::move(Path), false);
        return;
    }
    if (Type == DT_LNK) {
        if (!Options.Follow && !ByName && !Options.AllFiles)
            return;
        if (stat(Path.c_str(), &Info) != 0) {
            if (ByName)
                Give(std::move(Path));  // a dangling link: the check says so
            return;
        }
        if (S_ISDIR(Info.st_mode)) {
            if (Options.Follow)
                Enter(std::move(Path), true);
            return;
        }
        Type = TypeOfMode(Info.st_mode);
    }
    if (ByName || (Options.AllFiles && Type == DT_REG))
        Give(std::move(Path));
}

void TWalker::List(const std::string& Name)
{
    ReadNameList(
        Name, Options.NullSeparated ? '\0' : '\n', [this](const std::string& Path) { Named(Path); },
        [this](std::string Path, std::string Error) { Give(std::move(Path), std::move(Error)); },
        [this] { return Stopped(); });
}

}  // namespace

bool IsWaveName(std::string_view Name)
{
    const std::size_t Dot = Name.rfind('.');
    if (Dot == std::string_view::npos)
        return false;
    std::string Extension(Name.substr(Dot + 1));
    if (Extension.size() > 4)
        return false;
    for (char& C : Extension)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Extension == "wav" || Extension == "wave" || Extension == "bwf" || Extension == "rf64";
}

bool IsFolder(const std::string& Path)
{
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool FindFiles(const std::vector<std::string>& Paths, const TFindOptions& Options,
               const std::function<bool(TFound&&)>& Take, const std::atomic<bool>& Stop)
{
    TWalker Walker(Options, Take, Stop);
    for (const std::string& Path : Paths) {
        if (Walker.Stopped())
            break;
        Walker.Named(Path);
    }
    if (!Options.FilesFrom.empty() && !Walker.Stopped())
        Walker.List(Options.FilesFrom);
    return Walker.WalkedFolder;
}

}  // namespace wavpeek::collection

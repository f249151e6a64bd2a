#include "CheckSince.h"

#include "Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

using TJson = nlohmann::ordered_json;

constexpr const char* StampKeys[] = {"size", "mtime", "inode", "device"};

// The raw name an object is for: its "file_bytes" where the name is not UTF-8.
std::string FileOf(const TJson& Object)
{
    if (const auto Bytes = Object.find("file_bytes"); Bytes != Object.end() && Bytes->is_string()) {
        const std::string& Hex = Bytes->get_ref<const std::string&>();
        std::string Name;
        for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
            Name += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
        return Name;
    }
    const auto File = Object.find("file");
    return File != Object.end() && File->is_string() ? File->get<std::string>() : std::string();
}

std::string SizeAndTime(const TJson& Object)
{
    const auto Size = Object.find("size"), Mtime = Object.find("mtime");
    return Size == Object.end() || Mtime == Object.end() ? std::string() : TJson::array({*Size, *Mtime}).dump();
}

std::string StampText(const TJson& Object)
{
    TJson Stamp = TJson::object();
    for (const char* Key : StampKeys) {
        const auto Value = Object.find(Key);
        if (Value == Object.end())
            return {};
        Stamp[Key] = *Value;
    }
    return Stamp.dump();
}

// The members of an object's top level that the audit needs: those before its chunks
// and those from its counts on, each parsed alone, so that the chunks and diagnostics
// between them are only searched, never parsed. Inside strings quotes are escaped, so
// the first ',"chunks":' is the top level's, as is the last ',"suppressed_diagnostics":'.
TJson TopLevelOf(const std::string& Line)
{
    const std::size_t Chunks = Line.find(",\"chunks\":");
    const std::size_t Counts = Line.rfind(",\"suppressed_diagnostics\":");
    if (Chunks == std::string::npos || Counts == std::string::npos || Counts < Chunks)
        return TJson::parse(Line, nullptr, false);
    TJson Head = TJson::parse(Line.substr(0, Chunks) + "}", nullptr, false);
    const TJson Tail = TJson::parse(std::string(1, '{').append(Line, Counts + 1), nullptr, false);
    if (!Head.is_object() || !Tail.is_object())
        return nullptr;
    for (const auto& Member : Tail.items())
        Head[Member.key()] = Member.value();
    return Head;
}

}  // namespace

TJson StampOf(const std::string& File)
{
    struct stat Info {};
    if (stat(File.c_str(), &Info) != 0)
        return nullptr;
    char Mtime[48];
    std::snprintf(Mtime, sizeof Mtime, "%lld.%09ld", static_cast<long long>(Info.st_mtim.tv_sec),
                  static_cast<long>(Info.st_mtim.tv_nsec));
    return {{"size", static_cast<std::uint64_t>(Info.st_size)},
            {"mtime", Mtime},
            {"inode", static_cast<std::uint64_t>(Info.st_ino)},
            {"device", static_cast<std::uint64_t>(Info.st_dev)}};
}

TPreviousAudit::TPreviousAudit(const std::string& Path) : Fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (!Fd)
        throw EFOpenError(CannotOpenMessage(Path, SystemErrorText(errno)));
    std::ifstream In(Path, std::ios::binary);
    std::uint64_t Offset = 0;
    for (std::string Line; std::getline(In, Line); Offset += Line.size() + 1) {
        const TJson Object = TopLevelOf(Line);
        if (!Object.is_object() || Object.contains("gone"))
            continue;
        std::string File = FileOf(Object);
        if (File.empty() || Index.contains(File))
            continue;
        const auto Count = [&](const char* Key) {
            const auto Value = Object.find(Key);
            return Value != Object.end() && Value->is_number_unsigned() ? Value->get<std::uint64_t>() : 0;
        };
        TEntry Entry;
        Entry.File = std::move(File);
        Entry.Stamp = StampText(Object);
        Entry.Offset = Offset;
        Entry.Length = Line.size();
        Entry.Marked = Object.contains("unchanged");
        Entry.SizeAndTime = SizeAndTime(Object);
        if (const auto Md5 = Object.find("md5"); Md5 != Object.end() && Md5->is_string())
            Entry.Md5 = Md5->get<std::string>();
        Entry.Outcome.Exit = Count("errors") != 0 ? 1 : 0;
        Entry.Outcome.Warnings = Count("warnings") != 0;
        Entry.Outcome.Bytes = Count("length");
        // Inside strings a quote is escaped: this is the key of "data", the only one so named.
        if (const std::size_t At = Line.find("\"duration\":"); At != std::string::npos)
            Entry.Outcome.Seconds = std::strtod(Line.c_str() + At + 11, nullptr);
        Index.emplace(Entry.File, Entries.size());
        Entries.push_back(std::move(Entry));
    }
    if (In.bad())
        throw EReadError("Cannot read file \"" + Path + "\". " + SystemErrorText(EIO));
    Seen = std::make_unique<std::atomic<bool>[]>(Entries.size());
}

std::optional<TPrevious> TPreviousAudit::Unchanged(const std::string& File, const TJson& Stamp) const
{
    const auto Found = Index.find(File);
    if (Found == Index.end())
        return std::nullopt;
    const TEntry& Entry = Entries[Found->second];
    Seen[Found->second].store(true);
    if (Stamp.is_null() || Entry.Stamp.empty() || Entry.Stamp != Stamp.dump())
        return std::nullopt;
    TPrevious Previous = Entry.Outcome;
    std::string& Line = Previous.Line;
    Line.resize(Entry.Length);
    if (pread(Fd.Get(), Line.data(), Line.size(), static_cast<off_t>(Entry.Offset)) !=
            static_cast<ssize_t>(Line.size()) ||
        !Line.ends_with('}'))
        return std::nullopt;  // the previous audit changed under us: the file is checked
    if (!Entry.Marked)
        Line.insert(Line.size() - 1, ",\"unchanged\":true");
    Line += '\n';
    return Previous;
}

std::string TPreviousAudit::Md5(const std::string& File, const TJson& Stamp) const
{
    const auto Found = Index.find(File);
    if (Found == Index.end() || !Stamp.is_object())
        return {};
    const TEntry& Entry = Entries[Found->second];
    return !Entry.SizeAndTime.empty() && Entry.SizeAndTime == SizeAndTime(Stamp) ? Entry.Md5 : std::string();
}

std::vector<std::string> TPreviousAudit::Gone() const
{
    std::vector<std::string> Names;
    for (std::size_t I = 0; I < Entries.size(); ++I)
        if (!Seen[I].load())
            Names.push_back(Entries[I].File);
    return Names;
}

}  // namespace wavpeek::cli

/*
 * Keeps tallies of check outcomes folder by folder, in a map keyed by folder name, and renders
 * them as CSV rows or as summary lines. Add chooses each outcome's key from its name, and Csv and
 * Text walk the map in the map's key order.
 */
#include "CheckFolders.h"

#include "Csv.h"
#include "Names.h"
#include "Say.h"

#include <cstdio>

namespace wavpeek::cli {

using namespace wavpeek::report;

namespace {

std::string FolderOf(const std::string& Path)
{
    // A name with no slash lies in ".". A run of slashes before the last step is dropped, so
    // "d//a.wav" gives "d" and "/a.wav" gives "/".
    std::size_t End = Path.find_last_of('/');
    if (End == std::string::npos)
        return ".";
    while (End > 0 && Path[End - 1] == '/')
        --End;
    return End == 0 ? "/" : Path.substr(0, End);
}

std::string Number(std::uint64_t Value)
{
    return std::to_string(Value);
}

// Hours as a spreadsheet reads them: a plain decimal, to about a millisecond.
std::string Hours(double Seconds)
{
    char Text[64];
    // Seven decimals of an hour are about 0.36 ms; 5400 seconds prints as 1.5000000.
    std::snprintf(Text, sizeof Text, "%.7f", Seconds / 3600);
    return Text;
}

}  // namespace

void TFolderTally::Add(const collection::TOutcome& Outcome)
{
    // An unreadable folder's outcome names the folder itself, so it keys a row of its own rather
    // than its parent's.
    const bool Unread = Outcome.State == collection::TOutcome::TState::UnreadableFolder;
    Folders[Unread ? Outcome.Name : FolderOf(Outcome.Name)].Add(Outcome);
}

std::string TFolderTally::Csv() const
{
    std::string Table = report::CsvRecord({"folder", "folder_bytes", "files", "clean", "warnings", "errors",
                                           "unreadable", "unreadable_folders", "size", "hours"});
    for (const auto& [Folder, T] : Folders) {
        nlohmann::ordered_json Name;
        // PutFileName fills "file" and, for some names, "file_bytes"; value() leaves the bytes
        // cell empty when that member is absent.
        PutFileName(Name, Folder);
        Table += report::CsvRecord({Name["file"].get<std::string>(), Name.value("file_bytes", std::string()),
                                    Number(T.Files), Number(T.Clean), Number(T.Warnings), Number(T.Errors),
                                    Number(T.Unreadable), Number(T.Folders), Number(T.Bytes), Hours(T.Seconds)});
    }
    return Table;
}

std::string TFolderTally::Text(const std::string& Prefix) const
{
    std::string Lines;
    for (const auto& [Folder, T] : Folders) {
        Lines += Prefix + Escaped(Folder) + ": ";
        // A row that counts an unreadable folder says only that, whatever else it holds.
        if (T.Folders != 0) {
            Lines += "could not be read\n";
            continue;
        }
        Lines += Number(T.Files) + (T.Files == 1 ? " file: " : " files: ") + Number(T.Clean) + " clean, " +
                 Number(T.Warnings) + " with warnings, " + Number(T.Errors) + " with errors, " + Number(T.Unreadable) +
                 " unreadable, " + collection::Duration(T.Seconds) + " of audio\n";
    }
    return Lines;
}

}  // namespace wavpeek::cli

#pragma once

#include "ExitCodes.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::cli {

// What the option parser hands a command: its FILE arguments and the value of every
// option in OptionTable, whether or not the command takes it.
struct TArguments {
    std::vector<std::string> Files;
    bool Json = false;
    bool Verify = false;
    bool Summary = false;
    bool Quiet = false;
    bool AllFiles = false;
    bool Follow = false;
    bool Recursive = false;  // accepted for habit: folders are always walked
    bool NullSeparated = false;
    unsigned Jobs = 0;            // 0: one per processor
    std::string FilesFrom;        // empty: none
    std::string Since;            // a previous JSON Lines audit; empty: none
    bool FirstNight = false;      // --since may name no audit yet
    std::string RehashOlderThan;  // AGE, e.g. "7d"; empty: none
    bool Hash = false;
    std::vector<std::string> Accept;  // CODE[,CODE]... or @FILE, in the order given
    bool Notes = false;
    bool Csv = false;
    bool CsvFolders = false;
    bool ByFolder = false;
    bool List = false, ListLines = false;
    // repair
    bool DryRun = false;
    bool InPlace = false;
    std::string Output;
    bool Force = false;
    bool NoUndo = false;
    bool Reconstruct = false;
    std::string Format;  // empty: none given
    std::string Like;    // --like REF; empty: none given
    // tag
    std::vector<std::string> Set;     // FIELD=VALUE, in the order given
    std::vector<std::string> Remove;  // FIELD
    bool EmbedMd5 = false;
    std::string ExportCsv, ImportCsv;  // empty: none
    std::string Dialect;               // --export-csv: empty or "wavpeek", or "core"
    std::string ExportXml;             // a folder; empty: none
    std::string Rules;                 // check: empty, "ebu" or "fadgi"
    std::string Map;                   // check: a picture's name; empty: none
    std::string Policy;                // check: an archive's policy file; empty: none
    bool CreatePolicy = false;         // check: write a policy from the one FILE
};

// One option. The parser, the help of each command and the manual page follow this
// table; an option is offered only to the commands it names. Exactly one of Flag, Text,
// Number and List is set; a number must lie between Min and Max; a List option may be
// given again, each time with one value.
struct TOption {
    std::string_view Names;  // as the parser takes them, e.g. "-j,--jobs"
    std::string_view Value;  // what the help calls its value, e.g. "N"; empty for a flag
    std::string_view Help;   // one line
    unsigned Commands;       // TCommandId bits
    bool TArguments::*Flag = nullptr;
    std::string TArguments::*Text = nullptr;
    unsigned TArguments::*Number = nullptr;
    unsigned Min = 0;
    unsigned Max = 0;
    std::vector<std::string> TArguments::*List = nullptr;
};

inline constexpr TOption OptionTable[] = {
    {"--json", "", "one JSON object per FILE, each on a line of its own", CommandRead | CommandCheck | CommandRepair,
     &TArguments::Json},
    {"--verify", "", "read the data once and compare it with the digest an \"MD5 \" chunk states", CommandCheck,
     &TArguments::Verify},
    {"-j,--jobs", "N", "check N files at once (default: one per processor)", CommandCheck, nullptr, nullptr,
     &TArguments::Jobs, 1, 1024},
    {"--files-from", "LIST", "also check the names in LIST, one a line (- for standard input)", CommandCheck, nullptr,
     &TArguments::FilesFrom},
    {"-0,--null", "", "names in LIST end with a NUL byte, not a newline", CommandCheck, &TArguments::NullSeparated},
    {"--all-files", "", "in folders, take every regular file, not only *.wav, *.wave, *.bwf, *.rf64", CommandCheck,
     &TArguments::AllFiles},
    {"--follow", "", "in folders, follow symbolic links to folders", CommandCheck, &TArguments::Follow},
    {"-r,--recursive", "", "accepted and ignored: a folder is always walked whole", CommandCheck,
     &TArguments::Recursive},
    {"--summary", "", "end with counts, bytes and speed on standard error", CommandCheck, &TArguments::Summary},
    {"-q,--quiet", "", "print only the files with errors (and the summary)", CommandCheck, &TArguments::Quiet},
    {"--since", "PREV", "with --json: write again the objects of files unchanged since the audit PREV", CommandCheck,
     nullptr, &TArguments::Since},
    {"--first-night", "", "with --since: PREV may be missing or empty (the first audit)", CommandCheck,
     &TArguments::FirstNight},
    {"--rehash-older-than", "AGE",
     "with --since and --hash: read again files last read AGE ago (e.g. 7d, 36h), a day's share a night", CommandCheck,
     nullptr, &TArguments::RehashOlderThan},
    {"--hash", "", "add the MD5 of the samples (the \"data\" body) to each report, in JSON the whole file's too",
     CommandCheck, &TArguments::Hash},
    {"--accept", "CODE[,CODE]...", "count these codes as clean (@FILE: one code a line); JSON marks them accepted",
     CommandCheck, nullptr, nullptr, nullptr, 0, 0, &TArguments::Accept},
    {"--notes", "", "in JSON, keep the notes that only confirm the layout (pad-present on a zero pad byte)",
     CommandCheck, &TArguments::Notes},
    {"--csv", "", "a table: a header, then one row per file (RFC 4180)", CommandCheck, &TArguments::Csv},
    {"--csv-folders", "", "a table: a header, then one row per folder with its counts and hours of audio", CommandCheck,
     &TArguments::CsvFolders},
    {"--by-folder", "", "the summary folder by folder; with --csv, the same as --csv-folders", CommandCheck,
     &TArguments::ByFolder},
    {"--list", "", "only print the names of the files check would take, in its order, each ending with NUL",
     CommandCheck, &TArguments::List},
    {"--list-lines", "", "as --list, each name ending with a newline", CommandCheck, &TArguments::ListLines},
    {"--dry-run", "", "print what would change and change nothing (also without -o or --in-place)", CommandRepair,
     &TArguments::DryRun, nullptr},
    {"--in-place", "", "repair FILE itself, keeping the bytes it replaces in FILE.wavpeek-undo", CommandRepair,
     &TArguments::InPlace, nullptr},
    {"-o,--output", "OUT", "write the repaired file to OUT, leaving FILE as it is", CommandRepair, nullptr,
     &TArguments::Output},
    {"--force", "", "with -o: replace OUT when it exists", CommandRepair, &TArguments::Force, nullptr},
    {"--no-undo", "", "with --in-place: print the replaced bytes instead of writing FILE.wavpeek-undo", CommandRepair,
     &TArguments::NoUndo, nullptr},
    {"--reconstruct", "",
     "rebuild a lost \"fmt \", \"data\" header or head from the evidence; a cut chunk to a side file", CommandRepair,
     &TArguments::Reconstruct, nullptr},
    {"--format", "KIND,RATE,BITS,CHANNELS", "with --reconstruct: the samples' format, KIND pcm or float", CommandRepair,
     nullptr, &TArguments::Format},
    {"--like", "REF", "with --reconstruct: a clean file of the same recorder, whose format and layout are evidence",
     CommandRepair, nullptr, &TArguments::Like},
    {"--json", "", "one JSON object per FILE, each on a line of its own", CommandTag, &TArguments::Json},
    {"--set", "FIELD=VALUE", "set FIELD (bext.NAME, INFO.XXXX, iXML, axml) to VALUE, or @FILE to FILE's bytes",
     CommandTag, nullptr, nullptr, nullptr, 0, 0, &TArguments::Set},
    {"--remove", "FIELD", "clear a bext field, or take an INFO entry, iXML or axml out", CommandTag, nullptr, nullptr,
     nullptr, 0, 0, &TArguments::Remove},
    {"--embed-md5", "", "store the MD5 of the samples in an \"MD5 \" chunk, or verify the one stated", CommandTag,
     &TArguments::EmbedMd5},
    {"--force", "", "replace a stated MD5 that does not match; with -o: replace OUT when it exists", CommandTag,
     &TArguments::Force},
    {"--in-place", "", "change FILE itself, keeping the bytes it replaces in FILE.wavpeek-undo", CommandTag,
     &TArguments::InPlace},
    {"-o,--output", "OUT", "write the tagged file to OUT, leaving FILE as it is", CommandTag, nullptr,
     &TArguments::Output},
    {"--dry-run", "", "print what would change and change nothing (also without -o or --in-place)", CommandTag,
     &TArguments::DryRun},
    {"--no-undo", "", "with --in-place: print the replaced bytes instead of writing FILE.wavpeek-undo", CommandTag,
     &TArguments::NoUndo},
    {"--export-csv", "CSV", "write the fields of each FILE to CSV, a row a file (RFC 4180)", CommandTag, nullptr,
     &TArguments::ExportCsv},
    {"--dialect", "NAME",
     "with --export-csv: wavpeek (the default) or core, the archive tools' core table (FileName first, LF ends)",
     CommandTag, nullptr, &TArguments::Dialect},
    {"--export-xml", "DIR", "write each FILE's iXML and axml to DIR as NAME.iXML.xml and NAME.axml.xml", CommandTag,
     nullptr, &TArguments::ExportXml},
    {"--rules", "SET", "also check the broadcast metadata by the rules of SET: ebu or fadgi", CommandCheck, nullptr,
     &TArguments::Rules},
    {"--import-csv", "CSV", "set the fields of each file a row of CSV names, in place (no FILE)", CommandTag, nullptr,
     &TArguments::ImportCsv},
    {"--policy", "POLICY", "judge each FILE by the archive's policy file POLICY (a failed policy is an error)",
     CommandCheck, nullptr, &TArguments::Policy},
    {"--create-policy", "", "write a policy made from the one FILE, a reference, to standard output", CommandCheck,
     &TArguments::CreatePolicy},
    {"--map", "OUT", "also draw the one FILE's chunk map to OUT, an SVG or PNG picture by its extension", CommandCheck,
     nullptr, &TArguments::Map},
};

// Runs a command on parsed arguments and returns the process's exit code.
using THandler = int (*)(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);

int ReadFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);
int WriteFile(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);
int CheckFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);
int RepairFile(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);
int TagFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);

struct TCommand {
    std::string_view Name;
    std::string_view Synopsis;  // what follows the name, as the help and the manual show it
    std::string_view Summary;   // one line for the help
    THandler Handler;
    TCommandId Id;
    // How many FILE arguments the parser accepts.
    std::size_t MinFiles;
    std::size_t MaxFiles;
};

// The commands, in the order the help lists them; dispatch and help both use it.
inline constexpr TCommand CommandTable[] = {
    {"read", "[--json] FILE...", "print each FILE's chunk report as the window shows it", ReadFiles, CommandRead, 1,
     SIZE_MAX},
    {"write", "[FILE]", "write the ten-second test signal to FILE (default: Sample.wav)", WriteFile, CommandWrite, 0,
     1},
    // A FILE may be a folder; "check --files-from LIST" needs none, so CheckFiles counts them.
    {"check", "[--json] FILE...", "diagnose every byte of each FILE (or folder), leniently", CheckFiles, CommandCheck,
     0, SIZE_MAX},
    {"repair",
     "[--dry-run] [--in-place [--no-undo] | -o OUT [--force]] [--reconstruct [--format F] [--like REF]] [--json] FILE",
     "give back a damaged recording: fix its sizes and pad bytes, losing no byte", RepairFile, CommandRepair, 1, 1},
    // Without an edit, any number of FILEs are shown; TagFiles allows one with an edit,
    // and none with --import-csv, whose rows name them.
    {"tag",
     "[--json] FILE... | [--set FIELD=VALUE]... [--remove FIELD]... [--embed-md5 [--force]] "
     "[--in-place [--no-undo] | -o OUT] [--dry-run] [--json] FILE | --export-csv CSV FILE... | "
     "--import-csv CSV [--dry-run]",
     "show or edit the broadcast metadata and the MD5 of the samples, losslessly", TagFiles, CommandTag, 0, SIZE_MAX},
};

// The whole command line without the program's name: parses it, runs the command
// and returns the exit code. Usage errors, help, the version, memory running out and
// an output that cannot be written all end here with their exit codes.
int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// Writes a usage error (one line naming it, then the hint) and returns its exit code.
int UsageError(std::ostream& Err, std::string_view Message);

}  // namespace wavpeek::cli

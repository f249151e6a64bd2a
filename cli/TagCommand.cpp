/*
 * Runs the tag command. With no edit option it shows the fields of each FILE. With --set, --remove
 * or --embed-md5 it builds one edit request, reads any @FILE values and applies the request to a
 * single FILE through EditFile. It can also hand off to CSV import, CSV export or XML export
 * instead. TagFiles checks the options in a fixed order: --import-csv, then a missing FILE, then
 * the exports, then showing, then editing. ShowFile and EditFile are shared with the CSV import
 * and export.
 */
#include "Commands.h"
#include "EditErrors.h"
#include "Hex.h"

#include "Errors.h"
#include "HashProgress.h"
#include "Names.h"
#include "Say.h"
#include "Streams.h"
#include "TagRender.h"
#include "Terminal.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

// bext.NAME of the table, or INFO. and four characters.
bool KnownField(const std::string& Field)
{
    // Known fields are the bext names from the table, "INFO." followed by exactly four characters
    // (nine in all), and iXML or axml.
    const std::vector<std::string> Bext = tag::BextFieldNames();
    return std::find(Bext.begin(), Bext.end(), Field) != Bext.end() ||
           (Field.starts_with("INFO.") && Field.size() == 9) || Field == "iXML" || Field == "axml";
}

std::string UnknownField(const std::string& Field)
{
    return "tag: unknown field " + Quoted(Field) + " (bext.NAME, INFO.XXXX, iXML or axml; see --help)";
}

}  // namespace

// Opens the file for shared reading, runs the check, and then reads the fields from the check's
// result. Open and read errors become error-box text with ExitNoInput; any other exception passes
// on to the caller.
TTagShown ShowFile(const std::string& File)
{
    TTagShown S;
    S.File = File;
    try {
        const TFileStream Stream(File, TFileStream::TMode::OpenReadShared);
        const auto Source = check::FdSource(Stream.Handle());
        const check::TCheckResult Result = check::Check(*Source);
        S.Fields = tag::ReadFields(*Source, Result);
        for (const check::TChunk& Chunk : Result.Chunks) {
            const std::string Id(Chunk.Id.begin(), Chunk.Id.end());
            // Only the first bext chunk's version is kept.
            if (const auto* Bext = std::get_if<check::TBext>(&Chunk.Fields); Bext && !S.BextVersion)
                S.BextVersion = Bext->Version;
            // Every XML chunk is kept, in file order.
            if (const auto* Xml = std::get_if<check::TXml>(&Chunk.Fields))
                S.Xml.push_back({Id, Chunk.Offset, Chunk.Size, Xml->Root.Bytes});
            // Only the first MD5 chunk is kept, as hex.
            if (const auto* Md5 = std::get_if<check::TMd5>(&Chunk.Fields); Md5 && !S.Md5)
                S.Md5 = HexBytes(Md5->Stated);
        }
    } catch (const EFOpenError& Error) {
        S.Error = ErrorBoxText(Error.what());
        S.Exit = ExitNoInput;
    } catch (const EReadError& Error) {
        // A read error message names the full path and adds the reason carried by the error.
        S.Error = ErrorBoxText("Cannot read file \"" + FullPathOf(File) + "\": " + Error.what() + ReasonOf(Error));
        S.Exit = ExitNoInput;
    }
    return S;
}

namespace {

int ShowFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    int Exit = 0;
    for (const std::string& File : Arguments.Files) {
        const TTagShown S = ShowFile(File);
        // A failed file still gets a JSON line, which carries its error; in text mode it prints
        // only the error line.
        if (!S.Error.empty())
            Error(Err, Escaped(S.Error));
        if (Arguments.Json)
            Out << ShownJson(S).dump() << "\n";
        else if (S.Error.empty())
            WriteShownText(S, Out);
        // The exit code is the worst seen across files, so one unreadable file makes the whole run
        // exit ExitNoInput.
        Exit = std::max(Exit, S.Exit);
    }
    return Exit;
}

// A value of @FILE is FILE's bytes, exactly; @@ stands for one @ at the start.
bool ReadValue(std::string& Value, std::ostream& Err)
{
    // A value without a leading @ is used as given. "@@x" becomes "@x", and "@notes.txt" becomes
    // the bytes of notes.txt.
    if (!Value.starts_with('@'))
        return true;
    if (Value.starts_with("@@")) {
        Value.erase(0, 1);
        return true;
    }
    const std::string Name = Value.substr(1);
    // Opening at the end lets tellg report the size in bytes.
    std::ifstream In(Name, std::ios::binary | std::ios::ate);
    // A file that states its size is read straight into the value: a document may be
    // hundreds of megabytes. A pipe goes through a stream.
    const std::streamoff Size = In ? static_cast<std::streamoff>(In.tellg()) : -1;
    if (In && Size >= 0 && In.seekg(0)) {
        std::string Text(static_cast<std::size_t>(Size), '\0');
        // The peek must find end of file, so the file holds no more than the size it reported.
        if (In.read(Text.data(), Size) && In.peek() == std::char_traits<char>::eof()) {
            Value = std::move(Text);
            return true;
        }
    }
    // Fallback for a file whose size did not work out: the state is cleared, the stream rewound,
    // and the whole stream copied.
    In.clear();
    In.seekg(0);
    std::ostringstream Bytes;
    Bytes << In.rdbuf();
    // Any failure here prints an error and returns false, and TagFiles then exits ExitNoInput.
    if (!In) {
        Error(Err, "tag: cannot read the value file " + Quoted(Name));
        return false;
    }
    Value = Bytes.str();
    return true;
}

// The edits as the options give them, sets first in their order, then removals; empty
// with the usage error in Refusal when one is malformed.
tag::TTagRequest Request(const TArguments& Arguments, std::string& Refusal)
{
    tag::TTagRequest Request;
    for (const std::string& Set : Arguments.Set) {
        // The split is at the first '=', so "bext.Description=a=b" sets the value "a=b". "FIELD="
        // sets an empty value; it does not remove the field.
        const auto Equals = Set.find('=');
        if (Equals == std::string::npos) {
            Refusal = "tag: --set takes FIELD=VALUE, not " + Quoted(Set);
            return {};
        }
        Request.Edits.push_back({Set.substr(0, Equals), Set.substr(Equals + 1)});
    }
    for (const std::string& Field : Arguments.Remove)
        Request.Edits.push_back({Field, std::nullopt});
    // Field names are checked only after all edits are gathered; the first unknown one is
    // reported.
    for (const tag::TFieldEdit& Edit : Request.Edits)
        if (!KnownField(Edit.Field)) {
            Refusal = UnknownField(Edit.Field);
            return {};
        }
    Request.EmbedMd5 = Arguments.EmbedMd5;
    Request.Force = Arguments.Force;
    return Request;
}

}  // namespace

// Runs tag::Tag inside TryEdit. A refused edit exits 1, and a file failure takes TryEdit's error
// text and exit code.
TTagReport EditFile(const std::string& File, const std::string& Output, const tag::TTagRequest& Wanted, bool Dry,
                    bool Force, bool WriteUndo)
{
    TTagReport R;
    R.File = File;
    R.Output = Output;
    R.Dry = Dry;
    const TEditFailure Failure = TryEdit(R.File, R.Output, [&] {
        R.Outcome = tag::Tag({R.File, R.Output, R.Dry, Force, WriteUndo}, Wanted);
        if (R.Outcome.Result == edit::TResult::Refused)
            R.Exit = 1;
    });
    if (!Failure.Error.empty()) {
        R.Error = Failure.Error;
        R.Exit = Failure.Exit;
    }
    return R;
}

int TagFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    // Any of these options makes this an edit; without one the command only shows fields.
    const bool Editing = !Arguments.Set.empty() || !Arguments.Remove.empty() || Arguments.EmbedMd5;
    if (!Arguments.ImportCsv.empty()) {
        // CSV import names its files in its rows, so it allows no FILE and no other edit or output
        // option.
        if (Editing || !Arguments.Files.empty() || !Arguments.ExportCsv.empty() || !Arguments.Output.empty() ||
            Arguments.InPlace || Arguments.Force)
            return UsageError(Err, "tag: --import-csv takes no FILE and no other edit; its rows name the files");
        return ImportCsv(Arguments.ImportCsv, Arguments.DryRun, !Arguments.NoUndo, Arguments.Json, Out, Err);
    }
    if (Arguments.Files.empty())
        return UsageError(Err, "tag: missing FILE");
    if (!Arguments.ExportXml.empty()) {
        if (Editing || !Arguments.ExportCsv.empty() || !Arguments.Output.empty() || Arguments.InPlace ||
            Arguments.DryRun || Arguments.NoUndo)
            return UsageError(Err, "tag: --export-xml takes FILEs, --force and --json, and no other option");
        return ExportXml(Arguments.Files, Arguments.ExportXml, Arguments.Force, Arguments.Json, Out, Err);
    }
    if (!Arguments.ExportCsv.empty()) {
        if (Editing || Arguments.Json || !Arguments.Output.empty() || Arguments.InPlace || Arguments.DryRun)
            return UsageError(Err, "tag: --export-csv takes FILEs and no other option");
        // An empty --dialect means the program's own table; "core" selects the archive tools'
        // table.
        if (!Arguments.Dialect.empty() && Arguments.Dialect != "wavpeek" && Arguments.Dialect != "core")
            return UsageError(Err, "tag: --dialect takes wavpeek or core");
        return ExportCsv(Arguments.Files, Arguments.ExportCsv, Arguments.Dialect == "core", Err);
    }
    if (!Arguments.Dialect.empty())
        return UsageError(Err, "tag: --dialect goes with --export-csv");
    if (!Editing) {
        if (Arguments.InPlace || !Arguments.Output.empty() || Arguments.DryRun || Arguments.Force || Arguments.NoUndo)
            return UsageError(Err, "tag: --in-place, -o, --dry-run, --force and --no-undo go with an edit "
                                   "(--set, --remove or --embed-md5)");
        return ShowFiles(Arguments, Out, Err);
    }
    // An edit applies to exactly one FILE.
    if (Arguments.Files.size() > 1)
        return UsageError(Err, "tag: an edit takes one FILE");
    if (Arguments.InPlace && !Arguments.Output.empty())
        return UsageError(Err, "tag: --in-place and -o do not go together");
    if (Arguments.NoUndo && !Arguments.InPlace)
        return UsageError(Err, "tag: --no-undo goes with --in-place");
    if (Arguments.Force && !Arguments.EmbedMd5 && Arguments.Output.empty())
        return UsageError(Err, "tag: --force goes with --embed-md5 or -o");
    std::string Refusal;
    tag::TTagRequest Wanted = Request(Arguments, Refusal);
    if (!Refusal.empty())
        return UsageError(Err, Refusal);
    // @FILE values are read only after every usage check has passed.
    for (tag::TFieldEdit& Edit : Wanted.Edits)
        if (Edit.Value && !ReadValue(*Edit.Value, Err))
            return ExitNoInput;
    // Progress is drawn only when Err is the real std::cerr and standard error is a terminal, so a
    // captured stream never receives progress output.
    const bool OnTerminal = &Err == &std::cerr && IsTerminal(STDERR_FILENO);
    THashProgress Progress(OnTerminal ? &Err : nullptr, [] { return TerminalColumns(STDERR_FILENO); });
    if (OnTerminal)
        Wanted.Progress = Progress.Callback();
    // The dry-run rule is the same as for repair: asked for, or implied by having neither
    // --in-place nor -o.
    const TTagReport R = EditFile(Arguments.Files.front(), Arguments.Output, Wanted,
                                  Arguments.DryRun || (!Arguments.InPlace && Arguments.Output.empty()), Arguments.Force,
                                  !Arguments.NoUndo);
    if (!R.Error.empty())
        Error(Err, Escaped(R.Error));
    if (Arguments.Json)
        Out << ReportJson(R).dump() << "\n";
    else if (R.Error.empty())
        WriteReportText(R, Out, Err);
    return R.Exit;
}

}  // namespace wavpeek::cli

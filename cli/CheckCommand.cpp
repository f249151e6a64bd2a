#include "CheckMap.h"
#include "CheckOutcome.h"
#include "CheckRender.h"
#include "CheckSince.h"
#include "Commands.h"
#include "Hex.h"

#include "Collection.h"
#include "Errors.h"
#include "Names.h"
#include "Processors.h"
#include "References.h"
#include "Say.h"
#include "Terminal.h"
#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

using namespace wavpeek::check;
using collection::TFound;
using collection::TOutcome;
// Keys in the order a person reads them: what the file is, then its parts.
using TJson = nlohmann::ordered_json;

// An object in place of the report of a file that could not be checked.
std::string ErrorJson(const std::string& FileName, const std::string& Message, int Exit)
{
    TJson J;
    PutFileName(J, FileName);
    J["error"] = ReplaceInvalidUtf8(Message);
    J["exit"] = Exit;
    return J.dump();
}

// The platform's messages name a file by its full path: an audit names it as given,
// so that audits of one tree made from different folders agree.
std::string AsGiven(std::string Message, const std::string& File)
{
    const auto InQuotes = [](const std::string& Name) { return std::string(1, '"').append(Name).append(1, '"'); };
    const std::string Full = InQuotes(FullPathOf(File)), Given = InQuotes(File);
    if (const std::size_t At = Message.find(Full); At != std::string::npos && Full != Given)
        Message.replace(At, Full.size(), Given);
    return Message;
}

// The codes --accept names, each value a list split at commas or @FILE with one code a
// line; an unknown code is a usage error, since a misspelt one would accept nothing.
int ReadAccepted(const std::vector<std::string>& Values, std::set<TCode>& Codes, std::ostream& Err)
{
    std::vector<std::string> Keys;
    for (const std::string& Value : Values) {
        if (Value.starts_with('@')) {
            std::ifstream In(Value.substr(1));
            if (!In) {
                Error(Err, "cannot read " + Escaped(Value.substr(1)));
                return ExitNoInput;
            }
            for (std::string Line; std::getline(In, Line);) {
                if (!Line.empty() && Line.back() == '\r')
                    Line.pop_back();
                if (!Line.empty())
                    Keys.push_back(Line);
            }
            continue;
        }
        std::istringstream In(Value);
        for (std::string Key; std::getline(In, Key, ',');)
            Keys.push_back(Key);
    }
    for (const std::string& Key : Keys) {
        const std::optional<TCode> Code = CodeOfKey(Key);
        if (!Code)
            return UsageError(Err, "check: --accept: unknown code " + Quoted(Key));
        Codes.insert(*Code);
    }
    return 0;
}

// Checks one file and renders what it gave; runs on a worker thread, so it touches
// nothing but its arguments.
TOutcome CheckOne(const TFound& Found, const TCheckOptions& Options, bool Json, bool Csv, bool Headed,
                  const TPreviousAudit* Since, const std::set<TCode>& Accepted, bool LayoutNotes,
                  TReferencesSeen* References)
{
    TOutcome Outcome;
    const std::string& File = Found.Path;
    const auto Unreadable = [&](const std::string& Message, const std::string& ErrLine, int Exit) {
        Outcome.Err = SayLine(ErrLine);
        if (Csv)
            Outcome.Out = CheckCsvRow(File, nullptr, "unreadable", Options.Hash);
        if (Json)
            Outcome.Out = ErrorJson(File, Message, Exit) + "\n";
        Outcome.Exit = Exit;
        Outcome.State = TOutcome::TState::Unreadable;
        return Outcome;
    };
    if (!Found.Error.empty()) {
        const std::string Message = ErrorBoxText(AsGiven(Found.Error, File));
        Unreadable(Message, Escaped(Message), ExitNoInput);
        if (Found.Folder)
            Outcome.State = TOutcome::TState::UnreadableFolder;
        return Outcome;
    }
    const TJson Stamp = Json ? StampOf(File) : TJson(nullptr);
    if (Since != nullptr)
        if (std::optional<TPrevious> Previous = Since->Unchanged(File, Stamp)) {
            Outcome.Out = std::move(Previous->Line);
            Outcome.Exit = Previous->Exit;
            Outcome.State = Previous->Exit != 0  ? TOutcome::TState::Errors
                            : Previous->Warnings ? TOutcome::TState::Warnings
                                                 : TOutcome::TState::Clean;
            Outcome.Bytes = Previous->Bytes;
            Outcome.Seconds = Previous->Seconds;
            return Outcome;
        }
    TCheckResult Result;
    try {
        Result = CheckFile(File, Options);
    } catch (const EFOpenError& E) {
        const std::string Message = ErrorBoxText(AsGiven(E.what(), File));
        return Unreadable(Message, Escaped(Message), ExitNoInput);
    } catch (const EReadError& E) {
        const std::string Message = ErrorBoxText(AsGiven(E.what(), File));
        return Unreadable(Message, Escaped(File) + ": " + Escaped(Message), 1);
    }
    if (Since != nullptr && Result.DataMd5 && Result.Data)
        if (const std::string Before = Since->Md5(File, Stamp);
            !Before.empty() && Before != HexBytes(*Result.DataMd5)) {
            // Size and time kept while the samples changed: not an edit a writer makes.
            Result.Diagnostics.push_back({TSeverity::Error,
                                          TCode::DataChanged,
                                          Result.Data->Offset,
                                          "the samples' MD5 was " + Before +
                                              " in the previous audit, with the same "
                                              "size and modification time",
                                          {}});
            ++Result.Errors;
        }
    if (References != nullptr && !OriginatorReference(Result).Text.empty()) {
        // Whether an earlier file has the same reference is known only in the output's order.
        Outcome.InOrder = [=, Result = std::move(Result), &Accepted](TOutcome& Late) mutable {
            References->Add(File, Result);
            Rendered(Late, File, Result, Options, Json, Csv, Headed, Stamp, Accepted, LayoutNotes);
        };
        return Outcome;
    }
    Rendered(Outcome, File, Result, Options, Json, Csv, Headed, Stamp, Accepted, LayoutNotes);
    return Outcome;
}

}  // namespace

int CheckFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    if (Arguments.Files.empty() && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: missing FILE");
    if (Arguments.NullSeparated && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: -0 needs --files-from");
    if ((Arguments.List || Arguments.ListLines) &&
        (Arguments.Csv || Arguments.Json || Arguments.List == Arguments.ListLines))
        return UsageError(Err, "check: --list and --list-lines go with no other output");
    if (Arguments.Csv && Arguments.Json)
        return UsageError(Err, "check: --csv and --json exclude each other");
    if (!Arguments.Since.empty() && !Arguments.Json)
        return UsageError(Err, "check: --since needs --json");
    std::optional<TPreviousAudit> Since;
    if (!Arguments.Since.empty()) {
        try {
            Since.emplace(Arguments.Since);
        } catch (const EFOpenError& E) {
            Error(Err, Escaped(ErrorBoxText(E.what())));
            return ExitNoInput;
        } catch (const EReadError& E) {
            Error(Err, Escaped(ErrorBoxText(E.what())));
            return ExitNoInput;
        }
    }
    std::set<TCode> Accepted;
    if (const int Refused = ReadAccepted(Arguments.Accept, Accepted, Err); Refused != 0)
        return Refused;
    if (!Arguments.Rules.empty() && Arguments.Rules != "ebu" && Arguments.Rules != "fadgi")
        return UsageError(Err, "check: --rules takes ebu or fadgi, not " + Quoted(Arguments.Rules));
    if (const int Refused = DrawCheckMap(Arguments, Err); Refused != 0)
        return Refused;
    collection::TOptions Options;
    Options.Paths = Arguments.Files;
    Options.Find = {Arguments.AllFiles, Arguments.Follow, Arguments.NullSeparated, Arguments.FilesFrom};
    Options.Jobs = Arguments.Jobs;
    if (&Err == &std::cerr && IsTerminal(STDERR_FILENO)) {
        Options.Progress = &Err;
        Options.ProgressWidth = [] { return TerminalColumns(STDERR_FILENO); };
    }
    Options.Prefix = Said("");
    // Plain reports are headed by their names unless one file was named alone.
    const bool Headed =
        Arguments.Files.size() != 1 || !Arguments.FilesFrom.empty() || collection::IsFolder(Arguments.Files.front());
    const bool Json = Arguments.Json;
    // When standard output shares the terminal, the line is taken away for reports too.
    const bool OutOnTerminal = &Out == &std::cout && IsTerminal(STDOUT_FILENO);
    int Exit = 0;
    bool Printed = false;

    collection::TCallbacks Callbacks;
    const TCheckOptions CheckOptions{.Verify = Arguments.Verify,
                                     .Hash = Arguments.Hash,
                                     .Rules = Arguments.Rules == "fadgi" ? TRules::Fadgi
                                              : Arguments.Rules == "ebu" ? TRules::Ebu
                                                                         : TRules::None};
    const bool Listing = Arguments.List || Arguments.ListLines;
    TReferencesSeen References;
    Callbacks.Check = [&](const TFound& Found) {
        // Listed as found; a file that cannot be opened is still one check would take.
        if (Listing && (Found.Error.empty() || !Found.Folder)) {
            TOutcome Name;
            Name.Out = Found.Path + (Arguments.List ? '\0' : '\n');
            return Name;
        }
        return CheckOne(Found, CheckOptions, Json, Arguments.Csv, Headed, Since ? &*Since : nullptr, Accepted,
                        Arguments.Notes, CheckOptions.Rules == TRules::Fadgi ? &References : nullptr);
    };
    Callbacks.Emit = [&](TOutcome& Outcome, const std::function<void()>& ClearProgress) {
        Exit = std::max(Exit, Outcome.Exit);
        if (!Outcome.Err.empty()) {
            ClearProgress();
            Err << Outcome.Err;
        }
        if (Outcome.Out.empty() || (Arguments.Quiet && Outcome.Exit == 0))
            return true;
        if (OutOnTerminal)
            ClearProgress();
        if (!Outcome.Head.empty())
            Out << (Printed ? "\n" : "") << Outcome.Head;
        Out << Outcome.Out;
        Printed = true;
        if (OutOnTerminal)
            Out.flush();
        return static_cast<bool>(Out);
    };
    // Reports reach a pipe within a tenth of a second, even while files come slowly.
    Callbacks.Tick = [&] { Out.flush(); };

    collection::TReport Report;
    std::vector<std::string> Gone;
    const auto Summarize = [&] {
        Err << collection::SummaryText(Report.Tally, Report.Elapsed, Report.Interrupted, Options.Prefix);
        if (!Gone.empty())
            Err << Options.Prefix << Gone.size() << (Gone.size() == 1 ? " file" : " files")
                << " gone since the previous audit\n";
    };
    {
        const TInterruptScope Interrupts;
        if (Arguments.Csv)
            Out << CheckCsvHead(Arguments.Hash);
        Report = collection::Run(Options, Callbacks);
        // Only a whole run knows what is gone; an interrupted one stays a valid PREV.
        if (Since && !Report.Interrupted && !Report.OutputFailed && Out) {
            Gone = Since->Gone();
            for (const std::string& Name : Gone) {
                TJson J;
                PutFileName(J, Name);
                J["gone"] = true;
                Out << J.dump() << '\n';
            }
        }
        // Before SIGPIPE is let through again: a closed pipe must end as a write error.
        Out.flush();
    }
    if (Report.JobsRefused != 0)
        Warning(Err, "only " + std::to_string(Report.Jobs) + " of " +
                         std::to_string(Options.Jobs != 0 ? Options.Jobs : ProcessorCount()) +
                         " jobs could be started (" + SystemErrorText(Report.JobsRefused) + ")");
    if (!Out) {
        // The caller says that standard output failed; a summary asked for still comes.
        if (Arguments.Summary)
            Summarize();
        return Exit;
    }
    if (Report.Interrupted || (!Listing && (Arguments.Summary || (!Json && Report.WalkedFolder))))
        Summarize();
    return Report.Interrupted ? ExitInterrupted : Exit;
}

}  // namespace wavpeek::cli

#include "CheckAccept.h"
#include "CheckFolders.h"
#include "CheckMap.h"
#include "CheckOne.h"
#include "CheckRender.h"
#include "CheckSince.h"
#include "Commands.h"
#include "PolicyRender.h"

#include "Collection.h"
#include "Csv.h"
#include "Errors.h"
#include "Names.h"
#include "Policy.h"
#include "Processors.h"
#include "References.h"
#include "Say.h"
#include "Terminal.h"
#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <set>
#include <unistd.h>

namespace wavpeek::cli {

using namespace wavpeek::check;
using collection::TFound;
using collection::TOutcome;
using TJson = nlohmann::ordered_json;

namespace {

// Reads the policy of --policy; a file that is not one is a usage error, and the rules
// it has that are not evaluated are named once here, as well as in each verdict.
int ReadPolicyFor(const std::string& FileName, std::optional<policy::TPolicy>& Policy, std::ostream& Err)
{
    try {
        Policy = policy::ReadPolicy(FileName);
    } catch (const policy::EPolicyUnreadable& E) {
        Error(Err, Escaped(E.what()));
        return ExitNoInput;
    } catch (const policy::EPolicyError& E) {
        return UsageError(Err, "check: --policy: " + Escaped(E.what()));
    }
    for (const policy::TRule* Rule : policy::RulesNotEvaluated(*Policy))
        Warning(Err, "policy rule " + Quoted(Rule->Name) + " on " + Escaped(policy::FieldPath(*Rule)) +
                         " is not evaluated: a field wavpeek does not derive");
    return 0;
}

// --create-policy: the one FILE's policy to standard output.
int CreatePolicyFrom(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    if (Arguments.Files.size() != 1 || !Arguments.FilesFrom.empty() || Arguments.Json || Arguments.Csv ||
        !Arguments.Policy.empty())
        return UsageError(Err, "check: --create-policy takes one FILE and no other output");
    const std::string& File = Arguments.Files.front();
    TCheckResult Result;
    try {
        Result = CheckFile(File, {.Verify = true});
    } catch (const EFOpenError& E) {
        Error(Err, Escaped(ErrorBoxText(E.what())));
        return ExitNoInput;
    } catch (const EReadError& E) {
        Error(Err, Escaped(File) + ": " + Escaped(ErrorBoxText(E.what())));
        return 1;
    }
    const std::size_t Slash = File.rfind('/');
    Out << policy::CreatePolicy({Result, File}, Slash == std::string::npos ? File : File.substr(Slash + 1));
    return 0;
}

}  // namespace

int CheckFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    if (Arguments.Files.empty() && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: missing FILE");
    if (Arguments.NullSeparated && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: -0 needs --files-from");
    if ((Arguments.List || Arguments.ListLines) && (Arguments.Csv || Arguments.CsvFolders || Arguments.ByFolder ||
                                                    Arguments.Json || Arguments.List == Arguments.ListLines))
        return UsageError(Err, "check: --list and --list-lines go with no other output");
    if ((Arguments.Csv || Arguments.CsvFolders) && Arguments.Json)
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
    if (Arguments.CreatePolicy)
        return CreatePolicyFrom(Arguments, Out, Err);
    std::set<TCode> Accepted;
    bool AcceptPolicy = false;
    if (const int Refused = ReadAccepted(Arguments.Accept, Accepted, Err, &AcceptPolicy); Refused != 0)
        return Refused;
    if (!Arguments.Rules.empty() && Arguments.Rules != "ebu" && Arguments.Rules != "fadgi")
        return UsageError(Err, "check: --rules takes ebu or fadgi, not " + Quoted(Arguments.Rules));
    std::optional<policy::TPolicy> Policy;
    if (!Arguments.Policy.empty()) {
        if (const int Refused = ReadPolicyFor(Arguments.Policy, Policy, Err); Refused != 0)
            return Refused;
    }
    const policy::TNeeds Needs = Policy ? policy::NeedsOf(*Policy) : policy::TNeeds{};
    // A policy's rule on the rule sets or the digest asks for them as the options would.
    const TRules Rules = Arguments.Rules == "fadgi" || Needs.Rules == TRules::Fadgi ? TRules::Fadgi
                         : Arguments.Rules == "ebu" || Needs.Rules == TRules::Ebu   ? TRules::Ebu
                                                                                    : TRules::None;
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
    TReferencesSeen References;
    const bool ByFolder = Arguments.ByFolder || Arguments.CsvFolders;
    const bool FolderCsv = Arguments.CsvFolders || (Arguments.ByFolder && Arguments.Csv);
    const TCheckOneOptions OneOptions{
        .Check = {.Verify = Arguments.Verify || Needs.Verify, .Hash = Arguments.Hash, .Rules = Rules},
        .Json = Json,
        // The folder table takes the place of the rows of the files.
        .Csv = Arguments.Csv || FolderCsv,
        .Headed = Headed,
        .LayoutNotes = Arguments.Notes,
        .Named = ByFolder,
        .Since = Since ? &*Since : nullptr,
        .Accepted = &Accepted,
        .References = Rules == TRules::Fadgi ? &References : nullptr,
        .Policy = Policy ? &*Policy : nullptr,
        .AcceptPolicy = AcceptPolicy};
    TFolderTally Folders;
    const bool Listing = Arguments.List || Arguments.ListLines;
    Callbacks.Check = [&](const TFound& Found) {
        // Listed as found; a file that cannot be opened is still one check would take.
        if (Listing && (Found.Error.empty() || !Found.Folder)) {
            TOutcome Name;
            Name.Out = Found.Path + (Arguments.List ? '\0' : '\n');
            return Name;
        }
        return CheckOne(Found, OneOptions);
    };
    Callbacks.Emit = [&](TOutcome& Outcome, const std::function<void()>& ClearProgress) {
        Exit = std::max(Exit, Outcome.Exit);
        if (ByFolder)
            Folders.Add(Outcome);
        if (FolderCsv)
            Outcome.Out.clear();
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
        if (ByFolder && !FolderCsv)
            Err << Folders.Text(Options.Prefix);
        Err << collection::SummaryText(Report.Tally, Report.Elapsed, Report.Interrupted, Options.Prefix);
        if (!Gone.empty())
            Err << Options.Prefix << Gone.size() << (Gone.size() == 1 ? " file" : " files")
                << " gone since the previous audit\n";
    };
    {
        const TInterruptScope Interrupts;
        if (Arguments.Csv && !FolderCsv) {
            std::string Head = CheckCsvHead(Arguments.Hash);
            if (Policy)
                Head = Head.substr(0, Head.size() - 2) + "," + tag::CsvRecord(PolicyCsvHead());
            Out << Head;
        }
        Report = collection::Run(Options, Callbacks);
        if (FolderCsv && !Report.OutputFailed)
            Out << Folders.Csv();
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
    if (Report.Interrupted ||
        (!Listing && (Arguments.Summary || (ByFolder && !FolderCsv) || (!Json && !FolderCsv && Report.WalkedFolder))))
        Summarize();
    return Report.Interrupted ? ExitInterrupted : Exit;
}

}  // namespace wavpeek::cli

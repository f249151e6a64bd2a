/*
 * Builds the check command's plan from the parsed arguments, refusing conflicting options with a
 * usage error before any file is read. It also supplies the output policy, the summary rule and
 * the emitter that the run uses for each outcome. PlanCheck must run first: it loads the previous
 * audit, the accepted codes and the archive policy into the plan. The per-file options it fills
 * point at those members of the same plan.
 */
#include "CheckPlan.h"

#include "CheckAccept.h"
#include "CheckMap.h"
#include "CheckPolicy.h"
#include "ExitCodes.h"

#include "Errors.h"
#include "Names.h"
#include "Say.h"
#include "Terminal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace wavpeek::cli {

using namespace wavpeek::report;

using namespace wavpeek::check;
using collection::TOutcome;

namespace {

// "7d", "36h", "90m" or seconds alone as seconds; 0 for none, -1 when it is none of these.
std::int64_t AgeSeconds(const std::string& Age)
{
    // An empty age means no rehash period, which callers tell apart from -1 for a bad one.
    if (Age.empty())
        return 0;
    std::int64_t Number = 0;
    // from_chars takes the leading digits; End marks where the unit begins. For "36h" Number is
    // 36, Unit is "h" and the result is 129600.
    const auto [End, Error] = std::from_chars(Age.data(), Age.data() + Age.size(), Number);
    const std::string_view Unit(End, static_cast<std::size_t>(Age.data() + Age.size() - End));
    // Any unit other than d, h, m or none gives Scale 0, which the next check rejects.
    const std::int64_t Scale = Unit == "d" ? 86400 : Unit == "h" ? 3600 : Unit == "m" ? 60 : Unit.empty() ? 1 : 0;
    // Rejects text with no digits such as "d", zero or negative numbers, an out-of-range parse and
    // anything above 2^40. That cap keeps Number * Scale inside int64 even for days.
    if (Error != std::errc() || End == Age.data() || Number <= 0 || Scale == 0 || Number > (std::int64_t{1} << 40))
        return -1;
    return Number * Scale;
}

}  // namespace

std::string WorkingFolder()
{
    // Starts at 4096 bytes and doubles while getcwd reports ERANGE; any other failure yields an
    // empty string.
    for (std::vector<char> Buffer(4096);; Buffer.resize(Buffer.size() * 2)) {
        if (getcwd(Buffer.data(), Buffer.size()) != nullptr)
            return Buffer.data();
        if (errno != ERANGE)
            return {};
    }
}

TCheckOutputPolicy OutputPolicyOf(const TArguments& Arguments, bool OutOnTerminal)
{
    TCheckOutputPolicy Policy;
    Policy.Quiet = Arguments.Quiet;
    Policy.Json = Arguments.Json;
    // --csv-folders implies counting by folder, and --by-folder with --csv also gives the folder
    // table. Either way Csv becomes true.
    Policy.ByFolder = Arguments.ByFolder || Arguments.CsvFolders;
    Policy.FolderCsv = Arguments.CsvFolders || (Arguments.ByFolder && Arguments.Csv);
    Policy.Csv = Arguments.Csv || Policy.FolderCsv;
    Policy.Listing = Arguments.List || Arguments.ListLines;
    Policy.Summary = Arguments.Summary;
    Policy.OutOnTerminal = OutOnTerminal;
    return Policy;
}

bool SummaryWanted(const TCheckOutputPolicy& Policy, const collection::TReport& Report)
{
    // A cut-short run always ends with the summary, even when only names were listed.
    if (Report.Interrupted)
        return true;
    if (Policy.Listing)
        return false;
    const bool FolderLines = Policy.ByFolder && !Policy.FolderCsv;
    const bool PlainReports = !Policy.Json && !Policy.FolderCsv;
    // Plain reports of a walked folder get a summary; JSON and the folder CSV do not unless
    // --summary asks.
    return Policy.Summary || FolderLines || (PlainReports && Report.WalkedFolder);
}

bool TCheckOutput::Emit(TOutcome& Outcome, const std::function<void()>& ClearProgress)
{
    // Worst and the unread count are taken before the quiet filter, so hidden outcomes still
    // decide the exit.
    Worst = std::max(Worst, Outcome.Exit);
    UnreadCount += Outcome.Unread ? 1 : 0;
    if (Policy.ByFolder)
        Tally.Add(Outcome);
    if (Policy.FolderCsv)
        Outcome.Out.clear();
    if (!Outcome.Err.empty()) {
        // Err is where the progress line is drawn, so it is cleared before any message.
        ClearProgress();
        Err << Outcome.Err;
    }
    // Quiet hides every outcome with exit 0, warnings-only files included.
    if (Outcome.Out.empty() || (Policy.Quiet && Outcome.Exit == 0))
        return true;
    if (Policy.OutOnTerminal)
        ClearProgress();
    if (!Outcome.Head.empty())
        Out << (Printed ? "\n" : "") << Outcome.Head;
    Out << Outcome.Out;
    Printed = true;
    // Flushed on a terminal so each report shows as it comes rather than when the buffer fills.
    if (Policy.OutOnTerminal)
        Out.flush();
    // A failed Out returns false.
    return static_cast<bool>(Out);
}

int PlanCheck(const TArguments& Arguments, std::ostream& Err, bool ErrOnTerminal, bool OutOnTerminal, TCheckPlan& Plan)
{
    if (Arguments.Files.empty() && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: missing FILE");
    if (Arguments.NullSeparated && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: -0 needs --files-from");
    // With one of the two set, List == ListLines holds only when both are given, so that refuses
    // them together.
    if ((Arguments.List || Arguments.ListLines) && (Arguments.Csv || Arguments.CsvFolders || Arguments.ByFolder ||
                                                    Arguments.Json || Arguments.List == Arguments.ListLines))
        return UsageError(Err, "check: --list and --list-lines go with no other output");
    if ((Arguments.Csv || Arguments.CsvFolders) && Arguments.Json)
        return UsageError(Err, "check: --csv and --json exclude each other");
    if (!Arguments.Since.empty() && !Arguments.Json)
        return UsageError(Err, "check: --since needs --json");
    if (Arguments.Since.empty() && (Arguments.FirstNight || !Arguments.RehashOlderThan.empty()))
        return UsageError(Err, "check: --first-night and --rehash-older-than need --since");
    // Gives 0 when the option is absent, which skips the --hash check below.
    const std::int64_t RehashAge = AgeSeconds(Arguments.RehashOlderThan);
    if (RehashAge < 0)
        return UsageError(Err, "check: --rehash-older-than takes an age such as 7d or 36h, not " +
                                   Quoted(Arguments.RehashOlderThan));
    if (RehashAge > 0 && !Arguments.Hash)
        return UsageError(Err, "check: --rehash-older-than needs --hash");
    // Taken once, so the previous audit and every file's options judge ages against the same
    // moment.
    const std::int64_t Now = std::time(nullptr);
    if (!Arguments.Since.empty()) {
        try {
            Plan.Since.emplace(Arguments.Since, TSinceOptions{.FirstNight = Arguments.FirstNight,
                                                              .Hash = Arguments.Hash,
                                                              .Rules = RulesNumber(Arguments.Rules),
                                                              .RehashOlderThan = RehashAge,
                                                              .Now = Now,
                                                              .Base = WorkingFolder()});
        } catch (const EFOpenError& E) {
            // A missing or unreadable previous audit exits with the no-input status, while a
            // refused one exits with a data error.
            Error(Err, Escaped(ErrorBoxText(E.what())));
            return ExitNoInput;
        } catch (const EReadError& E) {
            Error(Err, Escaped(ErrorBoxText(E.what())));
            return ExitNoInput;
        } catch (const EAuditRefused& E) {
            Error(Err, Escaped(E.what()) + "; --first-night takes it as no audit");
            return ExitDataError;
        }
        // The audit's notices, such as bad lines or a missing closing summary, are warnings and do
        // not stop the run.
        for (const std::string& Notice : Plan.Since->Notices())
            Warning(Err, Escaped(Notice));
    }
    bool AcceptPolicy = false;
    // A nonzero result is already the exit status after ReadAccepted has said why on Err.
    if (const int Refused = ReadAccepted(Arguments.Accept, Plan.Accepted, Err, &AcceptPolicy); Refused != 0)
        return Refused;
    if (!Arguments.Rules.empty() && Arguments.Rules != "ebu" && Arguments.Rules != "fadgi")
        return UsageError(Err, "check: --rules takes ebu or fadgi, not " + Quoted(Arguments.Rules));
    if (!Arguments.Policy.empty())
        if (const int Refused = ReadPolicyFor(Arguments.Policy, Plan.ArchivePolicy, Err); Refused != 0)
            return Refused;
    // A policy's rule on the rule sets or the digest asks for them as the options would.
    const policy::TNeeds Needs = Plan.ArchivePolicy ? policy::NeedsOf(*Plan.ArchivePolicy) : policy::TNeeds{};
    // A nonzero result from DrawCheckMap ends planning with that status.
    if (const int Refused = DrawCheckMap(Arguments, Err); Refused != 0)
        return Refused;

    collection::TOptions& Run = Plan.Run;
    Run.Paths = Arguments.Files;
    Run.Find = {Arguments.AllFiles, Arguments.Follow, Arguments.NullSeparated, Arguments.FilesFrom};
    Run.Jobs = Arguments.Jobs;
    // The progress line is drawn only when standard error is a terminal; its width is asked for
    // each time it is drawn.
    if (ErrOnTerminal) {
        Run.Progress = &Err;
        Run.ProgressWidth = [] { return TerminalColumns(STDERR_FILENO); };
    }
    Run.Prefix = Said("");

    Plan.Output = OutputPolicyOf(Arguments, OutOnTerminal);
    // The CSV head is written only over per-file rows, not when the folder table takes their
    // place.
    Plan.CsvHead = Arguments.Csv && !Plan.Output.FolderCsv;
    // When both rule sets are asked for, FADGI wins: --rules ebu with a policy needing FADGI
    // checks by FADGI.
    const bool Fadgi = Arguments.Rules == "fadgi" || Needs.Rules == TRules::Fadgi;
    const bool Ebu = Arguments.Rules == "ebu" || Needs.Rules == TRules::Ebu;
    Plan.One = {.Check = {.Verify = Arguments.Verify || Needs.Verify,
                          .Hash = Arguments.Hash,
                          .Rules = Fadgi ? TRules::Fadgi
                                   : Ebu ? TRules::Ebu
                                         : TRules::None},
                .Json = Arguments.Json,
                .Csv = Plan.Output.Csv,
                // Plain reports are headed by their names unless one file was named alone.
                .Headed = Arguments.Files.size() != 1 || !Arguments.FilesFrom.empty() ||
                          collection::IsFolder(Arguments.Files.front()),
                .LayoutNotes = Arguments.Notes,
                .Named = Plan.Output.ByFolder,
                .Since = Plan.Since ? &*Plan.Since : nullptr,
                .Rules = Arguments.Rules,
                .Now = Now,
                .Accepted = &Plan.Accepted,
                .References = Fadgi ? &Plan.References : nullptr,
                .Policy = Plan.ArchivePolicy ? &*Plan.ArchivePolicy : nullptr,
                .AcceptPolicy = AcceptPolicy};
    return 0;
}

}  // namespace wavpeek::cli

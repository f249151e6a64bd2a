#include "CheckRender.h"
#include "Commands.h"

#include "Collection.h"
#include "Errors.h"
#include "Names.h"
#include "Say.h"
#include "Terminal.h"
#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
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

// Checks one file and renders what it gave; runs on a worker thread, so it touches
// nothing but its arguments.
TOutcome CheckOne(const TFound& Found, const TCheckOptions& Options, bool Json, bool Headed)
{
    TOutcome Outcome;
    const std::string& File = Found.Path;
    const auto Unreadable = [&](const std::string& Message, const std::string& ErrLine, int Exit) {
        Outcome.Err = SayLine(ErrLine);
        if (Json)
            Outcome.Out = ErrorJson(File, Message, Exit) + "\n";
        Outcome.Exit = Exit;
        Outcome.State = TOutcome::TState::Unreadable;
        return Outcome;
    };
    if (!Found.Error.empty()) {
        const std::string Message = ErrorBoxText(Found.Error);
        return Unreadable(Message, Escaped(Message), ExitNoInput);
    }
    TCheckResult Result;
    try {
        Result = CheckFile(File, Options);
    } catch (const EFOpenError& E) {
        const std::string Message = ErrorBoxText(E.what());
        return Unreadable(Message, Escaped(Message), ExitNoInput);
    } catch (const EReadError& E) {
        const std::string Message = ErrorBoxText(E.what());
        return Unreadable(Message, Escaped(File) + ": " + Escaped(Message), 1);
    }
    if (Json) {
        Outcome.Out = CheckJson(File, Result).dump() + "\n";
    } else {
        std::ostringstream Text;
        WriteCheckText(Result, Text);
        Outcome.Out = std::move(Text).str();
        if (Headed)
            Outcome.Head = "==> " + Escaped(File) + " <==\n";
    }
    Outcome.Exit = Result.HasError() ? 1 : 0;
    const bool Warned = std::any_of(Result.Diagnostics.begin(), Result.Diagnostics.end(),
                                    [](const TDiagnostic& D) { return D.Severity == TSeverity::Warning; });
    Outcome.State = Result.HasError() ? TOutcome::TState::Errors
                    : Warned          ? TOutcome::TState::Warnings
                                      : TOutcome::TState::Clean;
    Outcome.Bytes = Result.Length;
    if (Result.Data && Result.Data->Seconds)
        Outcome.Seconds = *Result.Data->Seconds;
    return Outcome;
}

}  // namespace

int CheckFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    if (Arguments.Files.empty() && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: missing FILE");
    if (!Arguments.Rules.empty() && Arguments.Rules != "ebu" && Arguments.Rules != "fadgi")
        return UsageError(Err, "check: --rules takes ebu or fadgi, not " + Quoted(Arguments.Rules));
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
    const bool Headed = Arguments.Files.size() != 1 || !Arguments.FilesFrom.empty() ||
                        collection::IsFolder(Arguments.Files.front());
    const bool Json = Arguments.Json;
    // When standard output shares the terminal, the line is taken away for reports too.
    const bool OutOnTerminal = &Out == &std::cout && IsTerminal(STDOUT_FILENO);
    int Exit = 0;
    bool Printed = false;

    collection::TCallbacks Callbacks;
    const TCheckOptions CheckOptions{.Verify = Arguments.Verify,
                                     .Rules = Arguments.Rules == "fadgi" ? TRules::Fadgi
                                              : Arguments.Rules == "ebu" ? TRules::Ebu
                                                                         : TRules::None};
    Callbacks.Check = [&](const TFound& Found) { return CheckOne(Found, CheckOptions, Json, Headed); };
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
    {
        const TInterruptScope Interrupts;
        Report = collection::Run(Options, Callbacks);
        // Before SIGPIPE is let through again: a closed pipe must end as a write error.
        Out.flush();
    }
    if (!Out)
        return Exit;  // the caller says that standard output failed
    if (Report.Interrupted || Arguments.Summary || (!Json && Report.WalkedFolder))
        Err << collection::SummaryText(Report.Tally, Report.Elapsed, Report.Interrupted, Options.Prefix);
    return Report.Interrupted ? ExitInterrupted : Exit;
}

}  // namespace wavpeek::cli

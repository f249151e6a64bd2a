#include "AuditKeys.h"
#include "CheckPlan.h"
#include "CheckPolicy.h"
#include "CheckRender.h"
#include "Commands.h"

#include "Collection.h"
#include "Errors.h"
#include "Interrupt.h"
#include "Names.h"
#include "Processors.h"
#include "Say.h"
#include "Terminal.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <ctime>
#include <iostream>
#include <unistd.h>

namespace wavpeek::cli {

using namespace wavpeek::report;
using collection::TFound;
using collection::TOutcome;
using TJson = nlohmann::ordered_json;

namespace {

// What the run did with the files, beside the summary's line.
std::string AuditCounts(std::uint64_t Unread, std::uint64_t Read, const TLeftOver& Left)
{
    std::string Text = std::to_string(Read) + " read, " + std::to_string(Unread) +
                       " unchanged since the previous audit and not read again";
    if (Left.Carried != 0)
        Text += "; " + std::to_string(Left.Carried) + " not reached tonight, carried forward as they were";
    return Text;
}

// The closing object of an audit made with --since.
std::string AuditClose(bool Complete, std::uint64_t Unread, std::uint64_t Read, const TLeftOver& Left)
{
    TJson Close;
    Close[audit::Complete] = Complete;
    Close[audit::Folder] = WorkingFolder();
    Close["finished"] = UtcText(std::time(nullptr));
    Close["read"] = Read;
    Close[audit::Unchanged] = Unread;
    Close["carried"] = Left.Carried;
    Close[audit::Gone] = Left.Gone;
    TJson J;
    J[audit::Audit] = std::move(Close);
    return J.dump();
}

}  // namespace

int CheckFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    if (Arguments.CreatePolicy)
        return CreatePolicyFrom(Arguments, Out, Err);
    // When standard output shares the terminal, the line is taken away for reports too.
    TCheckPlan Plan;
    if (const int Refused = PlanCheck(Arguments, Err, &Err == &std::cerr && IsTerminal(STDERR_FILENO),
                                      &Out == &std::cout && IsTerminal(STDOUT_FILENO), Plan);
        Refused != 0)
        return Refused;
    const TCheckOutputPolicy& Policy = Plan.Output;
    TCheckOutput Output(Policy, Out, Err);

    collection::TCallbacks Callbacks;
    Callbacks.Check = [&](const TFound& Found) {
        // Listed as found; a file that cannot be opened is still one check would take,
        // and a folder that cannot be read is listed too, so that the check given it
        // records its error where the audit is written, not only here.
        if (Policy.Listing) {
            TOutcome Name = Found.Error.empty() || !Found.Folder ? TOutcome() : CheckOne(Found, Plan.One);
            Name.Out = Found.Path + (Arguments.List ? '\0' : '\n');
            return Name;
        }
        return CheckOne(Found, Plan.One);
    };
    Callbacks.Emit = [&](TOutcome& Outcome, const std::function<void()>& ClearProgress) {
        return Output.Emit(Outcome, ClearProgress);
    };
    // Reports reach a pipe within a tenth of a second, even while files come slowly.
    Callbacks.Tick = [&] { Out.flush(); };

    collection::TReport Report;
    TLeftOver Left;
    const std::string& Prefix = Plan.Run.Prefix;
    const auto Summarize = [&] {
        if (Policy.ByFolder && !Policy.FolderCsv)
            Err << Output.Folders().Text(Prefix);
        Err << collection::SummaryText(Report.Tally, Report.Elapsed, Report.Interrupted, Prefix);
        if (!Plan.Since)
            return;
        Err << Prefix << AuditCounts(Output.Unread(), Report.Tally.Files - Output.Unread(), Left) << '\n';
        if (Left.Gone != 0)
            Err << Prefix << Left.Gone << (Left.Gone == 1 ? " file" : " files") << " gone since the previous audit\n";
    };
    {
        const TInterruptScope Interrupts;
        if (Plan.CsvHead)
            Out << CheckCsvHead(Arguments.Hash, Plan.ArchivePolicy.has_value());
        Report = collection::Run(Plan.Run, Callbacks);
        if (Policy.FolderCsv && !Report.OutputFailed)
            Out << Output.Folders().Csv();
        // The files of the previous audit not met: looked for (never taken for gone
        // because they were not reached) and carried forward; then the closing object
        // that tells a whole audit from one cut short.
        if (Plan.Since && !Report.OutputFailed && Out) {
            Left = Plan.Since->WriteLeftOver(Out);
            Out << AuditClose(!Report.Interrupted, Output.Unread(), Report.Tally.Files - Output.Unread(), Left) << '\n';
        }
        // Before SIGPIPE is let through again: a closed pipe must end as a write error.
        Out.flush();
    }
    if (Report.JobsRefused != 0)
        Warning(Err, "only " + std::to_string(Report.Jobs) + " of " +
                         std::to_string(Plan.Run.Jobs != 0 ? Plan.Run.Jobs : ProcessorCount()) +
                         " jobs could be started (" + SystemErrorText(Report.JobsRefused) + ")");
    if (!Out) {
        // The caller says that standard output failed; a summary asked for still comes.
        if (Policy.Summary)
            Summarize();
        return Output.Exit();
    }
    if (SummaryWanted(Policy, Report))
        Summarize();
    return Report.Interrupted ? 128 + (InterruptSignal() != 0 ? InterruptSignal() : SIGINT) : Output.Exit();
}

}  // namespace wavpeek::cli

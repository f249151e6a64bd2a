#include "AuditKeys.h"
#include "CheckPlan.h"
#include "CheckPolicy.h"
#include "CheckRender.h"
#include "Commands.h"
#include "PolicyRender.h"

#include "Collection.h"
#include "Csv.h"
#include "Errors.h"
#include "Names.h"
#include "Processors.h"
#include "Say.h"
#include "Terminal.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <unistd.h>

namespace wavpeek::cli {

using collection::TFound;
using collection::TOutcome;
using TJson = nlohmann::ordered_json;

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
        // Listed as found; a file that cannot be opened is still one check would take.
        if (Policy.Listing && (Found.Error.empty() || !Found.Folder)) {
            TOutcome Name;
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
    std::vector<std::string> Gone;
    const std::string& Prefix = Plan.Run.Prefix;
    const auto Summarize = [&] {
        if (Policy.ByFolder && !Policy.FolderCsv)
            Err << Output.Folders().Text(Prefix);
        Err << collection::SummaryText(Report.Tally, Report.Elapsed, Report.Interrupted, Prefix);
        if (!Gone.empty())
            Err << Prefix << Gone.size() << (Gone.size() == 1 ? " file" : " files")
                << " gone since the previous audit\n";
    };
    {
        const TInterruptScope Interrupts;
        if (Plan.CsvHead && Plan.ArchivePolicy) {
            const std::string Head = CheckCsvHead(Arguments.Hash);
            Out << Head.substr(0, Head.size() - 2) << ',' << tag::CsvRecord(PolicyCsvHead());
        } else if (Plan.CsvHead) {
            Out << CheckCsvHead(Arguments.Hash);
        }
        Report = collection::Run(Plan.Run, Callbacks);
        if (Policy.FolderCsv && !Report.OutputFailed)
            Out << Output.Folders().Csv();
        // Only a whole run knows what is gone; an interrupted one stays a valid PREV.
        if (Plan.Since && !Report.Interrupted && !Report.OutputFailed && Out) {
            Gone = Plan.Since->Gone();
            for (const std::string& Name : Gone) {
                TJson J;
                PutFileName(J, Name);
                J[audit::Gone] = true;
                Out << J.dump() << '\n';
            }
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
    return Report.Interrupted ? ExitInterrupted : Output.Exit();
}

}  // namespace wavpeek::cli

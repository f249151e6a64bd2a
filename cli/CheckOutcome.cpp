/*
 * Turns one file's check result into the outcome the check command hands on. That outcome holds
 * the report as JSON, plain text or a CSV row, the exit code, the clean, warnings or errors state,
 * and the byte and seconds figures for the summary. Counts of accepted diagnostics are taken off
 * before the state is chosen, so an accepted error cannot fail a file.
 */
#include "CheckOutcome.h"

#include "CheckRender.h"
#include "Say.h"

#include <algorithm>
#include <sstream>

namespace wavpeek::cli {

using namespace wavpeek::check;
using collection::TOutcome;
using TJson = nlohmann::ordered_json;

void Rendered(TOutcome& Outcome, const std::string& File, const TCheckResult& Result, const TCheckOptions& Options,
              bool Json, bool Csv, bool Headed, const TJson& Stamp, const std::set<TCode>& Accepted, bool LayoutNotes)
{
    // The report is built in memory so the whole of it is handed on as one string.
    std::ostringstream Text;
    if (Json) {
        WriteCheckJson(File, Result, Text, Stamp, Accepted, LayoutNotes);
        Text << '\n';
    } else if (!Csv) {
        WriteCheckText(Result, Text);
        if (Headed)
            Outcome.Head = "==> " + Escaped(File) + " <==\n";
    }
    Outcome.Out = std::move(Text).str();
    // Accepted diagnostics weigh nothing; warnings the limit left out cannot be told
    // apart, so they still count.
    std::uint64_t Errors = Result.Errors, Warnings = Result.Warnings;
    for (const TDiagnostic& D : Result.Diagnostics)
        if (Accepted.contains(D.Code)) {
            // A note picks Warnings only to bind the reference; the next line keeps notes from
            // being taken off.
            std::uint64_t& Count = D.Severity == TSeverity::Error ? Errors : Warnings;
            if (D.Severity != TSeverity::Note)
                Count -= std::min(Count, D.Count);
        }
    // Warnings alone leave the exit at 0; only remaining errors make it 1.
    Outcome.Exit = Errors != 0 ? 1 : 0;
    Outcome.State = Errors != 0     ? TOutcome::TState::Errors
                    : Warnings != 0 ? TOutcome::TState::Warnings
                                    : TOutcome::TState::Clean;
    // The CSV row replaces Out and reports the state after accepted codes are taken off, not the
    // raw counts.
    if (Csv)
        Outcome.Out = CheckCsvRow(File, &Result,
                                  Errors != 0     ? "errors"
                                  : Warnings != 0 ? "warnings"
                                                  : "clean",
                                  Options.Hash);
    Outcome.Bytes = Result.Length;
    // Seconds is set only when the result has data with a duration; otherwise Outcome keeps
    // whatever it held.
    if (Result.Data && Result.Data->Seconds)
        Outcome.Seconds = *Result.Data->Seconds;
}

}  // namespace wavpeek::cli

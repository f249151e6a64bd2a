/*
 * Turns one found file into the check command's outcome. CheckFound runs the check, or, for a file
 * or folder that could not be opened or read, fills the outcome with an error line, a CSV or JSON
 * error record and an exit status. Render writes a checked result as JSON, plain text or a CSV
 * row, judges it by any policy, and sets the exit status, state, size and duration from the
 * weighed diagnostics. ReportFile calls them in that order after reading a JSON stamp.
 */
#include "FileReport.h"

#include "CheckRender.h"
#include "Names.h"
#include "PolicyRender.h"
#include "Stamp.h"
#include "Verdict.h"

#include "Csv.h"
#include "Errors.h"

#include <sstream>
#include <sysexits.h>

namespace wavpeek::report {

namespace {

using namespace wavpeek::check;
using collection::TFound;
using collection::TOutcome;
using TJson = nlohmann::ordered_json;

// The platform's messages name a file by its full path: an audit names it as given,
// so that audits of one tree made from different folders agree.
std::string AsGiven(std::string Message, const std::string& File)
{
    const auto InQuotes = [](const std::string& Name) { return std::string(1, '"').append(Name).append(1, '"'); };
    const std::string Full = InQuotes(FullPathOf(File)), Given = InQuotes(File);
    // Only the first occurrence of the quoted full path is replaced, and only when it differs from
    // the name as given: "/data/a.wav" becomes "a.wav".
    if (const std::size_t At = Message.find(Full); At != std::string::npos && Full != Given)
        Message.replace(At, Full.size(), Given);
    return Message;
}

// A CSV row with the policy's columns after the check's.
std::string WithPolicyCells(std::string Row, const policy::TVerdict* Verdict)
{
    // CsvRecord ends every record with CR LF; dropping those two characters lets the policy cells
    // continue the same record.
    Row.resize(Row.size() - 2);  // its CR LF
    return Row + "," + CsvRecord(PolicyCsvCells(Verdict));
}

}  // namespace

TOutcome::TState StateOf(TVerdict Verdict)
{
    switch (Verdict) {
    case TVerdict::Errors: return TOutcome::TState::Errors;
    case TVerdict::Warnings: return TOutcome::TState::Warnings;
    case TVerdict::Clean: break;
    }
    return TOutcome::TState::Clean;
}

std::optional<TCheckResult> CheckFound(const TFound& Found, const TReportOptions& Options, TOutcome& Outcome)
{
    const std::string& File = Found.Path;
    // Returns nullopt so the catch branches can return its result; with both CSV and JSON set, the
    // JSON record replaces the CSV row.
    const auto Unreadable = [&](const std::string& Message, const std::string& ErrLine, int Exit) {
        Outcome.Err = Options.Voice + ErrLine + '\n';
        if (Options.Csv)
            Outcome.Out = CheckCsvRow(File, nullptr, "unreadable", Options.Check.Hash);
        if (Options.Csv && Options.Policy != nullptr)
            Outcome.Out = WithPolicyCells(std::move(Outcome.Out), nullptr);
        if (Options.Json)
            Outcome.Out = FileErrorJson(File, Message, Exit).dump() + "\n";
        Outcome.Exit = Exit;
        Outcome.State = TOutcome::TState::Unreadable;
        return std::nullopt;
    };
    // An error recorded when the file was found means no read is tried; for a folder the lambda's
    // state is then changed to UnreadableFolder.
    if (!Found.Error.empty()) {
        const std::string Message = ErrorBoxText(AsGiven(Found.Error, File));
        Unreadable(Message, EscapeName(Message), EX_NOINPUT);
        if (Found.Folder)
            Outcome.State = TOutcome::TState::UnreadableFolder;
        return std::nullopt;
    }
    try {
        return CheckFile(File, Options.Check);
    } catch (const EFOpenError& E) {
        const std::string Message = ErrorBoxText(AsGiven(E.what(), File));
        return Unreadable(Message, EscapeName(Message), EX_NOINPUT);
    } catch (const EReadError& E) {
        const std::string Message = ErrorBoxText(AsGiven(E.what(), File));
        return Unreadable(Message, EscapeName(File) + ": " + EscapeName(Message), 1);
    }
}

void Render(TOutcome& Outcome, const std::string& File, const TCheckResult& Result, const TReportOptions& Options,
            const TJson& Stamp)
{
    // A static empty set, so Accepted refers to a live set when no codes were accepted.
    static const std::set<TCode> NoCodes;
    const std::set<TCode>& Accepted = Options.Accepted != nullptr ? *Options.Accepted : NoCodes;
    std::optional<policy::TVerdict> Judged;
    if (Options.Policy != nullptr)
        Judged = policy::Evaluate(*Options.Policy, {Result, File, &Accepted});
    std::ostringstream Text;
    if (Options.Json) {
        WriteCheckJson(File, Result, Text, Stamp, Accepted, Options.LayoutNotes);
        if (Judged) {
            // The verdict ends the object: "policy" after the check's members.
            std::string Object = std::move(Text).str();
            // The check's object ends in its closing brace, which becomes a comma so "policy"
            // joins the same object.
            Object.back() = ',';
            Object += "\"policy\":";
            AppendPolicyJson(*Judged, Object);
            Object += '}';
            Text.str(std::move(Object));
            // Resetting the text leaves the write position at its start; seeking to the end makes
            // the line break append instead of overwriting.
            Text.seekp(0, std::ios::end);
        }
        Text << '\n';
    } else if (!Options.Csv) {
        WriteCheckText(Result, Text, Accepted);
        if (Judged)
            WritePolicyText(*Judged, Text);
        if (Options.Headed)
            Outcome.Head = "==> " + EscapeName(File) + " <==\n";
    }
    Outcome.Out = std::move(Text).str();
    TWeight Weight = Weigh(Result, Accepted);
    // A failed policy adds an error unless AcceptPolicy is set; a warn or not-evaluated verdict
    // adds a warning; an accepted failure adds nothing.
    if (Judged && Judged->Outcome == policy::TOutcome::Fail && !Options.AcceptPolicy)
        ++Weight.Errors;
    else if (Judged && (Judged->Outcome == policy::TOutcome::Warn || Judged->Outcome == policy::TOutcome::NotEvaluated))
        ++Weight.Warnings;
    const TVerdict Verdict = VerdictOf(Weight);
    Outcome.Exit = Weight.Errors != 0 ? 1 : 0;
    Outcome.State = StateOf(Verdict);
    if (Options.Csv) {
        // The row is built after the verdict, whose name fills its status column, and replaces any
        // text written above.
        Outcome.Out = CheckCsvRow(File, &Result, VerdictName(Verdict), Options.Check.Hash, Accepted);
        if (Judged)
            Outcome.Out = WithPolicyCells(std::move(Outcome.Out), &*Judged);
    }
    Outcome.Bytes = Result.Length;
    if (Result.Data && Result.Data->Seconds)
        Outcome.Seconds = *Result.Data->Seconds;
}

TOutcome ReportFile(const TFound& Found, const TReportOptions& Options)
{
    TOutcome Outcome;
    TJson Stamp;
    // The stamp is read only for JSON output of a file found without error; if StampOf gives
    // nothing, Stamp stays null and adds no members.
    if (Options.Json && Found.Error.empty())
        if (const std::optional<TStamp> Numbers = StampOf(Found.Path))
            PutStamp(Stamp, *Numbers);
    if (const std::optional<TCheckResult> Result = CheckFound(Found, Options, Outcome))
        Render(Outcome, Found.Path, *Result, Options, Stamp);
    return Outcome;
}

}  // namespace wavpeek::report

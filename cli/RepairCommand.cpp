/*
 * Runs the repair command on one file. It first checks that the options fit together, then reads
 * the --like reference if one is given, then runs Repair inside TryEdit so that a file error
 * becomes a message and an exit code. Everything both renderers need is collected in a TReport,
 * which WriteText and ReportJson read, and Words supplies the outcome phrases shared with the edit
 * rendering helpers. A run with neither --in-place nor -o is a dry run. A refused plan exits 1,
 * and a file error exits with the code TryEdit gives.
 */
#include "Commands.h"
#include "EditErrors.h"
#include "EditRender.h"

#include "Errors.h"
#include "Names.h"
#include "Repair.h"
#include "Say.h"
#include "Streams.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace wavpeek::cli {

using namespace wavpeek::report;

namespace {

using namespace wavpeek::repair;
using TJson = nlohmann::ordered_json;

// What the repair is for: FILE itself, or OUT; a dry run only says what it would do.
enum class TMode { InPlace, Output };

// What one repair found and did, for the text and the JSON alike.
struct TReport {
    std::string File;
    // Output exactly when -o names a file; RepairFile sets it, and ReportJson writes it as
    // "in-place" or "output".
    TMode Mode = TMode::InPlace;
    // True for --dry-run, and also when neither --in-place nor -o is given, so a bare repair only
    // reports.
    bool Dry = false;
    std::string Output;  // -o
    TRepairOutcome Outcome;
    // Non-empty when the file or the reference could not be handled; ReportJson then writes only
    // the file, mode, dry run, output and the error.
    std::string Error;
    // 0 on success, 1 for a refused plan, or the code TryEdit returned for a file error.
    int Exit = 0;
};

// The words the output gives the outcome, here and nowhere else.
constexpr TEditWords Words{"repaired", "nothing to repair", "rewrite", "nothing-to-repair", "would-repair", "repaired"};

// A value holds either a number, printed in decimal, or text, which is escaped before it reaches
// the terminal.
std::string ValueText(const TValue& Value)
{
    return Value.Number ? std::to_string(*Value.Number) : EscapeForTerminal(Value.Text);
}

// One line per change, for example "offset 36: NAME 16 -> 24 (REASON)". A set shows both values,
// an insert only the new one and a remove only the old one.
void WriteChange(const TChange& C, std::ostream& Out)
{
    Out << "offset " << C.Offset << ": ";
    const std::string Name = EscapeForTerminal(C.Name);
    switch (C.Action) {
    case TAction::Set: Out << Name << " " << ValueText(C.Old) << " -> " << ValueText(C.New); break;
    case TAction::Insert: Out << "inserted " << Name << ": " << ValueText(C.New); break;
    case TAction::Remove: Out << "removed " << Name << ": " << ValueText(C.Old); break;
    }
    Out << " (" << EscapeForTerminal(C.Reason) << ")\n";
}

std::string Summary(const TReport& R)
{
    // A dry run in in-place mode whose plan can only be carried out by writing a copy gets its own
    // sentence, pointing the user to -o.
    if (R.Outcome.Result == edit::TResult::Would && R.Mode == TMode::InPlace && R.Outcome.Plan.CopyOnly)
        return "dry run, nothing changed: the rebuild moves bytes, which --in-place refuses; -o OUT would write "
               "the repaired copy";
    // Every other case takes the shared wording, given the file, the output, the dry flag and
    // whether the plan fits in place.
    return EditSummary(Words, {R.File, R.Output, R.Dry, R.Outcome.Plan.InPlace}, R.Outcome);
}

void WriteText(const TReport& R, std::ostream& Out)
{
    const TRepairOutcome& O = R.Outcome;
    // Evidence is printed even for a refused plan, so the user sees what led to the refusal.
    for (const TEvidence& E : O.Plan.Evidence)
        Out << "evidence [" << E.Kind << "]: " << EscapeForTerminal(E.Text) << "\n";
    // A refused plan lists its refusals and returns early, so no changes, notes, summary or undo
    // lines follow.
    if (O.Plan.Refused()) {
        Out << "cannot repair safely; nothing was changed:\n";
        for (const TRefusal& Refusal : O.Plan.Refusals)
            Out << "  at " << Refusal.Offset << " [" << RefusalKey(Refusal)
                << "]: " << EscapeForTerminal(Refusal.Message) << "\n";
        return;
    }
    for (const TChange& C : O.Plan.Changes)
        WriteChange(C, Out);
    for (const std::string& Note : O.Plan.Notes)
        Out << "note: " << EscapeForTerminal(Note) << "\n";
    Out << Summary(R) << "\n";
    WriteUndoLines(O, Out);
}

TJson ValueJson(const TValue& Value, bool Present)
{
    // Returns JSON null when the side does not apply, so an insert has "old": null and a remove
    // has "new": null.
    if (!Present)
        return nullptr;
    // Text is converted from Latin-1 to UTF-8 so that the JSON string is valid.
    return Value.Number ? TJson(*Value.Number) : TJson(Latin1ToUtf8(Value.Text));
}

std::string_view ActionName(TAction Action)
{
    switch (Action) {
    case TAction::Insert: return "insert";
    case TAction::Remove: return "remove";
    // Set, and any action not listed above, is named "set".
    default: return "set";
    }
}

TJson ReportJson(const TReport& R)
{
    // Uses ordered_json, so the keys come out in the order they are assigned here.
    TJson J;
    PutFileName(J, R.File);
    J["mode"] = R.Mode == TMode::InPlace ? "in-place" : "output";
    J["dry_run"] = R.Dry;
    // The "output" key appears only when -o was given.
    if (!R.Output.empty())
        PutExactText(J, "output", R.Output);
    // On a file error the report stops after the error; no result, arrays or undo follow.
    if (!R.Error.empty()) {
        PutFileError(J, R.Error, R.Exit);
        return J;
    }
    const TRepairOutcome& O = R.Outcome;
    PutResult(J, Words, O);
    // Changes, notes, evidence and refusals are always present as arrays, even when they are
    // empty.
    J["changes"] = TJson::array();
    for (const TChange& C : O.Plan.Changes)
        J["changes"].push_back({{"offset", C.Offset},
                                {"action", ActionName(C.Action)},
                                {"field", C.Field},
                                {"name", Latin1ToUtf8(C.Name)},
                                {"old", ValueJson(C.Old, C.Action != TAction::Insert)},
                                {"new", ValueJson(C.New, C.Action != TAction::Remove)},
                                {"reason", Latin1ToUtf8(C.Reason)}});
    J["notes"] = TJson::array();
    for (const std::string& Note : O.Plan.Notes)
        J["notes"].push_back(Latin1ToUtf8(Note));
    J["evidence"] = TJson::array();
    for (const TEvidence& E : O.Plan.Evidence) {
        TJson Item = {{"kind", E.Kind}, {"text", Latin1ToUtf8(E.Text)}};
        // A byte range is written only when it is non-empty, that is when To is greater than From.
        if (E.To > E.From) {
            Item["from"] = E.From;
            Item["to"] = E.To;
        }
        J["evidence"].push_back(std::move(Item));
    }
    J["refusals"] = TJson::array();
    for (const TRefusal& Refusal : O.Plan.Refusals)
        J["refusals"].push_back(
            {{"code", RefusalKey(Refusal)}, {"offset", Refusal.Offset}, {"message", Latin1ToUtf8(Refusal.Message)}});
    PutUndo(J, O);
    J["exit"] = R.Exit;
    return J;
}

}  // namespace

int RepairFile(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    // All usage checks run before any file is opened, so a bad option combination touches nothing.
    if (Arguments.InPlace && !Arguments.Output.empty())
        return UsageError(Err, "repair: --in-place and -o do not go together");
    if (Arguments.Force && Arguments.Output.empty())
        return UsageError(Err, "repair: --force goes with -o");
    if (Arguments.NoUndo && !Arguments.InPlace)
        return UsageError(Err, "repair: --no-undo goes with --in-place");
    TReconstruct Reconstruct;
    Reconstruct.Enabled = Arguments.Reconstruct;
    if (!Arguments.Format.empty() && !Arguments.Reconstruct)
        return UsageError(Err, "repair: --format goes with --reconstruct");
    // The assignment stores the parsed format; a parse that tests false is a usage error.
    if (!Arguments.Format.empty() && !(Reconstruct.Format = ParseGivenFormat(Arguments.Format)))
        return UsageError(Err, "repair: --format takes KIND,RATE,BITS,CHANNELS, such as pcm,48000,24,2");
    if (!Arguments.Like.empty() && !Arguments.Reconstruct)
        return UsageError(Err, "repair: --like goes with --reconstruct");
    // With --in-place the reconstruction is told to keep places.
    Reconstruct.KeepPlaces = Arguments.InPlace;
    TReport R;
    // Only the first FILE is used.
    R.File = Arguments.Files.front();
    R.Output = Arguments.Output;
    R.Mode = Arguments.Output.empty() ? TMode::InPlace : TMode::Output;
    // A dry run is either asked for, or implied when there is neither --in-place nor -o.
    R.Dry = Arguments.DryRun || (!Arguments.InPlace && Arguments.Output.empty());
    TEditFailure Failure;
    // The reference is read first, with no output name, so that any failure names the reference
    // and not FILE.
    if (!Arguments.Like.empty())  // a reference that cannot be read is named itself
        Failure = TryEdit(Arguments.Like, "", [&] {
            const TFileStream Ref(Arguments.Like, TFileStream::TMode::OpenReadShared);
            Reconstruct.Like = ReadReference(*check::FdSource(Ref.Handle()), Arguments.Like);
        });
    // The repair runs only when the reference, if any, was read without error.
    if (Failure.Error.empty())
        Failure = TryEdit(R.File, R.Output, [&] {
            // Force is passed through, and undo is written unless --no-undo is given.
            R.Outcome = Repair({R.File, R.Output, R.Dry, Arguments.Force, !Arguments.NoUndo}, Reconstruct);
            if (R.Outcome.Result == edit::TResult::Refused)
                R.Exit = 1;
        });
    if (!Failure.Error.empty()) {
        R.Error = Failure.Error;
        R.Exit = Failure.Exit;
    }
    // The error line goes to Err even in JSON mode; the JSON report then still carries the same
    // error.
    if (!R.Error.empty())
        Error(Err, Escaped(R.Error));
    if (Arguments.Json)
        Out << ReportJson(R).dump() << "\n";
    else if (R.Error.empty())
        WriteText(R, Out);
    return R.Exit;
}

}  // namespace wavpeek::cli

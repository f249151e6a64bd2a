/*
 * Gives one file's outcome for check. For an unchanged file it writes the previous audit's object
 * again; otherwise it checks the file, adds digests and audit members, flags bytes that changed
 * under the same stamp, and renders the report. With --since, the file goes through
 * TPreviousAudit's Seen, Unchanged and Digests. When references are compared, rendering is
 * deferred into InOrder so that it runs in output order.
 */
#include "CheckOne.h"

#include "AuditKeys.h"
#include "CheckAccept.h"
#include "FileDigest.h"
#include "FileReport.h"
#include "Hex.h"
#include "Say.h"

#include <nlohmann/json.hpp>

namespace wavpeek::cli {

namespace {

using namespace wavpeek::check;
using namespace wavpeek::report;
using collection::TFound;
using collection::TOutcome;
using TJson = nlohmann::ordered_json;

// The previous object of an unchanged file, under tonight's --accept: the marks and
// the status follow the codes accepted now, not those accepted then.
TOutcome WrittenAgain(TPrevious Previous, const std::set<TCode>& Accepted)
{
    TOutcome Outcome;
    std::string& Line = Previous.Line;
    // Without reparsing, the recorded exit status and warnings flag stand in as weights of 1 or 0,
    // which is enough to choose the verdict.
    TWeight Weight{Previous.Exit != 0 ? 1u : 0u, Previous.Warnings ? 1u : 0u};
    // The line is reparsed only when a code is accepted now or one was marked then. Its final
    // newline is taken off for Reaccept and put back after, so Line must end with one.
    if (!Accepted.empty() || Previous.Accepted) {
        Line.pop_back();
        Weight = Reaccept(Line, Accepted);
        Line += '\n';
    }
    Outcome.Out = std::move(Line);
    Outcome.Exit = Weight.Errors != 0 ? 1 : 0;
    Outcome.State = StateOf(VerdictOf(Weight));
    Outcome.Seconds = Previous.Seconds;
    // Unread marks the outcome as carried from the audit, so the summary counts it apart from the
    // files read.
    Outcome.Unread = true;
    return Outcome;
}

}  // namespace

TOutcome CheckOne(const TFound& Found, const TCheckOneOptions& Options)
{
    // NoCodes is static so that Report's Accepted pointer stays valid even when no set is given.
    static const std::set<TCode> NoCodes;
    const std::set<TCode>& Accepted = Options.Accepted != nullptr ? *Options.Accepted : NoCodes;
    const TPreviousAudit* Since = Options.Since;
    const TReportOptions Report{.Check = Options.Check,
                                .Json = Options.Json,
                                .Csv = Options.Csv,
                                .Headed = Options.Headed,
                                .LayoutNotes = Options.LayoutNotes,
                                .Accepted = &Accepted,
                                .Voice = Said(""),
                                .Policy = Options.Policy,
                                .AcceptPolicy = Options.AcceptPolicy};
    TOutcome Outcome;
    const std::string& File = Found.Path;
    if (Options.Named)
        Outcome.Name = File;
    // A file found with an error is still marked seen, so the previous audit does not count it as
    // gone.
    if (!Found.Error.empty()) {
        if (Since != nullptr)
            Since->Seen(File);
        CheckFound(Found, Report, Outcome);
        return Outcome;
    }
    // The stamp is taken only when something uses it: the --since comparison or the JSON object.
    const std::optional<TStamp> Numbers = Since != nullptr || Options.Json ? StampOf(File) : std::nullopt;
    if (Since != nullptr)
        if (std::optional<TPrevious> Previous = Since->Unchanged(File, Numbers)) {
            TOutcome Again = WrittenAgain(std::move(*Previous), Accepted);
            // The name is moved over so that a file written again still counts in its folder's
            // row.
            Again.Name = std::move(Outcome.Name);
            return Again;
        }
    TJson Stamp;
    if (Options.Json && Numbers)
        PutStamp(Stamp, *Numbers);
    std::optional<TCheckResult> Checked = CheckFound(Found, Report, Outcome);
    if (!Checked)
        return Outcome;
    TCheckResult& Result = *Checked;
    const bool Hash = Options.Check.Hash;
    // The whole file's MD5 is computed only when hashing; it stays empty when it cannot be
    // computed.
    const auto WholeMd5 = Hash ? FileMd5(File) : std::nullopt;
    if (Options.Json && Hash) {
        Stamp[audit::Read] = UtcText(Options.Now);
        if (WholeMd5)
            Stamp[audit::FileMd5] = HexBytes(*WholeMd5);
    }
    if (Options.Json && !Options.Rules.empty())
        Stamp[audit::Rules] = Options.Rules;
    if (Since != nullptr && Numbers)
        if (const std::optional<TDigests> Before = Since->Digests(File, *Numbers)) {
            // Size and time kept while the bytes changed: not an edit a writer makes.
            const std::string When =
                Before->Read != 0 ? " at its last good read, " + UtcText(Before->Read) : " in the previous audit";
            const auto Changed = [&](std::uint64_t Offset, const std::string& What) {
                Result.Diagnostics.push_back({TSeverity::Error,
                                              TCode::DataChanged,
                                              Offset,
                                              What + When + ", with the same size and modification time as now",
                                              {}});
                ++Result.Errors;
            };
            // The samples' digests are compared first. The whole file's digests are compared only
            // when that comparison cannot be made or finds them equal, so at most one DataChanged
            // error is added.
            if (Result.DataMd5 && Result.Data && Before->Data && *Before->Data != *Result.DataMd5)
                Changed(Result.Data->Offset, "the samples' MD5 was " + HexBytes(*Before->Data));
            else if (WholeMd5 && Before->File && *Before->File != *WholeMd5)
                Changed(0, "the file's MD5 was " + HexBytes(*Before->File));
        }
    if (Options.References != nullptr && !OriginatorReference(Result).Text.empty()) {
        // Whether an earlier file has the same reference is known only in the output's order.
        Outcome.InOrder = [=, Result = std::move(Result)](TOutcome& Late) mutable {
            Options.References->Add(File, Result);
            Render(Late, File, Result, Report, Stamp);
        };
        return Outcome;
    }
    Render(Outcome, File, Result, Report, Stamp);
    return Outcome;
}

}  // namespace wavpeek::cli

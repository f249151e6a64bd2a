#include "CheckOne.h"

#include "CheckAccept.h"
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
    TWeight Weight{Previous.Exit != 0 ? 1u : 0u, Previous.Warnings ? 1u : 0u};
    if (!Accepted.empty() || Previous.Accepted) {
        Line.pop_back();
        Weight = Reaccept(Line, Accepted);
        Line += '\n';
    }
    Outcome.Out = std::move(Line);
    Outcome.Exit = Weight.Errors != 0 ? 1 : 0;
    Outcome.State = StateOf(VerdictOf(Weight));
    Outcome.Bytes = Previous.Bytes;
    Outcome.Seconds = Previous.Seconds;
    return Outcome;
}

}  // namespace

TOutcome CheckOne(const TFound& Found, const TCheckOneOptions& Options)
{
    static const std::set<TCode> NoCodes;
    const std::set<TCode>& Accepted = Options.Accepted != nullptr ? *Options.Accepted : NoCodes;
    const TPreviousAudit* Since = Options.Since;
    const TReportOptions Report{.Check = Options.Check,
                                .Json = Options.Json,
                                .Csv = Options.Csv,
                                .Headed = Options.Headed,
                                .LayoutNotes = Options.LayoutNotes,
                                .Accepted = &Accepted,
                                .Voice = Said("")};
    TOutcome Outcome;
    const std::string& File = Found.Path;
    if (Options.Named)
        Outcome.Name = File;
    if (!Found.Error.empty()) {
        CheckFound(Found, Report, Outcome);
        return Outcome;
    }
    const std::optional<TStamp> Numbers = Since != nullptr || Options.Json ? StampOf(File) : std::nullopt;
    if (Since != nullptr)
        if (std::optional<TPrevious> Previous = Since->Unchanged(File, Numbers)) {
            TOutcome Again = WrittenAgain(std::move(*Previous), Accepted);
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
    if (Since != nullptr && Result.DataMd5 && Result.Data && Numbers)
        if (const auto Before = Since->Md5(File, *Numbers); Before && *Before != *Result.DataMd5) {
            // Size and time kept while the samples changed: not an edit a writer makes.
            Result.Diagnostics.push_back({TSeverity::Error,
                                          TCode::DataChanged,
                                          Result.Data->Offset,
                                          "the samples' MD5 was " + HexBytes(*Before) +
                                              " in the previous audit, with the same "
                                              "size and modification time",
                                          {}});
            ++Result.Errors;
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

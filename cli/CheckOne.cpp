#include "CheckOne.h"

#include "CheckAccept.h"
#include "CheckRender.h"
#include "ExitCodes.h"
#include "Hex.h"
#include "PolicyRender.h"

#include "Errors.h"
#include "Names.h"
#include "Say.h"

#include "Csv.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace wavpeek::cli {

namespace {

using namespace wavpeek::check;
using collection::TFound;
using collection::TOutcome;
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

// The platform's messages name a file by its full path: an audit names it as given,
// so that audits of one tree made from different folders agree.
std::string AsGiven(std::string Message, const std::string& File)
{
    const auto InQuotes = [](const std::string& Name) { return std::string(1, '"').append(Name).append(1, '"'); };
    const std::string Full = InQuotes(FullPathOf(File)), Given = InQuotes(File);
    if (const std::size_t At = Message.find(Full); At != std::string::npos && Full != Given)
        Message.replace(At, Full.size(), Given);
    return Message;
}

TOutcome::TState StateOf(const TWeight& Weight)
{
    return Weight.Errors != 0     ? TOutcome::TState::Errors
           : Weight.Warnings != 0 ? TOutcome::TState::Warnings
                                  : TOutcome::TState::Clean;
}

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
    Outcome.State = StateOf(Weight);
    Outcome.Bytes = Previous.Bytes;
    Outcome.Seconds = Previous.Seconds;
    return Outcome;
}

// A CSV row with the policy's columns after the check's.
std::string WithPolicyCells(std::string Row, const policy::TVerdict* Verdict)
{
    Row.resize(Row.size() - 2);  // its CR LF
    return Row + "," + tag::CsvRecord(PolicyCsvCells(Verdict));
}

// Fills Outcome from Result: plain text (headed by File's name when asked), a JSON line
// with Stamp's members, or a CSV row; an accepted code weighs nothing. With a policy,
// its verdict follows the report, and a failed one weighs as an error.
void Render(TOutcome& Outcome, const std::string& File, const TCheckResult& Result, const TCheckOneOptions& Options,
            const TJson& Stamp, const std::set<TCode>& Accepted)
{
    const bool Json = Options.Json, Csv = Options.Csv, Hash = Options.Check.Hash;
    std::optional<policy::TVerdict> Verdict;
    if (Options.Policy != nullptr)
        Verdict = policy::Evaluate(*Options.Policy, {Result, File, &Accepted});
    std::ostringstream Text;
    if (Json) {
        WriteCheckJson(File, Result, Text, Stamp, Accepted, Options.LayoutNotes);
        if (Verdict) {
            // The verdict ends the object: "policy" after the check's members.
            std::string Object = std::move(Text).str();
            Object.back() = ',';
            Object += "\"policy\":";
            AppendPolicyJson(*Verdict, Object);
            Object += '}';
            Text.str(std::move(Object));
            Text.seekp(0, std::ios::end);
        }
        Text << '\n';
    } else if (!Csv) {
        WriteCheckText(Result, Text, Accepted);
        if (Verdict)
            WritePolicyText(*Verdict, Text);
        if (Options.Headed)
            Outcome.Head = "==> " + Escaped(File) + " <==\n";
    }
    Outcome.Out = std::move(Text).str();
    TWeight Weight = Weigh(Result, Accepted);
    if (Verdict && Verdict->Outcome == policy::TOutcome::Fail && !Options.AcceptPolicy)
        ++Weight.Errors;
    else if (Verdict &&
             (Verdict->Outcome == policy::TOutcome::Warn || Verdict->Outcome == policy::TOutcome::NotEvaluated))
        ++Weight.Warnings;
    Outcome.Exit = Weight.Errors != 0 ? 1 : 0;
    Outcome.State = StateOf(Weight);
    if (Csv) {
        Outcome.Out = CheckCsvRow(File, &Result,
                                  Weight.Errors != 0     ? "errors"
                                  : Weight.Warnings != 0 ? "warnings"
                                                         : "clean",
                                  Hash, Accepted);
        if (Verdict)
            Outcome.Out = WithPolicyCells(std::move(Outcome.Out), &*Verdict);
    }
    Outcome.Bytes = Result.Length;
    if (Result.Data && Result.Data->Seconds)
        Outcome.Seconds = *Result.Data->Seconds;
}

}  // namespace

TOutcome CheckOne(const TFound& Found, const TCheckOneOptions& Options)
{
    static const std::set<TCode> NoCodes;
    const std::set<TCode>& Accepted = Options.Accepted != nullptr ? *Options.Accepted : NoCodes;
    const TPreviousAudit* Since = Options.Since;
    const bool Json = Options.Json, Csv = Options.Csv, Hash = Options.Check.Hash;
    TOutcome Outcome;
    const std::string& File = Found.Path;
    if (Options.Named)
        Outcome.Name = File;
    const auto Unreadable = [&](const std::string& Message, const std::string& ErrLine, int Exit) {
        Outcome.Err = SayLine(ErrLine);
        if (Csv)
            Outcome.Out = CheckCsvRow(File, nullptr, "unreadable", Hash);
        if (Csv && Options.Policy != nullptr)
            Outcome.Out = WithPolicyCells(std::move(Outcome.Out), nullptr);
        if (Json)
            Outcome.Out = ErrorJson(File, Message, Exit) + "\n";
        Outcome.Exit = Exit;
        Outcome.State = TOutcome::TState::Unreadable;
        return Outcome;
    };
    if (!Found.Error.empty()) {
        const std::string Message = ErrorBoxText(AsGiven(Found.Error, File));
        Unreadable(Message, Escaped(Message), ExitNoInput);
        if (Found.Folder)
            Outcome.State = TOutcome::TState::UnreadableFolder;
        return Outcome;
    }
    const std::optional<TStamp> Numbers = Since != nullptr || Json ? StampOf(File) : std::nullopt;
    if (Since != nullptr)
        if (std::optional<TPrevious> Previous = Since->Unchanged(File, Numbers)) {
            TOutcome Again = WrittenAgain(std::move(*Previous), Accepted);
            Again.Name = std::move(Outcome.Name);
            return Again;
        }
    TJson Stamp;
    if (Json && Numbers)
        PutStamp(Stamp, *Numbers);
    TCheckResult Result;
    try {
        Result = CheckFile(File, Options.Check);
    } catch (const EFOpenError& E) {
        const std::string Message = ErrorBoxText(AsGiven(E.what(), File));
        return Unreadable(Message, Escaped(Message), ExitNoInput);
    } catch (const EReadError& E) {
        const std::string Message = ErrorBoxText(AsGiven(E.what(), File));
        return Unreadable(Message, Escaped(File) + ": " + Escaped(Message), 1);
    }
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
        Outcome.InOrder = [=, Result = std::move(Result), &Accepted](TOutcome& Late) mutable {
            Options.References->Add(File, Result);
            Render(Late, File, Result, Options, Stamp, Accepted);
        };
        return Outcome;
    }
    Render(Outcome, File, Result, Options, Stamp, Accepted);
    return Outcome;
}

}  // namespace wavpeek::cli

#include "PolicyRender.h"

#include "Names.h"

#include <algorithm>

namespace wavpeek::report {

using policy::FieldPath;
using policy::OperatorText;
using policy::OutcomeName;
using policy::TEntry;
using policy::TOperator;
using policy::TRule;

namespace {

std::string Quote(std::string_view Text)
{
    std::string Out(1, '"');
    Out += EscapeName(Text);
    Out += '"';
    return Out;
}

// What a rule asked and what was found: 'Audio/Channels <= 2; found "6" at 22'.
std::string RuleText(const TEntry& Entry)
{
    const TRule& Rule = *Entry.Rule;
    std::string Text = EscapeName(FieldPath(Rule));
    Text.append(" ").append(OperatorText(Rule.Operator));
    if (Rule.Operator != TOperator::Exists && Rule.Operator != TOperator::MustNotExist)
        Text.append(" ").append(Quote(Rule.Requested));
    if (Entry.Outcome == policy::TOutcome::NotEvaluated)
        return Text + "; a field wavpeek does not derive";
    if (!Entry.Found)
        return Text + "; absent";
    Text.append("; found ").append(Quote(Entry.Found->Text));
    if (Entry.Found->Offset)
        Text.append(" at ").append(std::to_string(*Entry.Found->Offset));
    return Text;
}

}  // namespace

void WritePolicyText(const policy::TVerdict& Verdict, std::ostream& Out)
{
    if (Verdict.Entries.empty())
        return;
    Out << "policy " << Quote(Verdict.Entries.front().Policy->Name) << ": " << OutcomeName(Verdict.Outcome) << '\n';
    for (std::size_t I = 1; I < Verdict.Entries.size(); ++I) {
        const TEntry& Entry = Verdict.Entries[I];
        Out << std::string(static_cast<std::size_t>(Entry.Depth) * 2, ' ') << OutcomeName(Entry.Outcome) << "  ";
        if (Entry.Policy != nullptr)
            Out << Quote(Entry.Policy->Name) << " (" << (Entry.Policy->Or ? "or" : "and") << ")\n";
        else
            Out << Quote(Entry.Rule->Name) << ": " << RuleText(Entry) << '\n';
    }
}

namespace {

// A JSON string, its text valid UTF-8 once invalid bytes are replaced.
void PutString(std::string& Out, std::string_view Text)
{
    const std::string Valid = ReplaceInvalidUtf8(Text);
    Out += '"';
    for (const char C : Valid) {
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (static_cast<unsigned char>(C) < 0x20) {
            static constexpr char Digits[] = "0123456789abcdef";
            Out += "\\u00";
            Out += Digits[(C >> 4) & 0xF];
            Out += Digits[C & 0xF];
        } else {
            Out += C;
        }
    }
    Out += '"';
}

void PutMember(std::string& Out, std::string_view Key, std::string_view Text)
{
    Out += ",\"";
    Out += Key;
    Out += "\":";
    PutString(Out, Text);
}

}  // namespace

// Written as text, not built as a JSON value: it goes out with every file of a run.
void AppendPolicyJson(const policy::TVerdict& Verdict, std::string& Out)
{
    Out += "{\"name\":";
    PutString(Out, Verdict.Entries.empty() ? std::string_view() : Verdict.Entries.front().Policy->Name);
    PutMember(Out, "outcome", OutcomeName(Verdict.Outcome));
    Out += ",\"entries\":[";
    for (std::size_t I = 1; I < Verdict.Entries.size(); ++I) {
        const TEntry& Entry = Verdict.Entries[I];
        Out += I == 1 ? "{" : ",{";
        if (Entry.Policy != nullptr) {
            Out += "\"policy\":";
            PutString(Out, Entry.Policy->Name);
            PutMember(Out, "type", Entry.Policy->Or ? "or" : "and");
        } else {
            // What the rule asks is in the policy file; each file's line says what was found.
            Out += "\"rule\":";
            PutString(Out, Entry.Rule->Name);
            if (Entry.Found) {
                PutMember(Out, "value", Entry.Found->Text);
                if (Entry.Found->Offset)
                    Out.append(",\"offset\":").append(std::to_string(*Entry.Found->Offset));
            }
        }
        PutMember(Out, "outcome", OutcomeName(Entry.Outcome));
        Out += '}';
    }
    Out += "]}";
}

std::vector<std::string> PolicyCsvHead()
{
    return {"policy", "policy_failures"};
}

std::vector<std::string> PolicyCsvCells(const policy::TVerdict* Verdict)
{
    if (Verdict == nullptr)
        return {"", ""};
    // A rule that did not hold counts where no policy around it holds all the same (an
    // "or" another branch satisfies).
    std::string Failures;
    std::vector<bool> Held;  // by depth: the policies around the entry
    for (const TEntry& Entry : Verdict->Entries) {
        Held.resize(static_cast<std::size_t>(Entry.Depth));
        const bool Within = std::find(Held.begin(), Held.end(), true) != Held.end();
        if (Entry.Policy != nullptr)
            Held.push_back(Entry.Outcome == policy::TOutcome::Pass);
        else if (Entry.Outcome != policy::TOutcome::Pass && !Within)
            Failures.append(Failures.empty() ? "" : "; ").append(ReplaceInvalidUtf8(Entry.Rule->Name));
    }
    return {std::string(OutcomeName(Verdict->Outcome)), Failures};
}

}  // namespace wavpeek::report

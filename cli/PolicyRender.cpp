/*
 * Renders a policy verdict as indented text, as a JSON object, and as two CSV cells. Entries is a
 * flattened tree read in order: entry 0 is the top policy and supplies the heading and name. Each
 * later entry carries a Depth and is either a nested policy (Policy set) or a rule (Rule set).
 * Names and values go through EscapeName for the terminal and through ReplaceInvalidUtf8 for JSON
 * and CSV.
 */
#include "PolicyRender.h"

#include "Names.h"

#include <algorithm>

namespace wavpeek::cli {

using namespace wavpeek::policy;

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
    // Exists and MustNotExist compare against no value, so no requested value is printed for them.
    if (Rule.Operator != TOperator::Exists && Rule.Operator != TOperator::MustNotExist)
        Text.append(" ").append(Quote(Rule.Requested));
    // Checked before Found, so a field that is not derived is not reported as absent.
    if (Entry.Outcome == TOutcome::NotEvaluated)
        return Text + "; a field wavpeek does not derive";
    if (!Entry.Found)
        return Text + "; absent";
    Text.append("; found ").append(Quote(Entry.Found->Text));
    if (Entry.Found->Offset)
        Text.append(" at ").append(std::to_string(*Entry.Found->Offset));
    return Text;
}

}  // namespace

void WritePolicyText(const TVerdict& Verdict, std::ostream& Out)
{
    // An empty verdict prints nothing; the front() below needs at least one entry.
    if (Verdict.Entries.empty())
        return;
    Out << "policy " << Quote(Verdict.Entries.front().Policy->Name) << ": " << OutcomeName(Verdict.Outcome) << '\n';
    // Starts at 1 because entry 0 is the heading already printed; each depth level indents by two
    // more spaces.
    for (std::size_t I = 1; I < Verdict.Entries.size(); ++I) {
        const TEntry& Entry = Verdict.Entries[I];
        Out << std::string(static_cast<std::size_t>(Entry.Depth) * 2, ' ') << OutcomeName(Entry.Outcome) << "  ";
        if (Entry.Policy != nullptr)
            Out << Quote(Entry.Policy->Name) << " (" << (Entry.Policy->Or ? "or" : "and") << ")\n";
        else
            Out << Quote(Entry.Rule->Name) << ": " << RuleText(Entry) << '\n';
    }
}

nlohmann::ordered_json PolicyJson(const TVerdict& Verdict)
{
    using TJson = nlohmann::ordered_json;
    TJson J;
    // An empty verdict yields an empty name and an empty "entries" array.
    J["name"] = Verdict.Entries.empty() ? "" : ReplaceInvalidUtf8(Verdict.Entries.front().Policy->Name);
    J["outcome"] = OutcomeName(Verdict.Outcome);
    TJson& Entries = J["entries"] = TJson::array();
    for (std::size_t I = 1; I < Verdict.Entries.size(); ++I) {
        const TEntry& Entry = Verdict.Entries[I];
        TJson E;
        if (Entry.Policy != nullptr) {
            E["policy"] = ReplaceInvalidUtf8(Entry.Policy->Name);
            E["type"] = Entry.Policy->Or ? "or" : "and";
        } else {
            const TRule& Rule = *Entry.Rule;
            E["rule"] = ReplaceInvalidUtf8(Rule.Name);
            E["field"] = ReplaceInvalidUtf8(FieldPath(Rule));
            E["operator"] = OperatorText(Rule.Operator);
            E["requested"] = ReplaceInvalidUtf8(Rule.Requested);
            // A rule with nothing found gets neither "value" nor "offset".
            if (Entry.Found) {
                E["value"] = ReplaceInvalidUtf8(Entry.Found->Text);
                if (Entry.Found->Offset)
                    E["offset"] = *Entry.Found->Offset;
            }
        }
        E["depth"] = Entry.Depth;
        E["outcome"] = OutcomeName(Entry.Outcome);
        Entries.push_back(std::move(E));
    }
    return J;
}

std::vector<std::string> PolicyCsvHead()
{
    return {"policy", "policy_failures"};
}

std::vector<std::string> PolicyCsvCells(const TVerdict* Verdict)
{
    if (Verdict == nullptr)
        return {"", ""};
    // A rule that did not hold counts where no policy around it holds all the same (an
    // "or" another branch satisfies).
    std::string Failures;
    std::vector<bool> Held;  // by depth: the policies around the entry
    for (const TEntry& Entry : Verdict->Entries) {
        // Cutting Held down to the entry's depth drops every policy that is not an ancestor of the
        // entry; a rule at depth 2, for example, keeps only the flags from depths 0 and 1.
        Held.resize(static_cast<std::size_t>(Entry.Depth));
        // True when some enclosing policy passed, so this rule's failure did not decide the
        // outcome.
        const bool Within = std::find(Held.begin(), Held.end(), true) != Held.end();
        // A policy pushes its own result for the entries nested under it.
        if (Entry.Policy != nullptr)
            Held.push_back(Entry.Outcome == TOutcome::Pass);
        else if (Entry.Outcome != TOutcome::Pass && !Within)
            Failures.append(Failures.empty() ? "" : "; ").append(ReplaceInvalidUtf8(Entry.Rule->Name));
    }
    // The first cell is the overall outcome; without a verdict both cells are empty, so the column
    // count stays the same.
    return {std::string(OutcomeName(Verdict->Outcome)), Failures};
}

}  // namespace wavpeek::cli

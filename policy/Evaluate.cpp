// A policy judged against one file: each rule's operator on its field, each policy's
// outcome from its rules and policies, as the archive tools combine them.
#include "Fields.h"

#include <algorithm>
#include <charconv>

namespace wavpeek::policy {

namespace {

using detail::TState;

// A number as the archive tools read one in a field or a rule: "44100", "+44100",
// "0.5", "4.41e4"; nothing else around it.
std::optional<double> NumberOf(std::string_view Text)
{
    // from_chars takes no leading plus, so it is dropped before parsing.
    if (Text.starts_with('+'))
        Text.remove_prefix(1);
    // Text starting with a letter or a space, such as "inf", "nan" or " 5", is not a number,
    // although from_chars could read some of these.
    if (Text.empty() || !(Text[0] == '-' || Text[0] == '.' || (Text[0] >= '0' && Text[0] <= '9')))
        return std::nullopt;
    double Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // Trailing text, as in "44100Hz", makes the whole value text, so it is compared byte by byte.
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// Found against Requested: as numbers when both are numbers, else as text byte by byte.
int Compare(std::string_view Found, std::string_view Requested)
{
    // Example: "9" against "10" compares as numbers, so 9 < 10 gives -1. "9a" against "10"
    // compares as text, and '9' > '1' gives 1.
    const std::optional<double> A = NumberOf(Found), B = NumberOf(Requested);
    if (A && B)
        return *A < *B ? -1 : *A > *B ? 1 : 0;
    // compare's result may be any signed int; it is reduced to -1, 0 or 1.
    const int Order = Found.compare(Requested);
    return Order < 0 ? -1 : Order > 0 ? 1 : 0;
}

// Whether the rule holds; a field the file does not have holds only for the operators
// that ask for its absence.
bool Holds(TOperator Operator, const std::optional<TValue>& Found, std::string_view Requested)
{
    // Text that is not there starts with nothing, so "must not start with" holds as well as "must
    // not exist".
    if (!Found)
        return Operator == TOperator::MustNotExist || Operator == TOperator::MustNotStartWith;
    const std::string_view Text = Found->Text;
    switch (Operator) {
    case TOperator::Exists: return true;
    case TOperator::MustNotExist: return false;
    case TOperator::StartsWith: return Text.starts_with(Requested);
    case TOperator::MustNotStartWith: return !Text.starts_with(Requested);
    case TOperator::Equal: return Compare(Text, Requested) == 0;
    case TOperator::NotEqual: return Compare(Text, Requested) != 0;
    case TOperator::Less: return Compare(Text, Requested) < 0;
    case TOperator::LessEqual: return Compare(Text, Requested) <= 0;
    case TOperator::Greater: return Compare(Text, Requested) > 0;
    case TOperator::GreaterEqual: return Compare(Text, Requested) >= 0;
    }
    return false;
}

// A failing rule or policy takes its level. Warn and info soften the failure; any other level
// stays a failure.
TOutcome Failed(TLevel Level)
{
    return Level == TLevel::Warn ? TOutcome::Warn : Level == TLevel::Info ? TOutcome::Info : TOutcome::Fail;
}

// "and": a failure decides; else a rule not evaluated leaves it open; else the worst of
// warn, info and pass. "or": a pass decides; else open; else the best of info, warn, fail.
TOutcome Combine(bool Or, const std::vector<TOutcome>& Parts)
{
    const auto Has = [&](TOutcome O) { return std::find(Parts.begin(), Parts.end(), O) != Parts.end(); };
    // With no parts, both "and" and "or" pass. Example: "and" over {Pass, Warn, NotEvaluated} is
    // NotEvaluated; "or" over {Fail, Warn} is Warn.
    if (Parts.empty())
        return TOutcome::Pass;
    const TOutcome Decides = Or ? TOutcome::Pass : TOutcome::Fail;
    if (Has(Decides))
        return Decides;
    if (Has(TOutcome::NotEvaluated))
        return TOutcome::NotEvaluated;
    static constexpr TOutcome AndOrder[] = {TOutcome::Warn, TOutcome::Info, TOutcome::Pass};
    static constexpr TOutcome OrOrder[] = {TOutcome::Info, TOutcome::Warn, TOutcome::Fail};
    // AndOrder runs worst first and OrOrder best first, so the first outcome present is the worst
    // or best one.
    for (const TOutcome O : Or ? std::span<const TOutcome>(OrOrder) : std::span<const TOutcome>(AndOrder))
        if (Has(O))
            return O;
    return TOutcome::Pass;
}

// Entries come out in pre-order. A policy's entry is pushed before its parts and given its outcome
// once they are judged.
TOutcome Judge(const TPolicy& Policy, const TSubject& Subject, int Depth, std::vector<TEntry>& Entries)
{
    // An index is kept, not a reference, because the recursive pushes can reallocate Entries.
    const std::size_t Own = Entries.size();
    Entries.push_back({&Policy, nullptr, Depth, TOutcome::Pass, std::nullopt});
    std::vector<TOutcome> Parts;
    std::size_t NextRule = 0, NextPolicy = 0;
    // Order says, part by part in document order, whether a rule or a policy comes next. It must
    // hold exactly as many true values as Rules has entries and as many false values as Policies.
    for (const bool IsRule : Policy.Order) {
        if (!IsRule) {
            Parts.push_back(Judge(Policy.Policies[NextPolicy++], Subject, Depth + 1, Entries));
            continue;
        }
        const TRule& Rule = Policy.Rules[NextRule++];
        TEntry Entry{nullptr, &Rule, Depth + 1, TOutcome::NotEvaluated, std::nullopt};
        const detail::TLookup Found = detail::Lookup(Rule.Ref, Subject);
        // An Unknown field leaves the rule not evaluated. An Absent one reaches Holds with no
        // value.
        if (Found.State != TState::Unknown) {
            if (Found.State == TState::Value)
                Entry.Found = Found.Value;
            Entry.Outcome = Holds(Rule.Operator, Entry.Found, Rule.Requested) ? TOutcome::Pass : Failed(Rule.Level);
        }
        Parts.push_back(Entry.Outcome);
        Entries.push_back(std::move(Entry));
    }
    // The policy's own level replaces only a Fail. Warn and info from its parts pass through
    // unchanged.
    TOutcome Outcome = Combine(Policy.Or, Parts);
    if (Outcome == TOutcome::Fail)
        Outcome = Failed(Policy.Level);
    Entries[Own].Outcome = Outcome;
    return Outcome;
}

// Gathers the rules whose field name resolved to no table entry on a track the file could have.
// These are the rules Lookup always finds Unknown, whatever the file.
void CollectNotEvaluated(const TPolicy& Policy, std::vector<const TRule*>& Out)
{
    std::size_t NextRule = 0, NextPolicy = 0;
    for (const bool IsRule : Policy.Order)
        if (!IsRule)
            CollectNotEvaluated(Policy.Policies[NextPolicy++], Out);
        else if (const TRule& Rule = Policy.Rules[NextRule++]; Rule.Ref.Id < 0 && !Rule.Ref.NoTrack)
            Out.push_back(&Rule);
}

// Fadgi wins over Ebu whichever comes first, since Ebu is set only while Rules is still None.
// Verification is asked for by "MD5" or the md5-mismatch diagnostic.
void CollectNeeds(const TPolicy& Policy, TNeeds& Needs)
{
    for (const TRule& Rule : Policy.Rules) {
        if (Rule.TrackType != "wavpeek")
            continue;
        if (Rule.Field == "MD5")
            Needs.Verify = true;
        if (Rule.Field == "Rules/fadgi" || (Rule.Field.starts_with("Diagnostic/fadgi-")))
            Needs.Rules = check::TRules::Fadgi;
        else if ((Rule.Field == "Rules/ebu" || Rule.Field.starts_with("Diagnostic/ebu-")) &&
                 Needs.Rules == check::TRules::None)
            Needs.Rules = check::TRules::Ebu;
        if (Rule.Field == "Diagnostic/md5-mismatch")
            Needs.Verify = true;
    }
    for (const TPolicy& Inner : Policy.Policies)
        CollectNeeds(Inner, Needs);
}

}  // namespace

// Entries starts with the top policy at depth 0, followed by every rule and policy below it in
// document order.
TVerdict Evaluate(const TPolicy& Policy, const TSubject& Subject)
{
    TVerdict Verdict;
    Verdict.Outcome = Judge(Policy, Subject, 0, Verdict.Entries);
    return Verdict;
}

std::vector<const TRule*> RulesNotEvaluated(const TPolicy& Policy)
{
    std::vector<const TRule*> Rules;
    CollectNotEvaluated(Policy, Rules);
    return Rules;
}

TNeeds NeedsOf(const TPolicy& Policy)
{
    TNeeds Needs;
    CollectNeeds(Policy, Needs);
    return Needs;
}

std::string_view OutcomeName(TOutcome Outcome)
{
    switch (Outcome) {
    case TOutcome::Pass: return "pass";
    case TOutcome::Info: return "info";
    case TOutcome::Warn: return "warn";
    case TOutcome::Fail: return "fail";
    case TOutcome::NotEvaluated: return "not evaluated";
    }
    return "";
}

// Texts is indexed by the enumerator's value, so it must list the operators in TOperator's
// declared order.
std::string_view OperatorText(TOperator Operator)
{
    static constexpr std::string_view Texts[] = {
        "=", "!=", "<", "<=", ">", ">=", "exists", "must not exist", "starts with", "must not start with"};
    return Texts[static_cast<int>(Operator)];
}

std::string FieldPath(const TRule& Rule)
{
    return Rule.TrackType + "/" + Rule.Field;
}

}  // namespace wavpeek::policy

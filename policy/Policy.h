#pragma once

// An archive's acceptance rules in the policy files archives already keep: rules on the
// fields a media-information reader gives a WAVE file, nested in "and" and "or"
// policies, with our own track "wavpeek" for what those fields cannot say. Read,
// judged against a check's result, and written from a reference file. No Qt, no terminal.

#include "WavCheck.h"

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::policy {

// A policy file that cannot be read or is not a policy; the message names the line.
class EPolicyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The policy file itself could not be opened or read.
class EPolicyUnreadable : public EPolicyError {
public:
    using EPolicyError::EPolicyError;
};

enum class TOperator {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Exists,
    MustNotExist,
    StartsWith,
    MustNotStartWith
};
// What a rule or policy that does not hold counts as: its "level".
enum class TLevel { Fail, Warn, Info };
// Ordered from best to worst for "and"; NotEvaluated where the answer hangs on a rule
// whose field is not derived.
enum class TOutcome { Pass, Info, Warn, Fail, NotEvaluated };

// Which of the fields a rule names, resolved when the policy is read.
struct TFieldRef {
    int Id = -1;      // an entry of the field table; -1: a field not derived
    std::string Arg;  // our track's argument: a chunk id, a diagnostic key, a rule set
    std::string Arg2;
    bool NoTrack = false;  // a track no WAVE file has, or an occurrence past the first
};

struct TRule {
    std::string Name, Field, TrackType, Occurrence, Requested;
    TOperator Operator = TOperator::Exists;
    TLevel Level = TLevel::Fail;
    int Line = 0;
    TFieldRef Ref;
};

struct TPolicy {
    std::string Name, Description;
    bool Or = false;
    TLevel Level = TLevel::Fail;
    int Line = 0;
    std::vector<TRule> Rules;
    std::vector<TPolicy> Policies;
    // The document's order: true for the next rule, false for the next policy.
    std::vector<bool> Order;
};

// Reads a policy from its XML text, or from a file (a file that cannot be read is an
// EPolicyError too). An unknown operator or type, or a rule on a diagnostic code that
// does not exist, is an error: such a rule would otherwise never hold, unnoticed.
TPolicy ParsePolicy(std::string_view Xml);
TPolicy ReadPolicy(const std::string& FileName);

// The rules whose field is not derived, in document order: reported, never passed.
std::vector<const TRule*> RulesNotEvaluated(const TPolicy& Policy);

// What the check must do for the policy to be judged: read the samples for the "MD5 "
// chunk, apply a rule set.
struct TNeeds {
    bool Verify = false;
    check::TRules Rules = check::TRules::None;
};
TNeeds NeedsOf(const TPolicy& Policy);

// The file being judged.
struct TSubject {
    const check::TCheckResult& Result;
    std::string FileName;                              // as given: its extension, its time
    const std::set<check::TCode>* Accepted = nullptr;  // --accept: these weigh nothing
};

// A field's value for one file, and the offset of the bytes it comes from, if any.
struct TValue {
    std::string Text;
    std::optional<std::uint64_t> Offset;
};

struct TEntry {
    const TPolicy* Policy = nullptr;  // one of these two
    const TRule* Rule = nullptr;
    int Depth = 0;  // 0 for the top policy
    TOutcome Outcome = TOutcome::Pass;
    std::optional<TValue> Found;  // a rule's field; none when the file has no such field
};

struct TVerdict {
    TOutcome Outcome = TOutcome::Pass;
    std::vector<TEntry> Entries;  // the policies and rules in document order
};

TVerdict Evaluate(const TPolicy& Policy, const TSubject& Subject);

// A policy from a reference file, as the archive tools write one: every field it has
// that a policy would keep, then our track's rules on its structure.
std::string CreatePolicy(const TSubject& Subject, std::string_view Name);

std::string_view OutcomeName(TOutcome Outcome);  // "pass", "fail", "warn", "info", "not evaluated"
std::string_view OperatorText(TOperator Operator);
// "Audio/SamplingRate", "wavpeek/Chunk/bext": a rule's field as reports name it.
std::string FieldPath(const TRule& Rule);

}  // namespace wavpeek::policy

#pragma once

// A file's verdict by a policy as every front end reports it: under the plain report,
// as the "policy" member of the JSON object, and as two CSV columns.

#include "Policy.h"

#include <ostream>
#include <string>
#include <vector>

namespace wavpeek::report {

// "policy "NAME": fail", then each policy and rule indented by its depth: its outcome,
// its name, its field, operator and value, and what was found where.
void WritePolicyText(const policy::TVerdict& Verdict, std::ostream& Out);
// Appends {"name", "outcome", "entries": [...]} to Out: each entry, in the policy
// file's order, a policy ("policy", "type") or a rule ("rule", and "value" and "offset"
// when found), with its "outcome".
void AppendPolicyJson(const policy::TVerdict& Verdict, std::string& Out);
// The CSV columns "policy" (the outcome) and "policy_failures" (the rules that did not
// hold, or were not evaluated, where no policy around them held all the same, by name,
// separated by "; "); empty without a verdict.
std::vector<std::string> PolicyCsvHead();
std::vector<std::string> PolicyCsvCells(const policy::TVerdict* Verdict);

}  // namespace wavpeek::report

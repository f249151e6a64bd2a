// Judges files by a policy with the policy library alone and prints a line a rule:
// file, rule name, outcome, value found. The interoperability stage holds these lines
// to the archive tool's own judgement of the same files.
#include "Policy.h"

#include <iostream>

int main(int Argc, char** Argv)
{
    using namespace wavpeek;
    if (Argc < 3) {
        std::cerr << "usage: policy-probe POLICY FILE...\n";
        return 64;
    }
    try {
        const policy::TPolicy Policy = policy::ReadPolicy(Argv[1]);
        const policy::TNeeds Needs = policy::NeedsOf(Policy);
        for (int I = 2; I < Argc; ++I) {
            const check::TCheckResult Result = check::CheckFile(Argv[I], {Needs.Verify, false, Needs.Rules});
            const policy::TVerdict Verdict = policy::Evaluate(Policy, {Result, Argv[I]});
            for (const policy::TEntry& Entry : Verdict.Entries)
                std::cout << Argv[I] << '\t' << (Entry.Rule ? Entry.Rule->Name : "policy:" + Entry.Policy->Name) << '\t'
                          << policy::OutcomeName(Entry.Outcome) << '\t' << (Entry.Found ? Entry.Found->Text : "")
                          << '\n';
        }
    } catch (const std::exception& E) {
        std::cerr << "policy-probe: " << E.what() << '\n';
        return 1;
    }
    return 0;
}

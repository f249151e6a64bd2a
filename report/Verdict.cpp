#include "Verdict.h"

#include <algorithm>

namespace wavpeek::report {

using namespace wavpeek::check;

// The counts, not the list: beyond the diagnostic limit warnings are only counted, and
// warnings the limit left out cannot be told apart, so they still count.
TWeight Weigh(const TCheckResult& Result, const std::set<TCode>& Accepted)
{
    TWeight Weight{Result.Errors, Result.Warnings};
    for (const TDiagnostic& D : Result.Diagnostics)
        if (D.Severity != TSeverity::Note && Accepted.contains(D.Code)) {
            std::uint64_t& Count = D.Severity == TSeverity::Error ? Weight.Errors : Weight.Warnings;
            Count -= std::min(Count, D.Count);
        }
    return Weight;
}

TVerdict VerdictOf(const TWeight& Weight)
{
    return Weight.Errors != 0 ? TVerdict::Errors : Weight.Warnings != 0 ? TVerdict::Warnings : TVerdict::Clean;
}

TVerdict VerdictOf(const TCheckResult& Result, const std::set<TCode>& Accepted)
{
    return VerdictOf(Weigh(Result, Accepted));
}

std::string_view VerdictName(TVerdict Verdict)
{
    switch (Verdict) {
    case TVerdict::Clean: return "clean";
    case TVerdict::Warnings: return "warnings";
    case TVerdict::Errors: return "errors";
    }
    return {};
}

}  // namespace wavpeek::report

/*
 * Folds adjacent diagnostics of equal code and severity into the run's first entry, adding their
 * counts and moving its last offset forward.
 */
#include "CheckRender.h"

namespace wavpeek::report {

using namespace wavpeek::check;

std::vector<TDiagnostic> CollapsedRuns(const std::vector<TDiagnostic>& Diagnostics)
{
    std::vector<TDiagnostic> Runs;
    for (const TDiagnostic& D : Diagnostics) {
        if (!Runs.empty() && Runs.back().Code == D.Code && Runs.back().Severity == D.Severity) {
            Runs.back().Count += D.Count;
            // An entry that already stands for several brings its own last offset; a single one
            // ends where it starts.
            Runs.back().LastOffset = D.Count > 1 ? D.LastOffset : D.Offset;
            continue;
        }
        Runs.push_back(D);
    }
    return Runs;
}

}  // namespace wavpeek::report

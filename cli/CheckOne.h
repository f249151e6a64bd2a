#pragma once

// One file of "check" as its outcome: checked, or written again from the previous
// audit, and rendered in the output asked for.

#include "CheckSince.h"
#include "Policy.h"
#include "References.h"
#include "RunOrdered.h"
#include "WavCheck.h"

#include <cstdint>
#include <set>
#include <string>

namespace wavpeek::cli {

struct TCheckOneOptions {
    check::TCheckOptions Check;
    bool Json = false;
    bool Csv = false;
    bool Headed = false;       // a plain report begins with "==> NAME <=="
    bool LayoutNotes = false;  // --notes
    bool Named = false;        // the outcome carries the file's name (for the folder rows)
    const TPreviousAudit* Since = nullptr;
    std::string Rules;     // recorded in each object: "ebu", "fadgi" or empty
    std::int64_t Now = 0;  // the time of the read recorded with the digests
    const std::set<check::TCode>* Accepted = nullptr;
    // --rules fadgi: references are compared across files in the output's order.
    check::TReferencesSeen* References = nullptr;
    // --policy: each file judged by it; a failed one weighs as an error unless accepted.
    const policy::TPolicy* Policy = nullptr;
    bool AcceptPolicy = false;
};

// Runs on a worker thread, so it touches nothing but its arguments.
collection::TOutcome CheckOne(const collection::TFound& Found, const TCheckOneOptions& Options);

}  // namespace wavpeek::cli

#pragma once

// One file's check as every front end reports it: checked now and rendered in the
// output asked for, or the report of a file that could not be checked, so that the
// command line and the inspector's exports agree byte for byte.

#include "Policy.h"
#include "RunOrdered.h"
#include "Stamp.h"
#include "Verdict.h"
#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

namespace wavpeek::report {

struct TReportOptions {
    check::TCheckOptions Check;
    bool Json = false;
    bool Csv = false;
    bool Headed = false;       // a plain report begins with "==> NAME <=="
    bool LayoutNotes = false;  // a pad byte where it belongs is noted too
    const std::set<check::TCode>* Accepted = nullptr;
    std::string Voice;  // begins a line on standard error: the program's name and ": "
    // An archive's policy each file is judged by: its verdict follows the report, and a
    // failed one weighs as an error unless AcceptPolicy.
    const policy::TPolicy* Policy = nullptr;
    bool AcceptPolicy = false;
};

// The row state of a file judged so.
collection::TOutcome::TState StateOf(TVerdict Verdict);

// Checks the file found. Without a result, Outcome holds the report of a file that
// could not be opened or read (or, with an Error, found), and its exit status.
std::optional<check::TCheckResult> CheckFound(const collection::TFound& Found, const TReportOptions& Options,
                                              collection::TOutcome& Outcome);

// Fills Outcome from Result: plain text (headed by File's name when asked), a JSON line
// with Stamp's members, or a CSV row; an accepted code weighs nothing. With a policy,
// its verdict follows the report, and a failed one weighs as an error.
void Render(collection::TOutcome& Outcome, const std::string& File, const check::TCheckResult& Result,
            const TReportOptions& Options, const nlohmann::ordered_json& Stamp);

// CheckFound, then Render with the file's stamp in a JSON line.
collection::TOutcome ReportFile(const collection::TFound& Found, const TReportOptions& Options);

}  // namespace wavpeek::report

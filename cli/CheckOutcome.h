#pragma once

// One checked file as the check command hands it on: the report in the format asked
// for, and what it counts for in the exit and the summary.

#include "RunOrdered.h"
#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace wavpeek::cli {

// Fills Outcome from Result: plain text (headed by File's name when Headed), a JSON
// line with Stamp's members, or a CSV row; an Accepted code weighs nothing.
void Rendered(collection::TOutcome& Outcome, const std::string& File, const check::TCheckResult& Result,
              const check::TCheckOptions& Options, bool Json, bool Csv, bool Headed,
              const nlohmann::ordered_json& Stamp, const std::set<check::TCode>& Accepted, bool LayoutNotes);

}  // namespace wavpeek::cli

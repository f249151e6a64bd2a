#pragma once

// What a checked file comes to: clean, with warnings or with errors, once the codes an
// archive accepts weigh nothing. Every front end judges a file by this alone.

#include "WavCheck.h"

#include <cstdint>
#include <set>
#include <string_view>

namespace wavpeek::report {

// The errors and warnings that count, the accepted ones left out.
struct TWeight {
    std::uint64_t Errors = 0;
    std::uint64_t Warnings = 0;
};

TWeight Weigh(const check::TCheckResult& Result, const std::set<check::TCode>& Accepted = {});

enum class TVerdict { Clean, Warnings, Errors };

TVerdict VerdictOf(const TWeight& Weight);
TVerdict VerdictOf(const check::TCheckResult& Result, const std::set<check::TCode>& Accepted = {});

// "clean", "warnings", "errors".
std::string_view VerdictName(TVerdict Verdict);

}  // namespace wavpeek::report

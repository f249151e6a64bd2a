#pragma once

// "check --policy" and "check --create-policy": the archive's policy file read before
// any file is, and a policy written from a reference file.

#include "Commands.h"
#include "Policy.h"

#include <optional>
#include <ostream>
#include <string>

namespace wavpeek::cli {

// Reads FileName into Policy: 0, 66 when it cannot be read, 64 when it is not a policy
// we can apply. The rules it has that are not evaluated are named once on Err.
int ReadPolicyFor(const std::string& FileName, std::optional<policy::TPolicy>& Policy, std::ostream& Err);

// --create-policy: the one FILE's policy to Out; the exit status.
int CreatePolicyFrom(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);

}  // namespace wavpeek::cli

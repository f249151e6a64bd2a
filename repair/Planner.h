#pragma once

// One pass of the planner, which PlanRepair runs and then proves.

#include "Repair.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace wavpeek::repair {

// Plans the repair of the file In whose check gave R; unproven. DataSize, when given, is
// the size the first "data" chunk really has: the walk's view of what follows it is then
// not used (a file over 4 GiB whose sizes wrapped around).
// With CutChunks, a chunk after the data that the file ends inside goes, with what
// follows, to a side file.
TPlan PlanOnce(const check::TCheckResult& R, const check::TByteSource& In, std::optional<std::uint64_t> DataSize,
               bool CutChunks = false);

// Repair's own refusal Code at Offset, its message's blanks filled with Values in turn.
TRefusal Refusal(TRefusalCode Code, std::uint64_t Offset, std::initializer_list<std::string> Values = {});

}  // namespace wavpeek::repair

#pragma once

// What the window writes out for other programs: the check command's own outputs, so
// that an export and "wavpeek-cli check" over the same files agree byte for byte.

#include "FileRow.h"

#include <ostream>
#include <string>
#include <vector>

namespace wavpeek::inspect {

// The table "wavpeek-cli check --csv" writes for the files of Rows, in their order: the
// check command itself, run in this process. Returns its exit status.
int WriteCheckCsv(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err);

// The objects "wavpeek-cli check --json" writes for the files of Rows, in their order,
// likewise. Returns its exit status.
int WriteJsonLines(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err);

// The report "wavpeek-cli check FILE" prints for the one file at Path. Returns the
// check's exit status.
int WriteTextReport(const std::string& Path, std::ostream& Out, std::ostream& Err);

}  // namespace wavpeek::inspect

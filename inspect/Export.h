#pragma once

// What the window writes out for other programs: the check command's own outputs, made
// by the same report library, so that an export and "wavpeek-cli check" over the same
// files agree byte for byte.

#include "FileRow.h"

#include <ostream>
#include <string>
#include <vector>

namespace wavpeek::inspect {

// The table "wavpeek-cli check --csv" writes for the files of Rows, in their order; a
// line on Err for each file that could not be read. Returns the check's exit status.
int WriteCheckCsv(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err);

// The objects "wavpeek-cli check --json" writes for the files of Rows, in their order,
// likewise.
int WriteJsonLines(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err);

// The report "wavpeek-cli check FILE" prints for the one file at Path, likewise.
int WriteTextReport(const std::string& Path, std::ostream& Out, std::ostream& Err);

}  // namespace wavpeek::inspect

#pragma once

// The file table written out for other programs.

#include "FileRow.h"

#include <ostream>
#include <string>
#include <vector>

namespace wavpeek::inspect {

// One line of headings, then a line per row, as the table shows them; fields that
// hold a comma, a quote or a line break are quoted.
void WriteCsv(const std::vector<TFileRow>& Rows, std::ostream& Out);

// The objects "wavpeek-cli check --json" writes for the files of Rows, in their order:
// the check command itself, run in this process. Returns its exit status.
int WriteJsonLines(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err);

}  // namespace wavpeek::inspect

#pragma once

// Comma-separated values as RFC 4180 has them, for the round trip of the fields
// through a spreadsheet.

#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::report {

// One record: each field quoted when it holds a comma, a quote, CR or LF (quotes
// doubled), the record ended with CR LF. A field a spreadsheet would take for a
// formula (it begins with = + - @ tab or CR, perhaps after quotes, and is no plain
// number) gets a leading ' first.
std::string CsvRecord(const std::vector<std::string>& Fields);

// The records of Text, the guard CsvRecord adds taken off again; a final line break is
// optional. None, with the reason in Error, when a quoted field is not closed or a
// quote stands inside an unquoted one.
std::vector<std::vector<std::string>> ParseCsv(std::string_view Text, std::string& Error);

}  // namespace wavpeek::report

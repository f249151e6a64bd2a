#pragma once

// A check's result as the check command shows it: one entry per output format.

#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::report {

// Diagnostics as every report shows them: a run of one code and severity, one after
// the other in file order, as one, with how many and the offsets of the first and the
// last. The limit applies to the list before, so it keeps the same diagnostics.
std::vector<check::TDiagnostic> CollapsedRuns(const std::vector<check::TDiagnostic>& Diagnostics);

// The plain report: the head, the chunk tree with the decoded bodies under their
// chunks, the format, the data, the diagnostics and the account of every byte; the
// diagnostics of an Accepted code say so.
void WriteCheckText(const check::TCheckResult& Result, std::ostream& Out, const std::set<check::TCode>& Accepted = {});
// The same as one JSON object, headed by the file's name.
nlohmann::ordered_json CheckJson(const std::string& FileName, const check::TCheckResult& Result);
// The same object's text, written as it is built: only a chunk at a time is held as
// JSON, however many chunks the file has.
// Stamp's members, if any, follow the name; diagnostics of an Accepted code say so.
// Without LayoutNotes, a pad byte that is where it belongs and zero goes unmentioned
// (the notes count keeps it).
void WriteCheckJson(const std::string& FileName, const check::TCheckResult& Result, std::ostream& Out,
                    const nlohmann::ordered_json& Stamp = nullptr, const std::set<check::TCode>& Accepted = {},
                    bool LayoutNotes = true);

// A row a file (RFC 4180): the header, then one per file; Result is null for a file
// that could not be read. A name that is not valid UTF-8 also gets its bytes in hex.
// The errors and warnings counted, and the first error named, leave Accepted codes out.
// With a policy, its columns follow the check's.
std::string CheckCsvHead(bool Hash, bool Policy = false);
std::string CheckCsvRow(const std::string& FileName, const check::TCheckResult* Result, std::string_view Status,
                        bool Hash, const std::set<check::TCode>& Accepted = {});

}  // namespace wavpeek::report

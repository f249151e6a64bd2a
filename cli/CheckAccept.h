#pragma once

// What an archive accepts: the codes --accept names, and what a file's diagnostics
// weigh once the accepted ones weigh nothing.

#include "Verdict.h"
#include "WavCheck.h"

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace wavpeek::cli {

// The codes of --accept's values (each a list split at commas, or @FILE with one code
// a line) into Codes; 0, or the exit status after saying why not. The name "policy",
// where Policy is given, sets it: a failed --policy then weighs nothing.
int ReadAccepted(const std::vector<std::string>& Values, std::set<check::TCode>& Codes, std::ostream& Err,
                 bool* Policy = nullptr);

// A previous audit's object (one line, without its newline) marked as Accepted says,
// and its weight under Accepted. The line is rewritten only when a mark changes.
report::TWeight Reaccept(std::string& Line, const std::set<check::TCode>& Accepted);

}  // namespace wavpeek::cli

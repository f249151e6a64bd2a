#pragma once

// What repair and tag say about how a change reached the file, each in its own words:
// the summary line, the undo lines and the JSON keys they share.

#include "Edit.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace wavpeek::cli {

// A command's words for what the run did.
struct TEditWords {
    std::string_view Done;     // "repaired": also "the repaired file", "a repaired copy"
    std::string_view Nothing;  // "nothing to repair"
    std::string_view Rewrite;  // "rewrite": what --in-place would do to these bytes
    // The JSON's "result" keys for Nothing, Would and Changed.
    std::string_view NothingKey, WouldKey, ChangedKey;
};

// One change as it was asked for and what came of it.
struct TEditShown {
    std::string File;
    std::string Output;  // -o; empty for FILE itself
    bool Dry = false;
    bool PlanInPlace = false;  // the plan keeps every byte in its place
};

// The line that says what was done, or would be: e.g. "repaired in place; the bytes it
// replaced are in F.wavpeek-undo ("sh F.wavpeek-undo" puts them back)", the undo file
// named as one shell word that runs nothing when pasted.
std::string EditSummary(const TEditWords& Words, const TEditShown& Shown, const edit::TOutcome& O);

// "undo: offset N: 00 11" for each patch, and the length to cut back to, when a change
// in place left no undo file.
void WriteUndoLines(const edit::TOutcome& O, std::ostream& Out);

// "result", "how" into J.
void PutResult(nlohmann::ordered_json& J, const TEditWords& Words, const edit::TOutcome& O);
// "undo_file" and "undo" into J.
void PutUndo(nlohmann::ordered_json& J, const edit::TOutcome& O);

}  // namespace wavpeek::cli

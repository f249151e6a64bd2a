#pragma once

// The parts of an undo script that its writer and its reader share.

#include "Undo.h"

#include <string>
#include <string_view>

namespace wavpeek::edit {

constexpr std::string_view UndoStart = "#!/bin/sh\n# Written by wavpeek-cli ";
// Its last lines: a script cut short (a power cut before it reached the disk) is not read.
constexpr std::string_view UndoEnd = "}\nundo\n";

// The lines that say what one file's undo knows of it: its lengths, prints and patches,
// up to the closing brace of "patches".
std::string UndoSection(const TUndoRecord& Record);

}  // namespace wavpeek::edit

#pragma once

#include "Commands.h"

#include <string>

namespace wavpeek::cli {

// The help of the program, listing every command of CommandTable.
std::string ProgramHelp();

// The help of one command: its usage, the options OptionTable offers it, its exit codes.
std::string CommandHelp(const TCommand& Command);

}  // namespace wavpeek::cli

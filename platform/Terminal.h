#pragma once

#include <cstddef>

namespace wavpeek {

// Whether the descriptor is a terminal.
bool IsTerminal(int Fd);

// The width in columns of the terminal on the descriptor; 80 when it does not say.
std::size_t TerminalColumns(int Fd);

}  // namespace wavpeek

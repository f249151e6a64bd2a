#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wavpeek::cli {

// Exit codes beyond the reader's and writer's own result codes (sysexits.h values).
enum ExitCode : int {
    ExitUsage = 64,
    ExitNoInput = 66,
    ExitOsError = 71,
    ExitCantCreate = 73,
};

// Each command gets the arguments after its name and returns the process's exit code.
int RunRead(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int RunWrite(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int RunCheck(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// An identifier's text made safe for a terminal: bytes outside 0x20..0x7E as \xNN
// (lowercase hex), a backslash as \\.
std::string EscapeForTerminal(std::string_view Text);

}  // namespace wavpeek::cli

#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::cli {

// Exit codes beyond the reader's and writer's own result codes (sysexits.h values).
enum ExitCode : int {
    ExitUsage = 64,
    ExitNoInput = 66,
    ExitOsError = 71,
    ExitCantCreate = 73,
    ExitIoError = 74,
};

// Each command gets the arguments after its name and returns the process's exit code.
int RunRead(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int RunWrite(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int RunCheck(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// Writes the full usage text, commands and exit codes.
void PrintUsage(std::ostream& Out);

// Writes "wavpeek-cli: Message" and the hint towards --help; returns ExitUsage.
int UsageError(std::ostream& Err, std::string_view Message);

// An identifier's text made safe for a terminal: bytes outside 0x20..0x7E as \xNN
// (lowercase hex), a backslash as \\.
std::string EscapeForTerminal(std::string_view Text);

// 8-bit text as UTF-8, each byte becoming the code point of the same value.
std::string Latin1ToUtf8(std::string_view Text);

}  // namespace wavpeek::cli

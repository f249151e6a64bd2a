#pragma once

#include "ExitCodes.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::cli {

// What the option parser hands a command.
struct TArguments {
    bool Json = false;
    std::vector<std::string> Files;
};

// Runs a command on parsed arguments and returns the process's exit code.
using THandler = int (*)(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);

int ReadFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);
int WriteFile(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);
int CheckFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err);

struct TCommand {
    std::string_view Name;
    std::string_view Synopsis;  // what follows the name, as the help and the manual show it
    std::string_view Summary;   // one line for the help
    THandler Handler;
    TCommandId Id;
    // What the parser accepts: --json, and how many FILE arguments.
    bool TakesJson;
    std::size_t MinFiles;
    std::size_t MaxFiles;
};

// The commands, in the order the help lists them; dispatch and help both use it.
inline constexpr TCommand CommandTable[] = {
    {"read", "[--json] FILE...", "print each FILE's chunk report as the window shows it", ReadFiles,
     CommandRead, true, 1, SIZE_MAX},
    {"write", "[FILE]", "write the ten-second test signal to FILE (default: Sample.wav)", WriteFile,
     CommandWrite, false, 0, 1},
    {"check", "[--json] FILE...", "diagnose every byte of each FILE, leniently", CheckFiles, CommandCheck, true,
     1, SIZE_MAX},
};

// The whole command line without the program's name: parses it, runs the command
// and returns the exit code. Usage errors, help, the version, memory running out and
// an output that cannot be written all end here with their exit codes.
int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// Run on the process's arguments, with standard output and standard error.
int Main(int Argc, char** Argv);

// Run with the command's name put in front of Args.
int RunRead(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int RunWrite(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int RunCheck(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace wavpeek::cli

#pragma once

// For tests that link wavpeek_cli: the command line run in-process.
#include "Commands.h"
#include "Run.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::test {

// Args as wavpeek-cli would take them, without the program's name.
inline TRun InProcess(const std::vector<std::string>& Args)
{
    std::ostringstream Out, Err;
    const int Exit = cli::Run(Args, Out, Err);
    return {Exit, Out.str(), Err.str()};
}

// Command, then Args.
inline TRun InProcess(std::string_view Command, const std::vector<std::string>& Args)
{
    std::vector<std::string> Line{std::string(Command)};
    Line.insert(Line.end(), Args.begin(), Args.end());
    return InProcess(Line);
}

// The exit of Command with Args; Said, when given, takes what it printed, standard
// output first.
inline int ExitOf(std::string_view Command, const std::vector<std::string>& Args, std::string* Said = nullptr)
{
    const TRun Run = InProcess(Command, Args);
    if (Said)
        *Said = Run.Out + Run.Err;
    return Run.Exit;
}

}  // namespace wavpeek::test

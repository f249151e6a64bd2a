#pragma once

// For tests that link wavpeek_cli: the command line run in-process.
#include "Commands.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::test {

struct TRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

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

}  // namespace wavpeek::test

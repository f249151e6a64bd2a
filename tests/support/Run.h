#pragma once

#include <string>

namespace wavpeek::test {

// What a run of the command line left, in-process (CliRun.h) or in a child (ChildRun.h).
struct TRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

}  // namespace wavpeek::test

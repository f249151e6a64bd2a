#include "Commands.h"
#include "Say.h"

#include <csignal>
#include <iostream>
#include <new>

int main(int argc, char** argv)
{
    using namespace wavpeek::cli;
    // Past a file-size limit a write then fails with EFBIG, which is reported and
    // cleaned up like any other write error, instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> Args;
    try {
        Args.assign(argv + 1, argv + argc);
    } catch (const std::bad_alloc&) {
        Error(std::cerr, "Out of memory.");
        return ExitOsError;
    }
    return Run(Args, std::cout, std::cerr);
}

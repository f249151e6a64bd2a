#include "Commands.h"
#include "Say.h"

#include <iostream>
#include <new>

int main(int argc, char** argv)
{
    using namespace wavpeek::cli;
    std::vector<std::string> Args;
    try {
        Args.assign(argv + 1, argv + argc);
    } catch (const std::bad_alloc&) {
        Error(std::cerr, "Out of memory.");
        return ExitOsError;
    }
    return Run(Args, std::cout, std::cerr);
}

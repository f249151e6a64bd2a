#include "Commands.h"

#include <iostream>
#include <new>

int main(int argc, char** argv)
{
    using namespace wavpeek::cli;
    std::vector<std::string> Args(argv + 1, argv + argc);
    if (Args.empty()) {
        std::cerr << "wavpeek-cli: missing command\nTry 'wavpeek-cli --help'.\n";
        return ExitUsage;
    }
    const std::string Command = Args.front();
    Args.erase(Args.begin());
    try {
        if (Command == "read")
            return RunRead(Args, std::cout, std::cerr);
        if (Command == "write")
            return RunWrite(Args, std::cout, std::cerr);
        if (Command == "check")
            return RunCheck(Args, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "wavpeek-cli: Out of memory\n";
        return ExitOsError;
    }
    std::cerr << "wavpeek-cli: unknown command '" << Command << "'\nTry 'wavpeek-cli --help'.\n";
    return ExitUsage;
}

#include "Commands.h"
#include "Say.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace wavpeek::cli;
    // Past a file-size limit a write then fails with EFBIG, which is reported and
    // cleaned up like any other write error, instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    // Reports of many files go out in large blocks, not a system call every few KiB; a
    // terminal keeps its line buffering, and a run flushes at least ten times a second.
    // The C library takes the size only with a buffer given, and keeps this one to the end.
    static char OutBuffer[1 << 16];
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, OutBuffer, _IOFBF, sizeof OutBuffer);
    std::vector<std::string> Args;
    try {
        Args.assign(argv + 1, argv + argc);
    } catch (const std::bad_alloc&) {
        Error(std::cerr, "Out of memory.");
        return ExitOsError;
    }
    return Run(Args, std::cout, std::cerr);
}

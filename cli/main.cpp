#include "Commands.h"

#include <csignal>

int main(int argc, char** argv)
{
    // Past a file-size limit a write then fails with EFBIG, which is reported and
    // cleaned up like any other write error, instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    return wavpeek::cli::Main(argc, argv);
}

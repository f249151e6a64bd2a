/*
 * Asks the kernel whether a descriptor is a terminal and how many columns wide it is.
 */
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace wavpeek {

bool IsTerminal(int Fd)
{
    return isatty(Fd) == 1;
}

std::size_t TerminalColumns(int Fd)
{
    winsize Size{};
    if (ioctl(Fd, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
        return Size.ws_col;
    return 80;
}

}  // namespace wavpeek

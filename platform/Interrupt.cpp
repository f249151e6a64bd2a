#include "Interrupt.h"

#include <csignal>

namespace wavpeek {

namespace {

std::atomic<bool> InterruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int)
{
    InterruptRequested.store(true, std::memory_order_relaxed);
}

struct sigaction OldInterrupt, OldPipe;
bool InterruptHandled = false;

}  // namespace

const std::atomic<bool>& InterruptFlag()
{
    return InterruptRequested;
}

TInterruptScope::TInterruptScope()
{
    InterruptRequested.store(false);
    struct sigaction Action {};
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, nullptr, &OldInterrupt);
    InterruptHandled = (OldInterrupt.sa_flags & SA_SIGINFO) != 0 || OldInterrupt.sa_handler != SIG_IGN;
    if (InterruptHandled) {
        Action.sa_handler = OnInterrupt;
        Action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &Action, nullptr);
    }
    Action.sa_handler = SIG_IGN;
    Action.sa_flags = 0;
    sigaction(SIGPIPE, &Action, &OldPipe);
}

TInterruptScope::~TInterruptScope()
{
    if (InterruptHandled)
        sigaction(SIGINT, &OldInterrupt, nullptr);
    sigaction(SIGPIPE, &OldPipe, nullptr);
    // A later run in this process starts afresh.
    InterruptRequested.store(false);
}

}  // namespace wavpeek

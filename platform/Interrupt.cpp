#include "Interrupt.h"

#include <csignal>

namespace wavpeek {

namespace {

std::atomic<bool> InterruptRequested{false};
std::atomic<int> InterruptedBy{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

extern "C" void OnInterrupt(int Signal)
{
    InterruptedBy.store(Signal, std::memory_order_relaxed);
    InterruptRequested.store(true, std::memory_order_relaxed);
}

// Ctrl+C, and what schedulers, timeout and a closed terminal send: each ends a run the
// same way, with what was begun finished.
constexpr int Stops[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction OldStops[std::size(Stops)], OldPipe;
bool StopHandled[std::size(Stops)] = {};

}  // namespace

const std::atomic<bool>& InterruptFlag()
{
    return InterruptRequested;
}

int InterruptSignal()
{
    return InterruptedBy.load();
}

TInterruptScope::TInterruptScope()
{
    InterruptRequested.store(false);
    InterruptedBy.store(0);
    struct sigaction Action {};
    sigemptyset(&Action.sa_mask);
    for (std::size_t I = 0; I < std::size(Stops); ++I) {
        sigaction(Stops[I], nullptr, &OldStops[I]);
        // An ignored signal stays ignored (a background job's SIGINT, nohup's SIGHUP).
        StopHandled[I] = (OldStops[I].sa_flags & SA_SIGINFO) != 0 || OldStops[I].sa_handler != SIG_IGN;
        if (StopHandled[I]) {
            Action.sa_handler = OnInterrupt;
            Action.sa_flags = SA_RESTART;
            sigaction(Stops[I], &Action, nullptr);
        }
    }
    Action.sa_handler = SIG_IGN;
    Action.sa_flags = 0;
    sigaction(SIGPIPE, &Action, &OldPipe);
}

TInterruptScope::~TInterruptScope()
{
    for (std::size_t I = 0; I < std::size(Stops); ++I)
        if (StopHandled[I])
            sigaction(Stops[I], &OldStops[I], nullptr);
    sigaction(SIGPIPE, &OldPipe, nullptr);
    // A later run in this process starts afresh.
    InterruptRequested.store(false);
}

}  // namespace wavpeek

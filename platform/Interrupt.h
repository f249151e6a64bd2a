#pragma once

#include <atomic>

namespace wavpeek {

// The flag Ctrl+C (SIGINT), SIGTERM and SIGHUP set while a TInterruptScope lives;
// cleared when one begins and when it ends.
const std::atomic<bool>& InterruptFlag();

// The signal that set the flag last; 0 when none did since the last scope began.
int InterruptSignal();

// While it lives, SIGINT, SIGTERM and SIGHUP only set InterruptFlag (each unless it
// was ignored, as SIGINT is for a background job), and SIGPIPE is ignored, so that a closed pipe on standard output is
// a write error, not the end of the process.
class TInterruptScope {
public:
    TInterruptScope();
    ~TInterruptScope();
    TInterruptScope(const TInterruptScope&) = delete;
    TInterruptScope& operator=(const TInterruptScope&) = delete;
};

}  // namespace wavpeek

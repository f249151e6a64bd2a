#pragma once

#include <atomic>

namespace wavpeek {

// The flag Ctrl+C (SIGINT) sets while a TInterruptScope lives; cleared when one begins
// and when it ends.
const std::atomic<bool>& InterruptFlag();

// While it lives, SIGINT only sets InterruptFlag (unless SIGINT was ignored, as for a
// background job), and SIGPIPE is ignored, so that a closed pipe on standard output is
// a write error, not the end of the process.
class TInterruptScope {
public:
    TInterruptScope();
    ~TInterruptScope();
    TInterruptScope(const TInterruptScope&) = delete;
    TInterruptScope& operator=(const TInterruptScope&) = delete;
};

}  // namespace wavpeek

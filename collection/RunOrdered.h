#pragma once

#include "FindFiles.h"
#include "Interrupt.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace wavpeek::collection {

// What looking at one file gave, rendered: built on a worker thread, handed on on
// the thread that called RunOrdered.
struct TOutcome {
    enum class TState { Clean, Warnings, Errors, Unreadable, UnreadableFolder };

    std::string Head;  // the "==> NAME <==" line, for plain output of several files
    std::string Out;   // for standard output
    std::string Err;   // for standard error
    std::string Name;  // the file's path, when the caller wants it back
    int Exit = 0;
    TState State = TState::Clean;
    bool Unread = false;      // told from what was known before, without reading the file
    double Seconds = 0;       // of audio
    std::uint64_t Bytes = 0;  // the file's length
    // An error that no file explains (memory running out): raised again in order.
    std::exception_ptr Failure;
    // What the caller's Check made of the file, for its Emit: a window's row, say.
    std::any Payload;
    // Completes the outcome where it depends on the files before it: called on the
    // calling thread, in the files' order, before the outcome is counted and handed on.
    std::function<void(TOutcome& Outcome)> InOrder;
};

// The bytes of finished outcomes that may wait behind a slow file before no further
// file is begun; the files being checked meanwhile may add one outcome each.
inline constexpr std::size_t HeldBytesLimit = 16 << 20;

// The files between being found and being emitted for Jobs at once. Wide: where files
// take microseconds (a --since run, a listing), a narrow one kept every thread waking
// the next for a handful of files; the bytes held stay under HeldBytesLimit however
// wide it is.
constexpr std::size_t WindowFor(unsigned Jobs)
{
    return 64 * static_cast<std::size_t>(Jobs) + 64;
}

// How far a run has come, for the progress line.
struct TRunCounts {
    std::uint64_t Found = 0;
    std::uint64_t Done = 0;
    std::uint64_t Failed = 0;  // done with a non-zero exit
    bool AllFound = false;
};

struct TRunCallbacks {
    // Finds the files (FindFiles, bound to its paths); gets the function that takes
    // each and the flag that asks it to stop.
    std::function<bool(const std::function<bool(TFound&&)>& Take, const std::atomic<bool>& Stop)> Find;
    // Looks at one file and renders what it found; called on several threads at once.
    std::function<TOutcome(const TFound& Found)> Check;
    // Writes one outcome out; false when the output failed and the run must stop.
    std::function<bool(TOutcome& Outcome)> Emit;
    // Called about ten times a second, on the calling thread.
    std::function<void(const TRunCounts& Counts)> Tick;
};

struct TRunResult {
    bool Interrupted = false;   // Ctrl+C (or Interrupt) ended the run early
    bool OutputFailed = false;  // Emit returned false
    bool WalkedFolder = false;  // what Find returned
    unsigned Jobs = 0;          // files looked at at once: as asked, or as many as threads could be had
    int JobsRefused = 0;        // the system's error number when fewer could be had than asked; else 0
};

// Hands the files Find yields to Check, Jobs at once, and every outcome to Emit in the
// order the files were found, on the calling thread. At most Window files are between
// being found and being emitted, and past HeldBytesLimit of finished outcomes no file
// is begun, so memory stays flat however many files there are and however large their
// outcomes; a slow file holds the others back, never more than Window of them. Once
// Interrupt is set (Ctrl+C within a TInterruptScope) or Emit fails, no file is begun, the ones
// begun are finished and emitted, and the run returns. Errors raised by Find, Check or
// Emit are raised again here once the threads have stopped. Where fewer threads can be
// had than Jobs (a process or address-space limit), the run goes on with those, at
// worst on the calling thread alone, and says so in its result.
TRunResult RunOrdered(const TRunCallbacks& Callbacks, unsigned Jobs, std::size_t Window,
                      const std::atomic<bool>& Interrupt = InterruptFlag());

}  // namespace wavpeek::collection

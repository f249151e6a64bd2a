#pragma once

// Looking at a whole collection of files: found in a fixed order, several at once,
// handed on in order, with a progress line and the counts for a summary. No stream
// of the process is touched here: the caller says where each thing goes.

#include "FindFiles.h"
#include "Interrupt.h"
#include "RunOrdered.h"
#include "Summary.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace wavpeek::collection {

// How far a run has come, for a window's progress bar.
struct TRunProgress {
    std::uint64_t Done = 0;
    std::uint64_t Total = 0;  // files known so far
    bool AllKnown = false;    // false while more may come
    std::uint64_t Failed = 0;
    std::uint64_t Bytes = 0;  // of the files done
    double Elapsed = 0;       // seconds
};

struct TOptions {
    std::vector<std::string> Paths;  // files and folders, in the order given
    TFindOptions Find;
    unsigned Jobs = 0;  // files looked at at once; 0: one per processor
    // The terminal the progress line is drawn on; null: no progress line.
    std::ostream* Progress = nullptr;
    // The terminal's width in columns, asked at each redraw; empty: the line is not cut.
    std::function<std::size_t()> ProgressWidth;
    std::string Prefix;  // begins the progress line, e.g. the program's name and ": "
    // Told how far the run has come about ten times a second and once at its end, on
    // the calling thread, with the files counted ahead of the run as the line counts them.
    std::function<void(const TRunProgress& Progress)> OnProgress;
    // Set, the run ends early as after Ctrl+C.
    const std::atomic<bool>* Interrupt = &InterruptFlag();
};

struct TCallbacks {
    // Looks at one file and renders what it found; called on several threads at once.
    std::function<TOutcome(const TFound& Found)> Check;
    // Hands one outcome on, in the order the files were found, on the calling thread;
    // ClearProgress takes the progress line away, for an outcome written where it is
    // shown. False when the output failed and the run must stop.
    std::function<bool(TOutcome& Outcome, const std::function<void()>& ClearProgress)> Emit;
    // Called about ten times a second, after the progress line is drawn.
    std::function<void()> Tick;
};

struct TReport {
    bool Interrupted = false;   // Ctrl+C (or Interrupt) ended the run early
    bool OutputFailed = false;  // Emit returned false
    bool WalkedFolder = false;  // a folder was walked, not only files named
    unsigned Jobs = 0;          // files looked at at once
    int JobsRefused = 0;        // why fewer than asked could be had (an errno value); else 0
    TTally Tally;               // of every outcome emitted
    double Elapsed = 0;         // seconds the run took
};

// Finds the files of Options, looks at each through Check and hands each outcome to
// Emit, as RunOrdered does; the progress line is taken away before this returns, also
// when it raises an error.
TReport Run(const TOptions& Options, const TCallbacks& Callbacks);

}  // namespace wavpeek::collection

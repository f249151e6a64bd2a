#pragma once

#include "RunOrdered.h"

#include <cstdint>
#include <string>

namespace wavpeek::collection {

// The counts behind the summary of a run.
struct TTally {
    std::uint64_t Files = 0;
    std::uint64_t Clean = 0;
    std::uint64_t Warnings = 0;  // with warnings and no error
    std::uint64_t Errors = 0;
    std::uint64_t Unreadable = 0;
    std::uint64_t Folders = 0;  // that could not be read; not among Files
    std::uint64_t Bytes = 0;
    double Seconds = 0;  // of audio

    void Add(const TOutcome& Outcome);
};

// The summary's two lines, each beginning with Prefix:
//   PREFIX12 files checked: 9 clean, 1 with warnings, 1 with errors, 1 unreadable
// (and "; 1 folder could not be read" after it when one could not be)
//   PREFIX0:03:25.120 of audio, 1843200 bytes, in 0.052 s, 230.8 files per second
// An interrupted run says so at the front of the first line.
std::string SummaryText(const TTally& Tally, double Elapsed, bool Interrupted, const std::string& Prefix);

// Seconds as hours:minutes:seconds with milliseconds, e.g. "12:00:05.250".
std::string Duration(double Seconds);

}  // namespace wavpeek::collection

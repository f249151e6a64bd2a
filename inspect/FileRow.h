#pragma once

// One file of a collection as the file table shows it: what the check found, cut down
// to what a row needs, so that thousands of rows stay small.

#include "Policy.h"
#include "RunOrdered.h"
#include "WavCheck.h"

#include <cstdint>
#include <optional>
#include <string>

namespace wavpeek::inspect {

using TState = collection::TOutcome::TState;

struct TFileRow {
    std::string Path;
    TState State = TState::Clean;
    std::string Error;   // why the file could not be checked; empty when it was
    std::string Format;  // "PCM", "IEEE float", ... or the tag in hexadecimal
    unsigned Channels = 0;
    std::uint32_t SampleRate = 0;
    unsigned Bits = 0;
    std::optional<double> Seconds;
    std::uint64_t Size = 0;
    bool Bext = false, Ixml = false, Cue = false, Md5 = false;
    std::string Policy;  // the verdict by the archive's policy, if one was given

    bool operator==(const TFileRow&) const = default;
};

// The row of a file the check walked, judged by Policy when there is one.
TFileRow RowFromResult(const std::string& Path, const check::TCheckResult& Result,
                       const policy::TPolicy* Policy = nullptr);
// The row of a name found, checked now: unreadable rows for what could not be opened or read.
TFileRow CheckRow(const collection::TFound& Found, const policy::TPolicy* Policy = nullptr);
// What the check of Policy's rules asks of a file's check.
check::TCheckOptions CheckOptionsFor(const policy::TPolicy* Policy);
// The row of a file that could not be checked, and why.
TFileRow UnreadableRow(const std::string& Path, const std::string& Error);

// "clean", "warnings", "errors", "unreadable".
const char* StateName(TState State);

}  // namespace wavpeek::inspect

#pragma once

// The progress line of a long hash, for a terminal:
//   hashing the samples: 1.2 of 4.0 GiB (30%), 812 MiB/s
// drawn as TTerminalLine draws it, and erased when the hash ends.

#include "Tag.h"
#include "TerminalLine.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace wavpeek::cli {

class THashProgress {
public:
    // Inactive (it writes nothing) without To. Width is asked for the terminal's columns
    // at each redraw.
    THashProgress(std::ostream* To, std::function<std::size_t()> Width);
    THashProgress(const THashProgress&) = delete;
    THashProgress& operator=(const THashProgress&) = delete;

    // Draws the line for Done of Total bytes after Elapsed seconds; erases it once Done
    // reaches Total.
    void Show(std::uint64_t Done, std::uint64_t Total, double Elapsed);
    // Takes the line away, if it is shown.
    void Erase() { Terminal.Erase(); }
    // Show, timed from the first call: for TTagRequest::Progress.
    tag::TDigestProgress Callback();

    // The line's text, without the cursor controls, cut to fit Width columns.
    static std::string Line(std::uint64_t Done, std::uint64_t Total, double Rate, std::size_t Width);

private:
    TTerminalLine Terminal;
    std::optional<std::chrono::steady_clock::time_point> Start;
};

}  // namespace wavpeek::cli

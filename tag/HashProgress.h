#pragma once

// The one-line progress indicator of a long hash, for a terminal:
//   hashing the samples: 1.2 of 4.0 GiB (30%), 812 MiB/s
// As check's for a collection: it appears once the hash has taken half a second, is
// redrawn at most ten times a second and is erased when the hash ends, before any other
// line is written.

#include "Tag.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace wavpeek::tag {

class THashProgress {
public:
    // Inactive (it writes nothing) without To. Width is asked for the terminal's columns
    // at each redraw.
    THashProgress(std::ostream* To, std::function<std::size_t()> Width);
    ~THashProgress() { Erase(); }
    THashProgress(const THashProgress&) = delete;
    THashProgress& operator=(const THashProgress&) = delete;

    // Draws the line for Done of Total bytes after Elapsed seconds; erases it once Done
    // reaches Total.
    void Show(std::uint64_t Done, std::uint64_t Total, double Elapsed);
    // Takes the line away, if it is shown.
    void Erase();
    // Show, timed from the first call: for TTagRequest::Progress.
    TDigestProgress Callback();

    // The line's text, without the cursor controls, cut to fit Width columns.
    static std::string Line(std::uint64_t Done, std::uint64_t Total, double Rate, std::size_t Width);

private:
    std::ostream* const To;
    const std::function<std::size_t()> Width;
    bool Shown = false;
    double LastDrawn = 0;
    std::optional<std::chrono::steady_clock::time_point> Start;
};

}  // namespace wavpeek::tag

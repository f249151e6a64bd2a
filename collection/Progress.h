#pragma once

#include "FindFiles.h"
#include "RunOrdered.h"
#include "TerminalLine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wavpeek::collection {

// The one-line progress indicator of a long run, for a terminal:
//   PREFIXchecked 1200 of 5000 files, 2400 files/s, 3 failed
// ("of 5000+" while more files may come), drawn as TTerminalLine draws it. Since the
// run finds files only a little ahead of the checks, a thread of its own counts the
// files under the paths beforehand.
class TProgress {
public:
    // Writes nothing without To, and counts nothing without To unless Count. Width is
    // asked for the terminal's columns at each redraw.
    TProgress(std::ostream* To, std::function<std::size_t()> Width, std::string Prefix,
              const std::vector<std::string>& Paths, const TFindOptions& Options, bool Count = false);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // Draws the line for Counts after Elapsed seconds of the run.
    void Show(const TRunCounts& Counts, double Elapsed);
    // Takes the line away, if it is shown.
    void Erase();
    // The files known so far for Counts, and whether that is all of them.
    std::pair<std::uint64_t, bool> Known(const TRunCounts& Counts) const;

    // The line's text, without the cursor controls, cut to fit Width columns.
    static std::string Line(const std::string& Prefix, std::uint64_t Done, std::uint64_t Total, bool AllKnown,
                            double Rate, std::uint64_t Failed, std::size_t Width);

private:
    TTerminalLine Terminal;
    const std::string Prefix;
    const bool List;  // names also come from a list, which cannot be counted ahead
    std::atomic<std::uint64_t> Counted{0};
    std::atomic<bool> CountDone{false};
    std::atomic<bool> StopCounting{false};
    std::thread Counter;
};

}  // namespace wavpeek::collection

/*
 * Draws the one-line progress of a run and, on a thread of its own, counts the files under the
 * paths ahead of the run, so the line can show a total before the run has found every file. The
 * constructor starts that count with the options stripped of their list, and the destructor stops
 * it and joins it. Show asks Terminal whether a redraw is due, takes the total from Known and
 * renders Line. Counted and CountDone are atomics that the counting thread writes and the drawing
 * thread reads.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace wavpeek::collection {

TProgress::TProgress(std::ostream* To, std::function<std::size_t()> Width, std::string Prefix,
                     const std::vector<std::string>& Paths, const TFindOptions& Options, bool Count)
    : Terminal(To, std::move(Width)), Prefix(std::move(Prefix)), List(!Options.FilesFrom.empty())
{
    // Nothing is shown and no count is wanted, so no thread starts and Known goes by Counts alone.
    if (To == nullptr && !Count)
        return;
    TFindOptions PathsOnly = Options;
    // The count walks only Paths: names from a list are read by the run itself, so the list is
    // left out here.
    PathsOnly.FilesFrom.clear();
    try {
        Counter = std::thread([this, Paths, PathsOnly] {
            try {
                FindFiles(
                    Paths, PathsOnly,
                    [this](TFound&&) {
                        Counted.fetch_add(1, std::memory_order_relaxed);
                        return true;
                    },
                    StopCounting);
                // This is set only after the walk returns without throwing, so Known can take
                // Counted as the whole total.
                CountDone.store(true);
            } catch (...) {
                // Only the line loses its total.
            }
        });
    } catch (const std::system_error&) {
        // No thread to count with: the line goes without its total.
    }
}

TProgress::~TProgress()
{
    if (Counter.joinable()) {
        // The walk is asked to end early, so that join need not wait for a whole tree to be
        // counted.
        StopCounting.store(true);
        Counter.join();
    }
}

std::string TProgress::Line(const std::string& Prefix, std::uint64_t Done, std::uint64_t Total, bool AllKnown,
                            double Rate, std::uint64_t Failed, std::size_t Width)
{
    char Text[256];
    std::snprintf(Text, sizeof Text, "checked %llu of %llu%s files, %.0f files/s, %llu failed",
                  static_cast<unsigned long long>(Done), static_cast<unsigned long long>(Total), AllKnown ? "" : "+",
                  Rate, static_cast<unsigned long long>(Failed));
    return TTerminalLine::Fit(Prefix + Text, Width);
}

std::pair<std::uint64_t, bool> TProgress::Known(const TRunCounts& Counts) const
{
    const bool Counting = CountDone.load();
    // If the run has found 300 files and the count has finished at 5000, the result is (5000,
    // true); with a list, it is (5000, false) and the line reads "of 5000+" until the run's
    // AllFound is set.
    return {std::max(Counts.Found, Counted.load(std::memory_order_relaxed)), Counts.AllFound || (Counting && !List)};
}

void TProgress::Show(const TRunCounts& Counts, double Elapsed)
{
    if (!Terminal.Due(Elapsed))
        return;
    const auto [Total, AllKnown] = Known(Counts);
    // Terminal cuts it to the width.
    Terminal.Show(
        Line(Prefix, Counts.Done, Total, AllKnown, static_cast<double>(Counts.Done) / Elapsed, Counts.Failed, 0),
        Elapsed);
}

void TProgress::Erase()
{
    Terminal.Erase();
}

}  // namespace wavpeek::collection

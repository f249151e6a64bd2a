/*
 * Draws the progress line of a batch check on standard error. The constructor starts a thread that
 * walks the same paths, without the FilesFrom list, only to count files. Show takes the larger of
 * that count and the run's own as the total and redraws over the old line. The destructor raises
 * StopCounting and joins the thread.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

constexpr double FirstAfter = 0.5;  // seconds: short runs never show the line
constexpr char EraseLine[] = "\r\x1b[K";

std::size_t TerminalWidth()
{
    winsize Size{};
    // If standard error is not a terminal or reports zero columns, 80 columns are assumed.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
        return Size.ws_col;
    return 80;
}

}  // namespace

TProgress::TProgress(std::ostream& Err, bool Active, const std::vector<std::string>& Paths,
                     const TCollectOptions& Options)
    : Err(Err), Active(Active), List(!Options.FilesFrom.empty())
{
    if (!Active)
        return;
    TCollectOptions PathsOnly = Options;
    PathsOnly.FilesFrom.clear();
    Counter = std::thread([this, Paths, PathsOnly] {
        try {
            Collect(
                Paths, PathsOnly,
                [this](TFound&&) {
                    Counted.fetch_add(1, std::memory_order_relaxed);
                    return true;
                },
                StopCounting);
            // Only a completed walk sets CountDone; after an exception it stays false and the
            // total keeps its "+".
            CountDone.store(true);
        } catch (...) {
            // Only the line loses its total.
        }
    });
}

TProgress::~TProgress()
{
    if (Counter.joinable()) {
        StopCounting.store(true);
        Counter.join();
    }
}

std::string TProgress::Line(std::uint64_t Done, std::uint64_t Total, bool AllKnown, double Rate,
                            std::uint64_t Failed, std::size_t Width)
{
    char Text[256];
    std::snprintf(Text, sizeof Text, "wavpeek-cli: checked %llu of %llu%s files, %.0f files/s, %llu failed",
                  static_cast<unsigned long long>(Done), static_cast<unsigned long long>(Total),
                  AllKnown ? "" : "+", Rate, static_cast<unsigned long long>(Failed));
    std::string Result = Text;
    // A line that wrapped could not be taken back with one carriage return.
    if (Width > 0 && Result.size() >= Width)
        Result.resize(Width - 1);
    return Result;
}

void TProgress::Show(const TRunCounts& Counts, double Elapsed)
{
    if (!Active || Elapsed < FirstAfter)
        return;
    const bool Counting = CountDone.load();
    // Whichever count is ahead is shown, so the total never falls below the files already found.
    const std::uint64_t Total = std::max(Counts.Found, Counted.load(std::memory_order_relaxed));
    // With a FilesFrom list the thread's count misses the listed files, so only the run's own
    // AllFound can drop the "+".
    const bool AllKnown = Counts.AllFound || (Counting && !List);
    Err << EraseLine
        << Line(Counts.Done, Total, AllKnown, static_cast<double>(Counts.Done) / Elapsed, Counts.Failed,
                TerminalWidth())
        << std::flush;
    Shown = true;
}

void TProgress::Erase()
{
    if (!Shown)
        return;
    Err << EraseLine << std::flush;
    Shown = false;
}

bool ProgressWanted(const std::ostream& Err)
{
    // Only the real std::cerr, and only when descriptor 2 is a terminal, gets the line; redirected
    // or captured errors receive no escape sequences.
    return &Err == &std::cerr && isatty(STDERR_FILENO) == 1;
}

}  // namespace wavpeek::cli

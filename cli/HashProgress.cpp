/*
 * Formats and paces the hash progress line. The lambda from Callback records the start time on its
 * first call and passes the elapsed seconds to Show. Show leaves the timing of redraws to
 * TTerminalLine and erases the line once Done reaches Total.
 */
#include "HashProgress.h"

#include <cstdio>

namespace wavpeek::cli {

namespace {

constexpr double GiB = 1024.0 * 1024 * 1024, MiB = 1024.0 * 1024;

}  // namespace

THashProgress::THashProgress(std::ostream* To, std::function<std::size_t()> Width) : Terminal(To, std::move(Width)) {}

std::string THashProgress::Line(std::uint64_t Done, std::uint64_t Total, double Rate, std::size_t Width)
{
    char Text[160];
    std::snprintf(Text, sizeof Text, "hashing the samples: %.1f of %.1f GiB (%.0f%%), %.0f MiB/s",
                  static_cast<double>(Done) / GiB, static_cast<double>(Total) / GiB,
                  Total == 0 ? 100.0 : 100.0 * static_cast<double>(Done) / static_cast<double>(Total), Rate / MiB);
    return TTerminalLine::Fit(Text, Width);
}

void THashProgress::Show(std::uint64_t Done, std::uint64_t Total, double Elapsed)
{
    if (Done >= Total) {
        Erase();
        return;
    }
    if (Terminal.Due(Elapsed))
        Terminal.Show(Line(Done, Total, Elapsed > 0 ? static_cast<double>(Done) / Elapsed : 0, 0), Elapsed);
}

tag::TDigestProgress THashProgress::Callback()
{
    // The lambda captures this, so the THashProgress must outlive every use of the callback.
    return [this](std::uint64_t Done, std::uint64_t Total) {
        const auto Now = std::chrono::steady_clock::now();
        if (!Start)
            Start = Now;
        Show(Done, Total, std::chrono::duration<double>(Now - *Start).count());
    };
}

}  // namespace wavpeek::cli

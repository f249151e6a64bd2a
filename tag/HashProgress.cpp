/*
 * Draws and clears a one-line hashing progress display on a terminal stream. Callback times each
 * call from its first one and passes the elapsed seconds to Show. Show waits half a second before
 * the first draw, then redraws at most every tenth of a second. Each redraw sends a carriage
 * return and erase-to-end-of-line, then Line's text cut to the width the Width function reports at
 * that moment. Erase clears the line only if Shown is set, so the destructor and a finished hash
 * never write twice.
 */
#include "HashProgress.h"

#include <cstdio>

namespace wavpeek::tag {

namespace {

constexpr double FirstAfter = 0.5;  // seconds: short hashes never show the line
constexpr double Between = 0.1;     // seconds between redraws
// Carriage return, then the ANSI erase-to-end-of-line sequence, so a shorter line leaves no tail
// of the longer one before it.
constexpr char EraseLine[] = "\r\x1b[K";
constexpr double GiB = 1024.0 * 1024 * 1024, MiB = 1024.0 * 1024;

}  // namespace

THashProgress::THashProgress(std::ostream* To, std::function<std::size_t()> Width) : To(To), Width(std::move(Width)) {}

std::string THashProgress::Line(std::uint64_t Done, std::uint64_t Total, double Rate, std::size_t Width)
{
    char Text[160];
    std::snprintf(Text, sizeof Text, "hashing the samples: %.1f of %.1f GiB (%.0f%%), %.0f MiB/s",
                  static_cast<double>(Done) / GiB, static_cast<double>(Total) / GiB,
                  Total == 0 ? 100.0 : 100.0 * static_cast<double>(Done) / static_cast<double>(Total), Rate / MiB);
    std::string Result = Text;
    // A line that wrapped could not be taken back with one carriage return.
    if (Width > 0 && Result.size() >= Width)
        Result.resize(Width - 1);
    return Result;
}

void THashProgress::Show(std::uint64_t Done, std::uint64_t Total, double Elapsed)
{
    if (To == nullptr)
        return;
    // A Total of 0 also lands here, so an empty hash draws nothing.
    if (Done >= Total) {
        Erase();
        return;
    }
    // Example: at Elapsed 0.3 nothing is drawn; drawn at 1.00, a call at 1.05 is skipped and one
    // at 1.12 redraws.
    if (Elapsed < FirstAfter || (Shown && Elapsed - LastDrawn < Between))
        return;
    *To << EraseLine << Line(Done, Total, Elapsed > 0 ? static_cast<double>(Done) / Elapsed : 0, Width ? Width() : 0)
        << std::flush;
    Shown = true;
    LastDrawn = Elapsed;
}

void THashProgress::Erase()
{
    if (!Shown)
        return;
    *To << EraseLine << std::flush;
    Shown = false;
}

TDigestProgress THashProgress::Callback()
{
    // The lambda holds this, so it must not be called after the object is gone.
    return [this](std::uint64_t Done, std::uint64_t Total) {
        const auto Now = std::chrono::steady_clock::now();
        if (!Start)
            Start = Now;
        Show(Done, Total, std::chrono::duration<double>(Now - *Start).count());
    };
}

}  // namespace wavpeek::tag

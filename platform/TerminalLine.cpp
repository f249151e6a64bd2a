/*
 * Draws the progress line over itself with a carriage return and an erase-to-end-of-line sequence,
 * timed by the elapsed seconds that callers pass in; Shown and LastDrawn carry the state between
 * Show, Due and Erase.
 */
#include "TerminalLine.h"

namespace wavpeek {

namespace {

constexpr double FirstAfter = 0.5;  // seconds: short runs never show the line
constexpr double Between = 0.1;     // seconds between redraws
constexpr char EraseLine[] = "\r\x1b[K";

}  // namespace

TTerminalLine::TTerminalLine(std::ostream* To, std::function<std::size_t()> Width) : To(To), Width(std::move(Width)) {}

bool TTerminalLine::Due(double Elapsed) const
{
    // Before the first draw only FirstAfter matters; after it, redraws are spaced Between apart.
    return To != nullptr && Elapsed >= FirstAfter && !(Shown && Elapsed - LastDrawn < Between);
}

void TTerminalLine::Show(const std::string& Text, double Elapsed)
{
    if (!Due(Elapsed))
        return;
    *To << EraseLine << Fit(Text, Width ? Width() : 0) << std::flush;
    Shown = true;
    LastDrawn = Elapsed;
}

void TTerminalLine::Erase()
{
    if (!Shown)
        return;
    *To << EraseLine << std::flush;
    Shown = false;
}

std::string TTerminalLine::Fit(std::string Text, std::size_t Width)
{
    if (Width > 0 && Text.size() >= Width)
        Text.resize(Width - 1);
    return Text;
}

}  // namespace wavpeek

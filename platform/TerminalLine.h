#pragma once

// The one progress line of a long run on a terminal, drawn over itself: it appears once
// the run has taken half a second, is redrawn at most ten times a second, never fills
// the terminal's width, and is erased before any other line is written.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace wavpeek {

class TTerminalLine {
public:
    // Inactive (it writes nothing) without To. Width is asked for the terminal's columns
    // at each redraw; empty, the line is not cut.
    TTerminalLine(std::ostream* To, std::function<std::size_t()> Width);
    ~TTerminalLine() { Erase(); }
    TTerminalLine(const TTerminalLine&) = delete;
    TTerminalLine& operator=(const TTerminalLine&) = delete;

    // Whether Show would draw after Elapsed seconds of the run, so that a line that
    // would not be drawn need not be composed.
    bool Due(double Elapsed) const;
    // Draws Text after Elapsed seconds of the run, when it is due.
    void Show(const std::string& Text, double Elapsed);
    // Takes the line away, if it is shown.
    void Erase();

    // Text cut to fit Width columns: a line that wrapped could not be taken back with one
    // carriage return. Width 0 does not cut.
    static std::string Fit(std::string Text, std::size_t Width);

private:
    std::ostream* const To;
    const std::function<std::size_t()> Width;
    bool Shown = false;
    double LastDrawn = 0;
};

}  // namespace wavpeek

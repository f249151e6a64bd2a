/*
 * Tallies the run's outcomes by their state and renders the two summary lines from the tally. Add
 * must see each outcome once for the counts to hold. SummaryText derives the rate itself and
 * formats the audio time through Duration.
 */
#include "Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wavpeek::collection {

void TTally::Add(const TOutcome& Outcome)
{
    // An unreadable folder counts apart from Files and adds no bytes or seconds.
    if (Outcome.State == TOutcome::TState::UnreadableFolder) {
        ++Folders;
        return;
    }
    ++Files;
    switch (Outcome.State) {
    case TOutcome::TState::Clean: ++Clean; break;
    case TOutcome::TState::Warnings: ++Warnings; break;
    case TOutcome::TState::Errors: ++Errors; break;
    case TOutcome::TState::Unreadable: ++Unreadable; break;
    // This case keeps the switch over every state; it is never reached, since such outcomes
    // returned above.
    case TOutcome::TState::UnreadableFolder: break;
    }
    Bytes += Outcome.Bytes;
    Seconds += Outcome.Seconds;
}

std::string Duration(double Seconds)
{
    // Negative seconds become zero, and the value is rounded to whole milliseconds: 3725.1204
    // gives 3725120, printed "1:02:05.120". The hours are not limited to two digits.
    const auto Millis = static_cast<unsigned long long>(std::llround(std::max(Seconds, 0.0) * 1000));
    char Text[64];
    std::snprintf(Text, sizeof Text, "%llu:%02llu:%02llu.%03llu", Millis / 3600000, Millis / 60000 % 60,
                  Millis / 1000 % 60, Millis % 1000);
    return Text;
}

std::string SummaryText(const TTally& Tally, double Elapsed, bool Interrupted, const std::string& Prefix)
{
    char Text[512];
    std::snprintf(
        Text, sizeof Text, "%s%llu file%s checked: %llu clean, %llu with warnings, %llu with errors, %llu unreadable",
        Interrupted ? "interrupted: " : "", static_cast<unsigned long long>(Tally.Files), Tally.Files == 1 ? "" : "s",
        static_cast<unsigned long long>(Tally.Clean), static_cast<unsigned long long>(Tally.Warnings),
        static_cast<unsigned long long>(Tally.Errors), static_cast<unsigned long long>(Tally.Unreadable));
    std::string Summary = Prefix + Text;
    if (Tally.Folders != 0)
        Summary +=
            "; " + std::to_string(Tally.Folders) + (Tally.Folders == 1 ? " folder" : " folders") + " could not be read";
    Summary += '\n';
    // With no elapsed time, the rate is 0 instead of a division by zero.
    const double Rate = Elapsed > 0 ? static_cast<double>(Tally.Files) / Elapsed : 0;
    std::snprintf(Text, sizeof Text, "%s of audio, %llu bytes, in %.3f s, %.1f files per second\n",
                  Duration(Tally.Seconds).c_str(), static_cast<unsigned long long>(Tally.Bytes), Elapsed, Rate);
    return Summary + Prefix + Text;
}

}  // namespace wavpeek::collection

#include "Collection.h"

#include "Processors.h"
#include "Progress.h"

#include <chrono>
#include <tuple>

namespace wavpeek::collection {

TReport Run(const TOptions& Options, const TCallbacks& Callbacks)
{
    const auto Start = std::chrono::steady_clock::now();
    const auto Elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    };
    TProgress Progress(Options.Progress, Options.ProgressWidth, Options.Prefix, Options.Paths, Options.Find,
                       static_cast<bool>(Options.OnProgress));
    const std::function<void()> ClearProgress = [&Progress] { Progress.Erase(); };
    TReport Report;
    TRunCounts Counted;        // the run's own counts, as of the last tick
    std::uint64_t Failed = 0;  // outcomes emitted with a non-zero exit
    const auto Tell = [&](const TRunCounts& Counts, bool Last) {
        if (!Options.OnProgress)
            return;
        TRunProgress Now;
        Now.Done = Report.Tally.Files + Report.Tally.Folders;
        std::tie(Now.Total, Now.AllKnown) = Progress.Known(Counts);
        Now.Failed = Failed;
        Now.Bytes = Report.Tally.Bytes;
        Now.Elapsed = Elapsed();
        if (Last) {
            Now.AllKnown = true;
            if (!Report.Interrupted)
                Now.Total = Now.Done;
        }
        Options.OnProgress(Now);
    };

    TRunCallbacks Run;
    Run.Find = [&](const std::function<bool(TFound &&)>& Take, const std::atomic<bool>& Stop) {
        return FindFiles(Options.Paths, Options.Find, Take, Stop);
    };
    Run.Check = Callbacks.Check;
    Run.Emit = [&](TOutcome& Outcome) {
        if (const auto InOrder = std::move(Outcome.InOrder))
            InOrder(Outcome);
        Report.Tally.Add(Outcome);
        Failed += Outcome.Exit != 0 ? 1 : 0;
        return Callbacks.Emit(Outcome, ClearProgress);
    };
    Run.Tick = [&](const TRunCounts& Counts) {
        Counted = Counts;
        Progress.Show(Counts, Elapsed());
        Tell(Counts, false);
        if (Callbacks.Tick)
            Callbacks.Tick();
    };

    const unsigned Jobs = Options.Jobs != 0 ? Options.Jobs : ProcessorCount();
    TRunResult Result;
    try {
        Result =
            RunOrdered(Run, Jobs, WindowFor(Jobs), Options.Interrupt != nullptr ? *Options.Interrupt : InterruptFlag());
    } catch (...) {
        Progress.Erase();  // the message about it comes on a clean line
        throw;
    }
    Progress.Erase();
    // Ctrl+C in a terminal also ends the program that writes the list: its end may be
    // read before the signal is handled. Asked again once the threads are joined, so
    // that such a run is not taken for a whole one.
    const std::atomic<bool>& Interrupt = Options.Interrupt != nullptr ? *Options.Interrupt : InterruptFlag();
    Report.Interrupted = Result.Interrupted || Interrupt.load();
    Report.OutputFailed = Result.OutputFailed;
    Report.WalkedFolder = Result.WalkedFolder;
    Report.Jobs = Result.Jobs;
    Report.JobsRefused = Result.JobsRefused;
    Report.Elapsed = Elapsed();
    Tell(Counted, true);
    return Report;
}

}  // namespace wavpeek::collection

#include "RunOrdered.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace wavpeek::collection {

namespace {

// A file on its way: found, then claimed by a worker, then ready, then emitted.
struct TSlot {
    TFound Found;
    TOutcome Outcome;
    bool Ready = false;
};

// What the threads share. Lock is taken to hand a name to a worker and to hand an
// outcome back, never while a file is checked or rendered.
class TShared {
public:
    TShared(std::size_t Window, const std::atomic<bool>& Interrupt)
        : Window(Window), Slots(Window), Interrupt(Interrupt)
    {
    }

    // The finder's side: waits for a free slot; false once the run stops.
    bool Push(TFound&& Found)
    {
        std::unique_lock Hold(Lock);
        SpaceFree.wait(Hold, [&] { return Stopping() || FoundCount - Emitted < Window; });
        if (Stopping())
            return false;
        Slots[FoundCount % Window].Found = std::move(Found);
        ++FoundCount;
        WorkReady.notify_one();
        return true;
    }

    void EndOfFiles()
    {
        const std::lock_guard Hold(Lock);
        AllFound = true;
        WorkReady.notify_all();
        Finished.notify_one();
    }

    // A worker's loop: claim the next file, check it unlocked, hand the outcome back.
    void Work(const std::function<TOutcome(const TFound&)>& Check)
    {
        std::unique_lock Hold(Lock);
        for (;;) {
            WorkReady.wait(Hold, [&] { return Stopping() || Claimed < FoundCount || AllFound; });
            if (Stopping() || Claimed == FoundCount)
                return;
            const std::uint64_t Index = Claimed++;
            TSlot& Slot = Slots[Index % Window];
            const TFound Found = std::move(Slot.Found);
            Slot.Found = TFound();
            Hold.unlock();
            TOutcome Outcome;
            try {
                Outcome = Check(Found);
            } catch (...) {
                Outcome.Failure = std::current_exception();
            }
            const bool Failed = Outcome.Exit != 0 || Outcome.Failure;
            Hold.lock();
            Slot.Outcome = std::move(Outcome);
            Slot.Ready = true;
            ++Done;
            Failures += Failed ? 1 : 0;
            if (Index == Emitted)
                Finished.notify_one();
        }
    }

    // Asks every thread to end: no file is begun after this. Called with Lock held, so
    // that no waiter misses it.
    void RequestStop()
    {
        Stop.store(true);
        WorkReady.notify_all();
        SpaceFree.notify_all();
    }

    // Ctrl+C counts at once, before the emitting thread has seen it: no file is begun
    // after it.
    bool Stopping() const
    {
        return Stop.load(std::memory_order_relaxed) || Interrupt.load(std::memory_order_relaxed);
    }

    const std::size_t Window;
    std::mutex Lock;
    std::condition_variable WorkReady;  // a file found, the end of files, or stop
    std::condition_variable SpaceFree;  // an outcome emitted, or stop
    std::condition_variable Finished;   // the next outcome in order is ready, or the end
    std::vector<TSlot> Slots;
    std::uint64_t FoundCount = 0, Claimed = 0, Emitted = 0, Done = 0, Failures = 0;
    bool AllFound = false;
    std::atomic<bool> Stop{false};
    const std::atomic<bool>& Interrupt;
};

// Stops and joins the threads on every way out of RunOrdered, errors included.
class TThreads {
public:
    explicit TThreads(TShared& Shared) : Shared(Shared) {}
    ~TThreads() { JoinAll(); }

    template <typename F>
    void Start(F&& Body)
    {
        List.emplace_back(std::forward<F>(Body));
    }

    void JoinAll()
    {
        if (List.empty())
            return;
        {
            const std::lock_guard Hold(Shared.Lock);
            Shared.RequestStop();
        }
        for (std::thread& Thread : List)
            Thread.join();
        List.clear();
    }

private:
    TShared& Shared;
    std::vector<std::thread> List;
};

}  // namespace

TRunResult RunOrdered(const TRunCallbacks& Callbacks, unsigned Jobs, std::size_t Window,
                      const std::atomic<bool>& Interrupt)
{
    using TClock = std::chrono::steady_clock;
    constexpr auto TickEvery = std::chrono::milliseconds(100);

    Jobs = std::max(Jobs, 1u);
    Window = std::max<std::size_t>(Window, 1);
    TShared Shared(Window, Interrupt);
    TRunResult Result;
    std::exception_ptr FindFailure;
    bool WalkedFolder = false;
    TThreads Threads(Shared);
    Threads.Start([&] {
        try {
            WalkedFolder = Callbacks.Find([&](TFound&& Found) { return Shared.Push(std::move(Found)); }, Shared.Stop);
        } catch (...) {
            FindFailure = std::current_exception();
        }
        Shared.EndOfFiles();
    });
    for (unsigned I = 0; I < Jobs; ++I)
        Threads.Start([&] { Shared.Work(Callbacks.Check); });

    auto NextTick = TClock::now() + TickEvery;
    std::unique_lock Hold(Shared.Lock);
    for (;;) {
        if (!Result.Interrupted && Interrupt.load(std::memory_order_relaxed)) {
            Result.Interrupted = true;
            Shared.RequestStop();
        }
        if (const auto Now = TClock::now(); Now >= NextTick) {
            const TRunCounts Counts{Shared.FoundCount, Shared.Done, Shared.Failures, Shared.AllFound};
            Hold.unlock();
            if (Callbacks.Tick)
                Callbacks.Tick(Counts);
            Hold.lock();
            NextTick = Now + TickEvery;
        }
        TSlot& Slot = Shared.Slots[Shared.Emitted % Window];
        if (Slot.Ready) {
            TOutcome Outcome = std::move(Slot.Outcome);
            Slot.Outcome = TOutcome();
            Slot.Ready = false;
            ++Shared.Emitted;
            // The finder, held up by a full window, is woken once half of it is free, not
            // for every file.
            if (Shared.FoundCount - Shared.Emitted == Window / 2)
                Shared.SpaceFree.notify_one();
            Hold.unlock();
            if (Outcome.Failure)
                std::rethrow_exception(Outcome.Failure);
            const bool Written = Callbacks.Emit(Outcome);
            Hold.lock();
            if (!Written && !Shared.Stopping()) {
                Result.OutputFailed = true;
                Shared.RequestStop();
            }
            continue;
        }
        if (Shared.AllFound && Shared.Emitted == Shared.FoundCount)
            break;
        if (Shared.Stopping() && Shared.Emitted == Shared.Claimed)
            break;
        Shared.Finished.wait_until(Hold, NextTick);
    }
    Hold.unlock();
    Threads.JoinAll();
    if (FindFailure)
        std::rethrow_exception(FindFailure);
    Result.WalkedFolder = WalkedFolder;
    return Result;
}

}  // namespace wavpeek::collection

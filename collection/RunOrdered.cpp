#include "RunOrdered.h"

#include "ThreadList.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace wavpeek::collection {

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto TickEvery = std::chrono::milliseconds(100);

// A check, its rendering included, needs little stack (the walk nests at most a few
// lists); the default, the stack limit, would decide how many jobs an address-space
// limit lets start.
constexpr std::size_t JobStack = 1 << 20;

// A file on its way: found, then claimed by a worker, then ready, then emitted.
struct TSlot {
    TFound Found;
    TOutcome Outcome;
    bool Ready = false;
};

// The bytes an outcome holds while it waits for its turn.
std::size_t Size(const TOutcome& Outcome)
{
    return Outcome.Head.size() + Outcome.Out.size() + Outcome.Err.size();
}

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
            // Outcomes held behind a slow file wait in memory: past HeldBytesLimit of them,
            // no file is begun until they are emitted.
            WorkReady.wait(Hold, [&] {
                return Stopping() || (Claimed < FoundCount && HeldBytes <= HeldBytesLimit) ||
                       (AllFound && Claimed == FoundCount);
            });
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
            HeldBytes += Size(Slot.Outcome);
            ++Done;
            Failures += Failed ? 1 : 0;
            if (EmitterShouldWake())
                Finished.notify_one();
        }
    }

    // Waking the emitting thread for every file costs more than a quick file: it is
    // woken once half a window is ready in order, or when nothing more is queued and
    // the outcomes ready would otherwise wait for the next tick. Called with Lock held.
    bool EmitterShouldWake() const
    {
        std::size_t Run = 0;
        while (Run < Window && Slots[(Emitted + Run) % Window].Ready)
            ++Run;
        return Run != 0 &&
               (Run >= (Window + 1) / 2 || Claimed == FoundCount || HeldBytes > HeldBytesLimit || Stopping());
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
    bool Stopping() const { return Stop.load(std::memory_order_relaxed) || Interrupt.load(std::memory_order_relaxed); }

    const std::size_t Window;
    std::mutex Lock;
    std::condition_variable WorkReady;  // a file found, the end of files, or stop
    std::condition_variable SpaceFree;  // an outcome emitted, or stop
    std::condition_variable Finished;   // the next outcome in order is ready, or the end
    std::vector<TSlot> Slots;
    std::uint64_t FoundCount = 0, Claimed = 0, Emitted = 0, Done = 0, Failures = 0;
    std::size_t HeldBytes = 0;  // of the outcomes ready and not yet emitted
    bool AllFound = false;
    std::atomic<bool> Stop{false};
    const std::atomic<bool>& Interrupt;
};

// Stops and joins the threads on every way out of RunOrdered, errors included.
class TThreads {
public:
    explicit TThreads(TShared& Shared) : Shared(Shared) {}
    ~TThreads() { JoinAll(); }

    int Start(std::function<void()> Body, std::size_t Stack) { return List.Start(std::move(Body), Stack); }
    std::size_t Count() const { return List.Count(); }

    void JoinAll()
    {
        if (List.Count() == 0)
            return;
        {
            const std::lock_guard Hold(Shared.Lock);
            Shared.RequestStop();
        }
        List.JoinAll();
    }

private:
    TShared& Shared;
    TThreadList List;
};

// The run on the calling thread alone, for when no thread can be had: each file is
// found, checked and emitted in turn.
TRunResult RunAlone(const TRunCallbacks& Callbacks, const std::atomic<bool>& Interrupt)
{
    TRunResult Result;
    TRunCounts Counts;
    auto NextTick = TClock::now() + TickEvery;
    Result.WalkedFolder = Callbacks.Find(
        [&](TFound&& Found) {
            if (Interrupt.load(std::memory_order_relaxed))
                return false;
            ++Counts.Found;
            TOutcome Outcome = Callbacks.Check(Found);
            ++Counts.Done;
            Counts.Failed += Outcome.Exit != 0 ? 1 : 0;
            if (!Callbacks.Emit(Outcome)) {
                Result.OutputFailed = true;
                return false;
            }
            if (const auto Now = TClock::now(); Now >= NextTick && Callbacks.Tick) {
                Callbacks.Tick(Counts);
                NextTick = Now + TickEvery;
            }
            return true;
        },
        Interrupt);
    Result.Interrupted = Interrupt.load();
    return Result;
}

}  // namespace

TRunResult RunOrdered(const TRunCallbacks& Callbacks, unsigned Jobs, std::size_t Window,
                      const std::atomic<bool>& Interrupt)
{
    Jobs = std::max(Jobs, 1u);
    Window = std::max<std::size_t>(Window, 1);
    TShared Shared(Window, Interrupt);
    TRunResult Result;
    std::exception_ptr FindFailure;
    bool WalkedFolder = false;
    TThreads Threads(Shared);
    // The finder first, with the default stack (folders nest deep), then as many jobs as
    // can be had; with no finder or no job, the calling thread does it all.
    TReserve Reserve(32 << 20);
    int Refused = Threads.Start(
        [&] {
            try {
                WalkedFolder =
                    Callbacks.Find([&](TFound&& Found) { return Shared.Push(std::move(Found)); }, Shared.Stop);
            } catch (...) {
                FindFailure = std::current_exception();
            }
            Shared.EndOfFiles();
        },
        0);
    for (unsigned I = 0; I < Jobs && Refused == 0; ++I)
        Refused = Threads.Start([&] { Shared.Work(Callbacks.Check); }, JobStack);
    Reserve.Release();
    if (Threads.Count() < 2) {
        Threads.JoinAll();
        FindFailure = nullptr;  // the finder, if it ran, was stopped; the files are found again
        TRunResult Alone = RunAlone(Callbacks, Interrupt);
        Alone.Jobs = 1;
        Alone.JobsRefused = Refused;
        return Alone;
    }
    Result.JobsRefused = Refused;
    Result.Jobs = static_cast<unsigned>(Threads.Count()) - 1;

    auto NextTick = TClock::now() + TickEvery;
    std::vector<TOutcome> Taken;
    Taken.reserve(Window);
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
        // Every outcome ready in order is taken at once, so that the lock is taken once
        // for them all, not once a file.
        const std::uint64_t Before = Shared.FoundCount - Shared.Emitted;
        std::size_t TakenBytes = 0;
        for (TSlot* Slot = &Shared.Slots[Shared.Emitted % Window]; Slot->Ready;
             Slot = &Shared.Slots[Shared.Emitted % Window]) {
            TakenBytes += Size(Slot->Outcome);
            Taken.push_back(std::move(Slot->Outcome));
            Slot->Outcome = TOutcome();
            Slot->Ready = false;
            ++Shared.Emitted;
        }
        if (!Taken.empty()) {
            // The finder, held up by a full window, is woken once half of it is free, not
            // for every file.
            if (Before > Window / 2 && Shared.FoundCount - Shared.Emitted <= Window / 2)
                Shared.SpaceFree.notify_one();
            Hold.unlock();
            bool Written = true;
            for (TOutcome& Outcome : Taken) {
                if (Outcome.Failure)
                    std::rethrow_exception(Outcome.Failure);
                if (!Callbacks.Emit(Outcome))
                    Written = false;
            }
            Taken.clear();
            Hold.lock();
            // Counted as held until written, so that what waits stays under the limit.
            const bool WasOver = Shared.HeldBytes > HeldBytesLimit;
            Shared.HeldBytes -= TakenBytes;
            if (WasOver && Shared.HeldBytes <= HeldBytesLimit)
                Shared.WorkReady.notify_all();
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

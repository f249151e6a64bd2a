#include "CheckRun.h"

#include "Processors.h"
#include "Progress.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace wavpeek::inspect {

namespace {

// Rows gathered before they are handed on without waiting for the next tick.
constexpr std::size_t BatchRows = 512;

}  // namespace

TCheckRun::TCheckRun(QObject* Parent) : QObject(Parent)
{
    qRegisterMetaType<TFileRow>();
    qRegisterMetaType<TRunProgress>();
    qRegisterMetaType<QVector<TFileRow>>();
}

TCheckRun::~TCheckRun()
{
    Cancel();
    Join();
}

void TCheckRun::Join()
{
    if (Thread.joinable())
        Thread.join();
    if (Counter.joinable())
        Counter.join();
}

bool TCheckRun::Start(const std::vector<std::string>& Paths, unsigned Jobs)
{
    if (Running())
        return false;
    Join();
    Stop = false;
    StopCounting = false;
    Counted = 0;
    CountDone = false;
    FinishedSent = false;
    {
        std::lock_guard Guard(Lock);
        Checked.clear();
        Pending.clear();
        Progress = {};
        Posted = false;
    }
    // The run finds files only a little ahead of the checks; the count runs ahead of it
    // so that the bar has an end to go to.
    Counter = std::thread([this, Paths] {
        try {
            collection::FindFiles(
                Paths, {}, [this](collection::TFound&&) { return ++Counted, true; }, StopCounting);
        } catch (...) {
        }
        CountDone = true;
    });
    Thread = std::thread(&TCheckRun::Work, this, Paths, Jobs != 0 ? Jobs : ProcessorCount());
    return true;
}

void TCheckRun::Cancel()
{
    Stop = true;
    StopCounting = true;
}

void TCheckRun::Work(std::vector<std::string> Paths, unsigned Jobs)
{
    const auto Start = std::chrono::steady_clock::now();
    const auto Elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    };
    collection::TRunCallbacks Run;
    Run.Find = [&](const std::function<bool(collection::TFound &&)>& Take, const std::atomic<bool>& StopFind) {
        return collection::FindFiles(Paths, {}, Take, StopFind);
    };
    Run.Check = [this](const collection::TFound& Found) {
        TFileRow Row = CheckRow(Found, ArchivePolicy);
        collection::TOutcome Outcome;
        Outcome.Head = Found.Path;  // the key of the row, for Emit
        Outcome.State = Row.State;
        Outcome.Exit = Row.State == TState::Errors || Row.State == TState::Unreadable ? 1 : 0;
        Outcome.Bytes = Row.Size;
        std::lock_guard Guard(Lock);
        Checked[Found.Path].push_back(std::move(Row));
        return Outcome;
    };
    Run.Emit = [this](collection::TOutcome& Outcome) {
        bool Full = false;
        {
            std::lock_guard Guard(Lock);
            auto Same = Checked.find(Outcome.Head);
            Pending.push_back(std::move(Same->second.front()));
            Same->second.pop_front();
            if (Same->second.empty())
                Checked.erase(Same);
            Progress.Bytes += Outcome.Bytes;
            ++Progress.Done;
            Progress.Failed += Outcome.Exit != 0 ? 1 : 0;
            Full = Pending.size() >= BatchRows;
        }
        if (Full)
            Post(false);
        return true;
    };
    Run.Tick = [&](const collection::TRunCounts& Counts) {
        {
            std::lock_guard Guard(Lock);
            Progress.AllKnown = Counts.AllFound || CountDone;
            Progress.Total = std::max<std::uint64_t>(Counts.Found, Counted);
            Progress.Elapsed = Elapsed();
        }
        Post(false);
    };
    std::string Error;
    try {
        collection::RunOrdered(Run, Jobs, collection::WindowFor(Jobs), Stop);
    } catch (const std::exception& E) {
        Error = E.what();
    }
    StopCounting = true;
    {
        std::lock_guard Guard(Lock);
        Progress.Elapsed = Elapsed();
    }
    Post(true, Error);
}

// Hands what has gathered to the object's thread; one call waits there at a time.
void TCheckRun::Post(bool Final, const std::string& Error)
{
    {
        std::lock_guard Guard(Lock);
        if (Posted && !Final)
            return;
        Posted = true;
    }
    const bool Cancelled = Stop;
    const QString Text = QString::fromStdString(Error);
    QMetaObject::invokeMethod(
        this, [this, Final, Cancelled, Text] { Deliver(Final, Cancelled, Text); }, Qt::QueuedConnection);
}

void TCheckRun::Deliver(bool Final, bool Cancelled, const QString& Error)
{
    QVector<TFileRow> Rows;
    TRunProgress Now;
    {
        std::lock_guard Guard(Lock);
        Rows.reserve(static_cast<qsizetype>(Pending.size()));
        for (TFileRow& Row : Pending)
            Rows.push_back(std::move(Row));
        Pending.clear();
        Posted = false;
        Now = Progress;
    }
    if (Final) {
        Join();
        Now.AllKnown = true;
        if (!Cancelled)
            Now.Total = Now.Done;
    }
    if (!Rows.isEmpty())
        emit RowsReady(Rows);
    emit ProgressChanged(Now);
    if (Final) {
        FinishedSent = true;
        emit Finished(Cancelled, Error);
    }
}

QString TCheckRun::ProgressText(const TRunProgress& P)
{
    const double Rate = P.Elapsed > 0 ? static_cast<double>(P.Done) / P.Elapsed : 0;
    const std::string Line = collection::TProgress::Line({}, P.Done, P.Total, P.AllKnown, Rate, P.Failed, 200);
    return QString::fromStdString(Line) + QStringLiteral(", %1 MB").arg(static_cast<double>(P.Bytes) / 1e6, 0, 'f', 1);
}

}  // namespace wavpeek::inspect

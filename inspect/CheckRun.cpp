/*
 * Runs the collection check on a worker thread and carries its rows and progress back to the
 * object's thread. Work gathers rows into Pending and progress into Progress under Lock. Post
 * queues at most one Deliver at a time through the Posted flag, and Deliver drains both and emits
 * the signals. For the final post, Deliver also joins the thread and sends Finished. FinishedSent
 * is set only there, and it is what makes Running false again.
 */
#include "CheckRun.h"

#include "Processors.h"
#include "Progress.h"

#include <exception>

namespace wavpeek::inspect {

namespace {

// Rows gathered before they are handed on without waiting for the next tick.
constexpr std::size_t BatchRows = 512;

}  // namespace

TCheckRun::TCheckRun(QObject* Parent) : QObject(Parent)
{
    // Registered so that rows and progress can travel through queued signal connections.
    qRegisterMetaType<TFileRow>();
    qRegisterMetaType<TRunProgress>();
    qRegisterMetaType<QVector<TFileRow>>();
}

TCheckRun::~TCheckRun()
{
    // The worker is stopped and waited for, so it never runs on after the object it posts to is
    // gone.
    Cancel();
    if (Thread.joinable())
        Thread.join();
}

bool TCheckRun::Start(const std::vector<std::string>& Paths, unsigned Jobs)
{
    if (Running())
        return false;
    // Assigning a new thread to a joinable std::thread would terminate the program.
    if (Thread.joinable())
        Thread.join();
    Stop = false;
    FinishedSent = false;
    {
        std::lock_guard Guard(Lock);
        Pending.clear();
        Progress = {};
        Posted = false;
    }
    // A Jobs of 0 means one job per processor, as ProcessorCount reports.
    Thread = std::thread(&TCheckRun::Work, this, Paths, Jobs != 0 ? Jobs : ProcessorCount());
    return true;
}

void TCheckRun::Cancel()
{
    Stop = true;
}

void TCheckRun::Work(std::vector<std::string> Paths, unsigned Jobs)
{
    collection::TOptions Options;
    Options.Paths = std::move(Paths);
    Options.Jobs = Jobs;
    Options.Interrupt = &Stop;
    Options.OnProgress = [this](const TRunProgress& Now) {
        {
            std::lock_guard Guard(Lock);
            Progress = Now;
        }
        Post(false);
    };
    collection::TCallbacks Callbacks;
    Callbacks.Check = [this](const collection::TFound& Found) {
        TFileRow Row = CheckRow(Found, ArchivePolicy);
        collection::TOutcome Outcome;
        // A folder the walk could not read keeps its own state; a file row in Errors or Unreadable
        // makes the exit status 1.
        Outcome.State = Found.Folder ? TState::UnreadableFolder : Row.State;
        Outcome.Exit = Row.State == TState::Errors || Row.State == TState::Unreadable ? 1 : 0;
        Outcome.Bytes = Row.Size;
        Outcome.Payload = std::move(Row);
        return Outcome;
    };
    Callbacks.Emit = [this](collection::TOutcome& Outcome, const std::function<void()>&) {
        bool Full = false;
        {
            std::lock_guard Guard(Lock);
            // Emit takes the row back out of the payload Check put there. Once 512 rows have
            // gathered, they are posted at once rather than left for the next progress tick.
            Pending.push_back(std::any_cast<TFileRow&&>(std::move(Outcome.Payload)));
            Full = Pending.size() >= BatchRows;
        }
        if (Full)
            Post(false);
        return true;
    };
    std::string Error;
    try {
        collection::Run(Options, Callbacks);
    } catch (const std::exception& E) {
        Error = E.what();
    }
    // The final post goes whether the run ended, was cancelled or threw; Error is empty unless it
    // threw.
    Post(true, Error);
}

// Hands what has gathered to the object's thread; one call waits there at a time.
void TCheckRun::Post(bool Final, const std::string& Error)
{
    {
        std::lock_guard Guard(Lock);
        // A non-final post is dropped while one is already queued, since that Deliver will take
        // whatever has gathered by then. The final post is always queued, so Finished is always
        // sent.
        if (Posted && !Final)
            return;
        Posted = true;
    }
    // Stop is read on the worker, so Cancelled tells whether Cancel came before the run ended.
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
    // The final post is the worker's last act in Work, so this join waits at most for the thread
    // to return.
    if (Final && Thread.joinable())
        Thread.join();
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
    // Rate is in files per second, and an Elapsed of 0 gives 0 rather than a division by zero.
    // Bytes are shown in megabytes with one decimal: 2500000 gives ", 2.5 MB".
    const double Rate = P.Elapsed > 0 ? static_cast<double>(P.Done) / P.Elapsed : 0;
    const std::string Line = collection::TProgress::Line({}, P.Done, P.Total, P.AllKnown, Rate, P.Failed, 200);
    return QString::fromStdString(Line) + QStringLiteral(", %1 MB").arg(static_cast<double>(P.Bytes) / 1e6, 0, 'f', 1);
}

}  // namespace wavpeek::inspect

#pragma once

// Checks a collection in the background, in the order the collection library finds
// its files, and hands the rows to the object's thread in batches, through queued
// calls, so the window's event loop is never held.

#include "FileRow.h"

#include <QObject>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace wavpeek::inspect {

struct TRunProgress {
    std::uint64_t Done = 0;
    std::uint64_t Total = 0;  // files known so far
    bool AllKnown = false;    // false while more may come
    std::uint64_t Failed = 0;
    std::uint64_t Bytes = 0;  // of the files done
    double Elapsed = 0;       // seconds
};

class TCheckRun final : public QObject {
    Q_OBJECT

public:
    explicit TCheckRun(QObject* Parent = nullptr);
    ~TCheckRun() override;

    // Begins checking Paths (files and folders); false when a run is still going.
    bool Start(const std::vector<std::string>& Paths, unsigned Jobs = 0);
    // The archive's policy each file is judged by from the next run on; none when null.
    void SetPolicy(const policy::TPolicy* Policy) { ArchivePolicy = Policy; }
    // Asks the run to stop: no file is begun, those begun are finished and handed on.
    void Cancel();
    bool Running() const { return Thread.joinable() && !FinishedSent; }

    // The line the progress shows, e.g. "checked 12 of 40+ files, 300 files/s, 1 failed".
    static QString ProgressText(const TRunProgress& Progress);

signals:
    void RowsReady(const QVector<wavpeek::inspect::TFileRow>& Rows);
    void ProgressChanged(const wavpeek::inspect::TRunProgress& Progress);
    // Error: what ended the run early, other than Cancel; empty when nothing did.
    void Finished(bool Cancelled, const QString& Error);

private:
    void Work(std::vector<std::string> Paths, unsigned Jobs);
    void Post(bool Final, const std::string& Error = {});
    void Deliver(bool Final, bool Cancelled, const QString& Error);
    void Join();

    std::thread Thread, Counter;
    std::atomic<bool> Stop{false};
    std::atomic<bool> StopCounting{false};
    std::atomic<std::uint64_t> Counted{0};
    std::atomic<bool> CountDone{false};
    bool FinishedSent = true;
    const policy::TPolicy* ArchivePolicy = nullptr;

    std::mutex Lock;                                                // guards what follows
    std::unordered_map<std::string, std::deque<TFileRow>> Checked;  // by path, until handed on in order
    std::vector<TFileRow> Pending;
    TRunProgress Progress;
    bool Posted = false;
};

}  // namespace wavpeek::inspect

Q_DECLARE_METATYPE(wavpeek::inspect::TFileRow)
Q_DECLARE_METATYPE(wavpeek::inspect::TRunProgress)

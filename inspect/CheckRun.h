#pragma once

// Checks a collection in the background through the collection run, as the check
// command does, and hands the rows to the object's thread in batches, through queued
// calls, so the window's event loop is never held.

#include "Collection.h"
#include "FileRow.h"

#include <QObject>
#include <QVector>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wavpeek::inspect {

using TRunProgress = collection::TRunProgress;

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

    std::thread Thread;
    std::atomic<bool> Stop{false};
    bool FinishedSent = true;
    const policy::TPolicy* ArchivePolicy = nullptr;

    std::mutex Lock;  // guards what follows
    std::vector<TFileRow> Pending;
    TRunProgress Progress;
    bool Posted = false;
};

}  // namespace wavpeek::inspect

Q_DECLARE_METATYPE(wavpeek::inspect::TFileRow)
Q_DECLARE_METATYPE(wavpeek::inspect::TRunProgress)

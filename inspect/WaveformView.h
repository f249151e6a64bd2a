#pragma once

// The waveform of a file's "data" chunk: the overview is computed in the background,
// once per file as it is on disk, and drawn when it arrives.

#include "Peaks.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace wavpeek::inspect {

class TWaveformView final : public QWidget {
    Q_OBJECT

public:
    static constexpr unsigned Columns = 2048;

    explicit TWaveformView(QWidget* Parent = nullptr);
    ~TWaveformView() override;

    // Draws the file at Path, which Result describes; an overview of the same file
    // unchanged since is taken from the cache.
    void Show(const std::string& Path, const check::TCheckResult& Result);
    void Clear();
    // The overview drawn; null while it is being computed.
    const TPeaks* Peaks() const { return Shown.get(); }

    QSize sizeHint() const override { return {400, 80}; }

signals:
    void PeaksReady();

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void StopWork();
    void Describe();
    void Arrived(unsigned ForShow, std::shared_ptr<const TPeaks> Peaks);

    std::thread Work;
    std::shared_ptr<std::atomic<bool>> Stop;
    std::string Key;     // of the file shown
    unsigned Shows = 0;  // tells an overview of the file shown from one of a file before
    std::shared_ptr<const TPeaks> Shown;
};

}  // namespace wavpeek::inspect

/*
 * Draws a min/max overview of a file's samples, computed on a worker thread and cached for the
 * whole process by path, size and modification time. Show clears the view, then takes a cached
 * overview at once or starts a thread that runs ComputePeaks and posts its result to the widget's
 * thread as a queued call to Arrived. Shows, raised by each Clear, lets Arrived drop results of an
 * earlier Show; the shared Stop flag lets StopWork end and join the thread before another starts.
 */
#include "WaveformView.h"

#include "Errors.h"

#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace wavpeek::inspect {

namespace {

// Overviews by file, length and modification time: a repaired file is drawn anew.
std::map<std::string, std::shared_ptr<const TPeaks>>& Cache()
{
    static std::map<std::string, std::shared_ptr<const TPeaks>> Peaks;
    return Peaks;
}

std::string CacheKey(const std::string& Path)
{
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0)
        return {};
    // For example "/a.wav\n44\n12.5" for a 44-byte file, so any change of size or time makes a new
    // key. The key is empty when stat fails, which turns off the cache and leaves paintEvent
    // drawing only the background.
    return Path + '\n' + std::to_string(Info.st_size) + '\n' + std::to_string(Info.st_mtim.tv_sec) + '.' +
           std::to_string(Info.st_mtim.tv_nsec);
}

}  // namespace

TWaveformView::TWaveformView(QWidget* Parent) : QWidget(Parent)
{
    setAccessibleName(tr("Waveform"));
    setMinimumHeight(60);
}

TWaveformView::~TWaveformView()
{
    StopWork();
}

void TWaveformView::StopWork()
{
    // The flag is set before joining so a running ComputePeaks can end early instead of finishing
    // the whole file.
    if (Stop)
        *Stop = true;
    if (Work.joinable())
        Work.join();
    Stop.reset();
}

void TWaveformView::Clear()
{
    StopWork();
    // A result the old thread queued before it was joined still arrives later, and the new count
    // makes Arrived ignore it.
    ++Shows;
    Key.clear();
    Shown.reset();
    setAccessibleDescription({});
    update();
}

void TWaveformView::Show(const std::string& Path, const check::TCheckResult& Result)
{
    Clear();
    Key = CacheKey(Path);
    if (const auto Cached = Cache().find(Key); !Key.empty() && Cached != Cache().end()) {
        Shown = Cached->second;
        Describe();
        emit PeaksReady();
        return;
    }
    Stop = std::make_shared<std::atomic<bool>>(false);
    // Stop is copied into the thread so the flag outlives StopWork's reset, and ForShow records
    // which Show this result belongs to.
    Work = std::thread([this, Path, Result, Stop = Stop, ForShow = Shows] {
        auto Peaks = std::make_shared<TPeaks>();
        const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (Fd < 0) {
            Peaks->NotDrawn = "not drawn: the file cannot be opened";
        } else {
            try {
                *Peaks = ComputePeaks(*check::FdSource(Fd), Result, Columns, *Stop);
            } catch (const TError& E) {
                Peaks->NotDrawn = std::string("not drawn: ") + E.what();
            }
            ::close(Fd);
        }
        if (*Stop)
            return;  // the view has moved on; it joins this thread before it goes
        QMetaObject::invokeMethod(
            this, [this, ForShow, Peaks = std::shared_ptr<const TPeaks>(Peaks)] { Arrived(ForShow, Peaks); },
            Qt::QueuedConnection);
    });
}

void TWaveformView::Arrived(unsigned ForShow, std::shared_ptr<const TPeaks> Peaks)
{
    if (ForShow != Shows)
        return;  // of a file no longer shown
    if (Work.joinable())
        Work.join();
    // Results marked "stopped" stay out of the cache so the next Show computes them again, while
    // reasons such as an unopenable file are kept.
    if (!Key.empty() && Peaks->NotDrawn != "stopped")
        Cache()[Key] = Peaks;
    Shown = std::move(Peaks);
    Describe();
    update();
    emit PeaksReady();
}

// For a screen reader: why nothing is drawn, or how loud the recording is where.
void TWaveformView::Describe()
{
    if (!Shown->NotDrawn.empty()) {
        setAccessibleDescription(QString::fromStdString(Shown->NotDrawn));
        return;
    }
    float Peak = 0;
    std::size_t At = 0;
    for (std::size_t C = 0; C < Shown->Low.size(); ++C) {
        // Each column counts by its larger side, so a column from -0.5 to 0.25 counts as 0.5,
        // which reads as about -6.0 dBFS. A peak at column 1024 of 2048 reads as 50%.
        const float Here = std::max(-Shown->Low[C], Shown->High[C]);
        if (Here > Peak) {
            Peak = Here;
            At = C;
        }
    }
    const double Where = Shown->Low.empty() ? 0 : 100.0 * static_cast<double>(At) / Shown->Low.size();
    setAccessibleDescription(
        Peak <= 0
            ? tr("Silence throughout")
            : tr("Peak %1 dBFS, %2% of the way through").arg(20 * std::log10(Peak), 0, 'f', 1).arg(Where, 0, 'f', 0));
}

void TWaveformView::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    const QPalette& P = palette();
    Painter.fillRect(rect(), P.base());
    if (Key.empty())
        return;
    Painter.setPen(P.color(QPalette::PlaceholderText));
    if (!Shown) {
        Painter.drawText(rect(), Qt::AlignCenter, tr("computing the waveform..."));
        return;
    }
    if (!Shown->NotDrawn.empty()) {
        Painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(Shown->NotDrawn));
        return;
    }
    const double Middle = height() / 2.0;
    Painter.setPen(P.color(QPalette::Mid));
    Painter.drawLine(QPointF(0, Middle), QPointF(width(), Middle));
    Painter.setPen(P.color(QPalette::Highlight));
    const std::size_t Count = Shown->Low.size();
    for (int X = 0; X < width(); ++X) {
        // The columns that fall under this pixel, merged.
        const std::size_t First = static_cast<std::size_t>(X) * Count / static_cast<std::size_t>(width());
        const std::size_t Last = std::max(First + 1, static_cast<std::size_t>(X + 1) * Count / width());
        // Starting inverted means a pixel with no column leaves High below Low and draws nothing.
        float Low = 1, High = -1;
        for (std::size_t C = First; C < Last && C < Count; ++C) {
            Low = std::min(Low, Shown->Low[C]);
            High = std::max(High, Shown->High[C]);
        }
        if (High >= Low)
            Painter.drawLine(QPointF(X + 0.5, Middle - High * Middle), QPointF(X + 0.5, Middle - Low * Middle));
    }
}

}  // namespace wavpeek::inspect

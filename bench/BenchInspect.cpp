// The inspector's own rows: filling the table from a folder, with the longest stall of
// the event loop meanwhile (a timer probe), and the detail of a 4 GiB file until painted.
// With --filter, instead: keys typed into the filter while the folder is being checked,
// each timed from its arrival in the event queue until the table has painted it.
// Usage: wavpeek-bench-inspect FOLDER
//        wavpeek-bench-inspect --filter FOLDER
// Prints "fill FILES SECONDS STALL_MS" and "detail MS", one line each; with --filter,
// "filter KEYS ROWS MEDIAN_MS P95_MS".
#include "FileDetail.h"
#include "FileTable.h"
#include "InspectWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void PutU32(std::uint8_t* P, std::uint32_t V)
{
    for (int I = 0; I < 4; ++I)
        P[I] = static_cast<std::uint8_t>(V >> (8 * I));
}

void PutU16(std::uint8_t* P, std::uint16_t V)
{
    P[0] = static_cast<std::uint8_t>(V);
    P[1] = static_cast<std::uint8_t>(V >> 8);
}

// A 4 GiB stereo 16-bit file, all but its header a hole.
bool MakeBigFile(const std::string& Path)
{
    const std::uint64_t Length = (std::uint64_t(4) << 30) - 2;
    std::array<std::uint8_t, 44> H{};
    std::copy_n("RIFF", 4, H.begin());
    PutU32(&H[4], static_cast<std::uint32_t>(Length - 8));
    std::copy_n("WAVEfmt ", 8, H.begin() + 8);
    PutU32(&H[16], 16);
    PutU16(&H[20], 1);
    PutU16(&H[22], 2);
    PutU32(&H[24], 48000);
    PutU32(&H[28], 48000 * 4);
    PutU16(&H[32], 4);
    PutU16(&H[34], 16);
    std::copy_n("data", 4, H.begin() + 36);
    PutU32(&H[40], static_cast<std::uint32_t>(Length - 44));
    const int Fd = ::open(Path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    const bool Made = Fd >= 0 && ::write(Fd, H.data(), H.size()) == static_cast<ssize_t>(H.size()) &&
                      ::ftruncate(Fd, static_cast<off_t>(Length)) == 0;
    if (Fd >= 0)
        ::close(Fd);
    return Made;
}

// Times each key from when it is queued until the table's next paint, as a user sees it.
class TKeyTimer final : public QObject {
public:
    explicit TKeyTimer(wavpeek::inspect::TInspectWindow& Window) : Window(Window)
    {
        Window.View()->viewport()->installEventFilter(this);
        Clock.start();
    }

    // Queues the next key: a digit, then Backspace, in turn.
    void Type()
    {
        if (Sent >= 0)
            return;  // the last one has not been painted yet
        const int Key = (Times.size() % 2 == 0) ? Qt::Key_1 : Qt::Key_Backspace;
        const QString Text = Key == Qt::Key_1 ? QStringLiteral("1") : QString();
        Sent = Clock.nsecsElapsed();
        QLineEdit* Field = Window.FilterField();
        QCoreApplication::postEvent(Field, new QKeyEvent(QEvent::KeyPress, Key, Qt::NoModifier, Text));
        QCoreApplication::postEvent(Field, new QKeyEvent(QEvent::KeyRelease, Key, Qt::NoModifier, Text));
    }

    std::vector<double> Times;  // ms

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Painted once the text it shows is the text typed.
        if (Event->type() == QEvent::Paint && Sent >= 0 &&
            Window.FilterField()->text() == ((Times.size() % 2 == 0) ? QStringLiteral("1") : QString())) {
            Times.push_back(static_cast<double>(Clock.nsecsElapsed() - Sent) / 1e6);
            Sent = -1;
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    wavpeek::inspect::TInspectWindow& Window;
    QElapsedTimer Clock;
    qint64 Sent = -1;
};

int FilterWhileChecking(wavpeek::inspect::TInspectWindow& Window, const char* Folder)
{
    TKeyTimer Keys(Window);
    QTimer Typist;
    QObject::connect(&Typist, &QTimer::timeout, &Keys, [&] { Keys.Type(); });
    QSignalSpy Idle(&Window, &wavpeek::inspect::TInspectWindow::Idle);
    Window.Open({Folder});
    Typist.start(60);  // a quick typist
    if (!Idle.wait(600000))
        return 1;
    Typist.stop();
    std::vector<double> Times = Keys.Times;
    if (Times.empty())
        return 1;
    std::sort(Times.begin(), Times.end());
    const auto At = [&](double Share) {
        return Times[std::min(Times.size() - 1, static_cast<std::size_t>(Share * Times.size()))];
    };
    std::printf("filter %zu %d %.1f %.1f\n", Times.size(), Window.Model()->rowCount(), At(0.5), At(0.95));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    const bool Filter = argc == 3 && std::string(argv[1]) == "--filter";
    if (argc != 2 && !Filter) {
        std::fprintf(stderr, "Usage: wavpeek-bench-inspect [--filter] FOLDER\n");
        return 2;
    }
    wavpeek::inspect::TInspectWindow Window;
    Window.show();
    if (!QTest::qWaitForWindowExposed(&Window))
        return 1;
    if (Filter)
        return FilterWhileChecking(Window, argv[2]);

    // The probe: a timer due every millisecond; the longest time between its calls is
    // the longest the event loop was held.
    QElapsedTimer Clock;
    qint64 Last = 0, Longest = 0;
    QTimer Probe;
    Probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        const qint64 Now = Clock.nsecsElapsed();
        Longest = std::max(Longest, Now - Last);
        Last = Now;
    });
    QSignalSpy Idle(&Window, &wavpeek::inspect::TInspectWindow::Idle);
    Clock.start();
    Probe.start(1);
    Window.Open({argv[1]});
    if (!Idle.wait(600000))
        return 1;
    const double Seconds = static_cast<double>(Clock.nsecsElapsed()) / 1e9;
    Probe.stop();
    std::printf("fill %d %.3f %.1f\n", Window.Model()->rowCount(), Seconds, static_cast<double>(Longest) / 1e6);

    const std::string Big = std::string(argv[1]) + "/../wavpeek-bench-inspect-4g.wav";
    if (!MakeBigFile(Big))
        return 1;
    QElapsedTimer Detail;
    Detail.start();
    Window.Detail()->Show(Big);
    Window.Detail()->repaint();
    std::printf("detail %.1f\n", static_cast<double>(Detail.nsecsElapsed()) / 1e6);
    Window.Detail()->Clear();
    ::unlink(Big.c_str());
    return 0;
}

// The inspector on a desktop: on a virtual X display with a window manager, a folder
// open and a damaged file chosen (the screen is kept as the test's artefact), and a
// repaired copy saved of the file shown.
#include "CopyRepair.h"
#include "FileDetail.h"
#include "FileTable.h"
#include "Fixtures.h"
#include "InspectWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace wavpeek::inspect;
using namespace wavpeek::test;

// A busy machine may keep the window manager waiting for a while.
constexpr int Patience = 20000;

class TScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QGuiApplication::platformName() == "xcb", "needs an X display"); }

    void mappedAnsweringAndShown()
    {
        TTempDir Dir;
        for (const TNamedFile& F : CheckFixtures())
            WriteFileBytes(Dir.File(F.Name + ".wav"), F.Bytes);
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowActive(&Window, Patience));
        QSignalSpy Idle(&Window, &TInspectWindow::Idle);
        Window.Open({Dir.Path()});
        QVERIFY(Idle.wait(Patience));
        // A file with a warning and a chunk map worth seeing.
        for (int Row = 0; Row < Window.Filter()->rowCount(); ++Row)
            if (Window.Filter()->index(Row, 0).data().toString() == QStringLiteral("odd_chunk_pad_nonzero.wav"))
                Window.View()->selectRow(Row);
        QTreeWidget* Diagnostics = Window.Detail()->DiagnosticList();
        QVERIFY(Diagnostics->topLevelItemCount() > 0);
        Diagnostics->setCurrentItem(Diagnostics->topLevelItem(0));

        // Answering: a timer set now fires at once.
        QElapsedTimer Clock;
        Clock.start();
        bool Fired = false;
        QTimer::singleShot(0, this, [&] { Fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(Fired, 1000);
        QVERIFY(Clock.elapsed() < 1000);
        QVERIFY(Window.isVisible());
        QVERIFY(Window.windowHandle()->isExposed());

        QTest::qWait(200);  // the last paints
        const QPixmap Screen = Window.screen()->grabWindow(0);
        QVERIFY(!Screen.isNull());
        QVERIFY(Screen.save(QStringLiteral(WAVPEEK_SCREENSHOT)));
        // Something was drawn where the window is: more than one colour.
        const QImage Shot = Screen.toImage().copy(Window.frameGeometry());
        QVERIFY(Shot.pixel(Shot.width() / 2, Shot.height() / 4) != Shot.pixel(5, Shot.height() - 5) ||
                Shot.pixel(Shot.width() / 2, Shot.height() / 2) != Shot.pixel(5, Shot.height() - 5));
        qInfo("screenshot: %s", WAVPEEK_SCREENSHOT);
    }

    // With the window framed and given the keyboard, the file dialog a window of its own.
    void copyRepairWhileShown()
    {
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowActive(&Window, Patience));
        SaveRepairedCopyWhileShown(Window, Patience);
    }
};

QTEST_MAIN(TScreenshotTest)
#include "ScreenshotTest.moc"

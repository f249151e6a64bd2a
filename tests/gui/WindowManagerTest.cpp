// The window under a real window manager, which frames it and gives it the keyboard.
// Run by with_window_manager.sh on a virtual X display.
#include "StartUp.h"
#include "Unit1.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace wavpeek;

// A busy machine may keep the window manager waiting for a while.
constexpr int Patience = 20000;

class TWindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QGuiApplication::platformName() == "xcb", "needs an X display"); }

    // The frame, title bar included, sits in the middle of the screen's free area.
    void centresTheFrame()
    {
        const auto Form = ShowMainWindow(*qApp);
        QVERIFY(QTest::qWaitForWindowActive(Form.get(), Patience));
        const QRect Free = Form->screen()->availableGeometry();
        // The title bar is known once the window manager has framed the window.
        QTRY_VERIFY_WITH_TIMEOUT(Form->frameGeometry().height() > Form->height(), Patience);
        QTRY_VERIFY2_WITH_TIMEOUT((Form->frameGeometry().center() - Free.center()).manhattanLength() <= 2,
                                  qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                                 .arg(Form->frameGeometry().x())
                                                 .arg(Form->frameGeometry().y())
                                                 .arg(Form->frameGeometry().width())
                                                 .arg(Form->frameGeometry().height())
                                                 .arg(Free.width())
                                                 .arg(Free.height())),
                                  Patience);
        QCOMPARE(Form->size(), QSize(361, 287));
    }

    // Once the window manager has activated the window, Read wav has the focus and
    // shows its frame as it does after Tab.
    void showsTheFocusFrame()
    {
        const auto Form = ShowMainWindow(*qApp);
        QVERIFY(QTest::qWaitForWindowActive(Form.get(), Patience));
        QCOMPARE(QApplication::focusWidget(), Form->Button1);
        const QImage AtStart = Form->Button1->grab().toImage();
        QTest::keyClick(Form->Button1, Qt::Key_Tab);
        QVERIFY(Form->Button1->grab().toImage() != AtStart);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), Form->Button1);
        QCOMPARE(Form->Button1->grab().toImage(), AtStart);
    }
};

QTEST_MAIN(TWindowManagerTest)
#include "WindowManagerTest.moc"

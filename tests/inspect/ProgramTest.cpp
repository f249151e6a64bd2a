// wavpeek-inspect as started from a terminal: the same answers as wavpeek before any
// display is needed, and files and folders taken as arguments.
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace wavpeek::test;

class TInspectProgramTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the arguments, extra environment entries, whether the program should still be
    // running, its exit code, and regular expressions for standard output and standard error.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("Args");
        QTest::addColumn<QStringList>("Env");
        QTest::addColumn<bool>("StaysUp");
        QTest::addColumn<int>("ExitCode");
        QTest::addColumn<QString>("Out");  // a regular expression
        QTest::addColumn<QString>("Err");  // a regular expression

        // The offscreen platform lets the program open its window without a display.
        const QStringList Offscreen = {"QT_QPA_PLATFORM=offscreen"};
        // The usage line must be followed by at least one further line.
        const QString Help = "^Usage: wavpeek-inspect \\[--help \\| --version\\] \\[DIR \\| FILE\\]\\.\\.\\.\n(.*\n)+$";
        // With no extra environment, this row expects neither DISPLAY nor WAYLAND_DISPLAY to be
        // set, exit code 1 and only the message on standard error.
        QTest::newRow("no display") << QStringList() << QStringList() << false << 1 << "^$"
                                    << "^wavpeek-inspect: cannot open a display \\(DISPLAY and WAYLAND_DISPLAY are "
                                       "not set\\)\n$";
        QTest::newRow("--help without a display")
            << QStringList{"--help"} << QStringList() << false << 0 << Help << "^$";
        // Help wins even when it comes after a folder argument.
        QTest::newRow("-h beside a folder") << QStringList{"/tmp", "-h"} << Offscreen << false << 0 << Help << "^$";
        QTest::newRow("--version") << QStringList{"--version"} << QStringList() << false << 0
                                   << "^wavpeek-inspect " WAVPEEK_VERSION_TEXT "\n$"
                                   << "^$";
        // The offscreen platform's own note on a window that has a minimum size; nothing of ours.
        const QString Quiet = "^(This plugin does not support propagateSizeHints\\(\\)\n)*$";
        // The exit code -1 of rows that stay up is never compared.
        QTest::newRow("no arguments") << QStringList() << Offscreen << true << -1 << "^$" << Quiet;
        QTest::newRow("a missing file") << QStringList{"missing.wav"} << Offscreen << true << -1 << "^$" << Quiet;
        // Qt's own option picks the platform from the arguments instead of the environment.
        QTest::newRow("Qt's -platform option")
            << QStringList{"-platform", "offscreen"} << QStringList() << true << -1 << "^$" << Quiet;
    }

    void commandLine()
    {
        QFETCH(QStringList, Args);
        QFETCH(QStringList, Env);
        QFETCH(bool, StaysUp);
        QFETCH(int, ExitCode);
        QFETCH(QString, Out);
        QFETCH(QString, Err);

        const TProgramRun Run = RunProgram(QStringLiteral(WAVPEEK_INSPECT), Args, Env);
        QCOMPARE(Run.StayedUp, StaysUp);
        // A program that stays up has no exit code yet, so the code is compared only for rows that
        // end.
        if (!StaysUp)
            QCOMPARE(Run.ExitCode, ExitCode);
        // On a mismatch, the failure message shows the actual output.
        QVERIFY2(QRegularExpression(Out).match(Run.Out).hasMatch(), qPrintable(Run.Out));
        QVERIFY2(QRegularExpression(Err).match(Run.Err).hasMatch(), qPrintable(Run.Err));
    }
};

QTEST_MAIN(TInspectProgramTest)
#include "ProgramTest.moc"

// The wavpeek program as a user starts it: its command line, the display it needs, and
// its icon.
#include "ProgramRun.h"
#include "StartUp.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace wavpeek;
using namespace wavpeek::test;

// Runs the built wavpeek program as a child process for the command-line rows, and drives an
// in-process main window for the focus and icon checks; the icon check changes application-wide
// theme settings and puts them back at its end.
class TProgramTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the arguments, extra environment entries, whether the program should still be
    // running when RunProgram stops waiting, the exit code, and regular expressions for stdout and
    // stderr; -1 marks an exit code that is never compared.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("Args");
        QTest::addColumn<QStringList>("Env");
        QTest::addColumn<bool>("StaysUp");
        QTest::addColumn<int>("ExitCode");
        QTest::addColumn<QString>("Out");  // a regular expression
        QTest::addColumn<QString>("Err");  // a regular expression

        // The offscreen platform lets the window start with no display, so the rows that expect
        // the program to stay up use it.
        const QStringList Offscreen = {"QT_QPA_PLATFORM=offscreen"};
        // Anchored at both ends: the usage line, any lines, one saying the window takes no other
        // arguments, then the wavpeek-cli read FILE line and whatever follows it.
        const QString Help = "^Usage: wavpeek \\[--help \\| --version\\]\n(.*\n)*.*takes no other arguments.*\n"
                             ".*wavpeek-cli read FILE(.*\n)+$";
        const QString Ignored = "^wavpeek: the window takes no file arguments; wavpeek-cli read FILE reads a file "
                                "from the command line\n$";

        // The expected stderr names both display variables and is anchored at both ends, so
        // nothing else may be printed, and the status must be 1.
        QTest::newRow("no display") << QStringList() << QStringList() << false << 1 << "^$"
                                    << "^wavpeek: cannot open a display \\(DISPLAY and WAYLAND_DISPLAY are not "
                                       "set\\)\n$";
        // This pattern is anchored only at the start, so any detail may follow wavpeek's own
        // prefix.
        QTest::newRow("X11 asked for, no display")
            << QStringList() << QStringList{"QT_QPA_PLATFORM=xcb"} << false << 1 << "^$"
            << "^wavpeek: cannot open a display";
        // Qt's own words, then status 1 rather than an abort.
        QTest::newRow("display that cannot be reached")
            << QStringList() << QStringList{"DISPLAY=:9999"} << false << 1 << "^$"
            << "could not connect to display :9999\n(.*\n)*.*no Qt platform plugin could be initialized";
        // --help must be answered with no display at all, and -h after a file argument still wins
        // over the file.
        QTest::newRow("--help without a display")
            << QStringList{"--help"} << QStringList() << false << 0 << Help << "^$";
        QTest::newRow("-h beside a file") << QStringList{"take.wav", "-h"} << Offscreen << false << 0 << Help << "^$";
        // WAVPEEK_VERSION_TEXT is pasted into the literal, so any regex characters in the version
        // text act as pattern syntax.
        QTest::newRow("--version") << QStringList{"--version"} << QStringList() << false << 0
                                   << "^wavpeek " WAVPEEK_VERSION_TEXT "\n$"
                                   << "^$";
        QTest::newRow("no arguments") << QStringList() << Offscreen << true << -1 << "^$"
                                      << "^$";
        // A file argument does not stop the window: the program stays up and writes only the
        // Ignored line to stderr.
        QTest::newRow("a file argument") << QStringList{"take.wav"} << Offscreen << true << -1 << "^$" << Ignored;
        // Two arguments still give one line, not one per argument.
        QTest::newRow("two arguments, one line")
            << QStringList{"a.wav", "--json"} << Offscreen << true << -1 << "^$" << Ignored;
        // Qt's own options are not file arguments, and -platform needs no display.
        QTest::newRow("Qt's -platform option")
            << QStringList{"-platform", "offscreen"} << QStringList() << true << -1 << "^$"
            << "^$";
    }

    void commandLine()
    {
        QFETCH(QStringList, Args);
        QFETCH(QStringList, Env);
        QFETCH(bool, StaysUp);
        QFETCH(int, ExitCode);
        QFETCH(QString, Out);
        QFETCH(QString, Err);

        // The last argument tells RunProgram whether any stderr is expected, judged by Err
        // differing from the empty pattern.
        const TProgramRun Run = RunProgram(QStringLiteral(WAVPEEK_PROGRAM), Args, Env, Err != "^$");
        // A program expected to exit that stayed up, or the reverse, fails here before its output
        // is looked at.
        QCOMPARE(Run.StayedUp, StaysUp);
        if (!StaysUp) {
            QCOMPARE(Run.Status, QProcess::NormalExit);
            QCOMPARE(Run.ExitCode, ExitCode);
        }
        // match() searches anywhere, so the anchors inside each pattern decide how much of the
        // output must match; the output is printed on failure.
        QVERIFY2(QRegularExpression(Out).match(Run.Out).hasMatch(), qPrintable(Run.Out));
        QVERIFY2(QRegularExpression(Err).match(Run.Err).hasMatch(), qPrintable(Run.Err));
    }

    // Read wav shows its focus frame from the start, as it does once Tab has been used.
    void focusFrameFromTheStart()
    {
        const auto Form = ShowMainWindow(*qApp);
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
        QCOMPARE(QApplication::focusWidget(), Form->Button1);
        // Pixel comparison: leaving the button must change its image and coming back must give
        // exactly the starting image, which holds only if the frame was already drawn at the
        // start.
        const QImage AtStart = Form->Button1->grab().toImage();

        QTest::keyClick(Form->Button1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form->Memo1);
        QVERIFY(Form->Button1->grab().toImage() != AtStart);
        QTest::keyClick(Form->Memo1, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), Form->Button1);
        QCOMPARE(Form->Button1->grab().toImage(), AtStart);
    }

    // The installed icon theme's icon comes first; the built-in copy stands in without it.
    void programIcon()
    {
        // The search paths and theme name are application-wide, so they are saved here and
        // restored at the end.
        const QStringList OldPaths = QIcon::themeSearchPaths();
        const QString OldTheme = QIcon::themeName();

        // A minimal hicolor theme in a temporary folder: an index declaring one fixed 32x32 apps
        // directory, holding a copy of the 32-pixel resource named wavpeek.
        TTempDir Themes;
        QDir(QString::fromStdString(Themes.Path())).mkpath(QStringLiteral("hicolor/32x32/apps"));
        const QByteArray Index = "[Icon Theme]\nName=hicolor\nDirectories=32x32/apps\n\n"
                                 "[32x32/apps]\nSize=32\nType=Fixed\n";
        WriteFileBytes(Themes.File("hicolor/index.theme"), TBytes(Index.begin(), Index.end()));
        QVERIFY(QFile::copy(QStringLiteral(":/wavpeek/icons/32.png"),
                            QString::fromStdString(Themes.File("hicolor/32x32/apps/wavpeek.png"))));
        QIcon::setThemeName(QStringLiteral("hicolor"));

        // With the temporary theme searched, ProgramIcon must return the themed icon, named
        // wavpeek, offering only the 32x32 size it found.
        QIcon::setThemeSearchPaths({QString::fromStdString(Themes.Path())});
        const QIcon Installed = ProgramIcon();
        QCOMPARE(Installed.name(), QStringLiteral("wavpeek"));
        QCOMPARE(Installed.availableSizes(), QList<QSize>{QSize(32, 32)});

        // A search path that does not exist leaves no theme icon, so the built-in icon, with no
        // name and all six listed sizes, must come back.
        QIcon::setThemeSearchPaths({QString::fromStdString(Themes.File("none"))});
        const QIcon BuiltIn = ProgramIcon();
        QVERIFY(BuiltIn.name().isEmpty());
        for (const int Size : {16, 24, 32, 48, 64, 128})
            QVERIFY2(BuiltIn.availableSizes().contains(QSize(Size, Size)), qPrintable(QString::number(Size)));
        QCOMPARE(BuiltIn.pixmap(48).size(), QSize(48, 48));

        // The window gets it once it has been painted.
        QApplication::setWindowIcon(QIcon());
        // The application icon is cleared first so the window's icon can only come from
        // ShowMainWindow; QTRY_VERIFY polls until it appears.
        const auto Form = ShowMainWindow(*qApp);
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        QTRY_VERIFY(!Form->windowIcon().isNull());
        QCOMPARE(Form->windowIcon().availableSizes(), BuiltIn.availableSizes());

        QIcon::setThemeSearchPaths(OldPaths);
        QIcon::setThemeName(OldTheme);
    }
};

// QTEST_MAIN creates the QApplication that qApp refers to and runs each private slot, feeding
// every _data slot's rows to the slot of the same name.
QTEST_MAIN(TProgramTest)
#include "ProgramTest.moc"

/*
 * Tests the main form TForm1 in process: its layout and focus order, what Read wav puts in the
 * report, caption and warning label for various files, the bound on long reports, how read and
 * write failures reach the error box, and the guard that turns exceptions into messages. Most
 * tests give the form a TScriptedDialog in place of the file-open dialog and wrap the run in
 * TCapturedErrors, so a click completes with no modal window and errors are collected rather than
 * shown. Tests that want the real dialog or box use OnModal, armed before the click, to act on it
 * once it opens. initTestCase installs the Enter-to-click handling once for every test, and the
 * start-up test comes last because it changes the application font.
 */
#include "EnterClick.h"
#include "ErrorReport.h"
#include "Modal.h"
#include "StartUp.h"
#include "Streams.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavpeek;
using namespace wavpeek::test;

namespace {

// Stands in for the file-open dialog: returns Next, or cancels when it is empty.
class TScriptedDialog final : public qt::TOpenDialogBase {
public:
    // Counts every showing, cancelled or not, so tests can check how often a click opened the
    // dialog; a cancel leaves Chosen at the last accepted name.
    bool Execute() override
    {
        ++Shown;
        if (!Next)
            return false;
        Chosen = *Next;
        return true;
    }
    std::string FileName() const override { return Chosen; }

    // Set before a click; reset it to nothing to make the next showing a cancel.
    std::optional<std::string> Next;
    std::string Chosen;
    int Shown = 0;
};

// Collects what would reach the error box while it lives.
class TCapturedErrors {
public:
    // SetErrorReport returns the report it replaces, which is kept and reinstalled by the
    // destructor, so the earlier handler is back once this object leaves scope.
    TCapturedErrors()
        : Previous(qt::SetErrorReport([this](const std::string& Message) { Messages.push_back(Message); }))
    {
    }
    ~TCapturedErrors() { qt::SetErrorReport(std::move(Previous)); }

    // One entry per report, in the order they arrived.
    std::vector<std::string> Messages;

private:
    qt::TErrorReport Previous;
};

// A copy of a message box's text, title, icon, buttons and text format taken while it was open;
// Shown stays false if no box appeared.
struct TBoxSeen {
    bool Shown = false;
    QString Text, Title;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    Qt::TextFormat Format = Qt::AutoText;
};

// Records the next message box and closes it with its OK button.
void CloseNextBox(TBoxSeen& Seen)
{
    // OnModal runs the callback when the next QMessageBox opens; the fields are copied first, then
    // the box is closed.
    OnModal<QMessageBox>([&Seen](QMessageBox* Box) {
        Seen = {true, Box->text(), Box->windowTitle(), Box->icon(), Box->standardButtons(), Box->textFormat()};
        // A box with no OK button is rejected instead, so the test never waits on a box left open.
        if (QAbstractButton* Ok = Box->button(QMessageBox::Ok))
            Ok->click();
        else
            Box->reject();
    });
}

// An empty memo gives an empty list here, since splitting an empty string would give one empty
// line.
QStringList ReportOf(const TForm1& Form)
{
    const QString Text = Form.Memo1->toPlainText();
    return Text.isEmpty() ? QStringList() : Text.split(QLatin1Char('\n'));
}

// Paths built as bytes go through the local 8-bit codec so they compare with what the form shows.
QString Local(const std::string& Bytes)
{
    return QString::fromLocal8Bit(Bytes);
}

// The bytes whose expected report is GoodReport.
TBytes GoodFile()
{
    return SmallWaveFile();
}

// A function, as SmallWaveReport belongs to another file's start-up.
QStringList GoodReport()
{
    QStringList Lines;
    for (const std::string& Line : SmallWaveReport)
        Lines << QString::fromStdString(Line);
    return Lines;
}

// Sets the current directory for the life of the object.
class TCurrentDir {
public:
    // Changes the process-wide current directory, which Write wav writes into; the destructor
    // restores it even when a QCOMPARE returns early.
    explicit TCurrentDir(const std::string& Dir) : Old(std::filesystem::current_path())
    {
        std::filesystem::current_path(Dir);
    }
    ~TCurrentDir() { std::filesystem::current_path(Old); }

private:
    std::filesystem::path Old;
};

}  // namespace

// QTEST_MAIN runs each private slot as a test in declaration order.
class TWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Installed once for the application, so Return and keypad Enter click the focused button in
    // every test.
    void initTestCase() { qt::InstallEnterClicksButton(*qApp); }

    // Checks the form against its drawn design: a fixed size (minimum equals maximum), no maximize
    // button, the two-space caption prefix, and the font family asked for even where a substitute
    // is drawn.
    void startsAsDrawn()
    {
        TForm1 Form;
        Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&Form));

        QCOMPARE(Form.size(), QSize(361, 287));
        QCOMPARE(Form.minimumSize(), Form.maximumSize());
        QVERIFY(!(Form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(Form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(Form.windowTitle(), QStringLiteral("  RIFF"));
        QCOMPARE(Form.backgroundRole(), QPalette::Button);
        QCOMPARE(Form.font().families().value(0), QStringLiteral("MS Sans Serif"));
        QCOMPARE(Form.font().pointSize(), 8);
        // Whatever family stands in must be able to draw the Russian warning.
        QVERIFY(
            QFontDatabase::writingSystems(QFontInfo(Form.Label1->font()).family()).contains(QFontDatabase::Cyrillic));

        QCOMPARE(Form.Memo1->geometry(), QRect(8, 8, 345, 209));
        QCOMPARE(Form.Button1->geometry(), QRect(8, 248, 105, 33));
        QCOMPARE(Form.Button2->geometry(), QRect(248, 248, 105, 33));
        QCOMPARE(Form.Button1->text(), QStringLiteral("Read wav"));
        QCOMPARE(Form.Button2->text(), QStringLiteral("Write wav"));

        QVERIFY(Form.Memo1->toPlainText().isEmpty());
        QVERIFY(!Form.Memo1->isReadOnly());
        QCOMPARE(Form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(Form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(Form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(Form.Memo1->frameShadow(), QFrame::Sunken);

        // The warning must stay exactly 50 characters; Label1 starts hidden, bold and red.
        QCOMPARE(Form.Label1->text(), QStringLiteral("Несоответствие указанного размера с размером файла"));
        QCOMPARE(Form.Label1->text().size(), 50);
        QVERIFY(Form.Label1->isHidden());
        QVERIFY(Form.Label1->font().bold());
        QCOMPARE(Form.Label1->palette().color(Form.Label1->foregroundRole()), QColor(Qt::red));
        QCOMPARE(Form.Label1->pos(), QPoint(8, 224));
        // Whole text shown, ending no further right than the report (it is fitted when
        // first shown).
        Form.Label1->show();
        // horizontalAdvance is the text's full width in the label's font, so a narrower label
        // would clip it.
        QVERIFY(Form.Label1->width() >= QFontMetrics(Form.Label1->font()).horizontalAdvance(Form.Label1->text()));
        QVERIFY(Form.Label1->geometry().right() <= Form.Memo1->geometry().right());

        // Focus starts on Read wav; Tab goes to the report, Write wav and back.
        QCOMPARE(QApplication::focusWidget(), Form.Button1);
        // Tab order from the focused Read wav: report, Write wav, then back to Read wav.
        const QWidget* Expected[] = {Form.Memo1, Form.Button2, Form.Button1};
        for (const QWidget* Next : Expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Next);
        }
    }

    // Rows: a file name written into a temporary folder, its bytes, the report lines Memo1 must
    // show, and whether the size warning must be visible.
    void readsChosenFile_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QByteArray>("Bytes");
        QTest::addColumn<QStringList>("Report");
        QTest::addColumn<bool>("Warned");

        auto Bytes = [](const TBytes& B) {
            return QByteArray(reinterpret_cast<const char*>(B.data()), qsizetype(B.size()));
        };

        QTest::newRow("correct file") << "good.wav" << Bytes(GoodFile()) << GoodReport() << false;

        TBytes WrongSize = GoodFile();
        // Byte 4 is the low byte of the little-endian RIFF size; 41 is one more than the good
        // file's size of 40, and the report's second line shows the stated value.
        WrongSize[4] = 41;
        QStringList WrongReport = GoodReport();
        WrongReport[1] = "FileSize 41";
        QTest::newRow("RIFF size off by one") << "take.1.wav" << Bytes(WrongSize) << WrongReport << true;

        // Identifier bytes shown one character each: Latin-1 above 127, cut at a zero
        // byte, and a line feed passed through as it stands.
        const TBytes Odd = WaveFile(TRiff()
                                        .Raw({0xE9, 't', 0, 'x'})
                                        .U32(0)
                                        .Raw({0, 'a', 'b', 'c'})
                                        .U32(0)
                                        .Raw({'a', '\n', 'b', ' '})
                                        .U32(0)
                                        .Chunk("data", {}));
        // The name's backslash and colon must reach the caption as they stand. FileSize 36 is WAVE
        // (4) plus three 8-byte chunk headers and the data header (32). The zero byte ends the
        // first identifier after two characters and makes the second an empty line; the line feed
        // splits the third into "a" and "b " once the report is split.
        QTest::newRow("odd identifiers") << "a\\b:c.wav" << Bytes(Odd)
                                         << QStringList{"RIFF",        "FileSize 36",
                                                        "WAVE",        QString::fromLatin1("\xE9t"),
                                                        "chankSize 0", "",
                                                        "chankSize 0", QString("a"),
                                                        "b ",          "chankSize 0",
                                                        "data",        "chankSize 0"}
                                         << false;

        // A file that does not start with RIFF gives an empty report, no warning and no error
        // message.
        QTest::newRow("not RIFF") << "plain.txt" << QByteArray("just some text, not a wave file") << QStringList()
                                  << false;
    }

    // The form owns the dialog through the unique_ptr; the raw Dialog pointer stays usable while
    // Form lives and is used to read Shown.
    void readsChosenFile()
    {
        QFETCH(QString, Name);
        QFETCH(QByteArray, Bytes);
        QFETCH(QStringList, Report);
        QFETCH(bool, Warned);

        TTempDir Dir;
        const std::string Path = Dir.File(Name.toStdString());
        WriteFileBytes(Path, TBytes(Bytes.begin(), Bytes.end()));
        auto* Dialog = new TScriptedDialog;
        Dialog->Next = Path;
        TForm1 Form{std::unique_ptr<qt::TOpenDialogBase>(Dialog)};
        TCapturedErrors Errors;

        Form.Button1->click();

        QCOMPARE(Dialog->Shown, 1);
        // The caption is two spaces followed by the file's name without its folder.
        QCOMPARE(Form.windowTitle(), "  " + Name);
        QCOMPARE(ReportOf(Form), Report);
        QCOMPARE(!Form.Label1->isHidden(), Warned);
        QVERIFY(Errors.Messages.empty());
    }

    // A header followed by zeros reads as empty chunks of two lines each, after three
    // lines of head: the report is whole up to the bound, then ends in one line that
    // counts the rest.
    void boundsLongReports_data()
    {
        QTest::addColumn<int>("EmptyChunks");
        QTest::addColumn<QString>("LastLine");

        // Whole is the most empty chunks whose lines, three plus two per chunk, fit within
        // MaxReportLines. The rows assume an even bound: with 1000, Whole is 498 (999 lines, all
        // shown), 499 chunks give 1001 lines with 1 hidden, and 50498 chunks give 100999 lines
        // with 99999 hidden.
        const int Whole = (TForm1::MaxReportLines - 3) / 2;
        QTest::newRow("just under the bound") << Whole << "chankSize 0";
        QTest::newRow("one line over") << Whole + 1 << "... 1 more line not shown (wavpeek-cli read shows it)";
        QTest::newRow("far over") << Whole + 50000 << "... 99999 more lines not shown (wavpeek-cli read shows them)";
    }

    void boundsLongReports()
    {
        QFETCH(int, EmptyChunks);
        QFETCH(QString, LastLine);

        TTempDir Dir;
        const std::string Path = Dir.File("zeros.wav");
        // Fill of 8 zero bytes per chunk reads as one empty 8-byte chunk header each.
        WriteFileBytes(Path, WaveFile(TRiff().Fill(8 * std::size_t(EmptyChunks))));
        auto* Dialog = new TScriptedDialog;
        Dialog->Next = Path;
        TForm1 Form{std::unique_ptr<qt::TOpenDialogBase>(Dialog)};
        TCapturedErrors Errors;

        Form.Button1->click();

        const QStringList Report = ReportOf(Form);
        // Three head lines plus two per chunk; the report holds at most MaxReportLines of them
        // plus the one counting line.
        const qsizetype Lines = 3 + 2 * qsizetype(EmptyChunks);
        QCOMPARE(Report.size(), std::min<qsizetype>(Lines, TForm1::MaxReportLines + 1));
        QCOMPARE(Report.first(), QStringLiteral("RIFF"));
        QCOMPARE(Report.last(), LastLine);
        // The second-to-last line is an empty chunk's empty name in every row, because the shown
        // lines end on a name when the bound is even.
        QCOMPARE(Report[Report.size() - 2], QStringLiteral(""));
        QVERIFY(Errors.Messages.empty());

        // The next read starts from an empty report again.
        Dialog->Next = Dir.File("none.wav");
        // none.wav does not exist, so this read fails to open and must still clear the old report
        // rather than leave its lines.
        Form.Button1->click();
        QVERIFY(Form.Memo1->toPlainText().isEmpty());
    }

    // A recording set aside and never filled: 4 GiB of zeros, a hole on the disk, walks
    // as half a billion empty chunks, counted rather than walked 8 bytes at a time (the
    // time is printed for information; the benchmarks hold the target).
    void readsAHugeRunOfZerosQuickly()
    {
        TTempDir Dir;
        const std::string Path = Dir.File("set-aside.wav");
        // A RIFF size of 0xFFFFFFF8 plus the 8-byte RIFF header is exactly 2^32 bytes, the full 4
        // GiB file.
        const TBytes Head = TRiff().Id("RIFF").U32(0xFFFFFFF8u).Id("WAVE").Chunk("fmt ", FmtBody(16));
        WriteFileBytes(Path, Head);
        constexpr std::uint64_t Size = 4ull << 30;
        // truncate extends the file with zeros, kept as a hole where the filesystem supports it; a
        // filesystem that refuses the size skips the test.
        if (truncate(Path.c_str(), static_cast<off_t>(Size)) != 0)
            QSKIP("the test folder takes no 4 GiB file");
        auto* Dialog = new TScriptedDialog;
        Dialog->Next = Path;
        TForm1 Form{std::unique_ptr<qt::TOpenDialogBase>(Dialog)};
        TCapturedErrors Errors;

        QElapsedTimer Clock;
        Clock.start();
        Form.Button1->click();
        qInfo("4 GiB of zeros read in %lld ms", static_cast<long long>(Clock.elapsed()));

        // Head and format, an empty chunk per 8 bytes, then a header cut after its name.
        const std::uint64_t Empty = (Size - Head.size()) / 8;
        // Head is 36 bytes (12 of RIFF head, 8 of format header, 16 of format body). (2^32 - 36) /
        // 8 gives 536870907 empty chunks with 4 bytes left, the cut header's name. Lines are 10
        // for head and format, two per chunk, and one for the cut header.
        const std::uint64_t Lines = 10 + 2 * Empty + 1;
        const QStringList Report = ReportOf(Form);
        QCOMPARE(Report.size(), TForm1::MaxReportLines + 1);
        QCOMPARE(Report[11], QStringLiteral("chankSize 0"));
        QCOMPARE(Report.last(), QStringLiteral("... %1 more lines not shown (wavpeek-cli read shows them)")
                                    .arg(Lines - TForm1::MaxReportLines));
        QVERIFY(Errors.Messages.empty());
    }

    // The report stops at the "data" chunk, and the box says why, in wavpeek-cli's words.
    void memoryRefusedReachesTheBox()
    {
        TTempDir Dir;
        const std::string Path = Dir.File("big.wav");
        WriteFileBytes(Path, WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", TBytes(2000, 1))));
        auto* Dialog = new TScriptedDialog;
        Dialog->Next = Path;
        TForm1 Form{std::unique_ptr<qt::TOpenDialogBase>(Dialog)};
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));

        // Caps the memory stream at 1000 bytes, below the 2000-byte data chunk, so holding the
        // samples is refused; 0 is put back right after the click, as the other tests do.
        TMemoryStream::SetSizeLimit(1000);
        TBoxSeen Box;
        // The box is modal, so its catcher must be armed before the click that opens it.
        CloseNextBox(Box);
        Form.Button1->click();
        TMemoryStream::SetSizeLimit(0);
        QVERIFY(Box.Shown);
        QCOMPARE(Box.Text, QStringLiteral("memory ran out: the sample data needs 2000 bytes."));
        QCOMPARE(Box.Icon, QMessageBox::Critical);
        // The report keeps the lines read before the refusal, ending with the data chunk's size.
        QCOMPARE(ReportOf(Form).last(), QStringLiteral("chankSize 2000"));
    }

    void keepsCaptionButClearsReport()
    {
        TTempDir Dir;
        // A stated size of 0 disagrees with the file, so this file shows the warning; the good
        // read after it must hide it again.
        TBytes WrongSize = GoodFile();
        WrongSize[4] = 0;
        WriteFileBytes(Dir.File("wrong.wav"), WrongSize);
        WriteFileBytes(Dir.File("good.wav"), GoodFile());
        auto* Dialog = new TScriptedDialog;
        TForm1 Form{std::unique_ptr<qt::TOpenDialogBase>(Dialog)};
        TCapturedErrors Errors;

        Dialog->Next = Dir.File("wrong.wav");
        Form.Button1->click();
        QVERIFY(!Form.Label1->isHidden());

        Dialog->Next = Dir.File("good.wav");
        Form.Button1->click();
        QVERIFY(Form.Label1->isHidden());
        QCOMPARE(ReportOf(Form), GoodReport());

        Dialog->Next = Dir.File("wrong.wav");
        Form.Button1->click();
        // A cancelled showing clears the report and warning but keeps the caption of the last file
        // chosen.
        Dialog->Next.reset();
        Form.Button1->click();
        QCOMPARE(Form.windowTitle(), QStringLiteral("  wrong.wav"));
        QVERIFY(Form.Memo1->toPlainText().isEmpty());
        QVERIFY(Form.Label1->isHidden());

        // An open failure: the caption already names the file, the report stays empty.
        const std::string Missing = Dir.File("none.wav");
        Dialog->Next = Missing;
        Form.Button1->click();
        QCOMPARE(Form.windowTitle(), QStringLiteral("  none.wav"));
        QVERIFY(Form.Memo1->toPlainText().isEmpty());
        QCOMPARE(Errors.Messages.size(), size_t(1));
        // The captured message carries no closing full stop; the box adds one, as realDialogAndBox
        // shows.
        QCOMPARE(Local(Errors.Messages[0]), Local("Cannot open file \"" + Missing + "\". No such file or directory"));
        QVERIFY(Form.Button1->isEnabled());
    }

    // Uses the real QFileDialog and QMessageBox, acting on each through OnModal, always armed
    // before the click that shows it.
    void realDialogAndBox()
    {
        TTempDir Dir;
        const std::string Good = Dir.File("good.wav");
        WriteFileBytes(Good, GoodFile());
        std::filesystem::create_directory(Dir.File("sub"));
        TForm1 Form;
        Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&Form));

        bool Seen = false;
        OnModal<QFileDialog>([&](QFileDialog* Dialog) {
            Seen = true;
            // The dialog filters *.wav, takes any typed name whether or not it exists, and adds no
            // suffix.
            QCOMPARE(Dialog->nameFilters(), QStringList{"*.wav"});
            QCOMPARE(Dialog->fileMode(), QFileDialog::AnyFile);
            QVERIFY(Dialog->defaultSuffix().isEmpty());
            TypeIntoDialog(Dialog, Local(Good));
        });
        Form.Button1->click();
        QVERIFY(Seen);
        QCOMPARE(Form.windowTitle(), QStringLiteral("  good.wav"));
        QCOMPARE(ReportOf(Form), GoodReport());

        // The next showing starts with the path returned last; a typed folder is
        // entered, not returned; cancelling keeps the caption.
        QStringList Preselected;
        bool StayedOpen = false;
        QString EnteredDir;
        OnModal<QFileDialog>([&](QFileDialog* Dialog) {
            Preselected = Dialog->selectedFiles();
            // Typing a folder's path must enter that folder and leave the dialog open; rejecting
            // it afterwards counts as a cancel.
            TypeIntoDialog(Dialog, Local(Dir.File("sub")));
            StayedOpen = Dialog->isVisible();
            EnteredDir = Dialog->directory().absolutePath();
            Dialog->reject();
        });
        Form.Button1->click();
        QCOMPARE(Preselected, QStringList{Local(Good)});
        QVERIFY(StayedOpen);
        QCOMPARE(EnteredDir, Local(Dir.File("sub")));
        QCOMPARE(Form.windowTitle(), QStringLiteral("  good.wav"));
        QVERIFY(Form.Memo1->toPlainText().isEmpty());

        // A typed name of a missing file is accepted and ends in the open-failure box,
        // shown as plain text even when the name looks like markup.
        const std::string Missing = Dir.File("<i>gone.wav");
        TBoxSeen Box;
        OnModal<QFileDialog>([&](QFileDialog* Dialog) {
            // The box catcher is armed inside the dialog callback so it is ready for the box that
            // opens once the dialog returns.
            CloseNextBox(Box);
            TypeIntoDialog(Dialog, Local(Missing));
        });
        Form.Button1->click();
        QVERIFY(Box.Shown);
        // The box ends the reason with a full stop; PlainText keeps the "<i>" in the name from
        // being rendered as markup.
        QCOMPARE(Box.Text, Local("Cannot open file \"" + Missing + "\". No such file or directory."));
        QCOMPARE(Box.Title, QCoreApplication::applicationName());
        QCOMPARE(Box.Icon, QMessageBox::Critical);
        QCOMPARE(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(Box.Format, Qt::PlainText);
        QCOMPARE(Form.windowTitle(), QStringLiteral("  <i>gone.wav"));
        QVERIFY(Form.Memo1->toPlainText().isEmpty());
        QVERIFY(Form.isEnabled());
    }

    // Return and keypad Enter on the focused Read wav each open the dialog once; with no Next set,
    // each showing cancels and nothing is read.
    void enterClicksFocusedButton()
    {
        auto* Dialog = new TScriptedDialog;
        TForm1 Form{std::unique_ptr<qt::TOpenDialogBase>(Dialog)};
        Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&Form));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(Dialog->Shown, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(Dialog->Shown, 2);

        // In the report, Return still starts a new line.
        Form.Memo1->setFocus();
        // In the memo Return inserts a line break, giving two blocks, and opens no dialog.
        QTest::keyClick(Form.Memo1, Qt::Key_Return);
        QCOMPARE(Dialog->Shown, 2);
        QCOMPARE(Form.Memo1->blockCount(), 2);
    }

    void writesSampleIntoCurrentDirectory()
    {
        TTempDir Dir;
        TCurrentDir Cwd(Dir.Path());
        TForm1 Form(std::make_unique<TScriptedDialog>());
        TCapturedErrors Errors;
        Form.setWindowTitle("  before.wav");
        Form.Memo1->setPlainText("kept");
        Form.Label1->show();
        // A 1000000-byte old file, so the 882048-byte result shows the old one was replaced rather
        // than kept.
        WriteFileBytes(Dir.File("Sample.wav"), TBytes(1000000, 0xAA));

        Form.Button2->click();

        QVERIFY(Errors.Messages.empty());
        const TBytes Written = ReadFileBytes(Dir.File("Sample.wav"));
        QCOMPARE(Written.size(), size_t(882048));
        QCOMPARE(std::string(Written.begin(), Written.begin() + 4), std::string("RIFF"));
        // Write wav leaves the caption, the report and the warning alone.
        QCOMPARE(Form.windowTitle(), QStringLiteral("  before.wav"));
        QCOMPARE(Form.Memo1->toPlainText(), QStringLiteral("kept"));
        QVERIFY(!Form.Label1->isHidden());
    }

    // Each case breaks one thing, clicks Write wav with the box catcher armed, mends it, then
    // checks the box and, where the case keeps an old file, that its bytes are unchanged.
    void writeFailuresReachTheBox()
    {
        TTempDir Dir;
        TCurrentDir Cwd(Dir.Path());
        const std::string Sample = Dir.File("Sample.wav");
        const TBytes Old = {'o', 'l', 'd'};
        struct TCase {
            const char* Name;
            std::function<void()> Break, Mend;
            std::string Message;
            bool KeepsOld;
        };
        // The current file-size limit is saved so the third case can lower it and restore it
        // exactly.
        rlimit Limit{};
        getrlimit(RLIMIT_FSIZE, &Limit);
        const TCase Cases[] = {
            {"directory in the way", [&] { std::filesystem::create_directory(Sample); },
             [&] { std::filesystem::remove(Sample); }, "Cannot create file \"" + Sample + "\". Is a directory.", false},
            {"memory runs out", [] { TMemoryStream::SetSizeLimit(1000); }, [] { TMemoryStream::SetSizeLimit(0); },
             "Out of memory while expanding memory stream.", true},
            {"file cut short",
             [&] {
                 // With SIGXFSZ ignored, writing past the limit fails with File too large instead
                 // of ending the test process.
                 std::signal(SIGXFSZ, SIG_IGN);
                 rlimit Small = Limit;
                 // Only the soft limit drops, to 1000 bytes, far below the 882048 bytes Write wav
                 // produces.
                 Small.rlim_cur = 1000;
                 setrlimit(RLIMIT_FSIZE, &Small);
             },
             [&] {
                 setrlimit(RLIMIT_FSIZE, &Limit);
                 std::signal(SIGXFSZ, SIG_DFL);
             },
             // The system's reason follows, and the box ends it with a full stop.
             "Cannot write file \"" + Sample + "\". File too large.", false},
        };
        TForm1 Form(std::make_unique<TScriptedDialog>());
        Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&Form));

        for (const TCase& Case : Cases) {
            std::error_code Ignored;
            // Removes whatever the last case left, including the first case's directory; an absent
            // path is ignored.
            std::filesystem::remove_all(Sample, Ignored);
            if (Case.KeepsOld)
                WriteFileBytes(Sample, Old);
            Case.Break();
            TBoxSeen Box;
            CloseNextBox(Box);
            Form.Button2->click();
            Case.Mend();
            QVERIFY2(Box.Shown, Case.Name);
            QCOMPARE(Box.Text, Local(Case.Message));
            QCOMPARE(Box.Icon, QMessageBox::Critical);
            if (Case.KeepsOld)
                QVERIFY2(ReadFileBytes(Sample) == Old, Case.Name);

            // The window stays usable: the next Write wav succeeds.
            Form.Button2->click();
            // 882048 bytes is the full file, so the window works again once the fault is mended.
            QCOMPARE(std::filesystem::file_size(Sample), std::uintmax_t(882048));
        }
    }

    // RunGuarded turns each escaping exception into one message: bad_alloc, what() of the
    // runtime_error, and a generic text for an int; the body that throws nothing adds none, so
    // four calls give three messages in order.
    void guardTurnsEscapesIntoMessages()
    {
        TCapturedErrors Errors;
        qt::RunGuarded([] { throw std::bad_alloc(); });
        qt::RunGuarded([] { throw std::runtime_error("Plain failure"); });
        qt::RunGuarded([] { throw 42; });
        qt::RunGuarded([] {});
        const std::vector<std::string> Expected = {"Out of memory", "Plain failure", "Unknown error"};
        QVERIFY(Errors.Messages == Expected);
    }

    // Last: the start-up changes the program's font for good.
    void startUpGivesTheProgramTheWindowsFace()
    {
        // After start-up the application font equals the form font, so a message box created later
        // inherits it.
        const auto Form = ShowMainWindow(*qApp);
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        QCOMPARE(QApplication::focusWidget(), Form->Button1);
        QCOMPARE(QApplication::font(), TForm1::FormFont());
        QMessageBox Box;
        QCOMPARE(Box.font(), Form->font());
    }
};

// QTEST_MAIN builds the QApplication that initTestCase and qApp use, then runs the slots in order.
QTEST_MAIN(TWindowTest)
#include "WindowTest.moc"

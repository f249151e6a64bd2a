// The inspector as used at a desk: a file shown is not held against its repair, a file
// has one row however often it is found and is checked again once it changes, the byte
// a diagnostic names is the one marked, a long path stays inside the screen, and the
// window is worked by keyboard.
#include "ChunkMap.h"
#include "CliRun.h"
#include "CopyRepair.h"
#include "FileDetail.h"
#include "FileTable.h"
#include "Fixtures.h"
#include "HexView.h"
#include "InspectWindow.h"
#include "Modal.h"
#include "RepairDialog.h"
#include "WaveformView.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

using namespace wavpeek;
using namespace wavpeek::inspect;
using namespace wavpeek::test;

namespace {

bool OpenAndWait(TInspectWindow& Window, const std::vector<std::string>& Paths)
{
    QSignalSpy Idle(&Window, &TInspectWindow::Idle);
    Window.Open(Paths);
    return Idle.wait(60000);
}

// wavpeek-cli as another program: its hold on a file meets ours as any other program's would.
int RunCli(const QStringList& Args)
{
    QProcess Cli;
    Cli.start(QStringLiteral(WAVPEEK_CLI), Args);
    return Cli.waitForFinished(60000) && Cli.exitStatus() == QProcess::NormalExit ? Cli.exitCode() : -1;
}

// Replaces the file at Path with Bytes by rename, as an editor saving a new take does.
void ReplaceByRename(const std::string& Path, const TBytes& Bytes)
{
    WriteFileBytes(Path + ".new", Bytes);
    std::filesystem::rename(Path + ".new", Path);
}

QAction* ActionNamed(QWidget& Window, const QString& Text)
{
    for (QAction* Action : Window.findChildren<QAction*>())
        if (Action->text() == Text)
            return Action;
    return nullptr;
}

// The columns of Image, within rows [Top, Bottom), where some pixel passes Test.
std::vector<int> Columns(const QImage& Image, int Top, int Bottom, const std::function<bool(QRgb)>& Test)
{
    std::vector<int> Found;
    for (int X = 0; X < Image.width(); ++X)
        for (int Y = Top; Y < Bottom && Y < Image.height(); ++Y)
            if (Test(Image.pixel(X, Y))) {
                Found.push_back(X);
                break;
            }
    return Found;
}

// Columns split where a gap wider than Gap parts them: [first, last] of each run.
std::vector<std::pair<int, int>> Runs(const std::vector<int>& Cols, double Gap)
{
    std::vector<std::pair<int, int>> Found;
    for (const int X : Cols) {
        if (Found.empty() || X - Found.back().second > Gap)
            Found.push_back({X, X});
        else
            Found.back().second = X;
    }
    return Found;
}

}  // namespace

class TDeskTest : public QObject {
    Q_OBJECT

private slots:
    // The byte view reads the file only while it paints: another program's repair in
    // place, and the inspector's own repair into a copy, both go ahead while the window
    // shows the file. The repaired file is then noticed at the view's next look.
    void shownFileIsNotHeld()
    {
        TTempDir Dir;
        const std::string Take = Dir.File("take.wav");
        WriteFileBytes(Take, Unfinished());
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        QVERIFY(OpenAndWait(Window, {Take}));
        Window.View()->selectRow(0);
        THexView* Hex = Window.Detail()->HexView();
        Hex->viewport()->repaint();
        QVERIFY(!Hex->VisibleLines().isEmpty());

        QCOMPARE(RunCli({QStringLiteral("repair"), QStringLiteral("--in-place"), QString::fromStdString(Take)}), 0);
        QCOMPARE(ReadFileBytes(Take), Finished());
        Hex->viewport()->repaint();
        QTRY_COMPARE(Window.Model()->Row(0).State, TState::Clean);
        QCOMPARE(Window.Detail()->DiagnosticList()->topLevelItemCount(), 0);
        QVERIFY(!Hex->FileChanged());
    }

    void copyRepairWhileShown()
    {
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        SaveRepairedCopyWhileShown(Window, 60000);
    }

    // However a folder already listed is named again, its files keep one row each, and
    // the table's export lists each once.
    void oneRowPerFile_data()
    {
        QTest::addColumn<QString>("Again");
        QTest::newRow("same name") << QString();
        QTest::newRow("trailing slash") << QStringLiteral("/");
        QTest::newRow("dot") << QStringLiteral("/.");
        QTest::newRow("double slash") << QStringLiteral("//");
        QTest::newRow("up and back") << QStringLiteral("/../DIR");
    }

    void oneRowPerFile()
    {
        QFETCH(QString, Again);
        TTempDir Dir;
        for (const char* Name : {"placeholder_zero", "plain", "odd_chunk_padded"})
            WriteFileBytes(Dir.File(std::string(Name) + ".wav"), CheckFixture(Name));
        const std::string Leaf = std::filesystem::path(Dir.Path()).filename().string();
        TInspectWindow Window;
        QVERIFY(OpenAndWait(Window, {Dir.Path()}));
        QVERIFY(OpenAndWait(
            Window,
            {Dir.Path() + QString(Again).replace(QStringLiteral("DIR"), QString::fromStdString(Leaf)).toStdString()}));
        QCOMPARE(Window.Model()->rowCount(), 3);
        // One file opened by name after its folder: still its one row.
        QVERIFY(OpenAndWait(Window, {Dir.File("plain.wav")}));
        QCOMPARE(Window.Model()->rowCount(), 3);

        TTempDir Out;
        QSignalSpy Exported(&Window, &TInspectWindow::Exported);
        Window.ExportCsv(QString::fromStdString(Out.File("all.csv")));
        QVERIFY(Exported.wait(60000));
        const TBytes Csv = ReadFileBytes(Out.File("all.csv"));
        QCOMPARE(std::string(Csv.begin(), Csv.end()), InProcess("check", {"--csv", Dir.Path()}).Out);
    }

    // F5 checks every row again; a file changed since it was checked is checked again when
    // chosen, and while it is shown, once a pane reads it again.
    void changedFilesAreCheckedAgain()
    {
        TTempDir Dir;
        const std::string A = Dir.File("a.wav"), B = Dir.File("b.wav"), C = Dir.File("c.wav");
        WriteFileBytes(A, CheckFixture("plain"));
        WriteFileBytes(B, Unfinished());
        WriteFileBytes(C, CheckFixture("plain"));
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowActive(&Window));
        QVERIFY(OpenAndWait(Window, {Dir.Path()}));
        const auto StateOf = [&](const std::string& Path) {
            return Window.Model()->Row(Window.Model()->RowOf(Path)).State;
        };
        QCOMPARE(StateOf(B), TState::Warnings);

        ReplaceByRename(A, Unfinished());
        WriteFileBytes(B, Finished());
        std::filesystem::remove(C);
        QSignalSpy Idle(&Window, &TInspectWindow::Idle);
        QTest::keyClick(Window.View(), Qt::Key_F5);
        QVERIFY(Idle.wait(60000));
        QCOMPARE(Window.Model()->rowCount(), 3);
        QCOMPARE(StateOf(A), TState::Warnings);
        QCOMPARE(StateOf(B), TState::Clean);
        QCOMPARE(StateOf(C), TState::Unreadable);

        // Chosen again after a change: the row and the panes are of the file as it is now.
        Window.View()->selectRow(
            Window.Filter()->mapFromSource(Window.Model()->index(Window.Model()->RowOf(A), 0)).row());
        QVERIFY(Window.Detail()->DiagnosticList()->topLevelItemCount() > 0);
        Window.View()->clearSelection();
        Window.View()->setCurrentIndex({});
        ReplaceByRename(A, Finished());
        Window.View()->selectRow(
            Window.Filter()->mapFromSource(Window.Model()->index(Window.Model()->RowOf(A), 0)).row());
        QCOMPARE(StateOf(A), TState::Clean);
        QCOMPARE(Window.Detail()->DiagnosticList()->topLevelItemCount(), 0);

        // Changed while shown: choosing a chunk reads the file again, and finds another.
        ReplaceByRename(A, Unfinished());
        QTreeWidget* Tree = Window.Detail()->ChunkTree();
        Tree->setCurrentItem(Tree->topLevelItem(0)->child(0));
        QTRY_COMPARE(StateOf(A), TState::Warnings);
        QVERIFY(Window.Detail()->DiagnosticList()->topLevelItemCount() > 0);
    }

    // The byte a diagnostic names is marked where its glyphs are drawn, in the hex and the
    // text columns, in faces whose glyphs advance by fractions of a pixel.
    void byteMarkedWhereDrawn_data()
    {
        QTest::addColumn<int>("Pixels");
        for (const int Pixels : {11, 12, 13, 15, 17, 19})
            QTest::addRow("%d px", Pixels) << Pixels;
    }

    void byteMarkedWhereDrawn()
    {
        QFETCH(int, Pixels);
        TTempDir Dir;
        // Row 0: fifteen spaces and a W, whose only ink in the text column is the W's.
        TBytes Bytes(32, 0x20);
        Bytes[15] = 'W';
        WriteFileBytes(Dir.File("w.bin"), Bytes);
        THexView View;
        QFont Face(QStringLiteral("DejaVu Sans Mono"));
        Face.setPixelSize(Pixels);
        Face.setHintingPreference(QFont::PreferNoHinting);
        View.setFont(Face);
        View.resize(1400, 200);
        View.show();
        QVERIFY(QTest::qWaitForWindowExposed(&View));
        QVERIFY(View.Open(Dir.File("w.bin")));
        const QImage Plain = View.viewport()->grab().toImage();
        View.Point(15);
        const QImage Marked = View.viewport()->grab().toImage();

        const int Line = View.fontMetrics().lineSpacing();
        const QRgb Base = View.palette().base().color().rgb();
        const QRgb Mark = View.palette().link().color().rgb();
        const auto Ink = Runs(Columns(Plain, Line, 2 * Line, [&](QRgb P) { return P != Base; }), 0.75 * Pixels * 0.6);
        const auto Marks = Runs(Columns(Marked, Line, 2 * Line, [&](QRgb P) { return P == Mark; }), 2);
        QCOMPARE(Marks.size(), std::size_t(2));
        QVERIFY(Ink.size() >= 3);
        const auto W = Ink[Ink.size() - 1], Hex = Ink[Ink.size() - 2];  // "W", then "57"
        for (const auto& [Glyphs, Marking] : {std::pair(Hex, Marks[0]), std::pair(W, Marks[1])})
            QVERIFY2(Glyphs.first >= Marking.first - 1 && Glyphs.second <= Marking.second + 1,
                     qPrintable(QStringLiteral("ink %1-%2, mark %3-%4")
                                    .arg(Glyphs.first)
                                    .arg(Glyphs.second)
                                    .arg(Marking.first)
                                    .arg(Marking.second)));
    }

    // Offsets in decimal under a line naming the columns; narrowed, the view scrolls
    // sideways to its last column.
    void bytesLabelledAndScrollSideways()
    {
        TTempDir Dir;
        TBytes Bytes(40);
        for (std::size_t I = 0; I < Bytes.size(); ++I)
            Bytes[I] = static_cast<std::uint8_t>(I);
        WriteFileBytes(Dir.File("b.bin"), Bytes);
        THexView View;
        View.resize(300, 200);
        View.show();
        QVERIFY(QTest::qWaitForWindowExposed(&View));
        QVERIFY(View.Open(Dir.File("b.bin")));
        QVERIFY(View.HeaderLine().startsWith(QStringLiteral("offset")));
        QVERIFY(View.HeaderLine().contains(QStringLiteral(" 9 10 11")));
        const QStringList Lines = View.VisibleLines();
        QCOMPARE(Lines.size(), 3);
        QVERIFY2(Lines[1].startsWith(QStringLiteral("    16  10 11 12")), qPrintable(Lines[1]));
        QVERIFY2(Lines[2].startsWith(QStringLiteral("    32  20 21")), qPrintable(Lines[2]));
        QScrollBar* Across = View.horizontalScrollBar();
        QVERIFY(Across->maximum() > 0);
        const double Wide = QFontMetricsF(View.font()).horizontalAdvance(Lines[0]);
        QVERIFY(Across->maximum() + View.viewport()->width() >= Wide);
    }

    // A long path neither widens the window past the screen nor keeps it from narrowing,
    // at the desktop's face and at a large one; the window opens inside the screen.
    void longPathStaysOnScreen_data()
    {
        QTest::addColumn<int>("Points");
        QTest::addColumn<int>("Length");
        for (const int Points : {0, 20})
            for (const int Length : {228, 420})
                QTest::addRow("%d pt, %d characters", Points, Length) << Points << Length;
    }

    void longPathStaysOnScreen()
    {
        QFETCH(int, Points);
        QFETCH(int, Length);
        TTempDir Dir;
        std::string Path = Dir.Path();
        while (Path.size() + 1 + 100 + 4 < static_cast<std::size_t>(Length)) {
            Path += '/' + std::string(std::min<std::size_t>(100, Length - Path.size() - 6 - 100), 'd');
            std::filesystem::create_directory(Path);
        }
        Path += '/' + std::string(static_cast<std::size_t>(Length) - Path.size() - 5, 'f') + ".wav";
        QCOMPARE(Path.size(), static_cast<std::size_t>(Length));
        WriteFileBytes(Path, CheckFixture("plain"));

        const QFont Was = QApplication::font();
        QFont Face = Was;
        if (Points > 0)
            Face.setPointSize(Points);
        QApplication::setFont(Face);
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        const QRect Free = Window.screen()->availableGeometry();
        QVERIFY(OpenAndWait(Window, {Path}));
        Window.View()->selectRow(0);
        QApplication::processEvents();
        const QString Full = QString::fromStdString(Path);
        const QSize Size = Window.size(), Least = Window.minimumSizeHint();
        QApplication::setFont(Was);
        QVERIFY2(Size.width() <= Free.width() && Size.height() <= Free.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(Size.width()).arg(Size.height())));
        QVERIFY2(Least.width() <= Free.width(), qPrintable(QString::number(Least.width())));
        QLabel* Title = Window.Detail()->TitleLabel();
        QVERIFY(Title->text() != Full);
        QVERIFY(Title->text().contains(QChar(0x2026)));
        QCOMPARE(Title->toolTip(), Full);
    }

    // Tab leaves the table for each pane in turn without choosing another file; each pane
    // has a key of its own; the first Down chooses the first row.
    void everyPaneByKeyboard()
    {
        TTempDir Dir;
        for (const char* Name : {"plain", "odd_chunk_padded"})
            WriteFileBytes(Dir.File(std::string(Name) + ".wav"), CheckFixture(Name));
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowActive(&Window));
        QVERIFY(OpenAndWait(Window, {Dir.Path()}));
        QTest::keySequence(&Window, QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(QApplication::focusWidget(), Window.View());
        QTest::keyClick(Window.View(), Qt::Key_Down);
        const QModelIndexList Chosen = Window.View()->selectionModel()->selectedRows();
        QCOMPARE(Chosen.size(), 1);
        QCOMPARE(Chosen.front().row(), 0);
        QCOMPARE(Window.Detail()->Shown(),
                 Window.Model()->Row(Window.Filter()->mapToSource(Chosen.front()).row()).Path);

        std::set<QWidget*> Reached;
        for (int Press = 0; Press < 12; ++Press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            Reached.insert(QApplication::focusWidget());
        }
        QCOMPARE(Window.View()->currentIndex().row(), 0);
        const QList<QWidget*> Panes = Window.Detail()->Panes();
        QCOMPARE(Panes.size(), 6);
        for (QWidget* Pane : Panes)
            QVERIFY2(Reached.count(Pane) == 1, qPrintable(Pane->accessibleName()));
        for (int I = 0; I < Panes.size(); ++I) {
            QTest::keySequence(&Window, QKeySequence(QStringLiteral("Ctrl+%1").arg(I + 2)));
            QCOMPARE(QApplication::focusWidget(), Panes[I]);
        }
        QTest::keySequence(&Window, QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        QCOMPARE(QApplication::focusWidget(), Window.StateFilter());
    }

    // Each menu's letters are its own; every key of the window does one thing.
    void distinctMnemonicsAndKeys()
    {
        TInspectWindow Window;
        std::map<QKeySequence, QString> Keys;
        std::function<void(QMenu*)> Look = [&](QMenu* Menu) {
            std::set<QChar> Letters;
            for (QAction* Action : Menu->actions()) {
                if (Action->menu() != nullptr)
                    Look(Action->menu());
                const qsizetype Amp = Action->text().indexOf(QLatin1Char('&'));
                if (Amp >= 0)
                    QVERIFY2(Letters.insert(Action->text().at(Amp + 1).toLower()).second, qPrintable(Action->text()));
                if (!Action->shortcut().isEmpty())
                    QVERIFY2(Keys.emplace(Action->shortcut(), Action->text()).second, qPrintable(Action->text()));
            }
        };
        for (QAction* Top : Window.menuBar()->actions())
            Look(Top->menu());
        QVERIFY(Keys.count(QKeySequence(Qt::Key_F5)) == 1 || Keys.count(QKeySequence::Refresh) == 1);
    }

    // From the menu the table sorts by any column, and the same column again reverses it.
    void sortsFromTheMenu()
    {
        TTempDir Dir;
        for (const char* Name : {"plain", "odd_chunk_padded", "placeholder_zero"})
            WriteFileBytes(Dir.File(std::string(Name) + ".wav"), CheckFixture(Name));
        TInspectWindow Window;
        QVERIFY(OpenAndWait(Window, {Dir.Path()}));
        QAction* BySize = ActionNamed(Window, QStringLiteral("Size"));
        QVERIFY(BySize != nullptr);
        for (const Qt::SortOrder Order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            BySize->trigger();
            for (int R = 1; R < Window.Filter()->rowCount(); ++R) {
                const auto Before = Window.Filter()->index(R - 1, TFileTableModel::Size).data().toULongLong();
                const auto After = Window.Filter()->index(R, TFileTableModel::Size).data().toULongLong();
                QVERIFY(Order == Qt::AscendingOrder ? Before <= After : Before >= After);
            }
        }
    }

    // Until a file is chosen, a line says what choosing one shows; the exports of the
    // file chosen say there is none rather than do nothing.
    void nothingChosenSaysSo()
    {
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        const QList<QLabel*> Labels = Window.Detail()->findChildren<QLabel*>();
        QVERIFY(std::any_of(Labels.begin(), Labels.end(), [](QLabel* L) {
            return L->isVisible() && L->text().startsWith(QStringLiteral("Choose"));
        }));
        for (const QString& Export : {QStringLiteral("Export Chunk &Map..."), QStringLiteral("Export Repor&t...")}) {
            QString Said;
            OnModal<QMessageBox>([&](QMessageBox* Box) { Said = Box->text(); });
            QAction* Action = ActionNamed(Window, Export);
            QVERIFY(Action != nullptr);
            Action->trigger();
            QVERIFY2(Said.contains(QStringLiteral("No file is chosen")), qPrintable(Export));
        }
    }

    // A screen reader has the status filter's label, the map's bands and the waveform's peak.
    void accessibleText()
    {
        TTempDir Dir;
        WriteFileBytes(Dir.File("plain.wav"), CheckFixture("plain"));
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        QAccessibleInterface* States = QAccessible::queryAccessibleInterface(Window.StateFilter());
        QVERIFY(States != nullptr);
        const auto Labels = States->relations(QAccessible::Label);
        QCOMPARE(Labels.size(), 1);
        QCOMPARE(Labels.front().first->text(QAccessible::Name), QStringLiteral("Status:"));

        QVERIFY(OpenAndWait(Window, {Dir.Path()}));
        Window.View()->selectRow(0);
        QVERIFY(Window.Detail()->ChunkMap()->accessibleDescription().contains(QStringLiteral("fmt ")));
        TWaveformView* Wave = Window.Detail()->Waveform();
        if (Wave->Peaks() == nullptr) {
            QSignalSpy Ready(Wave, &TWaveformView::PeaksReady);
            QVERIFY(Ready.wait(30000));
        }
        QVERIFY(!Wave->accessibleDescription().isEmpty());
    }

    // Another take saved under the name while the dialog is open: nothing is written, and
    // the dialog that follows shows that take's own plan, which then applies.
    void repairAppliesThePlanShown()
    {
        TTempDir Dir;
        const std::string Take = Dir.File("take.wav");
        WriteFileBytes(Take, Unfinished());
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        QVERIFY(OpenAndWait(Window, {Take}));
        Window.View()->selectRow(0);
        QPointer<TRepairDialog> First = Window.OpenRepair();
        QVERIFY(First != nullptr);
        First->open();
        const TBytes Other = CheckFixture("placeholder_stale_size");
        ReplaceByRename(Take, Other);
        QString Said;
        OnModal<QMessageBox>([&](QMessageBox* Box) { Said = Box->text(); });
        First->InPlaceButton()->click();
        QVERIFY2(Said.startsWith(QStringLiteral("Nothing was written")), qPrintable(Said));
        QCOMPARE(ReadFileBytes(Take), Other);

        TRepairDialog* Next = nullptr;
        QTRY_VERIFY((Next = qobject_cast<TRepairDialog*>(QApplication::activeModalWidget())) != nullptr &&
                    Next != First);
        const auto Plan = TRepairDialog::PlanFor(Take);
        QVERIFY(Plan.has_value());
        QCOMPARE(Next->ChangeList()->topLevelItemCount(), static_cast<int>(Plan->Changes.size()));
        QCOMPARE(Next->ChangeList()->topLevelItem(1)->text(2), QString::number(0x00100000));
        Next->InPlaceButton()->click();
        QCOMPARE(ReadFileBytes(Take), Finished());
    }

    // After a repair in place the dialog closes, and the undo file's name stays in view.
    void undoFileNamedAfterRepair()
    {
        TTempDir Dir;
        const std::string Take = Dir.File("take.wav");
        WriteFileBytes(Take, Unfinished());
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        QVERIFY(OpenAndWait(Window, {Take}));
        Window.View()->selectRow(0);
        TRepairDialog* Dialog = Window.OpenRepair();
        QVERIFY(Dialog != nullptr);
        Dialog->open();
        Dialog->InPlaceButton()->click();
        QCOMPARE(ReadFileBytes(Take), Finished());
        QVERIFY2(Window.statusBar()->currentMessage().contains(QString::fromStdString(Take + ".wavpeek-undo")),
                 qPrintable(Window.statusBar()->currentMessage()));
    }
};

QTEST_MAIN(TDeskTest)
#include "DeskTest.moc"

// The inspector's window driven as a user would: folders opened, rows filtered and
// sorted, a file's diagnostics and bytes looked at, a long run cancelled.
#include "CheckRun.h"
#include "CliRun.h"
#include "FileDetail.h"
#include "FileTable.h"
#include "Fixtures.h"
#include "HexView.h"
#include "Icon.h"
#include "InspectWindow.h"
#include "RepairDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

using namespace wavpeek;
using namespace wavpeek::inspect;
using namespace wavpeek::test;

namespace {

// Opens Paths and waits until every file has been checked.
bool OpenAndWait(TInspectWindow& Window, const std::vector<std::string>& Paths)
{
    // The spy is made before Open so that an Idle emitted while Open is still running is counted
    // as well.
    QSignalSpy Idle(&Window, &TInspectWindow::Idle);
    Window.Open(Paths);
    // Gives false when no Idle arrives within sixty seconds, and callers wrap the call in QVERIFY
    // so the slot fails there.
    return Idle.wait(60000);
}

QString Cell(const TInspectWindow& Window, int Row, int Column)
{
    // Reads through the filter model, so Row counts rows as shown after filtering and sorting, not
    // as stored in the model, and the cell comes back as its display text.
    return Window.Filter()->index(Row, Column).data().toString();
}

// What the check command makes of each file in Dir: its name and its status word.
std::vector<std::pair<std::string, std::string>> CheckJsonStatuses(const std::string& Dir)
{
    // Pairs come out in the order the command prints them, and folderRowsEqualCheckJson compares
    // them index by index with the model's rows.
    std::vector<std::pair<std::string, std::string>> Statuses;
    // The command is run in process with --json and prints one JSON object per line, one line per
    // file.
    std::istringstream Lines(InProcess("check", {"--json", Dir}).Out);
    for (std::string Line; std::getline(Lines, Line);) {
        const auto J = nlohmann::json::parse(Line);
        // A file with no "error" key and no diagnostics of severity warning or error stays
        // "clean".
        std::string Status = "clean";
        // An "error" key wins over any diagnostics: the file could not be read at all.
        if (J.contains("error")) {
            Status = "unreadable";
        } else {
            // An error always raises the status to "errors", but a warning only replaces "clean".
            // For severities warning, error, warning the status goes clean, warnings, errors and
            // then stays at errors.
            for (const auto& D : J["diagnostics"]) {
                if (D["severity"] == "error")
                    Status = "errors";
                else if (D["severity"] == "warning" && Status == "clean")
                    Status = "warnings";
            }
        }
        // The name is taken from the object's "file" field, which is expected to match
        // TFileRow::Path.
        Statuses.emplace_back(J["file"].get<std::string>(), Status);
    }
    return Statuses;
}

}  // namespace

// All slots share one folder of crafted files, filled once by initTestCase; several slots compare
// their row counts with the size of Files.
class TInspectTest : public QObject {
    Q_OBJECT

    TTempDir Fixtures;
    // Set at construction, before initTestCase writes each entry to disk.
    std::vector<TNamedFile> Files = CheckFixtures();

private slots:
    // Qt runs this once, before any test slot.
    void initTestCase()
    {
        // Each fixture is written as its name plus ".wav", which is how later slots find it with
        // Fixtures.File.
        for (const TNamedFile& F : Files)
            WriteFileBytes(Fixtures.File(F.Name + ".wav"), F.Bytes);
        // Found in a folder, but not a WAVE name: left out, as the check command leaves it.
        WriteFileBytes(Fixtures.File("notes.txt"), {'h', 'i'});
    }

    // The header measures no label, yet stands as high as QHeaderView's own, labels measured
    // in bold, in faces whose bold is a face of its own and in one whose is not.
    void headerAsHighAsQtMakesIt_data()
    {
        // An empty family or zero points keeps that part of the view's own font. "large" keeps the
        // family and only changes the size to 22 points.
        QTest::addColumn<QString>("Family");
        QTest::addColumn<int>("Points");
        QTest::newRow("desktop's face") << QString() << 0;
        QTest::newRow("large") << QString() << 22;
        QTest::newRow("serif") << QStringLiteral("DejaVu Serif") << 9;
        QTest::newRow("another foundry") << QStringLiteral("C059") << 13;
        QTest::newRow("mono") << QStringLiteral("DejaVu Sans Mono") << 11;
    }

    void headerAsHighAsQtMakesIt()
    {
        QFETCH(QString, Family);
        QFETCH(int, Points);
        TInspectWindow Window;
        // Starts from the view's font so that only the family or size asked for changes.
        QFont Face = Window.View()->font();
        if (!Family.isEmpty())
            Face.setFamily(Family);
        if (Points > 0)
            Face.setPointSize(Points);
        Window.View()->setFont(Face);
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        // A bare QHeaderView with the same font, model and sort indicator gives the height Qt
        // itself would choose, and serves as the reference.
        QHeaderView Plain(Qt::Horizontal);
        Plain.setFont(Face);
        Plain.setModel(Window.Filter());
        // The indicator changes the size hint, so the reference is measured with the indicator's
        // room included.
        Plain.setSortIndicatorShown(true);
        // The header must stand taller than one line of text in this face.
        QVERIFY(Window.View()->horizontalHeader()->height() > QFontMetrics(Face).height());
        // Exact equality, not "at least", so a header that measured its labels differently would
        // fail in one of the faces.
        QCOMPARE(Window.View()->horizontalHeader()->height(), Plain.sizeHint().height());
    }

    void folderRowsEqualCheckJson()
    {
        TInspectWindow Window;
        Window.show();
        QVERIFY(OpenAndWait(Window, {Fixtures.Path()}));
        const auto Expected = CheckJsonStatuses(Fixtures.Path());
        // notes.txt is in the folder but is not counted, so the rows equal the WAVE fixtures only.
        QCOMPARE(Window.Model()->rowCount(), static_cast<int>(Files.size()));
        QCOMPARE(Expected.size(), Files.size());
        // Comparing index by index also requires the window's rows to come in the same order as
        // the command's output lines.
        for (std::size_t I = 0; I < Expected.size(); ++I) {
            const TFileRow& Row = Window.Model()->Row(static_cast<int>(I));
            QCOMPARE(Row.Path, Expected[I].first);
            // StateName must produce the same words as CheckJsonStatuses: clean, warnings, errors,
            // unreadable.
            QCOMPARE(std::string(StateName(Row.State)), Expected[I].second);
        }
        // The bar ends full, and says how many were done.
        QCOMPARE(Window.ProgressBar()->value(), Window.ProgressBar()->maximum());
        // One argument fills both %1 markers, so with 12 fixtures the label must contain "12 of 12
        // files".
        QVERIFY2(Window.ProgressLabel()->text().contains(QStringLiteral("%1 of %1 files").arg(Files.size())),
                 qPrintable(Window.ProgressLabel()->text()));
    }

    void exportsEqualTheCheckCommand()
    {
        TInspectWindow Window;
        QVERIFY(OpenAndWait(Window, {Fixtures.Path()}));
        TTempDir Out;
        // Exported is emitted when the export finishes, so the spy is made before the export is
        // started.
        QSignalSpy Exported(&Window, &TInspectWindow::Exported);
        Window.ExportJsonLines(QString::fromStdString(Out.File("all.jsonl")));
        QVERIFY(Exported.wait(60000));
        // The signal's first argument is a success flag; a failed write would make it false.
        QVERIFY(Exported.front().front().toBool());
        const TBytes Json = ReadFileBytes(Out.File("all.jsonl"));
        // The JSON Lines export must match the command's output byte for byte, line ends included.
        QCOMPARE(std::string(Json.begin(), Json.end()), InProcess("check", {"--json", Fixtures.Path()}).Out);

        // Clearing drops the JSON export's emission, so that the wait and front() below see the
        // CSV export's emission alone.
        Exported.clear();
        Window.ExportCsv(QString::fromStdString(Out.File("all.csv")));
        QVERIFY(Exported.wait(60000));
        QVERIFY(Exported.front().front().toBool());
        const TBytes Csv = ReadFileBytes(Out.File("all.csv"));
        const std::string CsvText(Csv.begin(), Csv.end());
        QCOMPARE(CsvText, InProcess("check", {"--csv", Fixtures.Path()}).Out);
        // A header, then a row a file.
        QCOMPARE(static_cast<std::size_t>(std::count(CsvText.begin(), CsvText.end(), '\n')), Files.size() + 1);
        // The first model row is used to find its line in the CSV text.
        const TFileRow& First = Window.Model()->Row(0);
        // Its name, its bytes (none for a UTF-8 name), its status.
        QVERIFY2(CsvText.find("\r\n" + First.Path + ",," + StateName(First.State) + ",") != std::string::npos,
                 CsvText.c_str());
    }

    // Past the diagnostic limit warnings are only counted: a file whose kept diagnostics
    // are all notes still has warnings, and the row says what the command says.
    void verdictIsTheCommandsPastTheDiagnosticLimit()
    {
        // Every chunk added below goes after "fmt " and "data", which are the only chunks a
        // playable file needs.
        TRiff Chunks;
        Chunks.Chunk("fmt ", FmtBody(16)).Chunk("data", {0, 0, 0, 0});
        // The loop adds exactly DiagnosticLimit notes, so they fill the limit before the last
        // chunk's warning is reached.
        for (std::size_t I = 0; I < check::DiagnosticLimit; ++I)
            Chunks.Chunk("junk", {1}).Fill(1);    // a pad byte where it belongs: a note
        Chunks.Chunk("junk", {1}).Fill(1, 0xFF);  // a pad byte that is not zero: a warning
        TTempDir Dir;
        const std::string Path = Dir.File("noted.wav");
        WriteFileBytes(Path, WaveFile(Chunks));

        // The command's verdict, read from its CSV line, is the value the window is held to.
        const TRun Csv = InProcess("check", {"--csv", Path});
        const std::string Status = "\r\n" + Path + ",,warnings,";
        QVERIFY2(Csv.Out.find(Status) != std::string::npos, Csv.Out.c_str());
        // CheckRow, called directly on the found file, must reach the same word as the command.
        QCOMPARE(std::string(StateName(CheckRow(collection::TFound{Path, {}, false}).State)), std::string("warnings"));

        TInspectWindow Window;
        // The same verdict must also appear through the window's own checking run.
        QVERIFY(OpenAndWait(Window, {Path}));
        QCOMPARE(std::string(StateName(Window.Model()->Row(0).State)), std::string("warnings"));
    }

    // Without a copy in the icon theme, the window's icon is the one built in, at each size.
    void iconIsBuiltIn()
    {
        // Each of the six square sizes must be among the icon's available sizes.
        const QList<QSize> Sizes = InspectorIcon().availableSizes();
        for (const int Size : {16, 24, 32, 48, 64, 128})
            QVERIFY2(Sizes.contains(QSize(Size, Size)), qPrintable(QString::number(Size)));
    }

    void dropAndKeys()
    {
        TInspectWindow Window;
        Window.show();
        // Waits for the window to be active, not just exposed, since the key sequences below need
        // it to hold focus.
        QVERIFY(QTest::qWaitForWindowActive(&Window));
        // A folder dropped on the window is opened.
        QMimeData Dropped;
        Dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(Fixtures.Path()))});
        // A drag enter with a local folder URL must be accepted; otherwise a real drag would never
        // deliver the drop.
        QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Dropped, Qt::LeftButton, {});
        QApplication::sendEvent(&Window, &Enter);
        QVERIFY(Enter.isAccepted());
        // The spy is made before the drop is sent, so the Idle that follows the drop's checking
        // run is counted.
        QSignalSpy Idle(&Window, &TInspectWindow::Idle);
        QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Dropped, Qt::LeftButton, {});
        QApplication::sendEvent(&Window, &Drop);
        QVERIFY(Idle.wait(60000));
        QCOMPARE(Window.Model()->rowCount(), static_cast<int>(Files.size()));
        // Text dropped is not taken.
        QMimeData Text;
        Text.setText(QStringLiteral("take.wav"));
        // A drag that carries only text, even text that looks like a WAVE name, must be refused.
        QDragEnterEvent NotFiles(QPoint(10, 10), Qt::CopyAction, &Text, Qt::LeftButton, {});
        QApplication::sendEvent(&Window, &NotFiles);
        QVERIFY(!NotFiles.isAccepted());

        // The filter and the table are a key away.
        QTest::keySequence(&Window, QKeySequence::Find);
        // The platform's Find sequence must move focus to the filter field.
        QCOMPARE(QApplication::focusWidget(), Window.FilterField());
        QTest::keySequence(&Window, QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(QApplication::focusWidget(), Window.View());
        // Each of the three controls must have a non-empty accessible name for assistive tools.
        for (QWidget* View : std::initializer_list<QWidget*>{Window.View(), Window.FilterField(), Window.StateFilter()})
            QVERIFY(!View->accessibleName().isEmpty());
    }

    void filterAndSort()
    {
        TInspectWindow Window;
        Window.show();
        QVERIFY(OpenAndWait(Window, {Fixtures.Path()}));
        const int All = Window.Model()->rowCount();

        // Typing "PAD" must match fixture names that contain "pad", so the filter ignores case.
        QTest::keyClicks(Window.FilterField(), QStringLiteral("PAD"));
        // The expected count is taken from the fixture names, independently of the window.
        const auto WithPad = std::count_if(Files.begin(), Files.end(),
                                           [](const TNamedFile& F) { return F.Name.find("pad") != std::string::npos; });
        QVERIFY(WithPad > 0);
        QCOMPARE(Window.Filter()->rowCount(), static_cast<int>(WithPad));
        for (int R = 0; R < Window.Filter()->rowCount(); ++R)
            QVERIFY(Cell(Window, R, TFileTableModel::Name).contains(QStringLiteral("pad")));
        // Clearing the field must bring back every row.
        Window.FilterField()->clear();
        QCOMPARE(Window.Filter()->rowCount(), All);

        // The state filter is chosen by its visible text, so the combo must list the word
        // "errors".
        Window.StateFilter()->setCurrentIndex(Window.StateFilter()->findText(QStringLiteral("errors")));
        // The expected count is taken over the model's full row set, not through the filter.
        const auto Errors = std::count_if(Window.Model()->AllRows().begin(), Window.Model()->AllRows().end(),
                                          [](const TFileRow& R) { return R.State == TState::Errors; });
        QVERIFY(Errors > 0);
        QCOMPARE(Window.Filter()->rowCount(), static_cast<int>(Errors));
        for (int R = 0; R < Window.Filter()->rowCount(); ++R)
            QCOMPARE(Cell(Window, R, TFileTableModel::Status), QStringLiteral("errors"));
        // Reset before sorting, because the loop below reads All rows through the filter.
        Window.StateFilter()->setCurrentIndex(0);

        // Sizes sort as numbers, not as text, both ways.
        for (const Qt::SortOrder Order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // Sizes 9 and 10 would sort as "10" before "9" if compared as text; comparing each
            // pair as numbers catches that.
            Window.View()->sortByColumn(TFileTableModel::Size, Order);
            for (int R = 1; R < All; ++R) {
                const auto Before = Cell(Window, R - 1, TFileTableModel::Size).toULongLong();
                const auto After = Cell(Window, R, TFileTableModel::Size).toULongLong();
                QVERIFY(Order == Qt::AscendingOrder ? Before <= After : Before >= After);
            }
        }
    }

    // With a policy: the verdict in its column, and the rule the file fails among its
    // diagnostics with the offset of the field.
    void policyVerdictAndFailingRules()
    {
        TInspectWindow Window;
        // The policy is an "and" policy with one rule requiring the audio sampling rate to equal
        // 96000.
        Window.SetPolicy(policy::ParsePolicy(
            "<policy type=\"and\" name=\"House\"><rule name=\"96k\" value=\"SamplingRate\" tracktype=\"Audio\" "
            "occurrence=\"*\" operator=\"=\">96000</rule></policy>"));
        Window.show();
        QVERIFY(OpenAndWait(Window, {Fixtures.File("plain.wav")}));
        // The policy column holds the word "fail" for this file.
        QCOMPARE(Window.Model()->index(0, TFileTableModel::Policy).data().toString(), QStringLiteral("fail"));
        Window.View()->selectRow(0);
        QTreeWidget* List = Window.Detail()->DiagnosticList();
        QVERIFY(List->topLevelItemCount() > 0);
        // The policy's failing rule is added after the check's own diagnostics, so it is the
        // list's last item.
        const QTreeWidgetItem* Last = List->topLevelItem(List->topLevelItemCount() - 1);
        QCOMPARE(Last->text(0), QStringLiteral("policy fail"));
        QCOMPARE(Last->text(1), QStringLiteral("96k"));
        // Column 2 is the field's offset in decimal. If "fmt " follows the 12-byte RIFF header,
        // its 8-byte header, format tag and channel count put the sampling rate at byte 24.
        QCOMPARE(Last->text(2), QStringLiteral("24"));
    }

    void diagnosticSelectsItsChunk()
    {
        TInspectWindow Window;
        Window.show();
        // The first file has a diagnostic inside a chunk; plain.wav gives the second row used
        // below.
        QVERIFY(OpenAndWait(Window, {Fixtures.File("odd_chunk_pad_nonzero.wav"), Fixtures.File("plain.wav")}));
        Window.View()->setFocus();
        Window.View()->selectRow(0);
        TFileDetail* Detail = Window.Detail();
        // Selecting a row must fill in the detail's check result.
        QVERIFY(Detail->Result().has_value());
        QTreeWidget* List = Detail->DiagnosticList();
        QVERIFY(List->topLevelItemCount() > 0);
        bool ChunkChosen = false;
        for (int I = 0; I < List->topLevelItemCount(); ++I) {
            List->setCurrentItem(List->topLevelItem(I));
            // Column 2 holds each diagnostic's byte offset in decimal.
            const std::uint64_t Offset = List->topLevelItem(I)->text(2).toULongLong();
            // Choosing a diagnostic points the hex view at exactly that byte.
            QCOMPARE(Detail->HexView()->PointedByte(), Offset);
            const std::uint64_t First = Detail->HexView()->FirstVisibleOffset();
            // At 16 bytes a row, the pointed byte must fall within the first four visible rows, so
            // the view scrolled to it.
            QVERIFY(First <= Offset && Offset < First + 16 * 4);
            if (const check::TChunk* C = Detail->SelectedChunk()) {
                // A chunk spans its 8-byte header, its body and one possible pad byte. A chunk at
                // 36 with Size 3 covers offsets 36 through 47.
                QVERIFY(C->Offset <= Offset && Offset < C->Offset + 8 + C->Size + 1);
                // The hex selection starts at the chunk's header, not at its body.
                QCOMPARE(Detail->HexView()->SelectionStart(), C->Offset);
                QVERIFY(!Detail->FieldView()->toPlainText().isEmpty());
                ChunkChosen = true;
            }
        }
        // At least one diagnostic must have selected a chunk, or the chunk checks above never ran.
        QVERIFY(ChunkChosen);

        // Another row shows that file, with no diagnostic left over.
        Window.View()->selectRow(1);
        // plain.wav has no diagnostics, so the list must be emptied rather than keep the previous
        // file's items.
        QCOMPARE(List->topLevelItemCount(), 0);
        // At least two chunks, at the least "fmt " and "data", show for the newly selected file.
        QVERIFY(Detail->ChunkTree()->topLevelItemCount() >= 2);
    }

    void repairInPlaceTurnsTheRowClean()
    {
        TTempDir Dir;
        // The damaged file is taken from the fixtures by name, and the slot fails if it is absent.
        const auto Damaged =
            std::find_if(Files.begin(), Files.end(), [](const TNamedFile& F) { return F.Name == "placeholder_zero"; });
        QVERIFY(Damaged != Files.end());
        const std::string Path = Dir.File("rec.wav");
        WriteFileBytes(Path, Damaged->Bytes);
        TInspectWindow Window;
        Window.show();
        QVERIFY(OpenAndWait(Window, {Path}));
        // Before the repair the row reads Warnings.
        QCOMPARE(Window.Model()->Row(0).State, TState::Warnings);
        Window.View()->selectRow(0);
        // The repair action is enabled only after a row is selected and its file can be repaired.
        QVERIFY(Window.RepairAction()->isEnabled());
        TRepairDialog* Dialog = Window.OpenRepair();
        QVERIFY(Dialog != nullptr);
        // The RIFF size and the "data" size, each with its old and new value.
        QCOMPARE(Dialog->ChangeList()->topLevelItemCount(), 2);
        // Column 0 is the field's offset and columns 2 and 3 its old and new values, so the first
        // change rewrites the RIFF size at byte 4 from 0 to 42.
        QCOMPARE(Dialog->ChangeList()->topLevelItem(0)->text(0), QStringLiteral("4"));
        QCOMPARE(Dialog->ChangeList()->topLevelItem(0)->text(2), QStringLiteral("0"));
        QCOMPARE(Dialog->ChangeList()->topLevelItem(0)->text(3), QStringLiteral("42"));
        QVERIFY2(Dialog->RepairHere(), qPrintable(Dialog->Failure()));
        // An undo file is recorded, so the in-place write can be reversed.
        QVERIFY(!Dialog->Outcome()->UndoFile.empty());
        // After accept the same single row must read Clean, with at most notes left in its
        // diagnostics.
        Dialog->accept();
        QCOMPARE(Window.Model()->rowCount(), 1);
        QCOMPARE(Window.Model()->Row(0).State, TState::Clean);
        QVERIFY(Window.Detail()->DiagnosticList()->topLevelItemCount() == 0 ||
                Window.Detail()->DiagnosticList()->topLevelItem(0)->text(0) == QStringLiteral("note"));
        // A clean file leaves nothing to repair, so the action is disabled.
        QVERIFY(!Window.RepairAction()->isEnabled());
    }

    void repairRefusalShowsItsReasons()
    {
        // The first crafted file repair refuses.
        for (const TNamedFile& F : Files) {
            const std::string Path = Fixtures.File(F.Name + ".wav");
            const auto Plan = TRepairDialog::PlanFor(Path);
            // Fixtures with no plan, or whose plan is not refused, are passed over.
            if (!Plan || !Plan->Refused())
                continue;
            TRepairDialog Dialog(Path, *Plan);
            // A refused plan lists one row per refusal, each with its reason text in column 2.
            QCOMPARE(Dialog.ChangeList()->topLevelItemCount(), static_cast<int>(Plan->Refusals.size()));
            QVERIFY(!Dialog.ChangeList()->topLevelItem(0)->text(2).isEmpty());
            QVERIFY(!Dialog.InPlaceButton()->isEnabled());
            QVERIFY(!Dialog.CopyButton()->isEnabled());
            // Only the first refused fixture is examined.
            return;
        }
        // Reached only when no fixture's plan is refused.
        QFAIL("no crafted file is refused");
    }

    void hexViewReadsFarOffsetOfHugeFile()
    {
        TTempDir Dir;
        const std::string Path = Dir.File("huge.wav");
        // 16 shifted left by 30 is 16 GiB, which is 17179869184 bytes.
        const std::uint64_t Length = std::uint64_t(16) << 30;
        // The marker sits 40 bytes before the end of the file.
        const std::uint64_t Far = Length - 40;
        {
            const int Fd = ::open(Path.c_str(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(Fd >= 0);
            // ftruncate makes a sparse file without writing 16 GiB; where the file system cannot
            // hold it, the slot is skipped.
            if (::ftruncate(Fd, static_cast<off_t>(Length)) != 0) {
                ::close(Fd);
                QSKIP("no room for a sparse 16 GiB file here");
            }
            // Only these 8 bytes are written; every other byte reads as zero.
            QCOMPARE(::pwrite(Fd, "FAR AWAY", 8, static_cast<off_t>(Far)), ssize_t(8));
            ::close(Fd);
        }
        THexView View;
        View.resize(700, 300);
        View.show();
        // The clock covers opening, pointing, exposing and one repaint, which must all finish
        // within two seconds, so the view cannot read the whole file.
        QElapsedTimer Clock;
        Clock.start();
        QVERIFY(View.Open(Path));
        View.Point(Far);
        QVERIFY(QTest::qWaitForWindowExposed(&View));
        // repaint() paints at once, so VisibleLines reflects the pointed offset.
        View.viewport()->repaint();
        QVERIFY2(Clock.elapsed() < 2000, qPrintable(QString::number(Clock.elapsed())));
        const QStringList Lines = View.VisibleLines();
        // Offsets in decimal, as every other pane gives them.
        const QString Row = QStringLiteral("%1  ").arg(Far / 16 * 16);
        const auto Hit =
            std::find_if(Lines.begin(), Lines.end(), [&](const QString& L) { return L.trimmed().startsWith(Row); });
        QVERIFY2(Hit != Lines.end(), qPrintable(Lines.join(QLatin1Char('\n'))));
        // The ASCII codes of "FAR AWAY" in hex.
        QVERIFY(Hit->contains(QStringLiteral("46 41 52 20 41 57 41 59")));
        // The text column ends the row, so the marker closes the line.
        QVERIFY(Hit->endsWith(QStringLiteral("FAR AWAY")));
        // The end of the file is the last row.
        QVERIFY(Lines.last().trimmed().startsWith(QStringLiteral("%1  ").arg(Length - 16)));
    }

    void cancelStopsWithinASecond()
    {
        TTempDir Dir;
        // 20000 copies of one fixture make a run far longer than the one-second bound.
        const int Count = 20000;
        for (int I = 0; I < Count; ++I)
            WriteFileBytes(Dir.File(QStringLiteral("f%1.wav").arg(I).toStdString()), Files.front().Bytes);
        TInspectWindow Window;
        Window.show();
        // The first inserted row shows that checking is under way before Escape is pressed.
        QSignalSpy Rows(Window.Model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy Idle(&Window, &TInspectWindow::Idle);
        Window.Open({Dir.Path()});
        QVERIFY(Rows.wait(30000));
        QElapsedTimer Clock;
        Clock.start();
        // Escape cancels the running check.
        QTest::keyClick(&Window, Qt::Key_Escape);
        // Idle may already have been emitted while the key was handled, so the count is read
        // before waiting.
        QVERIFY(Idle.count() > 0 || Idle.wait(1000));
        QVERIFY2(Clock.elapsed() < 1000, qPrintable(QString::number(Clock.elapsed())));
        // Fewer rows than files shows that the run stopped early rather than finishing.
        QVERIFY(Window.Model()->rowCount() < Count);
        QVERIFY(!Window.Checking());
        // After a cancel the label says the run was cancelled instead of showing the final count.
        QVERIFY(Window.ProgressLabel()->text().contains(QStringLiteral("cancelled")));
    }
};

// QTEST_MAIN creates the application object that the widget tests require, then runs every private
// slot.
QTEST_MAIN(TInspectTest)
#include "InspectTest.moc"

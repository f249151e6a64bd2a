// A file's panes: made when the first file is shown, XML indented in the decoded fields,
// and the repair dialog's steps that rebuild from evidence, which wait for a tick.
#include "ChunkMap.h"
#include "FileDetail.h"
#include "Fixtures.h"
#include "HexView.h"
#include "InspectWindow.h"
#include "RepairDialog.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace wavpeek;
using namespace wavpeek::inspect;
using namespace wavpeek::test;
using namespace std::literals;

namespace {

TBytes Text(std::string_view S)
{
    return TBytes(S.begin(), S.end());
}

// Chooses the first chunk of the tree whose label starts with Id; false when none does.
bool ChooseChunk(TFileDetail& Detail, const QString& Id)
{
    for (QTreeWidgetItemIterator It(Detail.ChunkTree()); *It != nullptr; ++It)
        if ((*It)->text(0).startsWith(Id)) {
            Detail.ChunkTree()->setCurrentItem(*It);
            return true;
        }
    return false;
}

}  // namespace

class TDetailTest : public QObject {
    Q_OBJECT

private slots:
    // The window opens without them; the first file chosen has them at once, laid out
    // and visible, with the room the window gave them.
    void panesMadeForTheFirstFile()
    {
        TTempDir Dir;
        WriteFileBytes(Dir.File("a.wav"), CheckFixture("odd_chunk_padded"));
        TInspectWindow Window;
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        TFileDetail* Detail = Window.Detail();
        QVERIFY(Detail->ChunkTree() == nullptr && Detail->HexView() == nullptr);
        QVERIFY(Detail->ChunkMap()->Bands().empty());
        QVERIFY(!Window.FilterField()->isClearButtonEnabled());
        QVERIFY(Detail->height() > 200);

        QSignalSpy Idle(&Window, &TInspectWindow::Idle);
        Window.Open({Dir.Path()});
        QVERIFY(Idle.wait(30000));
        Window.View()->selectRow(0);
        QVERIFY(Detail->ChunkTree() != nullptr && Detail->ChunkTree()->isVisible());
        QVERIFY(Detail->ChunkTree()->topLevelItemCount() > 0);
        for (QWidget* Pane : {static_cast<QWidget*>(Detail->ChunkMap()), static_cast<QWidget*>(Detail->HexView()),
                              static_cast<QWidget*>(Detail->DiagnosticList())})
            QVERIFY2(Pane->isVisible() && Pane->width() > 100, qPrintable(Pane->accessibleName()));
        QVERIFY(!Detail->ChunkMap()->Bands().empty());

        QTest::keyClicks(Window.FilterField(), QStringLiteral("a"));
        QVERIFY(Window.FilterField()->isClearButtonEnabled());
    }

    void xmlShownIndented_data()
    {
        QTest::addColumn<QString>("Id");
        QTest::addColumn<TBytes>("Body");
        QTest::addColumn<QString>("Shown");  // a part of the pane's text, lines and indents included
        // One line in the file; the zero after it ends the text, as check reads it.
        QTest::newRow("iXML") << QStringLiteral("iXML")
                              << Text(
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><PROJECT>Bird \xc3\xa9t\xc3\xa9"
                                     "</PROJECT><SPEED><TIMECODE_RATE>25/1</TIMECODE_RATE></SPEED>"
                                     "<!-- take 2 --></BWFXML>\0\0junk"sv)
                              << QStringLiteral("<BWFXML>\n  <PROJECT>Bird été</PROJECT>\n  <SPEED>\n    "
                                                "<TIMECODE_RATE>25/1</TIMECODE_RATE>\n  </SPEED>\n  <!-- take 2 "
                                                "-->\n</BWFXML>\n");
        // Whitespace between elements gives way to the indents; text and CDATA stay whole.
        QTest::newRow("axml, laid out already")
            << QStringLiteral("axml")
            << Text("<ebuCoreMain>\n\t\t<a>x  y</a>\n <b><![CDATA[<not a tag>]]></b></ebuCoreMain>")
            << QStringLiteral("<ebuCoreMain>\n  <a>x  y</a>\n  <b><![CDATA[<not a tag>]]></b>\n</ebuCoreMain>\n");
        // Broken: every byte shown as it is, after the reason.
        QTest::newRow("not well-formed") << QStringLiteral("iXML") << Text("<BWFXML><PROJECT>x</BWFXML>\n<TAIL/>")
                                         << QStringLiteral("the text as it is:\n<BWFXML><PROJECT>x</BWFXML>\n<TAIL/>");
        QTest::newRow("8-bit bytes, broken")
            << QStringLiteral("iXML") << Text("<A>caf\xe9</B>") << QStringLiteral("as it is:\n<A>caf\u00e9</B>");
        QTest::newRow("empty") << QStringLiteral("iXML") << TBytes() << QStringLiteral("Not well-formed");
    }

    void xmlShownIndented()
    {
        QFETCH(QString, Id);
        QFETCH(TBytes, Body);
        QFETCH(QString, Shown);
        TTempDir Dir;
        const std::string Path = Dir.File("x.wav");
        TBytes Padded = Body;
        if (Padded.size() % 2 != 0)
            Padded.push_back(0);
        WriteFileBytes(
            Path,
            WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk(Id.toStdString(), Padded).Chunk("data", TBytes(8, 0))));
        TFileDetail Detail;
        Detail.show();
        Detail.Show(Path);
        QVERIFY(ChooseChunk(Detail, Id));
        const QString Pane = Detail.FieldView()->toPlainText();
        QVERIFY2(Pane.contains(Shown), qPrintable(Pane));
        // The summary check gives stays above the text.
        QVERIFY2(Pane.startsWith(Id + QStringLiteral("\n")), qPrintable(Pane));
    }

    void otherChunksShowNoXml()
    {
        TTempDir Dir;
        const std::string Path = Dir.File("x.wav");
        WriteFileBytes(Path, WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", TBytes(8, 0))));
        TFileDetail Detail;
        Detail.Show(Path);
        QVERIFY(ChooseChunk(Detail, QStringLiteral("fmt ")));
        QVERIFY(!Detail.FieldView()->toPlainText().contains(QStringLiteral("well-formed")));
    }

    // A zeroed "fmt " that bext's coding history describes, and a "LIST" cut after the
    // samples: what the plan would rebuild is listed with the reasons that name its
    // evidence, and neither button writes until the rebuild is ticked.
    void rebuildWaitsForItsTick_data()
    {
        QTest::addColumn<QString>("Fixture");
        QTest::addColumn<QString>("Evidence");  // the refusal's key
        QTest::addColumn<QString>("Change");    // in the first change's columns
        QTest::addColumn<bool>("InPlace");
        QTest::newRow("zeroed fmt, in place")
            << QStringLiteral("fmt_zeroed_bext_history") << QStringLiteral("format-evidence")
            << QStringLiteral("658 format tag 0 1") << true;
        QTest::newRow("zeroed fmt, a copy")
            << QStringLiteral("fmt_zeroed_unfinalised") << QStringLiteral("format-evidence")
            << QStringLiteral("4 RIFF size") << false;
        QTest::newRow("cut LIST, in place") << QStringLiteral("list_cut_after_data") << QStringLiteral("cut-chunk")
                                            << QStringLiteral("4 RIFF size") << true;
        QTest::newRow("cut LIST, a copy") << QStringLiteral("list_cut_after_data") << QStringLiteral("cut-chunk")
                                          << QStringLiteral("4 RIFF size") << false;
    }

    void rebuildWaitsForItsTick()
    {
        QFETCH(QString, Fixture);
        QFETCH(QString, Evidence);
        QFETCH(QString, Change);
        QFETCH(bool, InPlace);
        TTempDir Dir;
        const std::string Path = Dir.File("rec.wav"), Copy = Dir.File("copy.wav");
        const TBytes& Input = CheckFixture(Fixture.toStdString());
        WriteFileBytes(Path, Input);
        const auto Plan = TRepairDialog::PlanFor(Path);
        QVERIFY(Plan && Plan->Refused());
        TRepairDialog Dialog(Path, *Plan);
        Dialog.show();
        QVERIFY(Dialog.EvidenceList() != nullptr && Dialog.RebuildBox() != nullptr);
        QCOMPARE(Dialog.EvidenceList()->topLevelItemCount(), static_cast<int>(Plan->Refusals.size()));
        const auto Named = Dialog.EvidenceList()->findItems(Evidence, Qt::MatchExactly);
        QCOMPARE(Named.size(), 1);
        QVERIFY(!Named.front()->text(2).isEmpty());
        QVERIFY(Dialog.ChangeList()->topLevelItemCount() > 0);
        const QTreeWidgetItem* First = Dialog.ChangeList()->topLevelItem(0);
        const QString Columns = QStringList{First->text(0), First->text(1), First->text(2), First->text(3)}.join(' ');
        QVERIFY2(Columns.startsWith(Change), qPrintable(Columns));

        // Unticked: nothing is enabled, and nothing is written even when asked.
        QVERIFY(!Dialog.InPlaceButton()->isEnabled() && !Dialog.CopyButton()->isEnabled());
        QVERIFY(!Dialog.RepairHere());
        QVERIFY(!Dialog.RepairInto(Copy));
        QCOMPARE(ReadFileBytes(Path), Input);
        QVERIFY(!Exists(Copy));

        QTest::mouseClick(Dialog.RebuildBox(), Qt::LeftButton, {}, QPoint(4, Dialog.RebuildBox()->height() / 2));
        QVERIFY(Dialog.RebuildBox()->isChecked());
        QVERIFY(Dialog.InPlaceButton()->isEnabled() && Dialog.CopyButton()->isEnabled());
        QSignalSpy Accepted(&Dialog, &QDialog::accepted);
        if (InPlace)
            Dialog.InPlaceButton()->click();
        else
            QVERIFY2(Dialog.RepairInto(Copy), qPrintable(Dialog.Failure()));
        QVERIFY2(InPlace ? Accepted.size() == 1 : true, qPrintable(Dialog.Failure()));
        const check::TCheckResult Repaired = check::CheckBytes(ReadFileBytes(Dialog.Written()));
        QVERIFY(!Repaired.HasError());
        QCOMPARE(Dialog.Written(), InPlace ? Path : Copy);
        // Bytes that could not stay are beside the file written, never lost.
        QCOMPARE(Dialog.Outcome()->Plan.SideFiles.empty(), Evidence != QStringLiteral("cut-chunk"));
        for (const repair::TSideFile& Side : Dialog.Outcome()->Plan.SideFiles)
            QCOMPARE(ReadFileBytes(Dialog.Written() + Side.Suffix),
                     TBytes(Input.begin() + static_cast<std::ptrdiff_t>(Side.From),
                            Input.begin() + static_cast<std::ptrdiff_t>(Side.From + Side.Length)));
        if (!InPlace)
            QCOMPARE(ReadFileBytes(Path), Input);
    }

    // No evidence, or a refusal of another kind: the reasons alone, and no tick to give.
    void noRebuildWithoutEvidence()
    {
        TTempDir Dir;
        const std::string Path = Dir.File("rec.wav");
        WriteFileBytes(Path, CheckFixture("fmt_zeroed_no_evidence"));
        const auto Plan = TRepairDialog::PlanFor(Path);
        QVERIFY(Plan && Plan->Refused());
        TRepairDialog Dialog(Path, *Plan);
        QVERIFY(Dialog.EvidenceList() == nullptr && Dialog.RebuildBox() == nullptr);
        QCOMPARE(Dialog.ChangeList()->topLevelItemCount(), static_cast<int>(Plan->Refusals.size()));
        QVERIFY(!Dialog.InPlaceButton()->isEnabled());
        QVERIFY(!Dialog.RepairHere());
    }
};

QTEST_MAIN(TDetailTest)
#include "DetailTest.moc"

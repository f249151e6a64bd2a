// The chunk map: its bands account for every byte, and it is a way into the file.
#include "ChunkMap.h"
#include "CliRun.h"
#include "FileDetail.h"
#include "Fixtures.h"
#include "HexView.h"
#include "InspectWindow.h"

#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

using namespace wavpeek;
using namespace wavpeek::inspect;
using namespace wavpeek::test;
using TKind = TBand::TKind;

// Registering TKind with the meta-type system lets the data table below hold it in a column and
// lets QFETCH read it back.
Q_DECLARE_METATYPE(TKind)

namespace {

// Scans the fixtures in order and returns the first whose name matches. An unknown name yields
// empty bytes, which the callers reject with QVERIFY(!Bytes.empty()), so a misspelt name fails
// instead of testing an empty file.
TBytes Fixture(const std::string& Name)
{
    for (const TNamedFile& F : CheckFixtures())
        if (F.Name == Name)
            return F.Bytes;
    return {};
}

}  // namespace

class TMapTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a fixture with one band kind its map must contain; the coverage checks in the
    // test itself apply to every row alike.
    void bandsCoverEveryByte_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<TKind>("Shown");  // a kind of band the file must show
        QTest::newRow("padded") << "odd_chunk_padded" << TKind::Pad;
        QTest::newRow("trailing") << "trailing_bytes" << TKind::Trailing;
        QTest::newRow("overrun") << "data_overruns_file" << TKind::Overrun;
        QTest::newRow("stray byte") << "stray_byte_between_chunks" << TKind::Gap;
        QTest::newRow("not RIFF") << "not_riff" << TKind::Trailing;
        QTest::newRow("list child overrun") << "list_child_overruns_list" << TKind::Chunk;
    }

    // Walks the bands from offset 0. Each band must begin exactly where the previous one ended and
    // hold at least one byte, so the bands neither overlap nor leave a hole.
    void bandsCoverEveryByte()
    {
        QFETCH(QString, Name);
        QFETCH(TKind, Shown);
        const TBytes Bytes = Fixture(Name.toStdString());
        QVERIFY(!Bytes.empty());
        const check::TCheckResult Result = check::CheckBytes(Bytes);
        const std::vector<TBand> Bands = MapBands(Result);
        QVERIFY(!Bands.empty());
        // At is the end of the last band seen, starting at the file's first byte.
        std::uint64_t At = 0;
        for (const TBand& B : Bands) {
            QCOMPARE(B.Offset, At);
            QVERIFY(B.Length > 0);
            At = B.End();
        }
        // Greater than or equal, not equal, because an overrun band may reach past the file's last
        // byte.
        QVERIFY(At >= Result.Length);
        QVERIFY(std::any_of(Bands.begin(), Bands.end(), [&](const TBand& B) { return B.Kind == Shown; }));
        // Past the file's end there is nothing but overrun.
        for (const TBand& B : Bands)
            QVERIFY(B.End() <= Result.Length || B.Kind == TKind::Overrun);
    }

    // Clicks the centre of the "junk" band and expects the map, the detail's chosen chunk and the
    // hex view's selection start to agree on that chunk.
    void hoverNamesAndClickChooses()
    {
        TTempDir Dir;
        WriteFileBytes(Dir.File("a.wav"), Fixture("odd_chunk_padded"));
        TFileDetail Detail;
        Detail.resize(900, 600);
        Detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Detail));
        Detail.Show(Dir.File("a.wav"));
        TChunkMapView* Map = Detail.ChunkMap();
        const auto& Bands = Map->Bands();
        // Only a Chunk band is asked for its chunk, so B.Chunk is read only where the kind says
        // there is one.
        const auto Junk = std::find_if(Bands.begin(), Bands.end(), [](const TBand& B) {
            return B.Kind == TKind::Chunk && B.Chunk->Id == FourCC("junk");
        });
        QVERIFY(Junk != Bands.end());
        // The band's position in Bands is the index that Selected() and CentreOf() use.
        const int Index = static_cast<int>(Junk - Bands.begin());
        QCOMPARE(BandText(*Junk),
                 QStringLiteral("\"junk\" at offset %1, stated size 3, used size 3").arg(Junk->Offset));

        // CentreOf gives the band's middle x in the widget; the y is half the height, so the click
        // lands inside the band.
        QTest::mouseClick(Map, Qt::LeftButton, {}, QPoint(static_cast<int>(Map->CentreOf(Index)), Map->height() / 2));
        QCOMPARE(Map->Selected(), Index);
        QVERIFY(Detail.SelectedChunk() != nullptr);
        QCOMPARE(Detail.SelectedChunk()->Id, FourCC("junk"));
        QCOMPARE(Detail.HexView()->SelectionStart(), Junk->Offset);

        // Choosing the chunk in the tree outlines its band again after another was chosen.
        Detail.ChunkTree()->setCurrentItem(Detail.ChunkTree()->topLevelItem(0));
        // Choosing the first top-level item must move the map's selection away, so the next check
        // shows the tree, not the earlier click, choosing the band.
        QVERIFY(Map->Selected() != Index);
        Detail.ChunkTree()->setCurrentItem(Detail.ChunkTree()->topLevelItem(1));
        // The test relies on the second top-level tree item being the fixture's "junk" chunk.
        QCOMPARE(Map->Selected(), Index);
    }

    // On a 400-pixel-wide map, x 200 is the middle. "+" must narrow the view while leaving the
    // band at x 200 unchanged, and "0" must restore the full range from 0 to Whole, which puts the
    // band at x 300 back as it was.
    void zoomKeepsTheBandUnderThePointer()
    {
        TChunkMapView Map;
        Map.resize(400, 40);
        const check::TCheckResult Result = check::CheckBytes(Fixture("trailing_bytes"));
        Map.SetBands(MapBands(Result));
        const std::uint64_t Whole = Map.ViewTo();
        const int Before = Map.BandAt(300);
        const int Centre = Map.BandAt(200);
        QTest::keyClick(&Map, Qt::Key_Plus);
        QVERIFY(Map.ViewTo() - Map.ViewFrom() < Whole);
        QCOMPARE(Map.BandAt(200), Centre);
        QTest::keyClick(&Map, Qt::Key_0);
        QCOMPARE(Map.ViewFrom(), std::uint64_t(0));
        QCOMPARE(Map.ViewTo(), Whole);
        QCOMPARE(Map.BandAt(300), Before);
    }

    // Two palettes differing only in Base give different images of the same size, so the
    // background is taken from the palette passed in.
    void imageFollowsThePalette()
    {
        const check::TCheckResult Result = check::CheckBytes(Fixture("stray_byte_between_chunks"));
        const std::vector<TBand> Bands = MapBands(Result);
        QPalette Light, Dark;
        Light.setColor(QPalette::Base, Qt::white);
        Dark.setColor(QPalette::Base, QColor(20, 20, 20));
        const QImage A = ChunkMapImage(Bands, QSize(200, 20), Light);
        const QImage B = ChunkMapImage(Bands, QSize(200, 20), Dark);
        QCOMPARE(A.size(), QSize(200, 20));
        QVERIFY(A != B);
    }

    // The window's picture is the one "check --map" draws, and its report the one
    // "check" prints: one painter and one renderer for both.
    void exportsEqualTheCheckCommand()
    {
        TTempDir Dir;
        const std::string Wave = Dir.File("stray.wav");
        WriteFileBytes(Wave, Fixture("stray_byte_between_chunks"));
        TInspectWindow Window;
        QSignalSpy Idle(&Window, &TInspectWindow::Idle);
        Window.Open({Wave});
        // wait returns false if Idle has not been emitted within 30 seconds, which fails the test;
        // row 0 is then chosen so that the exports have a file to draw.
        QVERIFY(Idle.wait(30000));
        Window.View()->selectRow(0);

        QVERIFY(Window.ExportChunkMap(QString::fromStdString(Dir.File("window.svg"))));
        QCOMPARE(InProcess("check", {"--map", Dir.File("cli.svg"), Wave}).Exit, 0);
        // The window's SVG must match the one from "check --map" byte for byte.
        QCOMPARE(ReadFileBytes(Dir.File("window.svg")), ReadFileBytes(Dir.File("cli.svg")));
        QVERIFY(Window.ExportChunkMap(QString::fromStdString(Dir.File("window.png"))));
        QCOMPARE(QImage(QString::fromStdString(Dir.File("window.png"))).size(), chunkmap::PictureSize);

        QVERIFY(Window.ExportReport(QString::fromStdString(Dir.File("report.txt"))));
        const TBytes Report = ReadFileBytes(Dir.File("report.txt"));
        QCOMPARE(std::string(Report.begin(), Report.end()), InProcess("check", {Wave}).Out);
    }
};

QTEST_MAIN(TMapTest)
#include "MapTest.moc"

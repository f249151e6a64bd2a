// check --map: the chunk map as a picture, drawn by the inspector's painter, written
// only once whole, and without a display.
#include "ChildRun.h"
#include "CliRun.h"
#include "Fixtures.h"
#include "MapPicture.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace wavpeek::test {
namespace {

struct TTitled {
    double X = 0, Width = 0;
    std::string Title;
};

// The rectangles of Svg that carry a title, in document order; fails on XML that does
// not parse.
std::vector<TTitled> TitledRects(const TBytes& Svg)
{
    QXmlStreamReader Xml(QByteArray(reinterpret_cast<const char*>(Svg.data()), static_cast<qsizetype>(Svg.size())));
    std::vector<TTitled> Rects;
    TTitled Rect;
    while (!Xml.atEnd()) {
        if (Xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (Xml.name() == QStringLiteral("rect")) {
            Rect.X = Xml.attributes().value("x").toDouble();
            Rect.Width = Xml.attributes().value("width").toDouble();
        } else if (Xml.name() == QStringLiteral("title") && Rect.Width > 0) {
            Rect.Title = Xml.readElementText().toStdString();
            Rects.push_back(Rect);
            Rect = {};
        }
    }
    EXPECT_FALSE(Xml.hasError()) << Xml.errorString().toStdString();
    return Rects;
}

QImage Decoded(const TBytes& Png)
{
    QImage Image;
    Image.loadFromData(Png.data(), static_cast<int>(Png.size()), "PNG");
    return Image;
}

// A damaged file: "data" states more than the file holds, so the map ends in an overrun.
class CheckMap : public ::testing::Test {
protected:
    CheckMap() { WriteFileBytes(Wave, CheckFixture("data_overruns_file")); }

    TTempDir Dir;
    const std::string Wave = Dir.File("cut.wav");
    const check::TCheckResult Result = check::CheckBytes(CheckFixture("data_overruns_file"));
    const std::vector<chunkmap::TBand> Bands = chunkmap::MapBands(Result);
};

// Each band is titled with what hovering names in the window, XML-escaped, in file
// order across the whole width; the report beside it is the one without --map.
TEST_F(CheckMap, SvgTitlesEveryBandAndLeavesTheReportAlone)
{
    const TRun Plain = InProcess("check", {Wave});
    const TRun Mapped = InProcess("check", {"--map", Dir.File("map.svg"), Wave});
    EXPECT_EQ(Mapped.Exit, Plain.Exit);
    EXPECT_EQ(Mapped.Out, Plain.Out);
    EXPECT_EQ(Mapped.Err, Plain.Err);

    const std::vector<TTitled> Rects = TitledRects(ReadFileBytes(Dir.File("map.svg")));
    ASSERT_EQ(Rects.size(), Bands.size());
    ASSERT_EQ(Bands.back().Kind, chunkmap::TBand::TKind::Overrun);
    double At = 0;
    for (std::size_t I = 0; I < Rects.size(); ++I) {
        EXPECT_EQ(Rects[I].Title, chunkmap::BandText(Bands[I]).toStdString());
        EXPECT_GE(Rects[I].X, At - 0.01);
        At = Rects[I].X;
    }
    EXPECT_NEAR(Rects.back().X + Rects.back().Width, chunkmap::PictureSize.width(), 0.01);
    EXPECT_NE(Rects[2].Title.find("\"data\" at offset 36"), std::string::npos);
}

// The PNG and the SVG are one drawing: the colour under each band agrees, and the
// overrun is drawn in the error hue.
TEST_F(CheckMap, PngAndSvgAreTheSameDrawing)
{
    ASSERT_EQ(ExitOf("check", {"--map", Dir.File("map.png"), Wave}), 1);
    ASSERT_EQ(ExitOf("check", {"--map", Dir.File("map.SVG"), Wave}), 1);
    const QImage Png = Decoded(ReadFileBytes(Dir.File("map.png")));
    ASSERT_EQ(Png.size(), chunkmap::PictureSize);

    const chunkmap::TPaintingScope Painting;
    const TBytes SvgBytes = ReadFileBytes(Dir.File("map.SVG"));
    QSvgRenderer Renderer(QByteArray(reinterpret_cast<const char*>(SvgBytes.data()), SvgBytes.size()));
    ASSERT_TRUE(Renderer.isValid());
    QImage Svg(chunkmap::PictureSize, QImage::Format_ARGB32);
    Svg.fill(Qt::transparent);
    QPainter Painter(&Svg);
    Renderer.render(&Painter);
    Painter.end();

    const std::vector<QRectF> Rects =
        chunkmap::BandRects(QRectF(QPointF(0, 0), QSizeF(chunkmap::PictureSize)), Bands, 0, Bands.back().End());
    for (std::size_t I = 0; I < Bands.size(); ++I) {
        const QPoint Probe(static_cast<int>(Rects[I].center().x()), 3);
        const QColor A = Png.pixelColor(Probe), B = Svg.pixelColor(Probe);
        EXPECT_LE(std::abs(A.red() - B.red()) + std::abs(A.green() - B.green()) + std::abs(A.blue() - B.blue()), 6)
            << "band " << I << ": " << A.name().toStdString() << " against " << B.name().toStdString();
    }
    const QColor Overrun = Png.pixelColor(static_cast<int>(Rects.back().center().x()), 3);
    EXPECT_EQ(Overrun.hslHue(), 0);
    EXPECT_GT(Overrun.hslSaturation(), 150);
}

TEST_F(CheckMap, RefusalsWriteNothing)
{
    WriteFileBytes(Dir.File("b.wav"), CheckFixture("plain"));
    WriteFileBytes(Dir.File("b.wav.png"), CheckFixture("plain"));
    const struct {
        std::vector<std::string> Args;
        int Exit;
        std::string Said;
    } Cases[] = {
        {{"--map", Dir.File("m.txt"), Wave}, cli::ExitUsage, ".svg or .png"},
        {{"--map", Dir.File("m.svg"), Wave, Dir.File("b.wav")}, cli::ExitUsage, "one FILE"},
        {{"--map", Dir.File("m.svg"), Dir.Path()}, cli::ExitUsage, "not the folder"},
        {{"--map", Dir.File("m.svg"), "--list", Wave}, cli::ExitUsage, "no other output"},
        {{"--map", Dir.File("b.wav.png"), Dir.File("b.wav.png")}, cli::ExitUsage, "FILE itself"},
        {{"--map", Dir.File("no/such/m.svg"), Wave}, cli::ExitCantCreate, "no/such/m.svg"},
        {{"--map", Dir.File("m.svg"), Dir.File("missing.wav")}, cli::ExitNoInput, "missing.wav"},
    };
    for (const auto& Case : Cases) {
        std::string Said;
        EXPECT_EQ(ExitOf("check", Case.Args, &Said), Case.Exit) << Case.Args[1] << " " << Case.Args[2];
        EXPECT_NE(Said.find(Case.Said), std::string::npos) << Said;
    }
    EXPECT_FALSE(std::filesystem::exists(Dir.File("m.txt")));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("m.svg")));
    EXPECT_EQ(ReadFileBytes(Dir.File("b.wav.png")), CheckFixture("plain"));
}

// The program itself, with no display to be had and a platform named that needs one;
// and a picture it cannot finish leaves the one it would replace as it was.
TEST_F(CheckMap, DrawsWithoutADisplayAndReplacesOnlyWhenWhole)
{
    const char* Display = std::getenv("DISPLAY");
    const std::string Saved = Display ? Display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const TRun Run = RunChild(WAVPEEK_CLI, {"check", "--map", Dir.File("map.png"), Wave});
    WriteFileBytes(Dir.File("old.svg"), {'o', 'l', 'd'});
    TChildOptions Small;
    Small.FileSizeLimit = 512;
    const TRun Cut = RunChild(WAVPEEK_CLI, {"check", "--map", Dir.File("old.svg"), Wave}, Small);
    unsetenv("QT_QPA_PLATFORM");
    if (Display)
        setenv("DISPLAY", Saved.c_str(), 1);

    EXPECT_EQ(Run.Exit, 1) << Run.Err;
    EXPECT_EQ(Run.Err, "");  // nor a word from Qt
    EXPECT_EQ(Decoded(ReadFileBytes(Dir.File("map.png"))).size(), chunkmap::PictureSize);
    EXPECT_EQ(Cut.Exit, cli::ExitCantCreate) << Cut.Err;
    EXPECT_NE(Cut.Err.find("old.svg"), std::string::npos) << Cut.Err;
    EXPECT_EQ(ReadFileBytes(Dir.File("old.svg")), (TBytes{'o', 'l', 'd'}));
}

// The painter is loaded from beside the running program's own path (its install
// layout), never by a search: a copy of the program without it refuses, whatever PATH
// and the library path name, and draws once the module sits where it is installed.
TEST_F(CheckMap, LoadsThePainterFromTheProgramsOwnPlace)
{
    const std::filesystem::path Painter(WAVPEEK_PAINTER), Built = Painter.parent_path();
    const std::filesystem::path Bin = Dir.File("usr/bin"), Program = Bin / "wavpeek-cli";
    std::filesystem::create_directories(Bin);
    std::filesystem::copy_file(WAVPEEK_CLI, Program);
    const std::string SavedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (Built.string() + ":" + SavedPath).c_str(), 1);
    setenv("LD_LIBRARY_PATH", Built.c_str(), 1);
    const TRun Alone = RunChild(Program, {"check", "--map", Dir.File("alone.svg"), Wave});
    setenv("PATH", SavedPath.c_str(), 1);
    unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(Alone.Exit, cli::ExitCantCreate);
    EXPECT_NE(Alone.Err.find("Cannot draw the chunk map: the chunk map painter is not installed"), std::string::npos)
        << Alone.Err;
    EXPECT_FALSE(std::filesystem::exists(Dir.File("alone.svg")));

    const std::filesystem::path Installed = Bin / WAVPEEK_PAINTER_DIR;
    std::filesystem::create_directories(Installed);
    std::filesystem::copy_file(Painter, Installed / Painter.filename());
    const TRun Run = RunChild(Program, {"check", "--map", Dir.File("installed.svg"), Wave});
    EXPECT_EQ(Run.Exit, 1) << Run.Err;
    ASSERT_EQ(ExitOf("check", {"--map", Dir.File("linked.svg"), Wave}), 1);
    EXPECT_EQ(ReadFileBytes(Dir.File("installed.svg")), ReadFileBytes(Dir.File("linked.svg")));
}

}  // namespace
}  // namespace wavpeek::test

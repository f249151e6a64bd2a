#pragma once

// One painter for the chunk map: the window's widget draws with it, and so do the
// pictures saved from the window and from the command line.

#include "MapBands.h"
#include "PictureFile.h"

#include <QByteArray>
#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QSize>

#include <memory>
#include <string>

class QGuiApplication;
class QPainter;

namespace wavpeek::chunkmap {

// Where each of Bands is drawn when [From, To) of the file spans Area: at least a pixel
// wide; an empty rectangle for a band outside the span.
std::vector<QRectF> BandRects(const QRectF& Area, const std::vector<TBand>& Bands, std::uint64_t From,
                              std::uint64_t To);

// Draws the bands that fall in [From, To) across Area; Selected (an index into Bands,
// or -1) is outlined. Colours come from Palette, so the map follows light and dark themes.
void PaintChunkMap(QPainter& Painter, const QRectF& Area, const std::vector<TBand>& Bands, std::uint64_t From,
                   std::uint64_t To, const QPalette& Palette, int Selected = -1);

// The size pictures of the whole file are drawn at.
inline constexpr QSize PictureSize(1600, 64);

// The map alone as an image of Size.
QImage ChunkMapImage(const std::vector<TBand>& Bands, QSize Size, const QPalette& Palette);

// The whole map as the bytes of a picture file. Over each band an SVG also has a
// transparent rectangle titled with BandText, which a browser shows on hover and a
// screen reader reads, since Qt's SVG generator writes no titles of its own.
QByteArray ChunkMapPicture(const std::vector<TBand>& Bands, TPictureFormat Format, const QPalette& Palette,
                           QSize Size = PictureSize);

inline void SavePicture(const std::string& FileName, const QByteArray& Picture)
{
    SavePicture(FileName, std::string_view(Picture.constData(), static_cast<std::size_t>(Picture.size())));
}

// Result's whole map at PictureSize in the default palette, drawn within a painting
// scope: what "check --map" writes (see DrawnPicture).
std::string PaintedPicture(const check::TCheckResult& Result, TPictureFormat Format);

// Measuring and drawing text needs a QGuiApplication: while none exists, this makes
// one on the offscreen platform, so that a program without a display can draw, and
// meanwhile lets through only Qt's messages of failure.
class TPaintingScope final {
public:
    TPaintingScope();
    ~TPaintingScope();
    TPaintingScope(const TPaintingScope&) = delete;
    TPaintingScope& operator=(const TPaintingScope&) = delete;

private:
    int Argc = 3;
    char* Argv[4] = {};
    std::unique_ptr<QGuiApplication> App;
};

}  // namespace wavpeek::chunkmap

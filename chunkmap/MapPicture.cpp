/*
 * Paints bands with QPainter and packages them as PNG or SVG bytes. BandRects maps a byte span
 * onto a rectangle. PaintChunkMap fills each band's rectangle in a palette colour, labels wide
 * chunks with their id and outlines the selected band. ChunkMapImage and Svg both paint the whole
 * extent; Svg then inserts a transparent titled rectangle per band, placed by the same BandRects.
 * PaintedPicture draws within a TPaintingScope, which creates an offscreen QGuiApplication when
 * none exists and, while it owns it, filters Qt messages through OnlyFailures, restoring the
 * handler kept in Outer afterwards.
 */
#include "MapPicture.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cstdio>

namespace wavpeek::chunkmap {

namespace {

using TKind = TBand::TKind;

// Warning and error hues, lightened or darkened against the base so that they stay
// legible in light and dark themes alike.
QColor Alarm(const QPalette& Palette, int Hue)
{
    // A base lighter than 128 counts as light: the alarm then gets lightness 170, on a dark base
    // 90, at saturation 200.
    const bool Dark = Palette.color(QPalette::Base).lightness() < 128;
    return QColor::fromHsl(Hue, 200, Dark ? 90 : 170);
}

QColor BandColour(const TBand& Band, const QPalette& Palette, std::size_t Index)
{
    switch (Band.Kind) {
    case TKind::Header: return Palette.color(QPalette::Mid);
    case TKind::Pad: return Palette.color(QPalette::Dark);
    case TKind::Gap: return Alarm(Palette, 40);
    case TKind::Overrun: return Alarm(Palette, 0);
    case TKind::Trailing: return Palette.color(QPalette::Midlight);
    case TKind::Chunk: break;
    }
    // Neighbouring chunks told apart by two shades of the highlight.
    const QColor Base = Palette.color(QPalette::Highlight);
    // Alternates by band index, not chunk count, so two chunks parted by a pad or gap band can
    // share a shade; the lighter shade is 140% on dark bases and 125% on light ones.
    return Index % 2 == 0 ? Base : Base.lighter(Palette.color(QPalette::Base).lightness() < 128 ? 140 : 125);
}

// Qt's handler while a painting scope keeps the notes quiet; what stops the program
// still goes through it.
QtMessageHandler Outer = nullptr;

void OnlyFailures(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
{
    // Debug, info and warning messages are dropped; only critical and fatal ones reach the earlier
    // handler.
    if (Type != QtCriticalMsg && Type != QtFatalMsg)
        return;
    if (Outer != nullptr)
        Outer(Type, Context, Text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Text)));
}

std::uint64_t Extent(const std::vector<TBand>& Bands)
{
    // Bands are in file order, so the last one's end is the whole extent, including an overrun
    // past the file's length.
    return Bands.empty() ? 0 : Bands.back().End();
}

QByteArray Number(double Value)
{
    // Fixed notation with two decimals, so coordinates never appear in exponent form.
    return QByteArray::number(Value, 'f', 2);
}

QByteArray Svg(const std::vector<TBand>& Bands, const QPalette& Palette, QSize Size)
{
    QBuffer Buffer;
    Buffer.open(QIODevice::WriteOnly);
    QSvgGenerator Generator;
    Generator.setOutputDevice(&Buffer);
    Generator.setSize(Size);
    Generator.setViewBox(QRect(QPoint(0, 0), Size));
    // CSS pixels, so that a browser shows the picture at the size it was drawn.
    Generator.setResolution(96);
    Generator.setTitle(QStringLiteral("Chunk map"));
    Generator.setDescription(
        QStringLiteral("The file as a bar to scale, a band per chunk; each band's title names it."));
    const QRectF Area(QPointF(0, 0), QSizeF(Size));
    {
        // The painter must be destroyed before the buffer is read, since ending the painting is
        // what makes the generator write out the document.
        QPainter Painter(&Generator);
        PaintChunkMap(Painter, Area, Bands, 0, Extent(Bands), Palette);
    }
    QByteArray Text = Buffer.data();
    QByteArray Titles = "<g fill=\"#000000\" fill-opacity=\"0\">\n";
    const std::vector<QRectF> Rects = BandRects(Area, Bands, 0, Extent(Bands));
    for (std::size_t I = 0; I < Bands.size(); ++I) {
        const QRectF& R = Rects[I];
        // BandText is HTML-escaped because it carries quotes around ids and may hold other
        // characters that XML reserves.
        Titles += "<rect x=\"" + Number(R.x()) + "\" y=\"" + Number(R.y()) + "\" width=\"" + Number(R.width()) +
                  "\" height=\"" + Number(R.height()) + "\"><title>" + BandText(Bands[I]).toHtmlEscaped().toUtf8() +
                  "</title></rect>\n";
    }
    Titles += "</g>\n";
    // The titles go just before the last closing tag, or at the end when none is found.
    const qsizetype End = Text.lastIndexOf("</svg>");
    Text.insert(End < 0 ? Text.size() : End, Titles);
    return Text;
}

}  // namespace

std::vector<QRectF> BandRects(const QRectF& Area, const std::vector<TBand>& Bands, std::uint64_t From, std::uint64_t To)
{
    std::vector<QRectF> Rects(Bands.size());
    // An empty or reversed span leaves every rectangle empty, so nothing but the background is
    // drawn.
    if (To <= From)
        return Rects;
    // Pixels per byte: an area 1600 wide over 3200 bytes gives 0.5.
    const double Scale = Area.width() / static_cast<double>(To - From);
    const auto X = [&](std::uint64_t Offset) {
        // Clamping cuts a band that only partly lies in the span at the span's edges.
        const double Clamped = static_cast<double>(std::clamp(Offset, From, To) - From);
        return Area.left() + Clamped * Scale;
    };
    for (std::size_t I = 0; I < Bands.size(); ++I) {
        const TBand& B = Bands[I];
        if (B.End() > From && B.Offset < To)
            Rects[I] = QRectF(X(B.Offset), Area.top(), std::max(1.0, X(B.End()) - X(B.Offset)), Area.height());
    }
    return Rects;
}

void PaintChunkMap(QPainter& Painter, const QRectF& Area, const std::vector<TBand>& Bands, std::uint64_t From,
                   std::uint64_t To, const QPalette& Palette, int Selected)
{
    Painter.fillRect(Area, Palette.color(QPalette::Base));
    const std::vector<QRectF> Rects = BandRects(Area, Bands, From, To);
    const QFontMetricsF Metrics(Painter.font());
    for (std::size_t I = 0; I < Bands.size(); ++I) {
        const TBand& B = Bands[I];
        const QRectF& Rect = Rects[I];
        // An empty rectangle is a band outside the span.
        if (Rect.isEmpty())
            continue;
        const QColor Colour = BandColour(B, Palette, I);
        Painter.fillRect(Rect, Colour);
        // The id is written only when it fits, judged by the width of four W's plus a 4-pixel
        // margin, in white on dark fills and black on light ones.
        if (B.Kind == TKind::Chunk && Rect.width() > Metrics.horizontalAdvance(QStringLiteral("WWWW")) + 4) {
            Painter.setPen(Colour.lightness() < 128 ? Qt::white : Qt::black);
            Painter.drawText(Rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, IdText(B.Chunk->Id));
        }
        if (static_cast<int>(I) == Selected) {
            Painter.setPen(QPen(Palette.color(QPalette::Text), 2));
            Painter.drawRect(Rect.adjusted(1, 1, -1, -1));
        }
    }
}

QImage ChunkMapImage(const std::vector<TBand>& Bands, QSize Size, const QPalette& Palette)
{
    // The image's pixels start uninitialised; PaintChunkMap fills the whole area with the base
    // colour first, so every pixel is set.
    QImage Image(Size, QImage::Format_ARGB32);
    QPainter Painter(&Image);
    PaintChunkMap(Painter, QRectF(QPointF(0, 0), QSizeF(Size)), Bands, 0, Extent(Bands), Palette);
    return Image;
}

QByteArray ChunkMapPicture(const std::vector<TBand>& Bands, TPictureFormat Format, const QPalette& Palette, QSize Size)
{
    if (Format == TPictureFormat::Svg)
        return Svg(Bands, Palette, Size);
    QBuffer Buffer;
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, "png");
    Writer.write(ChunkMapImage(Bands, Size, Palette));
    return Buffer.data();
}

std::string PaintedPicture(const check::TCheckResult& Result, TPictureFormat Format)
{
    const TPaintingScope Painting;
    // A default-constructed palette, since a command has no window theme to follow.
    const QByteArray Picture = ChunkMapPicture(MapBands(Result), Format, QPalette());
    return Picture.toStdString();
}

TPaintingScope::TPaintingScope()
{
    // When an application already exists the scope does nothing, and its destructor also does
    // nothing since App stays empty.
    if (QGuiApplication::instance() != nullptr)
        return;
    // Qt keeps using argc and argv for the application's lifetime; the strings are static and Argv
    // is a member, so both outlive App.
    static char Name[] = "wavpeek", Option[] = "-platform", Platform[] = "offscreen";
    Argv[0] = Name;
    Argv[1] = Option;
    Argv[2] = Platform;
    // Qt's notes about the session (no runtime folder, say) mean nothing to a command.
    Outer = qInstallMessageHandler(OnlyFailures);
    App = std::make_unique<QGuiApplication>(Argc, Argv);
}

TPaintingScope::~TPaintingScope()
{
    if (!App)
        return;
    // The application is destroyed before the handler is restored, so notes given during teardown
    // stay filtered as well.
    App.reset();
    qInstallMessageHandler(Outer);
}

}  // namespace wavpeek::chunkmap

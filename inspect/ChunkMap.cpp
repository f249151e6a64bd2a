#include "ChunkMap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace wavpeek::inspect {

namespace {

using namespace wavpeek::check;
using TKind = TBand::TKind;

QString IdText(const TFourCC& Id)
{
    QString Text;
    for (const std::uint8_t B : Id)
        Text += B >= 0x20 && B < 0x7f ? QChar(QLatin1Char(static_cast<char>(B))) : QChar(u'\u00b7');
    return Text;
}

bool HasPadByte(const TChunk& C)
{
    return C.Pad == TPad::Zero || C.Pad == TPad::NonZero;
}

// Warning and error hues, lightened or darkened against the base so that they stay
// legible in light and dark themes alike.
QColor Alarm(const QPalette& Palette, int Hue)
{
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
    return Index % 2 == 0 ? Base : Base.lighter(Palette.color(QPalette::Base).lightness() < 128 ? 140 : 125);
}

}  // namespace

std::vector<TBand> MapBands(const TCheckResult& Result)
{
    std::vector<TBand> Chunks;
    if (Result.Length >= 12 && Result.Kind != check::TKind::Unknown)
        Chunks.push_back({TKind::Header, 0, 12, nullptr});
    for (const TChunk& C : Result.Chunks) {
        Chunks.push_back(
            {TKind::Chunk, C.Offset, std::min<std::uint64_t>(8 + C.BodyInFile, Result.Length - C.Offset), &C});
        if (HasPadByte(C))
            Chunks.push_back({TKind::Pad, C.Offset + 8 + C.BodyInFile, 1, &C});
        if (C.BodyInFile < C.Size)
            Chunks.push_back({TKind::Overrun, C.Offset + 8 + C.BodyInFile, C.Size - C.BodyInFile, &C});
    }
    std::stable_sort(Chunks.begin(), Chunks.end(), [](const TBand& A, const TBand& B) { return A.Offset < B.Offset; });
    // What lies between the bands: within the RIFF's own size a gap, past it trailing bytes.
    const std::uint64_t RiffEnd = Result.Kind == check::TKind::Unknown ? 0 : Result.RiffSize + 8;
    std::vector<TBand> Bands;
    std::uint64_t At = 0;
    const auto Fill = [&](std::uint64_t Until) {
        if (At < std::min(RiffEnd, Until))
            Bands.push_back({TKind::Gap, At, std::min(RiffEnd, Until) - At, nullptr}), At = std::min(RiffEnd, Until);
        if (At < Until)
            Bands.push_back({TKind::Trailing, At, Until - At, nullptr}), At = Until;
    };
    for (const TBand& B : Chunks) {
        if (B.End() <= At)
            continue;  // a band inside one already laid
        Fill(B.Offset);
        TBand Cut = B;
        if (Cut.Offset < At)
            Cut.Length -= At - Cut.Offset, Cut.Offset = At;
        Bands.push_back(Cut);
        At = Cut.End();
    }
    Fill(Result.Length);
    return Bands;
}

QString BandText(const TBand& Band)
{
    const QString Where = QStringLiteral("offset %1, %2 bytes").arg(Band.Offset).arg(Band.Length);
    switch (Band.Kind) {
    case TKind::Header: return QStringLiteral("RIFF header, ") + Where;
    case TKind::Pad: return QStringLiteral("pad byte of \"%1\", ").arg(IdText(Band.Chunk->Id)) + Where;
    case TKind::Gap: return QStringLiteral("gap, ") + Where;
    case TKind::Trailing: return QStringLiteral("trailing bytes, ") + Where;
    case TKind::Overrun:
        return QStringLiteral("overrun of \"%1\" past the end of the file, ").arg(IdText(Band.Chunk->Id)) + Where;
    case TKind::Chunk: break;
    }
    const TChunk& C = *Band.Chunk;
    return QStringLiteral("\"%1\" at offset %2, stated size %3, used size %4")
        .arg(IdText(C.Id))
        .arg(C.Offset)
        .arg(C.SizeField)
        .arg(C.Size);
}

void PaintChunkMap(QPainter& Painter, const QRectF& Area, const std::vector<TBand>& Bands, std::uint64_t From,
                   std::uint64_t To, const QPalette& Palette, int Selected)
{
    Painter.fillRect(Area, Palette.color(QPalette::Base));
    if (To <= From)
        return;
    const double Scale = Area.width() / static_cast<double>(To - From);
    const auto X = [&](std::uint64_t Offset) {
        const double Clamped = static_cast<double>(std::clamp(Offset, From, To) - From);
        return Area.left() + Clamped * Scale;
    };
    const QFontMetricsF Metrics(Painter.font());
    for (std::size_t I = 0; I < Bands.size(); ++I) {
        const TBand& B = Bands[I];
        if (B.End() <= From || B.Offset >= To)
            continue;
        QRectF Rect(X(B.Offset), Area.top(), std::max(1.0, X(B.End()) - X(B.Offset)), Area.height());
        const QColor Colour = BandColour(B, Palette, I);
        Painter.fillRect(Rect, Colour);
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
    QImage Image(Size, QImage::Format_ARGB32);
    QPainter Painter(&Image);
    PaintChunkMap(Painter, QRectF(QPointF(0, 0), QSizeF(Size)), Bands, 0, Bands.empty() ? 0 : Bands.back().End(),
                  Palette);
    return Image;
}

TChunkMapView::TChunkMapView(QWidget* Parent) : QWidget(Parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Chunk map"));
    setMinimumHeight(28);
}

std::uint64_t TChunkMapView::Extent() const
{
    return AllBands.empty() ? 0 : AllBands.back().End();
}

void TChunkMapView::SetBands(std::vector<TBand> Bands)
{
    AllBands = std::move(Bands);
    Chosen = -1;
    From = 0;
    To = Extent();
    update();
}

void TChunkMapView::SelectOffset(std::uint64_t Offset)
{
    Chosen = -1;
    for (std::size_t I = 0; I < AllBands.size(); ++I)
        if (AllBands[I].Offset == Offset && AllBands[I].Kind == TBand::TKind::Chunk)
            Chosen = static_cast<int>(I);
    update();
}

void TChunkMapView::Zoom(std::uint64_t NewFrom, std::uint64_t NewTo)
{
    To = std::min(std::max(NewTo, NewFrom + 16), std::max<std::uint64_t>(Extent(), 16));
    From = std::min(NewFrom, To > 16 ? To - 16 : 0);
    update();
}

int TChunkMapView::BandAt(double X) const
{
    if (To <= From || width() <= 0)
        return -1;
    const double Offset = static_cast<double>(From) + X / width() * static_cast<double>(To - From);
    // The narrow bands are drawn a pixel wide: the one nearest the pointer wins.
    const double Slack = static_cast<double>(To - From) / width();
    int Best = -1;
    for (std::size_t I = 0; I < AllBands.size(); ++I) {
        const TBand& B = AllBands[I];
        if (Offset >= static_cast<double>(B.Offset) && Offset < static_cast<double>(B.End()))
            return static_cast<int>(I);
        if (Best < 0 && Offset >= static_cast<double>(B.Offset) - Slack &&
            Offset < static_cast<double>(B.End()) + Slack)
            Best = static_cast<int>(I);
    }
    return Best;
}

double TChunkMapView::CentreOf(int Band) const
{
    const TBand& B = AllBands[static_cast<std::size_t>(Band)];
    const double Mid = static_cast<double>(B.Offset) + static_cast<double>(B.Length) / 2;
    return (Mid - static_cast<double>(From)) / static_cast<double>(To - From) * width();
}

void TChunkMapView::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    PaintChunkMap(Painter, rect(), AllBands, From, To, palette(), Chosen);
    if (hasFocus()) {
        Painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        Painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TChunkMapView::mouseMoveEvent(QMouseEvent* Event)
{
    const int Band = BandAt(Event->position().x());
    if (Band >= 0)
        QToolTip::showText(Event->globalPosition().toPoint(), BandText(AllBands[static_cast<std::size_t>(Band)]), this);
    else
        QToolTip::hideText();
}

void TChunkMapView::mousePressEvent(QMouseEvent* Event)
{
    const int Band = BandAt(Event->position().x());
    if (Band < 0)
        return;
    Chosen = Band;
    update();
    emit BandChosen(Band);
}

void TChunkMapView::ZoomAround(double X, double Factor)
{
    if (To <= From || width() <= 0)
        return;
    const double Span = static_cast<double>(To - From);
    const double At = static_cast<double>(From) + X / width() * Span;
    const double NewSpan = std::max(16.0, Span * Factor);
    const double NewFrom = std::max(0.0, At - (X / width()) * NewSpan);
    Zoom(static_cast<std::uint64_t>(NewFrom), static_cast<std::uint64_t>(NewFrom + NewSpan));
}

void TChunkMapView::wheelEvent(QWheelEvent* Event)
{
    ZoomAround(Event->position().x(), Event->angleDelta().y() > 0 ? 0.5 : 2.0);
}

void TChunkMapView::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomAround(width() / 2.0, 0.5); return;
    case Qt::Key_Minus: ZoomAround(width() / 2.0, 2.0); return;
    case Qt::Key_0: Zoom(0, Extent()); return;
    default: QWidget::keyPressEvent(Event);
    }
}

}  // namespace wavpeek::inspect

/*
 * Draws the chunk bands of a file over the byte range [From, To) and maps pointer positions back
 * to bands. SetBands resets the view to the whole file and the choice to none. Zoom keeps the view
 * at least 16 bytes wide and within the file. BandAt and CentreOf convert between widget x and
 * file offset by the same linear scale. The mouse wheel and the keys all go through ZoomAround or
 * Zoom.
 */
#include "ChunkMap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace wavpeek::inspect {

TChunkMapView::TChunkMapView(QWidget* Parent) : QWidget(Parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Chunk map"));
    setMinimumHeight(28);
}

std::uint64_t TChunkMapView::Extent() const
{
    // The end of the last band is taken as the file's extent; with no bands it is 0.
    return AllBands.empty() ? 0 : AllBands.back().End();
}

void TChunkMapView::SetBands(std::vector<TBand> Bands)
{
    AllBands = std::move(Bands);
    Chosen = -1;
    From = 0;
    To = Extent();
    // What a screen reader says of the picture: each band, as hovering names it.
    QStringList Texts;
    // Only the first 100 bands are named: 250 bands give 100 texts and "and 150 more".
    for (std::size_t I = 0; I < AllBands.size() && I < 100; ++I)
        Texts << BandText(AllBands[I]);
    if (AllBands.size() > 100)
        Texts << tr("and %1 more").arg(AllBands.size() - 100);
    setAccessibleDescription(Texts.join(QStringLiteral("; ")));
    update();
}

void TChunkMapView::SelectOffset(std::uint64_t Offset)
{
    Chosen = -1;
    // Only a whole-chunk band matches. If several start at Offset, the last one in order wins.
    for (std::size_t I = 0; I < AllBands.size(); ++I)
        if (AllBands[I].Offset == Offset && AllBands[I].Kind == TBand::TKind::Chunk)
            Chosen = static_cast<int>(I);
    update();
}

void TChunkMapView::Zoom(std::uint64_t NewFrom, std::uint64_t NewTo)
{
    // For an extent of 1000 and Zoom(990, 995), To becomes max(995, 1006) = 1006, capped at 1000.
    // From becomes min(990, 984) = 984, so the view is 16 bytes wide.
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
    // This is the scale of BandAt run backwards; a band outside the view gives a coordinate
    // outside the widget.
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
    // The offset under X stays under X. With Span 1000, From 0, X at a quarter of the width and
    // Factor 0.5, At is 250, NewSpan 500 and NewFrom 125. The left edge is clamped here at 0; Zoom
    // clamps the right.
    const double NewFrom = std::max(0.0, At - (X / width()) * NewSpan);
    Zoom(static_cast<std::uint64_t>(NewFrom), static_cast<std::uint64_t>(NewFrom + NewSpan));
}

void TChunkMapView::wheelEvent(QWheelEvent* Event)
{
    // Any upward wheel turn halves the span; any other turn doubles it.
    ZoomAround(Event->position().x(), Event->angleDelta().y() > 0 ? 0.5 : 2.0);
}

void TChunkMapView::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomAround(width() / 2.0, 0.5); return;
    case Qt::Key_Minus: ZoomAround(width() / 2.0, 2.0); return;
    // Shows the whole file again, widened to 16 bytes if the file is shorter.
    case Qt::Key_0: Zoom(0, Extent()); return;
    default: QWidget::keyPressEvent(Event);
    }
}

}  // namespace wavpeek::inspect

#pragma once

// The whole file as a bar to scale: a band per chunk, and the header, pad bytes, gaps,
// trailing bytes and overruns between them. One painter draws it, on the widget and on
// any other paint device (an image to save).

#include "WavCheck.h"

#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QPainter;

namespace wavpeek::inspect {

struct TBand {
    enum class TKind { Header, Chunk, Pad, Gap, Trailing, Overrun };
    TKind Kind = TKind::Chunk;
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    const check::TChunk* Chunk = nullptr;  // for a chunk, its pad byte and its overrun

    std::uint64_t End() const { return Offset + Length; }
};

// The bands of Result in file order, covering every byte from 0 to the end of the file
// or of the furthest overrun, whichever is further. The bands point into Result's chunks,
// so Result must outlive them.
std::vector<TBand> MapBands(const check::TCheckResult& Result);
std::vector<TBand> MapBands(const check::TCheckResult&& Result) = delete;

// What hovering names: kind or id, offset, and for a chunk its stated and used size.
QString BandText(const TBand& Band);

// Draws the bands that fall in [From, To) across Area, each at least a pixel wide;
// Selected (an index into Bands, or -1) is outlined. Colours come from Palette, so the
// map follows light and dark themes.
void PaintChunkMap(QPainter& Painter, const QRectF& Area, const std::vector<TBand>& Bands, std::uint64_t From,
                   std::uint64_t To, const QPalette& Palette, int Selected = -1);

// The map alone as a picture of Size, for saving.
QImage ChunkMapImage(const std::vector<TBand>& Bands, QSize Size, const QPalette& Palette);

// The map as a widget: hover names a band, a click chooses it, the wheel or + and -
// zoom around the pointer, 0 shows the whole file again.
class TChunkMapView final : public QWidget {
    Q_OBJECT

public:
    explicit TChunkMapView(QWidget* Parent = nullptr);

    void SetBands(std::vector<TBand> Bands);
    const std::vector<TBand>& Bands() const { return AllBands; }
    // Outlines the band that starts at Offset, if any.
    void SelectOffset(std::uint64_t Offset);
    int Selected() const { return Chosen; }
    // Shows [From, To) of the file.
    void Zoom(std::uint64_t From, std::uint64_t To);
    std::uint64_t ViewFrom() const { return From; }
    std::uint64_t ViewTo() const { return To; }
    // The band drawn at X in the widget; -1 for none.
    int BandAt(double X) const;
    // The centre of a band as drawn, in widget coordinates.
    double CentreOf(int Band) const;

    QSize sizeHint() const override { return {400, 40}; }

signals:
    void BandChosen(int Band);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ZoomAround(double X, double Factor);
    std::uint64_t Extent() const;

    std::vector<TBand> AllBands;
    std::uint64_t From = 0, To = 0;
    int Chosen = -1;
};

}  // namespace wavpeek::inspect

#pragma once

// The whole file as a bar to scale, as a widget: the bands and their painter come from
// the chunk map library, which draws the pictures too.

#include "MapPicture.h"

#include <QWidget>

#include <cstdint>
#include <vector>

namespace wavpeek::inspect {

// The bands and their painter are shared with the command line's pictures.
using chunkmap::BandText;
using chunkmap::ChunkMapImage;
using chunkmap::MapBands;
using chunkmap::PaintChunkMap;
using chunkmap::TBand;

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

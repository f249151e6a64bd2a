#include "HexView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace wavpeek::inspect {

namespace {

// Offset, two spaces, the hex of 16 bytes, two spaces, the text.
constexpr int HexColumn = 14;
constexpr int TextColumn = HexColumn + 3 * THexView::RowBytes + 1;

QString RowText(std::uint64_t Offset, const std::uint8_t* Bytes, std::size_t Count)
{
    QString Line = QStringLiteral("%1  ").arg(static_cast<qulonglong>(Offset), 12, 16, QLatin1Char('0'));
    for (std::size_t I = 0; I < static_cast<std::size_t>(THexView::RowBytes); ++I)
        Line += I < Count ? QStringLiteral("%1 ").arg(Bytes[I], 2, 16, QLatin1Char('0')) : QStringLiteral("   ");
    Line += QLatin1Char(' ');
    for (std::size_t I = 0; I < Count; ++I)
        Line += Bytes[I] >= 0x20 && Bytes[I] < 0x7f ? QLatin1Char(static_cast<char>(Bytes[I])) : QLatin1Char('.');
    return Line;
}

}  // namespace

THexView::THexView(QWidget* Parent) : QAbstractScrollArea(Parent)
{
    QFont Fixed(QStringLiteral("monospace"));
    Fixed.setStyleHint(QFont::TypeWriter);
    setFont(Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Bytes"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

THexView::~THexView()
{
    Close();
}

bool THexView::Open(const std::string& Path)
{
    Close();
    Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return false;
    const off_t End = ::lseek(Fd, 0, SEEK_END);
    FileLength = End > 0 ? static_cast<std::uint64_t>(End) : 0;
    RowsPerStep = std::max<std::uint64_t>(1, RowCount() / INT_MAX + 1);
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    return true;
}

void THexView::Close()
{
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    FileLength = 0;
    SelStart = SelEnd = 0;
    Pointed = UINT64_MAX;
    UpdateScrollRange();
    viewport()->update();
}

std::uint64_t THexView::RowCount() const
{
    return (FileLength + RowBytes - 1) / RowBytes;
}

int THexView::VisibleRows() const
{
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()));
}

void THexView::UpdateScrollRange()
{
    const std::uint64_t Rows = RowCount();
    const std::uint64_t Steps = Rows / RowsPerStep;
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::uint64_t>(Steps, INT_MAX)));
    verticalScrollBar()->setPageStep(VisibleRows());
}

std::uint64_t THexView::FirstVisibleOffset() const
{
    return static_cast<std::uint64_t>(verticalScrollBar()->value()) * RowsPerStep * RowBytes;
}

void THexView::ScrollTo(std::uint64_t Offset)
{
    const std::uint64_t Row = Offset / RowBytes;
    const std::uint64_t First = FirstVisibleOffset() / RowBytes;
    if (Row >= First && Row < First + static_cast<std::uint64_t>(VisibleRows()) - 1)
        return;
    // A few rows of what comes before, for context.
    const std::uint64_t Target = Row > 2 ? Row - 2 : 0;
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::uint64_t>(Target / RowsPerStep, INT_MAX)));
}

void THexView::Select(std::uint64_t Offset, std::uint64_t Count)
{
    SelStart = Offset;
    SelEnd = Offset + Count;
    Pointed = UINT64_MAX;
    ScrollTo(Offset);
    viewport()->update();
}

void THexView::Point(std::uint64_t Offset)
{
    Pointed = Offset;
    ScrollTo(Offset);
    viewport()->update();
}

QStringList THexView::VisibleLines() const
{
    QStringList Lines;
    const std::uint64_t From = FirstVisibleOffset();
    if (Fd < 0 || From >= FileLength)
        return Lines;
    const std::uint64_t Want =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(VisibleRows()) * RowBytes, FileLength - From);
    std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(Want));
    std::size_t Got = 0;
    while (Got < Bytes.size()) {
        const ssize_t N = ::pread(Fd, Bytes.data() + Got, Bytes.size() - Got, static_cast<off_t>(From + Got));
        if (N <= 0)
            break;
        Got += static_cast<std::size_t>(N);
    }
    for (std::size_t At = 0; At < Got; At += RowBytes)
        Lines << RowText(From + At, Bytes.data() + At, std::min<std::size_t>(RowBytes, Got - At));
    return Lines;
}

void THexView::paintEvent(QPaintEvent*)
{
    QPainter Painter(viewport());
    const QPalette& P = palette();
    Painter.fillRect(viewport()->rect(), P.base());
    const QFontMetrics Metrics = fontMetrics();
    const int Line = Metrics.lineSpacing();
    const int Char = Metrics.horizontalAdvance(QLatin1Char('0'));
    const std::uint64_t From = FirstVisibleOffset();
    const QStringList Lines = VisibleLines();
    for (int Row = 0; Row < Lines.size(); ++Row) {
        const std::uint64_t RowStart = From + static_cast<std::uint64_t>(Row) * RowBytes;
        const int Y = Row * Line;
        for (int I = 0; I < RowBytes; ++I) {
            const std::uint64_t At = RowStart + static_cast<std::uint64_t>(I);
            const bool Marked = At >= SelStart && At < SelEnd;
            if (!Marked && At != Pointed)
                continue;
            const QBrush Brush = At == Pointed ? P.link() : P.highlight();
            // The space after a byte is marked too when the next one is, so a run reads as one.
            const bool NextMarked = I + 1 < RowBytes && At + 1 >= SelStart && At + 1 < SelEnd && Marked;
            Painter.fillRect(QRect((HexColumn + 3 * I) * Char, Y, (NextMarked ? 3 : 2) * Char, Line), Brush);
            Painter.fillRect(QRect((TextColumn + I) * Char, Y, Char, Line), Brush);
        }
        Painter.setPen(P.text().color());
        Painter.drawText(0, Y + Metrics.ascent(), Lines[Row]);
    }
}

void THexView::resizeEvent(QResizeEvent* Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    UpdateScrollRange();
}

void THexView::keyPressEvent(QKeyEvent* Event)
{
    QScrollBar* Bar = verticalScrollBar();
    switch (Event->key()) {
    case Qt::Key_Home: Bar->setValue(0); return;
    case Qt::Key_End: Bar->setValue(Bar->maximum()); return;
    default: QAbstractScrollArea::keyPressEvent(Event);
    }
}

}  // namespace wavpeek::inspect

/*
 * Draws a file as rows of sixteen bytes, each row giving a decimal offset, the bytes in hex and
 * their printable text. Only the rows on screen are read, straight from the file on each paint.
 * Open records the file's stamp and length. Before each read, Read compares the stamp at the path,
 * and that of a fresh descriptor, with the one recorded. Once they differ it sets Changed, drops
 * the bytes and queues Stale, and paint shows only a note until the next Open. Select and Point
 * mark bytes and scroll them into view.
 */
#include "HexView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace wavpeek::inspect {

namespace {

// The offset, two spaces, the hex of 16 bytes, a space, the text.
constexpr int OffsetGap = 2;
// Three characters per byte ("xx ") and one space after them: 49 characters for 16 bytes.
constexpr int HexWidth = 3 * THexView::RowBytes + 1;

// A descriptor closed when it goes.
class TOpenedFile {
public:
    explicit TOpenedFile(const std::string& Path)
        : Fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), Error(Fd < 0 ? errno : 0)
    {
    }
    ~TOpenedFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TOpenedFile(const TOpenedFile&) = delete;
    TOpenedFile& operator=(const TOpenedFile&) = delete;
    // Both members are const and copying is deleted, so each descriptor is closed once, by the one
    // object that opened it.
    const int Fd;
    const int Error;
};

}  // namespace

THexView::THexView(QWidget* Parent) : QAbstractScrollArea(Parent)
{
    QFont Fixed(QStringLiteral("monospace"));
    Fixed.setStyleHint(QFont::TypeWriter);
    setFont(Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Bytes"));
    setAccessibleDescription(tr("Offsets in decimal, bytes in hexadecimal, sixteen a row"));
    // Painting reads the scroll bars' values, so any change of them repaints.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

bool THexView::Open(const std::string& NewPath)
{
    Close();
    // The descriptor closes when Open returns; every later read opens the file anew.
    const TOpenedFile File(NewPath);
    const auto Stamp = StampOf(File.Fd);
    if (!Stamp)
        return false;
    const off_t End = ::lseek(File.Fd, 0, SEEK_END);
    Path = NewPath;
    Opened = Stamp;
    // A failed lseek returns -1, which leaves the length at 0.
    FileLength = End > 0 ? static_cast<std::uint64_t>(End) : 0;
    // The vertical scroll bar takes an int, so each step covers RowsPerStep rows. For example,
    // 5000000000 rows give 5000000000 / 2147483647 + 1 = 3 rows a step, and any file of fewer rows
    // gives 1.
    RowsPerStep = std::max<std::uint64_t>(1, RowCount() / INT_MAX + 1);
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    return true;
}

void THexView::Close()
{
    Path.clear();
    Opened.reset();
    FileLength = 0;
    SelStart = SelEnd = 0;
    // UINT64_MAX stands for no pointed byte, since no byte offset reaches it.
    Pointed = UINT64_MAX;
    Changed = false;
    // ReadCount 0 stops the next Read from matching the previous file's cached bytes.
    ReadCount = 0;
    ReadBytes.clear();
    UpdateScrollRange();
    viewport()->update();
}

std::uint64_t THexView::RowCount() const
{
    // Rounded up: 17 bytes make 2 rows, and an empty file makes 0.
    return (FileLength + RowBytes - 1) / RowBytes;
}

int THexView::OffsetDigits() const
{
    int Digits = 1;
    // The digits of the last offset, e.g. 10000000 bytes end at 9999999, which needs 7 digits.
    for (std::uint64_t Last = FileLength > 0 ? FileLength - 1 : 0; Last >= 10; Last /= 10)
        ++Digits;
    return std::max(Digits, 6);  // as wide as its label
}

int THexView::VisibleRows() const
{
    // The first line names the columns.
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
}

void THexView::UpdateScrollRange()
{
    const std::uint64_t Rows = RowCount();
    const std::uint64_t Steps = Rows / RowsPerStep;
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::uint64_t>(Steps, INT_MAX)));
    verticalScrollBar()->setPageStep(VisibleRows());
    // The widest line is measured in zeros of the fixed font, plus 4 pixels; the scroll range is
    // whatever of it does not fit the viewport.
    const int Chars = OffsetDigits() + OffsetGap + HexWidth + RowBytes;
    const double Wide = QFontMetricsF(font()).horizontalAdvance(QString(Chars, QLatin1Char('0')));
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(Wide)) + 4 - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))));
}

std::uint64_t THexView::FirstVisibleOffset() const
{
    // The bar's value times RowsPerStep rows of 16 bytes each.
    return static_cast<std::uint64_t>(verticalScrollBar()->value()) * RowsPerStep * RowBytes;
}

void THexView::ScrollTo(std::uint64_t Offset)
{
    const std::uint64_t Row = Offset / RowBytes;
    const std::uint64_t First = FirstVisibleOffset() / RowBytes;
    // Rows from the first one shown up to the one before the last count as in view, so the last,
    // perhaps cut, row still scrolls.
    if (Row >= First && Row < First + static_cast<std::uint64_t>(VisibleRows()) - 1)
        return;
    // A few rows of what comes before, for context.
    const std::uint64_t Target = Row > 2 ? Row - 2 : 0;
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::uint64_t>(Target / RowsPerStep, INT_MAX)));
}

void THexView::Select(std::uint64_t Offset, std::uint64_t Count)
{
    SelStart = Offset;
    // SelEnd is one past the last byte selected.
    SelEnd = Offset + Count;
    // Selecting clears the pointed byte, while Point leaves the selection as it is.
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

const std::vector<std::uint8_t>& THexView::Read(std::uint64_t From, std::uint64_t Count) const
{
    const auto MarkStale = [this]() -> const std::vector<std::uint8_t>& {
        Changed = true;
        ReadBytes.clear();
        // Queued so Stale is emitted after the paint that called Read, not during it; const_cast
        // because Read is const.
        QMetaObject::invokeMethod(const_cast<THexView*>(this), &THexView::Stale, Qt::QueuedConnection);
        return ReadBytes;
    };
    // Once a change is seen, nothing is read again until Close or Open resets Changed.
    if (Changed)
        return ReadBytes;
    // A look at the name, which no lease holder notices, before any read from the cache.
    if (StampOf(Path) != Opened)
        return MarkStale();
    // This is a hit only for a complete earlier read, because a short read leaves ReadCount at 0.
    if (ReadFrom == From && ReadCount == Count)
        return ReadBytes;
    ReadBytes.clear();
    ReadFrom = From;
    ReadCount = 0;
    const TOpenedFile File(Path);
    const auto Now = StampOf(File.Fd);
    // Only a refused open with EWOULDBLOCK waits. Any other failed open gives no stamp, and the
    // comparison below takes that as a change.
    if (!Now && File.Error == EWOULDBLOCK)
        return ReadBytes;  // held by a repair for now: read at the next paint
    // The descriptor's stamp is checked too, since the file may have been replaced between the
    // look at the name and the open.
    if (Now != Opened)
        return MarkStale();
    ReadBytes.resize(static_cast<std::size_t>(Count));
    std::size_t Got = 0;
    while (Got < ReadBytes.size()) {
        const ssize_t N =
            ::pread(File.Fd, ReadBytes.data() + Got, ReadBytes.size() - Got, static_cast<off_t>(From + Got));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Got += static_cast<std::size_t>(N);
    }
    ReadBytes.resize(Got);
    // A short read, from an error or a file shorter than expected, is not cached, so the next
    // paint reads again.
    if (Got == Count)
        ReadCount = Count;
    return ReadBytes;
}

QString THexView::RowText(std::uint64_t Offset, const std::uint8_t* Bytes, std::size_t Count) const
{
    // The offset is right-aligned in decimal, as wide as OffsetDigits.
    QString Line = QStringLiteral("%1").arg(static_cast<qulonglong>(Offset), OffsetDigits(), 10, QLatin1Char(' '));
    Line += QString(OffsetGap, QLatin1Char(' '));
    for (std::size_t I = 0; I < static_cast<std::size_t>(RowBytes); ++I)
        Line += I < Count ? QStringLiteral("%1 ").arg(Bytes[I], 2, 16, QLatin1Char('0')) : QStringLiteral("   ");
    Line += QLatin1Char(' ');
    for (std::size_t I = 0; I < Count; ++I)
        Line += Bytes[I] >= 0x20 && Bytes[I] < 0x7f ? QLatin1Char(static_cast<char>(Bytes[I])) : QLatin1Char('.');
    return Line;
}

QString THexView::HeaderLine() const
{
    // "offset" padded to the offset column's width, then the column numbers 0 to 15 in decimal,
    // two wide, then "text".
    QString Line = tr("offset").leftJustified(OffsetDigits() + OffsetGap);
    for (int I = 0; I < RowBytes; ++I)
        Line += QStringLiteral("%1 ").arg(I, 2, 10, QLatin1Char(' '));
    return Line + QLatin1Char(' ') + tr("text");
}

QStringList THexView::VisibleLines() const
{
    QStringList Lines;
    const std::uint64_t From = FirstVisibleOffset();
    // Nothing to show with no file open or when scrolled past the end, e.g. in an empty file.
    if (Path.empty() || From >= FileLength)
        return Lines;
    const std::uint64_t Want =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(VisibleRows()) * RowBytes, FileLength - From);
    const std::vector<std::uint8_t>& Bytes = Read(From, Want);
    for (std::size_t At = 0; At < Bytes.size(); At += RowBytes)
        Lines << RowText(From + At, Bytes.data() + At, std::min<std::size_t>(RowBytes, Bytes.size() - At));
    return Lines;
}

void THexView::paintEvent(QPaintEvent*)
{
    QPainter Painter(viewport());
    const QPalette& P = palette();
    Painter.fillRect(viewport()->rect(), P.base());
    if (Path.empty())
        return;
    const QFontMetricsF Metrics(font());
    const double Line = fontMetrics().lineSpacing();
    if (Changed) {
        Painter.setPen(P.color(QPalette::PlaceholderText));
        Painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("The file has changed since it was checked: choose it again, or press F5."));
        return;
    }
    // The content shifts left by the horizontal scroll; the fill above covers the whole viewport
    // unshifted.
    Painter.translate(-horizontalScrollBar()->value(), 0);
    Painter.setPen(P.color(QPalette::PlaceholderText));
    // The header takes the first line, so row n is drawn at line n + 1.
    Painter.drawText(QPointF(0, Metrics.ascent()), HeaderLine());
    const std::uint64_t From = FirstVisibleOffset();
    const QStringList Lines = VisibleLines();
    if (Lines.isEmpty())
        return;
    // Where each character starts, measured as the text is drawn: glyphs advance by
    // fractional widths, which whole pixels a character would add up wrong along a row.
    const QString& Widest = Lines.front();
    // X[C] is the advance of the first C characters of the first line. Every line but the last
    // holds 16 bytes, so the first line is as long as any.
    std::vector<double> X(static_cast<std::size_t>(Widest.size()) + 1);
    for (qsizetype C = 1; C <= Widest.size(); ++C)
        X[static_cast<std::size_t>(C)] = Metrics.horizontalAdvance(Widest.left(C));
    const auto Span = [&](qsizetype First, qsizetype Chars, double Y) {
        // Columns beyond the first line's end are clamped to its right edge.
        const auto Left = X[static_cast<std::size_t>(std::min(First, Widest.size()))];
        const auto Right = X[static_cast<std::size_t>(std::min(First + Chars, Widest.size()))];
        return QRectF(Left, Y, Right - Left, Line);
    };
    const qsizetype HexColumn = OffsetDigits() + OffsetGap;
    const qsizetype TextColumn = HexColumn + HexWidth;
    for (int Row = 0; Row < Lines.size(); ++Row) {
        const std::uint64_t RowStart = From + static_cast<std::uint64_t>(Row) * RowBytes;
        const double Y = (Row + 1) * Line;
        for (int I = 0; I < RowBytes; ++I) {
            const std::uint64_t At = RowStart + static_cast<std::uint64_t>(I);
            const bool Marked = At >= SelStart && At < SelEnd;
            if (!Marked && At != Pointed)
                continue;
            // The pointed byte is marked in the link colour, over any selection.
            const QBrush Brush = At == Pointed ? P.link() : P.highlight();
            // The space after a byte is marked too when the next one is, so a run reads as one.
            const bool NextMarked = I + 1 < RowBytes && At + 1 >= SelStart && At + 1 < SelEnd && Marked;
            // Each byte's two hex digits are filled, widened to three when the byte after it in
            // the same row is selected too.
            Painter.fillRect(Span(HexColumn + 3 * I, NextMarked ? 3 : 2, Y), Brush);
            Painter.fillRect(Span(TextColumn + I, 1, Y), Brush);
        }
        // The text is drawn after the fills, so it lies over the marks.
        Painter.setPen(P.text().color());
        Painter.drawText(QPointF(0, Y + Metrics.ascent()), Lines[Row]);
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
    // Home and End move the scroll bar to its ends; other keys go to the scroll area.
    case Qt::Key_Home: Bar->setValue(0); return;
    case Qt::Key_End: Bar->setValue(Bar->maximum()); return;
    default: QAbstractScrollArea::keyPressEvent(Event);
    }
}

}  // namespace wavpeek::inspect

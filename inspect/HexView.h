#pragma once

// The bytes of a file as offset, hex and text, sixteen a row. Only the rows on screen
// are read (one pread per paint), so a file of any length scrolls at once.

#include <QAbstractScrollArea>
#include <QStringList>

#include <cstdint>
#include <string>

namespace wavpeek::inspect {

class THexView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int RowBytes = 16;

    explicit THexView(QWidget* Parent = nullptr);
    ~THexView() override;

    // Shows the file at Path from its start; false, and nothing shown, when it cannot be opened.
    bool Open(const std::string& Path);
    void Close();
    std::uint64_t Length() const { return FileLength; }

    // Marks the bytes [Offset, Offset + Count) and brings their first row into view.
    void Select(std::uint64_t Offset, std::uint64_t Count);
    // Marks the one byte at Offset, as well as the selection, and brings it into view.
    void Point(std::uint64_t Offset);
    void ScrollTo(std::uint64_t Offset);
    std::uint64_t FirstVisibleOffset() const;
    std::uint64_t SelectionStart() const { return SelStart; }
    std::uint64_t PointedByte() const { return Pointed; }

    // The rows a paint draws now, read from the file.
    QStringList VisibleLines() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    int VisibleRows() const;
    std::uint64_t RowCount() const;
    void UpdateScrollRange();

    int Fd = -1;
    std::uint64_t FileLength = 0;
    // A scroll bar counts in int: past that many rows a step of the bar is several rows.
    std::uint64_t RowsPerStep = 1;
    std::uint64_t SelStart = 0, SelEnd = 0;
    std::uint64_t Pointed = UINT64_MAX;
};

}  // namespace wavpeek::inspect

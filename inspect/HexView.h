#pragma once

// The bytes of a file as offset, hex and text, sixteen a row. Only the rows on screen
// are read, and the file is open only while they are: a view that only reads must not
// stand in the way of a repair of the same file, by this program or another.

#include "FileStamp.h"

#include <QAbstractScrollArea>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavpeek::inspect {

class THexView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int RowBytes = 16;

    explicit THexView(QWidget* Parent = nullptr);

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

    // The rows a paint draws now, read from the file: the offset in decimal, the bytes
    // in hexadecimal, the text.
    QStringList VisibleLines() const;
    // The line above the rows that names the columns.
    QString HeaderLine() const;
    // Whether the file is no longer the one opened (replaced, grown, cut, touched).
    bool FileChanged() const { return Changed; }

signals:
    // The file turned out to have changed since Open; emitted once.
    void Stale();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    int VisibleRows() const;
    std::uint64_t RowCount() const;
    void UpdateScrollRange();
    int OffsetDigits() const;
    QString RowText(std::uint64_t Offset, const std::uint8_t* Bytes, std::size_t Count) const;
    // The bytes [From, From + Count), read now unless the last read holds them.
    const std::vector<std::uint8_t>& Read(std::uint64_t From, std::uint64_t Count) const;

    std::string Path;
    std::optional<TFileStamp> Opened;
    std::uint64_t FileLength = 0;
    // A scroll bar counts in int: past that many rows a step of the bar is several rows.
    std::uint64_t RowsPerStep = 1;
    std::uint64_t SelStart = 0, SelEnd = 0;
    std::uint64_t Pointed = UINT64_MAX;
    mutable bool Changed = false;
    mutable std::uint64_t ReadFrom = 0, ReadCount = 0;
    mutable std::vector<std::uint8_t> ReadBytes;
};

}  // namespace wavpeek::inspect

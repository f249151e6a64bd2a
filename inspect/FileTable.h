#pragma once

// The file table: a model over the rows, one per file, the view's sort and filter, and
// its header.

#include "FileRow.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QVector>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wavpeek::inspect {

class TFileTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn {
        Name,
        Folder,
        Status,
        Format,
        Channels,
        Rate,
        Bits,
        Duration,
        Size,
        Bext,
        Ixml,
        Cue,
        Md5,
        Policy,
        Count
    };
    // The value a column sorts by: numbers as numbers.
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int StateRole = Qt::UserRole + 1;

    explicit TFileTableModel(QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // Puts each row in place of the row of the same file, or appends it: a file has one
    // row however often it is found.
    void Append(const QVector<TFileRow>& Rows);
    void Replace(const TFileRow& Row);
    void Clear();
    const TFileRow& Row(int Index) const { return Rows[static_cast<std::size_t>(Index)]; }
    // The row of the file at Path; -1 when it has none.
    int RowOf(const std::string& Path) const;
    const std::vector<TFileRow>& AllRows() const { return Rows; }

private:
    std::vector<TFileRow> Rows;
    std::unordered_map<std::string, int> ByPath;  // by the path made absolute and plain
};

// Passes the rows whose name or folder holds the text, of the state chosen. It reads
// the rows themselves, not their cells: a key in the filter looks at every row at once.
class TFileFilter final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TFileFilter(QObject* Parent = nullptr);
    void setSourceModel(QAbstractItemModel* Model) override;
    void SetText(const QString& Text);
    void SetState(std::optional<TState> State);

protected:
    bool filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const override;

private:
    bool Holds(std::string_view Part) const;

    const TFileTableModel* Table = nullptr;
    QString Text;
    std::string Folded;  // Text in UTF-8, lower case; empty when it is not all ASCII
    std::optional<TState> State;
};

// The table's column header, as QTableView makes its own, but for its height: every label
// is one line of text in the header's face, so that the face's line gives the height of all
// without shaping each label in bold, which QHeaderView does on every change of the
// sections and which the window would otherwise do before it is first shown.
class TFileHeader final : public QHeaderView {
    Q_OBJECT

public:
    explicit TFileHeader(QWidget* Parent = nullptr);
    QSize sizeHint() const override;
};

}  // namespace wavpeek::inspect

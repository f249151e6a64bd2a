#include "FileTable.h"

#include "Summary.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionHeader>

namespace wavpeek::inspect {

namespace {

QString Folder(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? QStringLiteral(".") : QString::fromStdString(Path.substr(0, Slash + 1));
}

QString Name(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    return QString::fromStdString(Slash == std::string::npos ? Path : Path.substr(Slash + 1));
}

// The desktop's own icons, so they follow its theme.
QIcon StateIcon(TState State)
{
    QStyle* Style = QApplication::style();
    switch (State) {
    case TState::Clean: return Style->standardIcon(QStyle::SP_DialogApplyButton);
    case TState::Warnings: return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TState::Errors: return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TState::Unreadable:
    case TState::UnreadableFolder: return Style->standardIcon(QStyle::SP_BrowserStop);
    }
    return {};
}

QVariant Mark(bool Carried)
{
    return Carried ? QStringLiteral("\u2713") : QString();
}

}  // namespace

TFileTableModel::TFileTableModel(QObject* Parent) : QAbstractTableModel(Parent) {}

int TFileTableModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TFileTableModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : Count;
}

QVariant TFileTableModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const TFileRow& R = Rows[static_cast<std::size_t>(Index.row())];
    const bool Known = R.State != TState::Unreadable && R.Channels != 0;
    if (Role == StateRole)
        return static_cast<int>(R.State);
    if (Role == Qt::DecorationRole)
        return Index.column() == Status ? QVariant(StateIcon(R.State)) : QVariant();
    if (Role == Qt::ToolTipRole)
        return R.Error.empty() ? QVariant() : QVariant(QString::fromStdString(R.Error));
    if (Role == Qt::TextAlignmentRole && Index.column() >= Channels && Index.column() <= Size)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole && Role != SortRole)
        return {};
    const bool Sort = Role == SortRole;
    switch (Index.column()) {
    case Name: return inspect::Name(R.Path);
    case Folder: return inspect::Folder(R.Path);
    case Status: return Sort ? QVariant(static_cast<int>(R.State)) : QVariant(QString(StateName(R.State)));
    case Format: return QString::fromStdString(R.Format);
    case Channels: return Known || Sort ? QVariant(R.Channels) : QVariant();
    case Rate: return Known || Sort ? QVariant(R.SampleRate) : QVariant();
    case Bits: return Known || Sort ? QVariant(R.Bits) : QVariant();
    case Duration:
        if (Sort)
            return R.Seconds.value_or(-1);
        return R.Seconds ? QVariant(QString::fromStdString(collection::Duration(*R.Seconds))) : QVariant();
    case Size: return static_cast<qulonglong>(R.Size);
    case Bext: return Mark(R.Bext);
    case Ixml: return Mark(R.Ixml);
    case Cue: return Mark(R.Cue);
    case Md5: return Mark(R.Md5);
    case Policy: return QString::fromStdString(R.Policy);
    }
    return {};
}

QVariant TFileTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    static const char* const Names[Count] = {"Name",     "Folder", "Status", "Format", "Channels", "Rate", "Bits",
                                             "Duration", "Size",   "bext",   "iXML",   "cue",      "MD5",  "Policy"};
    return Section >= 0 && Section < Count ? QString::fromLatin1(Names[Section]) : QString();
}

void TFileTableModel::Append(const QVector<TFileRow>& Batch)
{
    if (Batch.isEmpty())
        return;
    const int First = rowCount();
    beginInsertRows({}, First, First + static_cast<int>(Batch.size()) - 1);
    for (const TFileRow& Row : Batch) {
        ByPath.emplace(Row.Path, static_cast<int>(Rows.size()));
        Rows.push_back(Row);
    }
    endInsertRows();
}

void TFileTableModel::Replace(const TFileRow& Row)
{
    const auto Found = ByPath.find(Row.Path);
    if (Found == ByPath.end()) {
        Append({Row});
        return;
    }
    Rows[static_cast<std::size_t>(Found->second)] = Row;
    emit dataChanged(index(Found->second, 0), index(Found->second, Count - 1));
}

void TFileTableModel::Clear()
{
    beginResetModel();
    Rows.clear();
    ByPath.clear();
    endResetModel();
}

TFileFilter::TFileFilter(QObject* Parent) : QSortFilterProxyModel(Parent)
{
    setSortRole(TFileTableModel::SortRole);
}

void TFileFilter::SetText(const QString& NewText)
{
    Text = NewText;
    invalidateFilter();
}

void TFileFilter::SetState(std::optional<TState> NewState)
{
    State = NewState;
    invalidateFilter();
}

bool TFileFilter::filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const
{
    const QAbstractItemModel* Model = sourceModel();
    if (State &&
        Model->index(SourceRow, 0, SourceParent).data(TFileTableModel::StateRole).toInt() != static_cast<int>(*State))
        return false;
    if (Text.isEmpty())
        return true;
    for (const int Column : {TFileTableModel::Name, TFileTableModel::Folder})
        if (Model->index(SourceRow, Column, SourceParent).data().toString().contains(Text, Qt::CaseInsensitive))
            return true;
    return false;
}

TFileHeader::TFileHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent)
{
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize TFileHeader::sizeHint() const
{
    bool Shown = false;
    for (int Section = 0; Section < count() && !Shown; ++Section)
        Shown = !isSectionHidden(Section);
    if (!Shown)
        return QHeaderView::sizeHint();
    // As QHeaderView measures a section, but with no text: the bold face's line, no glyph.
    ensurePolished();
    QStyleOptionHeader Option;
    initStyleOption(&Option);
    QFont Bold = font();
    Bold.setBold(true);
    Option.fontMetrics = QFontMetrics(Bold);
    const int Height = style()->sizeFromContents(QStyle::CT_HeaderSection, &Option, QSize(), this).height();
    // The view takes only the height of a horizontal header's hint.
    return {length(), Height};
}

}  // namespace wavpeek::inspect

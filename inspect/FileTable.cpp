/*
 * Keeps one row per file for the file table, serves it to views, and filters and sizes what they
 * show. TFileTableModel holds the rows in order, with a map from a normalized path to the row's
 * index. Append and Replace go through that map, so a file found again, even under another
 * spelling, updates its row instead of adding one. TFileFilter matches its text against each row's
 * name and folder by reading the model's rows directly. TFileHeader reports a header height
 * measured from the bold font alone.
 */
#include "FileTable.h"

#include "Summary.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>
#include <filesystem>

namespace wavpeek::inspect {

namespace {

QString Folder(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    // The folder keeps its trailing slash: "dir/a.wav" gives "dir/", and a bare "a.wav" gives ".".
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

// One spelling per file: "dir//a.wav", "dir/./a.wav" and "a.wav" opened from dir name
// the same file. Links are not followed: a link is a row of its own.
std::string PathKey(const std::string& Path)
{
    // An absolute path with no empty, "." or ".." part is already its own key, so the common case
    // skips the filesystem calls.
    const bool Plain = !Path.empty() && Path.front() == '/' && Path.find("//") == std::string::npos &&
                       Path.find("/./") == std::string::npos && Path.find("/../") == std::string::npos &&
                       !Path.ends_with("/.") && !Path.ends_with("/..");
    if (Plain)
        return Path;
    std::error_code Failed;
    // A relative name is joined to the current directory, and lexically_normal then folds "//",
    // "." and "..", e.g. "/d/./x/../a.wav" becomes "/d/a.wav" without looking at links. When
    // absolute fails, the path as given is normalized instead.
    const std::filesystem::path Absolute = std::filesystem::absolute(Path, Failed);
    return (Failed ? std::filesystem::path(Path) : Absolute).lexically_normal().string();
}

QVariant Mark(bool Carried)
{
    // A check mark when the chunk kind is present; an empty string otherwise.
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
    // Channels, rate and bits are displayed only for a readable row with a nonzero channel count,
    // but their sort values are always given, so blank cells sort as zero.
    const bool Known = R.State != TState::Unreadable && R.Channels != 0;
    if (Role == StateRole)
        return static_cast<int>(R.State);
    if (Role == Qt::DecorationRole)
        return Index.column() == Status ? QVariant(StateIcon(R.State)) : QVariant();
    if (Role == Qt::ToolTipRole)
        return R.Error.empty() ? QVariant() : QVariant(QString::fromStdString(R.Error));
    // Right-aligned are the numeric columns, Channels through Size in the enum's order.
    if (Role == Qt::TextAlignmentRole && Index.column() >= Channels && Index.column() <= Size)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole && Role != SortRole)
        return {};
    const bool Sort = Role == SortRole;
    switch (Index.column()) {
    case Name: return inspect::Name(R.Path);
    case Folder: return inspect::Folder(R.Path);
    // Status sorts by the state's enum value but shows its name.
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
    // The header labels are fixed text, one per column before Count.
    static const char* const Names[Count] = {"Name",     "Folder", "Status", "Format", "Channels", "Rate", "Bits",
                                             "Duration", "Size",   "bext",   "iXML",   "cue",      "MD5",  "Policy"};
    return Section >= 0 && Section < Count ? QString::fromLatin1(Names[Section]) : QString();
}

void TFileTableModel::Append(const QVector<TFileRow>& Batch)
{
    // Pointers into Batch, which outlives this call's use of them.
    std::vector<const TFileRow*> New;
    int Changed = -1, ChangedLast = -1;
    for (const TFileRow& Row : Batch) {
        // A new key is given the index it will have once the new rows are appended, e.g. with 10
        // rows and one new row already in New, the next new one gets 11.
        const auto [At, Added] = ByPath.try_emplace(PathKey(Row.Path), static_cast<int>(Rows.size() + New.size()));
        if (Added) {
            New.push_back(&Row);
            continue;
        }
        // An index at or past the current row count belongs to a row added earlier in this same
        // batch.
        if (At->second >= static_cast<int>(Rows.size())) {
            // Twice in one batch: the later check wins.
            New[static_cast<std::size_t>(At->second) - Rows.size()] = &Row;
            continue;
        }
        // The row keeps the name the file was first found by, as the export lists it.
        TFileRow& Old = Rows[static_cast<std::size_t>(At->second)];
        std::string Path = std::move(Old.Path);
        Old = Row;
        Old.Path = std::move(Path);
        // The changed rows are tracked as a single span, e.g. updates to rows 3 and 7 signal rows
        // 3 to 7, including the unchanged rows between them.
        Changed = Changed < 0 ? At->second : std::min(Changed, At->second);
        ChangedLast = std::max(ChangedLast, At->second);
    }
    // Existing rows are signalled before new ones are inserted, so indexes in the signal refer to
    // rows views already know.
    if (Changed >= 0)
        emit dataChanged(index(Changed, 0), index(ChangedLast, Count - 1));
    if (New.empty())
        return;
    const int First = rowCount();
    // The new rows are inserted between beginInsertRows and endInsertRows, so views learn of rows
    // First to First + n - 1 only once they exist.
    beginInsertRows({}, First, First + static_cast<int>(New.size()) - 1);
    for (const TFileRow* Row : New)
        Rows.push_back(*Row);
    endInsertRows();
}

int TFileTableModel::RowOf(const std::string& Path) const
{
    // The key is normalized the same way as in Append, so any spelling of a listed file finds its
    // row.
    const auto Found = ByPath.find(PathKey(Path));
    return Found == ByPath.end() ? -1 : Found->second;
}

void TFileTableModel::Replace(const TFileRow& Row)
{
    Append({Row});
}

void TFileTableModel::Clear()
{
    // Rows and ByPath are emptied together; otherwise the map would hold indexes past the end of
    // Rows.
    beginResetModel();
    Rows.clear();
    ByPath.clear();
    endResetModel();
}

TFileFilter::TFileFilter(QObject* Parent) : QSortFilterProxyModel(Parent)
{
    // Sorting reads SortRole, so numbers compare as numbers rather than as text.
    setSortRole(TFileTableModel::SortRole);
}

void TFileFilter::setSourceModel(QAbstractItemModel* Model)
{
    // Table is null when the model is not a TFileTableModel; filterAcceptsRow then passes every
    // row.
    Table = qobject_cast<const TFileTableModel*>(Model);
    QSortFilterProxyModel::setSourceModel(Model);
}

void TFileFilter::SetText(const QString& NewText)
{
    Text = NewText;
    Folded.clear();
    // Folded is set only for all-ASCII text. Holds then compares raw bytes with ASCII lowering
    // instead of building a QString for every row.
    const bool Ascii = std::all_of(Text.begin(), Text.end(), [](QChar C) { return C.unicode() < 0x80; });
    if (Ascii)
        Folded = Text.toLower().toStdString();
    invalidateFilter();
}

bool TFileFilter::Holds(std::string_view Part) const
{
    if (!Folded.empty()) {
        // Only A to Z are lowered. Bytes of multibyte UTF-8 sequences are all 0x80 or above, so
        // they can never equal an ASCII byte of Folded.
        const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
        const auto Hit = std::search(Part.begin(), Part.end(), Folded.begin(), Folded.end(),
                                     [&](char A, char B) { return Lower(A) == B; });
        return Hit != Part.end();
    }
    // Text with non-ASCII characters decodes the part as UTF-8 and compares it with Qt's case
    // folding.
    return QString::fromUtf8(Part.data(), static_cast<qsizetype>(Part.size())).contains(Text, Qt::CaseInsensitive);
}

void TFileFilter::SetState(std::optional<TState> NewState)
{
    State = NewState;
    invalidateFilter();
}

bool TFileFilter::filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const
{
    if (Table == nullptr || SourceParent.isValid())
        return true;
    const TFileRow& Row = Table->Row(SourceRow);
    // A folder-less name's folder reads "." as its cell does.
    const TState Shown = Row.State == TState::UnreadableFolder ? TState::Unreadable : Row.State;
    if (State && Shown != *State)
        return false;
    if (Text.isEmpty())
        return true;
    const std::string_view Path = Row.Path;
    const auto Slash = Path.rfind('/');
    if (Slash == std::string_view::npos)
        return Holds(Path) || Holds(".");
    // Name and folder are matched separately, so text that spans the last slash, such as "dir/a"
    // for "dir/a.wav", matches neither.
    return Holds(Path.substr(Slash + 1)) || Holds(Path.substr(0, Slash + 1));
}

TFileHeader::TFileHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent)
{
    // Clickable sections let a click on a label sort by that column.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize TFileHeader::sizeHint() const
{
    bool Shown = false;
    // The loop stops at the first section shown; with none shown, the default size is returned.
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
    // Measured on an empty size with the bold font's metrics, so the height is one bold line plus
    // the style's margins.
    const int Height = style()->sizeFromContents(QStyle::CT_HeaderSection, &Option, QSize(), this).height();
    // The view takes only the height of a horizontal header's hint.
    return {length(), Height};
}

}  // namespace wavpeek::inspect

/*
 * The main window checks WAVE files and shows them as a filterable, sortable table, with the
 * chosen file's detail below it. Open queues lists of paths, and one TCheckRun handles a single
 * list at a time: its rows go into the model, its progress goes to the status bar, and RunFinished
 * starts the next list. Idle is emitted once the queue is empty. Choosing a row shows the file and
 * rechecks its row against the file as it is now. Table exports run on one background thread at a
 * time, and the destructor waits for that thread.
 */
#include "InspectWindow.h"

#include "Export.h"
#include "FileDetail.h"
#include "FileTable.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>

#include <fstream>
#include <sstream>

namespace wavpeek::inspect {

namespace {

// URLs that are not local files are skipped, so an empty result means there is nothing to open.
std::vector<std::string> LocalPaths(const QList<QUrl>& Urls)
{
    std::vector<std::string> Paths;
    for (const QUrl& Url : Urls)
        if (Url.isLocalFile())
            Paths.push_back(Url.toLocalFile().toStdString());
    return Paths;
}

}  // namespace

TInspectWindow::TInspectWindow(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle(tr("wavpeek Inspector"));
    setAcceptDrops(true);
    // The proxy sits between the model and the view, so filtering and sorting never reorder Table
    // itself.
    Run = new TCheckRun(this);
    Table = new TFileTableModel(this);
    Proxy = new TFileFilter(this);
    Proxy->setSourceModel(Table);

    FilterText = new QLineEdit;
    FilterText->setPlaceholderText(tr("Filter by name or folder"));
    FilterText->setAccessibleName(tr("Filter"));
    FilterText->setToolTip(tr("Shows the files whose name or folder holds this text (Ctrl+F)"));
    // Its icon is loaded once there is something to clear, not while the window opens.
    connect(
        FilterText, &QLineEdit::textChanged, FilterText, [this] { FilterText->setClearButtonEnabled(true); },
        Qt::SingleShotConnection);
    States = new QComboBox;
    States->setAccessibleName(tr("Status filter"));
    States->setToolTip(tr("Shows the files of one status only (Ctrl+Shift+F)"));
    // "All files" carries -1, which the handler below turns into no state filter; every other item
    // carries its state as an int.
    States->addItem(tr("All files"), -1);
    for (const TState S : {TState::Clean, TState::Warnings, TState::Errors, TState::Unreadable})
        States->addItem(QString::fromLatin1(StateName(S)), static_cast<int>(S));
    auto* FilterRow = new QHBoxLayout;
    FilterRow->setContentsMargins(0, 0, 0, 0);
    FilterRow->addWidget(FilterText, 1);
    // On Linux a screen reader names a box by its label, not by the box's own name.
    auto* StatesLabel = new QLabel(tr("Status:"));
    StatesLabel->setBuddy(States);
    FilterRow->addWidget(StatesLabel);
    FilterRow->addWidget(States);

    Files = new QTableView;
    Files->setAccessibleName(tr("Files"));
    Files->setHorizontalHeader(new TFileHeader(Files));
    Files->setModel(Proxy);
    Files->setSortingEnabled(true);
    // Column -1 sorts by no column, so the proxy shows the rows in source order.
    Files->sortByColumn(-1, Qt::AscendingOrder);  // the order found, until a header is clicked
    Files->setSelectionBehavior(QAbstractItemView::SelectRows);
    Files->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the panes rather than walking its cells.
    Files->setTabKeyNavigation(false);
    // Key presses in the table reach this window's eventFilter first.
    Files->installEventFilter(this);
    Files->verticalHeader()->hide();
    // The 6 pixels add padding around one line of text in each row.
    Files->verticalHeader()->setDefaultSectionSize(Files->fontMetrics().height() + 6);
    const int Digit = Files->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths are counted in digit widths so that they follow the font; with an 8-pixel digit, for
    // example, Name and Folder are each 224 pixels wide.
    Files->horizontalHeader()->setDefaultSectionSize(10 * Digit);
    Files->horizontalHeader()->resizeSection(TFileTableModel::Name, 28 * Digit);
    Files->horizontalHeader()->resizeSection(TFileTableModel::Folder, 28 * Digit);
    Files->horizontalHeader()->resizeSection(TFileTableModel::Duration, 14 * Digit);
    for (const int Mark : {TFileTableModel::Bext, TFileTableModel::Ixml, TFileTableModel::Cue, TFileTableModel::Md5})
        Files->horizontalHeader()->resizeSection(Mark, 6 * Digit);

    auto* Top = new QWidget;
    auto* TopLayout = new QVBoxLayout(Top);
    TopLayout->setContentsMargins(0, 0, 0, 0);
    TopLayout->addLayout(FilterRow);
    TopLayout->addWidget(Files, 1);
    FileDetail = new TFileDetail;
    auto* Split = new QSplitter(Qt::Vertical);
    Split->addWidget(Top);
    Split->addWidget(FileDetail);
    Split->setStretchFactor(0, 1);
    Split->setStretchFactor(1, 1);
    setCentralWidget(Split);

    Bar = new QProgressBar;
    Bar->setAccessibleName(tr("Progress"));
    // A range of 0 to 1 at 0 shows an empty bar while idle; StartNext switches it to 0 to 0, the
    // busy indicator.
    Bar->setRange(0, 1);
    Bar->setValue(0);
    Bar->setMaximumWidth(240);
    BarText = new QLabel;
    // The ignored horizontal size lets long progress text be cut off rather than widen the status
    // bar.
    BarText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    CancelButton = new QPushButton(tr("Cancel"));
    CancelButton->setEnabled(false);
    statusBar()->addWidget(Bar);
    statusBar()->addWidget(BarText, 1);
    statusBar()->addPermanentWidget(CancelButton);
    // BuildMenus creates Repair, which RowChosen uses, so it must run before the signals that call
    // RowChosen are connected.
    BuildMenus();

    connect(FilterText, &QLineEdit::textChanged, Proxy, &TFileFilter::SetText);
    connect(States, &QComboBox::currentIndexChanged, this, [this] {
        const int Value = States->currentData().toInt();
        Proxy->SetState(Value < 0 ? std::nullopt : std::optional<TState>(static_cast<TState>(Value)));
    });
    connect(CancelButton, &QPushButton::clicked, this, &TInspectWindow::Cancel);
    connect(Run, &TCheckRun::RowsReady, Table, &TFileTableModel::Append);
    connect(Run, &TCheckRun::ProgressChanged, this, &TInspectWindow::ShowProgress);
    connect(Run, &TCheckRun::Finished, this, &TInspectWindow::RunFinished);
    // The selection model exists only after setModel, which ran above.
    connect(Files->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TInspectWindow::RowChosen);
    // When a call comes back while RowChosen is still running, its Showing guard turns it away.
    connect(FileDetail, &TFileDetail::Changed, this, &TInspectWindow::RowChosen);
    connect(FileDetail, &TFileDetail::PanesMade, this, &TInspectWindow::OrderTabs);
    SizeToScreen();
}

// Room for the table's columns and some forty lines at the face in use, but no more than
// the screen has: a large face or a high scale must not open the window past its edges.
void TInspectWindow::SizeToScreen()
{
    const QFontMetrics Metrics(font());
    // Room for 140 digits by 44 lines: an 8-pixel digit and a 16-pixel line give 1120 by 704, cut
    // down to 90% of the screen's free area when that is smaller.
    QSize Wanted(140 * Metrics.horizontalAdvance(QLatin1Char('0')), 44 * Metrics.lineSpacing());
    if (const QScreen* Screen = screen())
        Wanted = Wanted.boundedTo(Screen->availableGeometry().size() * 0.9);
    resize(Wanted);
}

TInspectWindow::~TInspectWindow()
{
    // The export thread posts its result back to this window, so the window waits for the thread
    // to end before it goes.
    if (Exporting.joinable())
        Exporting.join();
}

void TInspectWindow::ExportCsv(const QString& Name)
{
    ExportInBackground(Name, WriteCheckCsv);
}

void TInspectWindow::ExportJsonLines(const QString& Name)
{
    ExportInBackground(Name, WriteJsonLines);
}

void TInspectWindow::ExportInBackground(const QString& Name, TTableWriter Write)
{
    // Only one export runs at a time; a new one blocks until the previous thread has ended.
    if (Exporting.joinable())
        Exporting.join();
    statusBar()->showMessage(tr("exporting..."));
    // The init-capture copies the rows, so the thread never reads the model while checks change
    // it.
    Exporting = std::thread([this, Name, Write, Rows = Table->AllRows()] {
        std::ofstream Out(Name.toStdString(), std::ios::binary);
        std::ostringstream Err;
        Write(Rows, Out, Err);
        Out.close();
        // The stream's state after close covers both the writes and the final flush.
        const bool Written = static_cast<bool>(Out);
        // Files that could not be read have their rows; the first reason is told too.
        const QString Unread = QString::fromStdString(Err.str()).section(QLatin1Char('\n'), 0, 0);
        // The message is queued to run on the window's own thread, because widgets are only
        // touched there.
        QMetaObject::invokeMethod(
            this,
            [this, Written, Name, Unread] {
                QString Said = Written ? tr("exported to %1").arg(Name) : tr("could not write %1").arg(Name);
                if (!Unread.isEmpty())
                    Said += QStringLiteral(" (") + Unread + QLatin1Char(')');
                statusBar()->showMessage(Said);
                emit Exported(Written);
            },
            Qt::QueuedConnection);
    });
}

void TInspectWindow::Open(const std::vector<std::string>& Paths)
{
    if (Paths.empty())
        return;
    // A list that arrives during a run waits until RunFinished starts it, in arrival order.
    Queued.push_back(Paths);
    if (!Run->Running())
        StartNext();
}

void TInspectWindow::SetPolicy(policy::TPolicy Policy)
{
    // Run and FileDetail hold pointers into this optional; assigning it again replaces the value
    // in place, so their pointers stay valid.
    ArchivePolicy = std::move(Policy);
    Run->SetPolicy(&*ArchivePolicy);
    FileDetail->SetPolicy(&*ArchivePolicy);
}

void TInspectWindow::StartNext()
{
    if (Queued.empty())
        return;
    // The list is moved out before the front entry is erased.
    const std::vector<std::string> Paths = std::move(Queued.front());
    Queued.erase(Queued.begin());
    Run->Start(Paths);
    CancelButton->setEnabled(true);
    Bar->setRange(0, 0);  // busy until the first count comes
    BarText->setText(tr("looking for files..."));
}

void TInspectWindow::Cancel()
{
    // The queue is cleared first so that the RunFinished that follows does not start the next
    // list.
    Queued.clear();
    Run->Cancel();
}

void TInspectWindow::ShowProgress(const TRunProgress& Progress)
{
    // Counts are clamped to INT_MAX to fit the bar, and max(1, Total) keeps a total of 0 from
    // switching the bar into busy mode.
    const auto Total = static_cast<int>(std::min<std::uint64_t>(Progress.Total, INT_MAX));
    Bar->setRange(0, std::max(1, Total));
    Bar->setValue(static_cast<int>(std::min<std::uint64_t>(Progress.Done, INT_MAX)));
    BarText->setText(TCheckRun::ProgressText(Progress));
}

void TInspectWindow::RunFinished(bool Cancelled, const QString& Error)
{
    if (!Error.isEmpty())
        QMessageBox::warning(this, windowTitle(), Error);
    if (Cancelled)
        BarText->setText(BarText->text() + tr(" (cancelled)"));
    if (!Queued.empty()) {
        StartNext();
        return;
    }
    CancelButton->setEnabled(false);
    emit Idle();
}

void TInspectWindow::RowChosen()
{
    // Show and Replace can lead back here through Changed or currentRowChanged; such a call
    // returns at once.
    if (Showing)
        return;
    const QScopedValueRollback Guard(Showing, true);
    const QModelIndex Current = Proxy->mapToSource(Files->currentIndex());
    if (!Current.isValid()) {
        FileDetail->Clear();
        Repair->setEnabled(false);
        return;
    }
    // The row is copied, because the Replace below may change the model's row.
    const TFileRow Row = Table->Row(Current.row());
    FileDetail->Show(Row.Path);
    // The file as it is now: one changed or gone since the table was filled says so in its row.
    const auto& Result = FileDetail->Result();
    const TFileRow Now = Result ? RowFromResult(Row.Path, *Result, ArchivePolicy ? &*ArchivePolicy : nullptr)
                                : UnreadableRow(Row.Path, FileDetail->Failure().toStdString());
    // Only a row that differs is replaced, so a file that has not changed leaves the model
    // untouched.
    if (!(Now == Row))
        Table->Replace(Now);
    // Repair is enabled only for the Warnings and Errors states.
    Repair->setEnabled(Now.State != TState::Clean && Now.State != TState::Unreadable);
}

void TInspectWindow::Refresh()
{
    std::vector<std::string> Paths;
    // The paths are gathered first; RowChosen then rechecks the chosen file, and Open queues a new
    // check of every path.
    Paths.reserve(Table->AllRows().size());
    for (const TFileRow& Row : Table->AllRows())
        Paths.push_back(Row.Path);
    RowChosen();
    Open(Paths);
}

void TInspectWindow::dragEnterEvent(QDragEnterEvent* Event)
{
    // The drag is accepted only when it carries at least one local file.
    if (Event->mimeData()->hasUrls() && !LocalPaths(Event->mimeData()->urls()).empty())
        Event->acceptProposedAction();
}

void TInspectWindow::dropEvent(QDropEvent* Event)
{
    Open(LocalPaths(Event->mimeData()->urls()));
    // The drop is accepted even with no local paths, since Open ignores an empty list.
    Event->acceptProposedAction();
}

}  // namespace wavpeek::inspect

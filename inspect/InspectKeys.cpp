// The window by keyboard: a key for every pane, Tab through them all, the table sorted
// from the menu, and the first Down choosing the first row.
#include "InspectWindow.h"

#include "FileDetail.h"
#include "FileTable.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>

namespace wavpeek::inspect {

void TInspectWindow::BuildViewMenu()
{
    QMenu* View = menuBar()->addMenu(tr("&View"));
    View->addAction(tr("&Filter"), QKeySequence::Find, this, [this] { FilterText->setFocus(Qt::ShortcutFocusReason); });
    View->addAction(tr("&Status Filter"), QKeySequence(tr("Ctrl+Shift+F")), this,
                    [this] { States->setFocus(Qt::ShortcutFocusReason); });
    View->addAction(tr("File &Table"), QKeySequence(tr("Ctrl+1")), this,
                    [this] { Files->setFocus(Qt::ShortcutFocusReason); });
    // The panes exist once a file has been chosen; until then their keys do nothing.
    const struct {
        const char* Label;
        const char* Key;
        int Index;  // in TFileDetail::Panes()
    } Panes[] = {{QT_TR_NOOP("Chunk &Map"), "Ctrl+2", 0},   {QT_TR_NOOP("&Waveform"), "Ctrl+3", 1},
                 {QT_TR_NOOP("&Chunks"), "Ctrl+4", 2},      {QT_TR_NOOP("Decoded F&ields"), "Ctrl+5", 3},
                 {QT_TR_NOOP("&Diagnostics"), "Ctrl+6", 4}, {QT_TR_NOOP("&Bytes"), "Ctrl+7", 5}};
    for (const auto& Pane : Panes)
        View->addAction(tr(Pane.Label), QKeySequence(QString::fromLatin1(Pane.Key)), this, [this, Index = Pane.Index] {
            const QList<QWidget*> Shown = FileDetail->Panes();
            if (Index < Shown.size())
                Shown[Index]->setFocus(Qt::ShortcutFocusReason);
        });
    View->addSeparator();
    QMenu* Sort = View->addMenu(tr("S&ort By"));
    Sort->addAction(tr("Order Found"), this, [this] { Files->sortByColumn(-1, Qt::AscendingOrder); });
    for (int Column = 0; Column < TFileTableModel::Count; ++Column)
        Sort->addAction(Table->headerData(Column, Qt::Horizontal).toString(), this, [this, Column] { SortBy(Column); });
    View->addAction(tr("&Refresh"), QKeySequence::Refresh, this, &TInspectWindow::Refresh);
}

// The column chosen again sorts the other way, as a second click on its header does.
void TInspectWindow::SortBy(int Column)
{
    const QHeaderView* Header = Files->horizontalHeader();
    const bool Again = Header->sortIndicatorSection() == Column && Header->isSortIndicatorShown();
    const Qt::SortOrder Order =
        Again && Header->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    Files->sortByColumn(Column, Order);
}

void TInspectWindow::OrderTabs()
{
    QWidget* Last = Files;
    for (QWidget* Pane : FileDetail->Panes()) {
        Pane->setFocusPolicy(Qt::StrongFocus);
        setTabOrder(Last, Pane);
        Last = Pane;
    }
    setTabOrder(Last, CancelButton);
}

bool TInspectWindow::eventFilter(QObject* Watched, QEvent* Event)
{
    // The view makes the first row current when it takes the focus, but leaves it
    // unchosen: the first Down chooses it, rather than the row after it.
    if (Watched == Files && Event->type() == QEvent::KeyPress) {
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        if ((Key == Qt::Key_Down || Key == Qt::Key_Up) && !Files->selectionModel()->hasSelection() &&
            Proxy->rowCount() > 0) {
            const QModelIndex Current = Files->currentIndex();
            Files->selectRow(Current.isValid() ? Current.row() : 0);
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace wavpeek::inspect

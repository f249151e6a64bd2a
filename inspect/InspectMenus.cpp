#include "InspectWindow.h"

#include "ChunkMap.h"
#include "FileDetail.h"
#include "RepairDialog.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableView>

namespace wavpeek::inspect {

// Every action has a key, so that the whole window can be worked without the mouse.
void TInspectWindow::BuildMenus()
{
    QMenu* File = menuBar()->addMenu(tr("&File"));
    File->addAction(tr("&Open Files..."), QKeySequence::Open, this, [this] {
        const QStringList Names = QFileDialog::getOpenFileNames(
            this, tr("Open Files"), {}, tr("WAVE files (*.wav *.wave *.bwf *.rf64);;All files (*)"));
        std::vector<std::string> Paths;
        for (const QString& Name : Names)
            Paths.push_back(Name.toStdString());
        if (!Paths.empty())
            Open(Paths);
    });
    File->addAction(tr("Open &Folder..."), QKeySequence(tr("Ctrl+Shift+O")), this, [this] {
        const QString Folder = QFileDialog::getExistingDirectory(this, tr("Open Folder"));
        if (!Folder.isEmpty())
            Open({Folder.toStdString()});
    });
    File->addAction(tr("Export Table as &CSV..."), this, [this] {
        const QString Name = QFileDialog::getSaveFileName(this, tr("Export Table"), {}, tr("CSV files (*.csv)"));
        if (!Name.isEmpty())
            ExportCsv(Name);
    });
    File->addAction(tr("Export Table as &JSON Lines..."), this, [this] {
        const QString Name =
            QFileDialog::getSaveFileName(this, tr("Export Table"), {}, tr("JSON Lines files (*.jsonl)"));
        if (!Name.isEmpty())
            ExportJsonLines(Name);
    });
    File->addAction(tr("Export Chunk &Map as PNG..."), this, [this] {
        if (FileDetail->ChunkMap()->Bands().empty())
            return;
        const QString Name = QFileDialog::getSaveFileName(this, tr("Export Chunk Map"), {}, tr("PNG images (*.png)"));
        if (!Name.isEmpty() && !ChunkMapImage(FileDetail->ChunkMap()->Bands(), QSize(1600, 64), palette()).save(Name))
            QMessageBox::warning(this, windowTitle(), tr("Could not save %1.").arg(Name));
    });
    Repair = File->addAction(tr("&Repair..."), QKeySequence(tr("Ctrl+R")), this, [this] {
        if (TRepairDialog* Dialog = OpenRepair())
            Dialog->open();
    });
    Repair->setEnabled(false);
    File->addAction(tr("&Cancel Checking"), QKeySequence(Qt::Key_Escape), this, &TInspectWindow::Cancel);
    File->addSeparator();
    File->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
    QMenu* View = menuBar()->addMenu(tr("&View"));
    View->addAction(tr("&Filter"), QKeySequence::Find, this, [this] { FilterText->setFocus(Qt::ShortcutFocusReason); });
    View->addAction(tr("File &Table"), QKeySequence(tr("Ctrl+1")), this,
                    [this] { Files->setFocus(Qt::ShortcutFocusReason); });
}

}  // namespace wavpeek::inspect

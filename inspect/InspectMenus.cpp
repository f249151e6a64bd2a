/*
 * Builds the File menu and carries out its exports for the table and the chosen file. The open
 * dialogs pass their paths to Open, which queues them for checking. The table exports go to
 * ExportCsv and ExportJsonLines. The chunk map and the report are written here, from the row that
 * is current in the view. Both of those exports return whether they succeeded, show any failure in
 * a warning box and announce success in the status bar.
 */
#include "InspectWindow.h"

#include "ChunkMap.h"
#include "Errors.h"
#include "Export.h"
#include "FileDetail.h"
#include "FileTable.h"
#include "RepairDialog.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>

#include <fstream>
#include <sstream>

namespace wavpeek::inspect {

// Every action has a key, so that the whole window can be worked without the mouse.
void TInspectWindow::BuildMenus()
{
    QMenu* File = menuBar()->addMenu(tr("&File"));
    File->addAction(tr("&Open Files..."), QKeySequence::Open, this, [this] {
        // A cancelled dialog returns no names, so nothing is queued.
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
    File->addAction(tr("Export Chunk &Map..."), this, [this] {
        // An empty chunk map means no file is shown, so the user is told before being asked for a
        // name.
        if (FileDetail->ChunkMap()->Bands().empty()) {
            NothingChosen();
            return;
        }
        QString Filter;
        QString Name = QFileDialog::getSaveFileName(this, tr("Export Chunk Map"), {},
                                                    tr("SVG images (*.svg);;PNG images (*.png)"), &Filter);
        // The name's extension chooses the format; without one, the filter chosen does.
        if (!Name.isEmpty() && !chunkmap::PictureFormatOf(Name.toStdString()))
            Name += Filter.contains(QStringLiteral("png")) ? QStringLiteral(".png") : QStringLiteral(".svg");
        if (!Name.isEmpty())
            ExportChunkMap(Name);
    });
    File->addAction(tr("Export Repor&t..."), this, [this] {
        if (ChosenPath().empty()) {
            NothingChosen();
            return;
        }
        const QString Name = QFileDialog::getSaveFileName(this, tr("Export Report"), {}, tr("Text files (*.txt)"));
        if (!Name.isEmpty())
            ExportReport(Name);
    });
    // The action is kept so that RowChosen can enable it only for a file with warnings or errors.
    Repair = File->addAction(tr("&Repair..."), QKeySequence(tr("Ctrl+R")), this, [this] {
        // OpenRepair returns null when no row is current or the plan finds nothing to change;
        // open() shows the dialog without blocking this handler.
        if (TRepairDialog* Dialog = OpenRepair())
            Dialog->open();
    });
    Repair->setEnabled(false);
    // Escape both drops the queued path lists and stops the running check.
    File->addAction(tr("Cance&l Checking"), QKeySequence(Qt::Key_Escape), this, &TInspectWindow::Cancel);
    File->addSeparator();
    File->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
    BuildViewMenu();
}

void TInspectWindow::NothingChosen()
{
    QMessageBox::information(this, windowTitle(), tr("No file is chosen: choose one in the table first."));
}

std::string TInspectWindow::ChosenPath() const
{
    // The view's current index counts rows in the proxy's filtered and sorted order, so it is
    // mapped back to a row of the model.
    const QModelIndex Current = Proxy->mapToSource(Files->currentIndex());
    // An empty path means no row is current, and every caller treats it as nothing chosen.
    return Current.isValid() ? Model()->Row(Current.row()).Path : std::string();
}

bool TInspectWindow::ExportChunkMap(const QString& Name)
{
    const std::vector<TBand>& Bands = FileDetail->ChunkMap()->Bands();
    const auto Format = chunkmap::PictureFormatOf(Name.toStdString());
    QString Failure;
    // An empty map is refused with a message rather than written out as an empty picture.
    if (Bands.empty())
        Failure = tr("No file is chosen.");
    else if (!Format)
        Failure = tr("%1: a chunk map is saved as .svg or .png.").arg(Name);
    else
        try {
            chunkmap::SavePicture(Name.toStdString(), chunkmap::ChunkMapPicture(Bands, *Format, palette()));
        } catch (const ETransferError& Error) {
            // The system's text is added only for a nonzero code, as ". " followed by that text,
            // after the error's own message.
            const std::string Reason = Error.Code() != 0 ? ". " + SystemErrorText(Error.Code()) : "";
            Failure =
                tr("Could not save %1: %2").arg(Name, QString::fromStdString(ErrorBoxText(Error.what() + Reason)));
        } catch (const TError& Error) {
            Failure = QString::fromStdString(ErrorBoxText(Error.what()));
        }
    // An empty Failure is the only sign of success; each path that fails sets it.
    if (!Failure.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), Failure);
        return false;
    }
    statusBar()->showMessage(tr("exported to %1").arg(Name));
    return true;
}

bool TInspectWindow::ExportReport(const QString& Name)
{
    const std::string Path = ChosenPath();
    // The report writer leaves its error text in Err; an empty Report is what marks a failure.
    std::ostringstream Report, Err;
    if (!Path.empty())
        WriteTextReport(Path, Report, Err);
    if (Report.str().empty()) {
        QMessageBox::warning(this, windowTitle(),
                             Path.empty() ? tr("No file is chosen.") : QString::fromStdString(Err.str()).trimmed());
        return false;
    }
    // Binary mode writes the report byte for byte, with no translation of line ends.
    std::ofstream Out(Name.toStdString(), std::ios::binary);
    Out << Report.str();
    // The stream is closed before it is tested, so that a failure while flushing is also reported.
    Out.close();
    if (!Out) {
        QMessageBox::warning(this, windowTitle(), tr("Could not save %1.").arg(Name));
        return false;
    }
    statusBar()->showMessage(tr("exported to %1").arg(Name));
    return true;
}

}  // namespace wavpeek::inspect

// The repair dialog of the file chosen, and the row and panes of what it wrote.
#include "InspectWindow.h"

#include "FileDetail.h"
#include "FileTable.h"
#include "RepairDialog.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

namespace wavpeek::inspect {

TRepairDialog* TInspectWindow::OpenRepair()
{
    const QModelIndex Current = Proxy->mapToSource(Files->currentIndex());
    if (!Current.isValid())
        return nullptr;
    const std::string Path = Table->Row(Current.row()).Path;
    auto Plan = TRepairDialog::PlanFor(Path);
    if (!Plan) {
        QMessageBox::information(this, windowTitle(), tr("Repair finds nothing to change in this file."));
        return nullptr;
    }
    auto* Dialog = new TRepairDialog(Path, std::move(*Plan), this);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    Dialog->BeforeWriting = [this] { FileDetail->Clear(); };
    connect(Dialog, &QDialog::accepted, this, [this, Dialog] {
        Repaired(Dialog->Written());
        // The dialog closes at once: what it did, the undo file's name with it, stays in view.
        statusBar()->showMessage(Dialog->Said());
    });
    connect(Dialog, &QDialog::rejected, this, &TInspectWindow::RowChosen);  // the detail let the file go
    // Another take under the name: its own plan, in a dialog of its own.
    connect(Dialog, &TRepairDialog::ShowNewPlan, this, [this, Dialog] {
        Dialog->reject();
        QTimer::singleShot(0, this, [this] {
            if (TRepairDialog* Again = OpenRepair())
                Again->open();
        });
    });
    return Dialog;
}

void TInspectWindow::Repaired(const std::string& Written)
{
    Table->Replace(CheckRow({Written, {}}, ArchivePolicy ? &*ArchivePolicy : nullptr));
    RowChosen();
}

}  // namespace wavpeek::inspect

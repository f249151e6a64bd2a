#pragma once

// The inspector's main window: the file table above, the file chosen below, the
// progress of the checks in the status bar.

#include "CheckRun.h"

#include <QMainWindow>

#include <iosfwd>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace wavpeek::inspect {

class TFileDetail;
class TFileFilter;
class TFileTableModel;
class TRepairDialog;

class TInspectWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit TInspectWindow(QWidget* Parent = nullptr);
    ~TInspectWindow() override;

    // Checks the files and folders, after those still being checked. A file already in
    // the table keeps its row, with what the new check found.
    void Open(const std::vector<std::string>& Paths);
    // Judges the files checked from now on by the archive's policy: a column of
    // verdicts, and the failing rules among a file's diagnostics.
    void SetPolicy(policy::TPolicy Policy);
    void Cancel();
    // Checks again every file the table shows, and the file chosen at once.
    void Refresh();

    TFileTableModel* Model() const { return Table; }
    TFileFilter* Filter() const { return Proxy; }
    QTableView* View() const { return Files; }
    QLineEdit* FilterField() const { return FilterText; }
    QComboBox* StateFilter() const { return States; }
    TFileDetail* Detail() const { return FileDetail; }
    QProgressBar* ProgressBar() const { return Bar; }
    QLabel* ProgressLabel() const { return BarText; }
    // The repair dialog of the file chosen, shown window-modal; null when repair has
    // nothing to say about it. Once accepted, the file written is checked again.
    TRepairDialog* OpenRepair();
    // Writes the table, in the order found, to the file Name in the background, as
    // "wavpeek-cli check --csv" and "--json" write it. Exported follows either.
    void ExportCsv(const QString& Name);
    void ExportJsonLines(const QString& Name);
    // The chosen file's chunk map as a picture (SVG or PNG by Name's extension), and its
    // report as "wavpeek-cli check FILE" prints it; false, having said why, on failure.
    bool ExportChunkMap(const QString& Name);
    bool ExportReport(const QString& Name);
    QAction* RepairAction() const { return Repair; }
    bool Checking() const { return Run->Running() || !Queued.empty(); }

signals:
    // Every file asked for has been checked, or the checks were cancelled.
    void Idle();
    void Exported(bool Written);

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    std::optional<policy::TPolicy> ArchivePolicy;
    void BuildMenus();
    void BuildViewMenu();
    void SizeToScreen();
    // Tab walks the filter, the table, then the panes in their order.
    void OrderTabs();
    void SortBy(int Column);
    // Says that an export of the file chosen has none to export.
    void NothingChosen();
    void StartNext();
    void ShowProgress(const TRunProgress& Progress);
    void RunFinished(bool Cancelled, const QString& Error);
    void RowChosen();
    void Repaired(const std::string& Written);
    using TTableWriter = int (*)(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err);
    void ExportInBackground(const QString& Name, TTableWriter Write);
    // The path of the file chosen in the table; empty when none is.
    std::string ChosenPath() const;

    TCheckRun* Run;
    TFileTableModel* Table;
    TFileFilter* Proxy;
    QTableView* Files;
    QLineEdit* FilterText;
    QComboBox* States;
    TFileDetail* FileDetail;
    QProgressBar* Bar;
    QLabel* BarText;
    QPushButton* CancelButton;
    QAction* Repair;
    bool Showing = false;  // while RowChosen runs
    std::vector<std::vector<std::string>> Queued;
    std::thread Exporting;
};

}  // namespace wavpeek::inspect

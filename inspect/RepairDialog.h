#pragma once

// What repair would change in a file, change by change, and the two ways to have it
// done: in place, with an undo file beside it, or into a copy. A refusal shows why.

#include "Repair.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace wavpeek::inspect {

class TRepairDialog final : public QDialog {
    Q_OBJECT

public:
    TRepairDialog(std::string Path, repair::TPlan Plan, QWidget* Parent = nullptr);

    // Whether a plan for the file at Path is worth a dialog: changes to make, or reasons
    // not to. Throws what reading the file throws.
    static std::optional<repair::TPlan> PlanFor(const std::string& Path);

    // What the buttons do; the message box of a failure is left to the caller of these.
    bool RepairHere();
    bool RepairInto(const std::string& Copy);

    // Called before the file is written: whatever of this program holds it open lets go,
    // since repair in place will not write a file another opener may be reading.
    std::function<void()> BeforeWriting;

    QTreeWidget* ChangeList() const { return Changes; }
    QPushButton* InPlaceButton() const { return InPlace; }
    QPushButton* CopyButton() const { return ToCopy; }
    // The result of the last repair, or why it failed.
    const std::optional<repair::TRepairOutcome>& Outcome() const { return Done; }
    const QString& Failure() const { return Failed; }
    // The file the repair wrote: the file itself, or the copy.
    const std::string& Written() const { return Target; }

private:
    void Finish(const QString& Message);

    const std::string Path;
    const repair::TPlan Plan;
    QTreeWidget* Changes;
    QLabel* Summary;
    QPushButton* InPlace;
    QPushButton* ToCopy;
    std::optional<repair::TRepairOutcome> Done;
    QString Failed;
    std::string Target;
};

}  // namespace wavpeek::inspect

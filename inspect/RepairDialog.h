#pragma once

// What repair would change in a file, change by change, and the two ways to have it
// done: in place, with an undo file beside it, or into a copy. A refusal shows why. When
// the file's own evidence would let repair rebuild what it refuses (a zeroed "fmt ", a
// chunk cut after the samples), the evidence and the rebuilt plan are shown, and nothing
// is written until the rebuild is ticked.

#include "Repair.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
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
    // The plan rebuilt from the file's evidence, when Plan refuses only for want of that
    // and the rebuilt plan holds.
    static std::optional<repair::TPlan> RebuiltPlanFor(const std::string& Path, const repair::TPlan& Plan);

    // What the buttons do; the message box of a failure is left to the caller of these.
    // The file is planned again under the repair's hold: where the plan is not the one
    // shown (another take saved under the name meanwhile), nothing is written and
    // PlanChanged is set.
    bool RepairHere();
    bool RepairInto(const std::string& Copy);
    bool PlanChanged() const { return Stale; }

signals:
    // The buttons found another plan than the one shown; the dialog has said so.
    void ShowNewPlan();

public:
    // Called before the file is read for writing: whatever of this program holds it open
    // lets go, since repair will not take a file another opener may be reading.
    std::function<void()> BeforeWriting;

    QTreeWidget* ChangeList() const { return Changes; }
    // Repair's reasons for refusing the file as it is, which name the evidence; null when
    // nothing is rebuilt.
    QTreeWidget* EvidenceList() const { return Evidence; }
    QCheckBox* RebuildBox() const { return Rebuild; }
    QPushButton* InPlaceButton() const { return InPlace; }
    QPushButton* CopyButton() const { return ToCopy; }
    // The result of the last repair, or why it failed.
    const std::optional<repair::TRepairOutcome>& Outcome() const { return Done; }
    const QString& Failure() const { return Failed; }
    // The file the repair wrote: the file itself, or the copy.
    const std::string& Written() const { return Target; }
    // What the last repair did, in a sentence: the undo file named where there is one.
    const QString& Said() const { return Saying; }

private:
    void Finish(const QString& Message);
    void AddChanges(const repair::TPlan& Shown);
    void Enable();
    // Whether the buttons may write: a plan that holds, or a rebuild ticked.
    bool Writable() const;
    // For the repair run: whether the plan it makes under its hold is the one shown.
    std::function<bool(const repair::TPlan&)> Holds();
    repair::TReconstruct Asked() const;

    const std::string Path;
    const repair::TPlan Plan;
    const std::optional<repair::TPlan> Rebuilt;
    QTreeWidget* Changes;
    QTreeWidget* Evidence = nullptr;
    QCheckBox* Rebuild = nullptr;
    QLabel* Summary;
    QPushButton* InPlace;
    QPushButton* ToCopy;
    std::optional<repair::TRepairOutcome> Done;
    QString Failed;
    QString Saying;
    bool Stale = false;
    std::string Target;
};

}  // namespace wavpeek::inspect

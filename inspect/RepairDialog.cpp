/*
 * Shows the repair plan for one file and carries it out, in place or into a copy. The static
 * PlanFor and RebuiltPlanFor open the file read-only and plan it; the second plans with
 * reconstruction, and only when a refusal names evidence. The constructor lays out the summary,
 * the refusals or evidence, an optional rebuild checkbox and the changes, and wires the buttons to
 * RepairHere and RepairInto. Each of these calls Repair with a check from Holds, which uses
 * SamePlan to compare the plan made under Repair's hold with the one shown. Finish then turns a
 * mismatch or a refused result into a Failed message and clears Done.
 */
#include "RepairDialog.h"

#include "Errors.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace wavpeek::inspect {

namespace {

using namespace wavpeek::repair;

// The window offers no format or reference file of its own: only what the file holds.
TReconstruct Rebuilding(bool Enabled)
{
    // Only Enabled is set; every other field keeps TReconstruct's default.
    TReconstruct R;
    R.Enabled = Enabled;
    return R;
}

QString Text(const std::string& Raw)
{
    // Repair's strings are taken byte for byte as Latin-1, so no byte sequence fails to convert.
    return QString::fromLatin1(Raw.data(), static_cast<qsizetype>(Raw.size()));
}

QString ValueText(const TValue& V)
{
    // A number is shown in preference to text, and a value with neither shows as a dash.
    if (V.Number)
        return QString::number(static_cast<qulonglong>(*V.Number));
    return V.Text.empty() ? QStringLiteral("-") : Text(V.Text);
}

bool SameValue(const TValue& A, const TValue& B)
{
    return A.Number == B.Number && A.Text == B.Text;
}

// The same changes to the same bytes, the same side files, the same refusals.
bool SamePlan(const TPlan& A, const TPlan& B)
{
    // std::equal over both ranges also requires equal counts, so a plan with one change more
    // counts as different.
    const auto SameChange = [](const TChange& X, const TChange& Y) {
        return X.Offset == Y.Offset && X.Action == Y.Action && X.Field == Y.Field && SameValue(X.Old, Y.Old) &&
               SameValue(X.New, Y.New);
    };
    const auto SameSide = [](const TSideFile& X, const TSideFile& Y) {
        return X.From == Y.From && X.Length == Y.Length && X.Suffix == Y.Suffix;
    };
    const auto SameRefusal = [](const TRefusal& X, const TRefusal& Y) {
        return RefusalKey(X) == RefusalKey(Y) && X.Offset == Y.Offset;
    };
    // Notes take no part: two plans that differ only in their notes count as the same.
    return A.InPlace == B.InPlace &&
           std::equal(A.Changes.begin(), A.Changes.end(), B.Changes.begin(), B.Changes.end(), SameChange) &&
           std::equal(A.SideFiles.begin(), A.SideFiles.end(), B.SideFiles.begin(), B.SideFiles.end(), SameSide) &&
           std::equal(A.Refusals.begin(), A.Refusals.end(), B.Refusals.begin(), B.Refusals.end(), SameRefusal);
}

}  // namespace

std::optional<TPlan> TRepairDialog::PlanFor(const std::string& Path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO or similar file, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return std::nullopt;
    std::optional<TPlan> Plan;
    // A TError while planning leaves Plan empty, as a failed open does; the descriptor is closed
    // either way.
    try {
        Plan = PlanRepair(*check::FdSource(Fd));
    } catch (const TError&) {
    }
    ::close(Fd);
    // A plan with no change and no refusal gives a dialog nothing to show, so it becomes nullopt.
    if (Plan && Plan->Changes.empty() && !Plan->Refused())
        Plan.reset();
    return Plan;
}

std::optional<TPlan> TRepairDialog::RebuiltPlanFor(const std::string& Path, const TPlan& Plan)
{
    // Only the refusals that name evidence repair would rebuild from lead anywhere.
    const bool Evidence = std::any_of(Plan.Refusals.begin(), Plan.Refusals.end(), [](const TRefusal& R) {
        const auto* Code = std::get_if<TRefusalCode>(&R.Code);
        return Code != nullptr && (*Code == TRefusalCode::FormatEvidence || *Code == TRefusalCode::CutChunk);
    });
    if (!Evidence)
        return std::nullopt;
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return std::nullopt;
    std::optional<TPlan> Rebuilt;
    try {
        // Planned again with reconstruction enabled, and otherwise the same way as PlanFor.
        Rebuilt = PlanRepair(*check::FdSource(Fd), Rebuilding(true));
    } catch (const TError&) {
    }
    ::close(Fd);
    // A rebuilt plan that still refuses, or would neither change nor move anything, is dropped, so
    // the dialog offers no rebuild.
    if (Rebuilt && (Rebuilt->Refused() || (Rebuilt->Changes.empty() && Rebuilt->SideFiles.empty())))
        Rebuilt.reset();
    return Rebuilt;
}

// Rebuilt is declared after Path and Plan, so it is initialised after both, which RebuiltPlanFor
// reads.
TRepairDialog::TRepairDialog(std::string FilePath, TPlan NewPlan, QWidget* Parent)
    : QDialog(Parent), Path(std::move(FilePath)), Plan(std::move(NewPlan)), Rebuilt(RebuiltPlanFor(Path, Plan))
{
    setWindowTitle(tr("Repair %1").arg(QString::fromStdString(Path)));
    Summary = new QLabel;
    Summary->setWordWrap(true);
    Changes = new QTreeWidget;
    Changes->setRootIsDecorated(false);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Summary);
    if (Plan.Refused()) {
        // Refusals go to the Changes tree, unless a rebuilt plan exists. In that case they go to
        // the Evidence tree, and Changes lists the rebuilt plan's changes.
        QTreeWidget* Reasons = Changes;
        if (Rebuilt) {
            Summary->setText(tr("Repair refuses to change this file as it is, but the file holds the evidence to "
                                "rebuild what it refuses (what repair --reconstruct does):"));
            Reasons = Evidence = new QTreeWidget;
            Evidence->setRootIsDecorated(false);
            Evidence->setAccessibleName(tr("Evidence"));
            // Evidence and the checkbox join the layout now, and Changes only at the end, so the
            // change list sits below the checkbox.
            Layout->addWidget(Evidence);
            Rebuild = new QCheckBox(tr("Re&build from this evidence, with these changes:"));
            Layout->addWidget(Rebuild);
            AddChanges(*Rebuilt);
        } else {
            Summary->setText(tr("Repair refuses to change this file:"));
            Changes->setAccessibleName(tr("Reasons for refusing"));
        }
        Reasons->setHeaderLabels({tr("Reason"), tr("Offset"), tr("Message")});
        for (const TRefusal& R : Plan.Refusals)
            new QTreeWidgetItem(Reasons, {QString::fromLatin1(RefusalKey(R).data(), RefusalKey(R).size()),
                                          QString::number(static_cast<qulonglong>(R.Offset)), Text(R.Message)});
        Reasons->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    } else {
        Summary->setText(Plan.InPlace ? tr("Each change keeps every byte in its place: the file can be repaired in "
                                           "place, with an undo file beside it.")
                                      : tr("Bytes move: the repair writes a repaired copy."));
        AddChanges(Plan);
    }
    // When there is a rebuilt plan, its notes are shown rather than those of the refused plan.
    for (const std::string& Note : Rebuilt ? Rebuilt->Notes : Plan.Notes)
        Summary->setText(Summary->text() + QLatin1Char('\n') + Text(Note));

    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    InPlace = Buttons->addButton(tr("Repair in &place"), QDialogButtonBox::ActionRole);
    ToCopy = Buttons->addButton(tr("&Save a repaired copy as..."), QDialogButtonBox::ActionRole);
    // For a refused plan the buttons start disabled until the rebuild box is ticked. Each toggle
    // runs Enable again.
    Enable();
    if (Rebuild)
        connect(Rebuild, &QCheckBox::toggled, this, &TRepairDialog::Enable);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Shared by both buttons: shows Failed and, when the file no longer matches the plan shown,
    // emits ShowNewPlan.
    const auto Failing = [this] {
        QMessageBox::warning(this, windowTitle(), Failed);
        if (Stale)
            emit ShowNewPlan();
    };
    connect(InPlace, &QPushButton::clicked, this, [this, Failing] {
        if (RepairHere())
            accept();
        else
            Failing();
    });
    connect(ToCopy, &QPushButton::clicked, this, [this, Failing] {
        const QString Copy = QFileDialog::getSaveFileName(this, tr("Save a Repaired Copy"));
        // An empty name means the save dialog was cancelled, so nothing is written and the dialog
        // stays open.
        if (Copy.isEmpty())
            return;
        if (RepairInto(Copy.toStdString()))
            accept();
        else
            Failing();
    });

    // Stretch 1 gives the change list the spare height.
    Layout->addWidget(Changes, 1);
    Layout->addWidget(Buttons);
    resize(760, 360);
}

void TRepairDialog::AddChanges(const TPlan& Shown)
{
    // Called only for the Changes tree. For a rebuilt plan it relabels that tree, whose refusals
    // went to Evidence instead.
    Changes->setAccessibleName(tr("Changes"));
    Changes->setHeaderLabels({tr("Offset"), tr("Field"), tr("Old"), tr("New"), tr("Why")});
    for (const TChange& C : Shown.Changes)
        new QTreeWidgetItem(Changes, {QString::number(static_cast<qulonglong>(C.Offset)), Text(C.Name),
                                      ValueText(C.Old), ValueText(C.New), Text(C.Reason)});
    // Bytes that cannot stay in the repaired file, kept beside it.
    for (const TSideFile& Side : Shown.SideFiles)
        new QTreeWidgetItem(
            Changes,
            {QString::number(static_cast<qulonglong>(Side.From)), tr("bytes to the end"),
             tr("%1 bytes").arg(static_cast<qulonglong>(Side.Length)), QStringLiteral("-"),
             tr("moved to a side file, the repaired file's name + %1").arg(QString::fromStdString(Side.Suffix))});
    Changes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

bool TRepairDialog::Writable() const
{
    // A refused plan can be written only through the rebuild, and only while its box is ticked.
    return !Plan.Refused() || (Rebuild != nullptr && Rebuild->isChecked());
}

std::function<bool(const TPlan&)> TRepairDialog::Holds()
{
    // Stale is cleared for each run, so an earlier mismatch does not fail this one.
    Stale = false;
    return [this](const TPlan& Now) {
        // The plan compared is the rebuilt one only when the rebuild is ticked, matching what
        // Asked passes to Repair. The lambda captures this, so it is used only during the dialog's
        // own Repair call.
        const TPlan& Shown = Rebuilt && Asked().Enabled ? *Rebuilt : Plan;
        Stale = !SamePlan(Now, Shown);
        return !Stale;
    };
}

TReconstruct TRepairDialog::Asked() const
{
    // Reconstruction is asked for exactly when the rebuild box exists and is ticked.
    return Rebuilding(Rebuild != nullptr && Rebuild->isChecked());
}

void TRepairDialog::Enable()
{
    InPlace->setEnabled(Writable());
    ToCopy->setEnabled(Writable());
}

bool TRepairDialog::RepairHere()
{
    // A refused plan without the rebuild ticked writes nothing and leaves a message in Failed for
    // the caller's message box.
    if (!Writable()) {
        Failed = tr("Nothing was written: repair refuses this file unless the rebuild is ticked.");
        return false;
    }
    // BeforeWriting runs before Repair, so this program lets go of the file before Repair takes
    // it.
    if (BeforeWriting)
        BeforeWriting();
    try {
        // Given Path alone, Repair works on the file itself, and Holds compares the plan it makes
        // under its hold with the one shown.
        Done = Repair({Path}, Asked(), Holds());
        Target = Path;
        Finish(tr("Repaired in place."));
    } catch (const TError& E) {
        Failed = QString::fromStdString(E.what());
    }
    // Finish may have cleared Done, so a stale or refused outcome reports false here.
    return Done.has_value();
}

bool TRepairDialog::RepairInto(const std::string& Copy)
{
    if (!Writable()) {
        Failed = tr("Nothing was written: repair refuses this file unless the rebuild is ticked.");
        return false;
    }
    if (BeforeWriting)
        BeforeWriting();
    try {
        // Given Path and Copy, Repair works from the file into the copy, and Target records the
        // copy as the file written.
        Done = Repair({Path, Copy}, Asked(), Holds());
        Target = Copy;
        Finish(tr("Repaired copy written."));
    } catch (const TError& E) {
        Failed = QString::fromStdString(E.what());
    }
    return Done.has_value();
}

void TRepairDialog::Finish(const QString& Message)
{
    // Staleness is checked before the result, since a mismatch found by Holds means the plan shown
    // no longer applies. Done is cleared so that callers see no outcome.
    if (Stale) {
        Failed = tr("Nothing was written: the file is not the one this plan was made for (it changed since). "
                    "Its plan as it is now is shown.");
        Done.reset();
        return;
    }
    // Target is already set by this point even when Done is cleared, so Written only means
    // something while Outcome has a value.
    if (Done->Result == edit::TResult::Refused) {
        Failed = tr("Repair refused: the file changed since the plan was shown.");
        Done.reset();
        return;
    }
    // Example: an in-place repair with an undo file reads "Repaired in place. The undo file is
    // ..."; a result without an undo file gets the first sentence only.
    Saying =
        Message +
        (Done->UndoFile.empty() ? QString() : tr(" The undo file is %1.").arg(QString::fromStdString(Done->UndoFile)));
    Summary->setText(Saying);
}

}  // namespace wavpeek::inspect

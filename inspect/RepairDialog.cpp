#include "RepairDialog.h"

#include "Errors.h"
#include "Names.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

namespace wavpeek::inspect {

namespace {

using namespace wavpeek::repair;

QString Text(const std::string& Raw)
{
    return QString::fromStdString(cli::Latin1ToUtf8(Raw));
}

QString ValueText(const TValue& V)
{
    if (V.Number)
        return QString::number(static_cast<qulonglong>(*V.Number));
    return V.Text.empty() ? QStringLiteral("-") : Text(V.Text);
}

}  // namespace

std::optional<TPlan> TRepairDialog::PlanFor(const std::string& Path)
{
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return std::nullopt;
    std::optional<TPlan> Plan;
    try {
        Plan = PlanRepair(*check::FdSource(Fd));
    } catch (const TError&) {
    }
    ::close(Fd);
    if (Plan && Plan->Changes.empty() && !Plan->Refused())
        Plan.reset();
    return Plan;
}

TRepairDialog::TRepairDialog(std::string FilePath, TPlan NewPlan, QWidget* Parent)
    : QDialog(Parent), Path(std::move(FilePath)), Plan(std::move(NewPlan))
{
    setWindowTitle(tr("Repair %1").arg(QString::fromStdString(Path)));
    Summary = new QLabel;
    Summary->setWordWrap(true);
    Changes = new QTreeWidget;
    Changes->setRootIsDecorated(false);
    Changes->setAccessibleName(Plan.Refused() ? tr("Reasons for refusing") : tr("Changes"));
    if (Plan.Refused()) {
        Summary->setText(tr("Repair refuses to change this file:"));
        Changes->setHeaderLabels({tr("Reason"), tr("Offset"), tr("Message")});
        for (const TRefusal& R : Plan.Refusals)
            new QTreeWidgetItem(Changes, {QString::fromLatin1(RefusalKey(R).data(), RefusalKey(R).size()),
                                          QString::number(static_cast<qulonglong>(R.Offset)), Text(R.Message)});
    } else {
        Summary->setText(Plan.InPlace ? tr("Each change keeps every byte in its place: the file can be repaired in "
                                           "place, with an undo file beside it.")
                                      : tr("Bytes move: the repair writes a repaired copy."));
        Changes->setHeaderLabels({tr("Offset"), tr("Field"), tr("Old"), tr("New"), tr("Why")});
        for (const TChange& C : Plan.Changes)
            new QTreeWidgetItem(Changes, {QString::number(static_cast<qulonglong>(C.Offset)), Text(C.Name),
                                          ValueText(C.Old), ValueText(C.New), Text(C.Reason)});
    }
    Changes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const std::string& Note : Plan.Notes)
        Summary->setText(Summary->text() + QLatin1Char('\n') + Text(Note));

    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    InPlace = Buttons->addButton(tr("Repair in &place"), QDialogButtonBox::ActionRole);
    ToCopy = Buttons->addButton(tr("&Save a repaired copy as..."), QDialogButtonBox::ActionRole);
    InPlace->setEnabled(!Plan.Refused());
    ToCopy->setEnabled(!Plan.Refused());
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(InPlace, &QPushButton::clicked, this, [this] {
        if (RepairHere())
            accept();
        else
            QMessageBox::warning(this, windowTitle(), Failed);
    });
    connect(ToCopy, &QPushButton::clicked, this, [this] {
        const QString Copy = QFileDialog::getSaveFileName(this, tr("Save a Repaired Copy"));
        if (Copy.isEmpty())
            return;
        if (RepairInto(Copy.toStdString()))
            accept();
        else
            QMessageBox::warning(this, windowTitle(), Failed);
    });

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Summary);
    Layout->addWidget(Changes, 1);
    Layout->addWidget(Buttons);
    resize(760, 360);
}

bool TRepairDialog::RepairHere()
{
    if (BeforeWriting)
        BeforeWriting();
    try {
        Done = RepairInPlace(Path, false, true);
        Target = Path;
        Finish(tr("Repaired in place."));
    } catch (const TError& E) {
        Failed = QString::fromStdString(E.what());
    }
    return Done.has_value();
}

bool TRepairDialog::RepairInto(const std::string& Copy)
{
    try {
        Done = RepairToCopy(Path, Copy, false, false);
        Target = Copy;
        Finish(tr("Repaired copy written."));
    } catch (const TError& E) {
        Failed = QString::fromStdString(E.what());
    }
    return Done.has_value();
}

void TRepairDialog::Finish(const QString& Message)
{
    if (Done->Result == TRepairResult::Refused) {
        Failed = tr("Repair refused: the file changed since the plan was shown.");
        Done.reset();
        return;
    }
    Summary->setText(Message + (Done->UndoFile.empty()
                                    ? QString()
                                    : tr(" The undo file is %1.").arg(QString::fromStdString(Done->UndoFile))));
}

}  // namespace wavpeek::inspect

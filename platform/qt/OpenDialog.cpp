#include "OpenDialog.h"

#include <QFile>
#include <QFileDialog>

namespace wavpeek::qt {

bool TOpenDialog::Execute()
{
    // A fresh dialog each time, so text typed into a cancelled showing is not carried over.
    QFileDialog Dialog(Owner);
    // Qt's own dialog keeps these options on every desktop, and tests drive what users see.
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile returns a typed name that does not exist yet; a typed folder is entered.
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setNameFilter(QStringLiteral("*.wav"));
    Dialog.setSizeGripEnabled(true);
    if (!LastFileName.empty())
        Dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(LastFileName)));
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList Files = Dialog.selectedFiles();
    if (Files.isEmpty())
        return false;
    LastFileName = QFile::encodeName(Files.first()).toStdString();
    return true;
}

}  // namespace wavpeek::qt

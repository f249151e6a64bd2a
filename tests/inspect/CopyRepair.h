// A damaged take shown in the inspector, then "Save a repaired copy as..." through the
// real file dialog: shared by the offscreen tests and those under a window manager.
#pragma once

#include "FileDetail.h"
#include "FileTable.h"
#include "Fixtures.h"
#include "HexView.h"
#include "InspectWindow.h"
#include "Modal.h"
#include "RepairDialog.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

namespace wavpeek::test {

// A recording whose header was never finished (both sizes zero), and the same recording
// as it should have been written: the truth a repair is held to.
inline TBytes Unfinished()
{
    return CheckFixture("placeholder_zero");
}

inline TBytes Finished()
{
    TBytes Bytes = Unfinished();
    const auto Put = [&](std::size_t At, std::uint32_t Value) {
        for (int I = 0; I < 4; ++I)
            Bytes[At + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(Value >> (8 * I));
    };
    Put(4, static_cast<std::uint32_t>(Bytes.size() - 8));
    Put(40, static_cast<std::uint32_t>(Bytes.size() - 44));
    return Bytes;
}

// Shows the unfinished take in Window, bytes painted, and saves a repaired copy of it
// through the dialog, as a user would.
inline void SaveRepairedCopyWhileShown(inspect::TInspectWindow& Window, int Patience)
{
    TTempDir Dir;
    const std::string Take = Dir.File("take.wav");
    const std::string Copy = Dir.File("take-repaired.wav");
    WriteFileBytes(Take, Unfinished());
    QSignalSpy Idle(&Window, &inspect::TInspectWindow::Idle);
    Window.Open({Take});
    QVERIFY(Idle.wait(Patience));
    Window.View()->selectRow(0);
    inspect::THexView* Hex = Window.Detail()->HexView();
    Hex->viewport()->repaint();
    QVERIFY(!Hex->VisibleLines().isEmpty());

    QPointer<inspect::TRepairDialog> Dialog = Window.OpenRepair();
    QVERIFY(Dialog != nullptr);
    Dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(Dialog, Patience));
    QSignalSpy Accepted(Dialog.data(), &QDialog::accepted);
    bool Asked = false;
    // The failure's box, closed so that a failing run ends.
    auto Warned = std::make_shared<QString>();
    QPointer<QTimer> BoxWatch;
    OnModal<QFileDialog>([&](QFileDialog* Files) {
        Asked = true;
        BoxWatch = OnModal<QMessageBox>([Warned](QMessageBox* Box) { *Warned = Box->text(); });
        TypeIntoDialog(Files, QString::fromStdString(Copy));
    });
    Dialog->CopyButton()->click();
    delete BoxWatch.data();
    QVERIFY(Asked);
    QVERIFY2(Accepted.count() == 1, qPrintable(*Warned));
    QCOMPARE(ReadFileBytes(Copy), Finished());
    QCOMPARE(ReadFileBytes(Take), Unfinished());
    // The copy has a row of its own, clean; the take's row is as it was.
    const int CopyRow = Window.Model()->RowOf(Copy);
    QVERIFY(CopyRow >= 0);
    QCOMPARE(Window.Model()->Row(CopyRow).State, inspect::TState::Clean);
    QCOMPARE(Window.Model()->Row(Window.Model()->RowOf(Take)).State, inspect::TState::Warnings);
}

}  // namespace wavpeek::test

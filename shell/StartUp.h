#pragma once

#include "Unit1.h"

#include <QIcon>

#include <memory>

class QApplication;

namespace wavpeek {

// What the program does once QApplication exists: the window's face made the program's,
// Enter clicking the focused button, the main window shown with the focus frame on Read
// wav, and once it is painted, the program's icon given to its windows.
std::unique_ptr<TForm1> ShowMainWindow(QApplication& App);

// "wavpeek" from the icon theme when it is installed there, else the copy built into
// the program.
QIcon ProgramIcon();

}  // namespace wavpeek

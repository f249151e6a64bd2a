#pragma once

#include "Unit1.h"

#include <memory>

class QApplication;

namespace wavpeek {

// What the program does once QApplication exists: the window's face made the program's,
// Enter clicking the focused button, and the main window shown.
std::unique_ptr<TForm1> ShowMainWindow(QApplication& App);

}  // namespace wavpeek

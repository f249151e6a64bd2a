#pragma once

#include <QIcon>

namespace wavpeek::inspect {

// "wavpeek-inspect" from the icon theme when it is installed there, else the bitmaps
// built into the program.
QIcon InspectorIcon();

}  // namespace wavpeek::inspect

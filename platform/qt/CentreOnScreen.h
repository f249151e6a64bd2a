#pragma once

class QWidget;

namespace wavpeek::qt {

// Centres Window's frame on its screen's available area: now, as far as the frame is
// known, and once more when the window manager has put its frame around the shown
// window (only then is the title bar's height known).
void CentreOnScreen(QWidget& Window);

}  // namespace wavpeek::qt

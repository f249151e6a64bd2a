#include "CentreOnScreen.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace wavpeek::qt {

namespace {

void CentreFrame(QWidget& Window)
{
    const QScreen* Screen = Window.screen();
    if (Screen == nullptr)
        return;
    // A window's position is its frame's.
    Window.move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, Window.frameGeometry().size(),
                                    Screen->availableGeometry())
                    .topLeft());
}

// Watches the window until its frame has a size of its own, centres it then, and goes.
// Without a window manager the frame never grows and nothing moves.
class TFrameCentring final : public QObject {
public:
    explicit TFrameCentring(QWidget& Window) : QObject(&Window), Window(Window) {}

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        const auto Type = Event->type();
        if ((Type == QEvent::Move || Type == QEvent::Show || Type == QEvent::WindowActivate) &&
            Window.frameGeometry().size() != Window.size()) {
            Window.removeEventFilter(this);
            CentreFrame(Window);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& Window;
};

}  // namespace

void CentreOnScreen(QWidget& Window)
{
    CentreFrame(Window);
    Window.installEventFilter(new TFrameCentring(Window));
}

}  // namespace wavpeek::qt

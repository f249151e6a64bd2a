#include "StartUp.h"

#include "EnterClick.h"

#include <QApplication>

namespace wavpeek {

std::unique_ptr<TForm1> ShowMainWindow(QApplication& App)
{
    // One face for the window and its dialogs. Set before the window is built, it also
    // spares the report a first layout in the desktop's face.
    QApplication::setFont(TForm1::FormFont());
    QApplication::setWindowIcon(ProgramIcon());
    qt::InstallEnterClicksButton(App);
    auto Form1 = std::make_unique<TForm1>();
    Form1->show();
    // Qt draws the focus frame only once the keyboard has moved the focus, and showing
    // a window forgets that it has; a keyboard user should see from the start where
    // Enter goes.
    Form1->setAttribute(Qt::WA_KeyboardFocusChange);
    return Form1;
}

QIcon ProgramIcon()
{
    return QIcon::fromTheme(QStringLiteral("wavpeek"), QIcon(QStringLiteral(":/wavpeek/wavpeek.svg")));
}

}  // namespace wavpeek

#include "StartUp.h"

#include "EnterClick.h"

#include <QApplication>

namespace wavpeek {

std::unique_ptr<TForm1> ShowMainWindow(QApplication& App)
{
    // One face for the window and its dialogs. Set before the window is built, it also
    // spares the report a first layout in the desktop's face.
    QApplication::setFont(TForm1::FormFont());
    qt::InstallEnterClicksButton(App);
    auto Form1 = std::make_unique<TForm1>();
    Form1->show();
    return Form1;
}

}  // namespace wavpeek

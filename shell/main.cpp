#include "EnterClick.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    wavpeek::qt::InstallEnterClicksButton(App);
    wavpeek::TForm1 Form1;
    Form1.show();
    return App.exec();
}

#include "StartUp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    const auto Form1 = wavpeek::ShowMainWindow(App);
    return App.exec();
}

// The application's start-up, as main.cpp does it, ending once the window is exposed.
#include "StartUp.h"

#include <QApplication>
#include <QTest>

#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    const auto Form1 = wavpeek::ShowMainWindow(App);
    // Ends at once, teardown untimed, exactly like the bare counterpart.
    _exit(QTest::qWaitForWindowExposed(Form1.get()) ? 0 : 1);
}

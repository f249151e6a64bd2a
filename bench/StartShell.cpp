// The application's start-up, as main.cpp does it, ending once the window is exposed.
#include "EnterClick.h"
#include "Unit1.h"

#include <QApplication>
#include <QTest>

#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    wavpeek::qt::InstallEnterClicksButton(App);
    wavpeek::TForm1 Form1;
    Form1.show();
    // Ends at once, teardown untimed, exactly like the bare counterpart.
    _exit(QTest::qWaitForWindowExposed(&Form1) ? 0 : 1);
}

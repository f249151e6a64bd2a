// The inspector's start-up, as its main.cpp does it, ending once the window is exposed;
// with --table, the baseline instead: a QMainWindow holding an empty QTableView.
#include "InspectWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QTableView>
#include <QTest>

#include <cstring>
#include <memory>

#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    std::unique_ptr<QMainWindow> Window;
    if (argc > 1 && std::strcmp(argv[1], "--table") == 0) {
        Window = std::make_unique<QMainWindow>();
        Window->setCentralWidget(new QTableView);
    } else {
        Window = std::make_unique<wavpeek::inspect::TInspectWindow>();
    }
    Window->show();
    // Ends at once, teardown untimed, for both alike.
    _exit(QTest::qWaitForWindowExposed(Window.get()) ? 0 : 1);
}

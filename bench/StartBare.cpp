// The yardstick for start-up: the least a Qt Widgets program does to show a window.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    QWidget Window;
    Window.show();
    // Ends at once, teardown untimed, exactly like the shell's counterpart.
    _exit(QTest::qWaitForWindowExposed(&Window) ? 0 : 1);
}

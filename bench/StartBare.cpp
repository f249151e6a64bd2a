// The yardstick for start-up: the least a Qt Widgets program does to show a window.
// With --label the window also shows one line of text, which costs the font database:
// that run tells the price of any text apart from the price of our own window.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    QWidget Window;
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        new QLabel(QStringLiteral("RIFF"), &Window);
    Window.show();
    // Ends at once, teardown untimed, exactly like the shell's counterpart.
    _exit(QTest::qWaitForWindowExposed(&Window) ? 0 : 1);
}

#include "CommandLine.h"
#include "Launch.h"
#include "StartUp.h"

#include <QApplication>

#include <csignal>
#include <iostream>

int main(int argc, char* argv[])
{
    if (const auto Status = wavpeek::AnswerInformationOptions(argc, argv, std::cout))
        return *Status;
    if (!wavpeek::qt::DisplayNamed(argc, argv)) {
        std::cerr << wavpeek::NoDisplayMessage << '\n';
        return 1;
    }
    // Past a file-size limit Write wav then fails with EFBIG and says so, instead of
    // the window vanishing.
    std::signal(SIGXFSZ, SIG_IGN);
    wavpeek::qt::ExitOnFatalMessages();
    QApplication App(argc, argv);
    // Qt has taken its own options (-platform, -style, ...); whatever is left was meant for us.
    if (argc > 1)
        std::cerr << wavpeek::IgnoredArgumentsMessage << '\n';
    const auto Form1 = wavpeek::ShowMainWindow(App);
    return App.exec();
}

/*
 * Starts the inspector by answering information options without needing a display and ending with
 * status 1 when no display is named. Otherwise it builds the Qt application and window, applies an
 * optional policy, and opens the remaining paths before the event loop runs.
 */
#include "Arguments.h"
#include "Icon.h"
#include "InspectWindow.h"
#include "Launch.h"
#include "Policy.h"

#include <QApplication>

#include <csignal>
#include <iostream>

int main(int argc, char* argv[])
{
    if (const auto Status = wavpeek::inspect::AnswerInformationOptions(argc, argv, std::cout))
        return *Status;
    if (!wavpeek::qt::DisplayNamed(argc, argv)) {
        std::cerr << wavpeek::inspect::NoDisplayMessage << '\n';
        return 1;
    }
    wavpeek::qt::ExitOnFatalMessages();
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wavpeek-inspect"));
    QApplication::setApplicationVersion(QStringLiteral(WAVPEEK_VERSION));
    wavpeek::inspect::TInspectWindow Window;
    if (const auto PolicyFile = wavpeek::inspect::PolicyArgument(argc, argv)) {
        try {
            Window.SetPolicy(wavpeek::policy::ReadPolicy(*PolicyFile));
        } catch (const wavpeek::policy::EPolicyError& E) {
            std::cerr << "wavpeek-inspect: " << E.what() << '\n';
            // An unreadable policy ends the program with status 64 before the window is shown.
            return 64;
        }
    }
    Window.setWindowIcon(wavpeek::inspect::InspectorIcon());
    Window.show();
    // Qt has taken its own options (-platform, -style, ...); what is left are files and folders.
    Window.Open(wavpeek::inspect::PathArguments(argc, argv));
    return App.exec();
}

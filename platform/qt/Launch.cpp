/*
 * Settles, before Qt starts, what a window program can do without a display. --help and --version
 * are printed from the given program text. DisplayNamed looks in the environment and the arguments
 * for a named display, or for a platform that needs none. ExitOnFatalMessages chains a message
 * handler in front of Qt's previous one, so Qt still prints the message and the program then exits
 * with status 1 on fatal ones.
 */
#include "Launch.h"

#include <QtGlobal>

#include <cstdlib>
#include <ostream>
#include <string_view>

namespace wavpeek::qt {

namespace {

// Qt takes "--name" for "-name" among its own options.
bool IsOption(std::string_view Arg, std::string_view Name)
{
    // Only one dash is dropped, so "--display" is compared as "-display"; "-display" is compared
    // as it stands.
    if (Arg.substr(0, 2) == "--")
        Arg.remove_prefix(1);
    return Arg == Name;
}

std::string_view Environment(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value == nullptr ? std::string_view() : std::string_view(Value);
}

// Platforms that draw on a display server: X11 and Wayland.
bool NeedsDisplayServer(std::string_view Platforms)
{
    if (Platforms.empty())
        return true;  // Qt's default here is X11
    // A list such as "wayland;xcb" is tried in order; options follow a colon.
    while (!Platforms.empty()) {
        // Example: "wayland;xcb:opt" checks "wayland", then "xcb". Any other name, such as
        // "offscreen", returns false at once.
        const auto End = Platforms.find(';');
        std::string_view Name = Platforms.substr(0, End);
        Name = Name.substr(0, Name.find(':'));
        if (Name != "xcb" && Name.substr(0, 7) != "wayland")
            return false;
        Platforms = End == std::string_view::npos ? std::string_view() : Platforms.substr(End + 1);
    }
    return true;
}

QtMessageHandler PreviousHandler = nullptr;

void ExitAfterFatal(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (PreviousHandler != nullptr)
        PreviousHandler(Type, Context, Message);
    if (Type == QtFatalMsg)
        std::_Exit(1);
}

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv, std::ostream& Out, const TProgramText& Program)
{
    bool Version = false;
    for (int I = 1; I < argc; ++I) {
        const std::string_view Arg = argv[I];
        if (Program.DashesEndOptions && Arg == "--")
            break;
        // Help is answered wherever it appears, even after --version. Version is answered only
        // once the whole list has been scanned.
        if (Arg == "--help" || Arg == "-h") {
            Out << Program.Help;
            return 0;
        }
        Version = Version || Arg == "--version";
    }
    if (!Version)
        return std::nullopt;
    Out << Program.Name << ' ' << Program.Version << '\n';
    return 0;
}

bool DisplayNamed(int argc, char** argv)
{
    if (!Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty())
        return true;
    std::string_view Platform = Environment("QT_QPA_PLATFORM");
    for (int I = 1; I < argc; ++I) {
        if (IsOption(argv[I], "-display"))
            return true;
        // The last -platform overrides QT_QPA_PLATFORM. A trailing -platform without a value is
        // ignored.
        if (IsOption(argv[I], "-platform") && I + 1 < argc)
            Platform = argv[I + 1];
    }
    return !NeedsDisplayServer(Platform);
}

void ExitOnFatalMessages()
{
    PreviousHandler = qInstallMessageHandler(ExitAfterFatal);
}

}  // namespace wavpeek::qt

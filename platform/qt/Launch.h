#pragma once

// What a window program does before it has a window: its --help and --version, the
// test for a display, and Qt's fatal messages turned into an exit.

#include <iosfwd>
#include <optional>
#include <string_view>

namespace wavpeek::qt {

struct TProgramText {
    std::string_view Name;  // as --version says it, before the version
    std::string_view Version;
    std::string_view Help;          // the whole of --help's answer
    bool DashesEndOptions = false;  // "--" ends the options: a file may be called --help
};

// Answers --help (or -h) and --version on Out before any display is needed, giving the
// exit status; nothing when the window is to be opened.
std::optional<int> AnswerInformationOptions(int argc, char** argv, std::ostream& Out, const TProgramText& Program);

// False when the window would need a display and none is named: no DISPLAY, no
// WAYLAND_DISPLAY, no -display argument, and the platform (-platform, QT_QPA_PLATFORM,
// or the default) is X11 or Wayland.
bool DisplayNamed(int argc, char** argv);

// From here on, a fatal message from Qt (a display that is named but cannot be reached)
// ends the program with status 1 after Qt has printed it, instead of aborting.
void ExitOnFatalMessages();

}  // namespace wavpeek::qt

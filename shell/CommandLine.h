#pragma once

#include <iosfwd>
#include <optional>

namespace wavpeek {

// Answers --help (or -h) and --version on Out before any display is needed, giving the
// exit status; nothing when the window is to be opened.
std::optional<int> AnswerInformationOptions(int argc, char** argv, std::ostream& Out);

// False when the window would need a display and none is named: no DISPLAY, no
// WAYLAND_DISPLAY, no -display argument, and the platform (-platform, QT_QPA_PLATFORM,
// or the default) is X11 or Wayland.
bool DisplayNamed(int argc, char** argv);

// The one line said when DisplayNamed is false.
inline constexpr const char* NoDisplayMessage =
    "wavpeek: cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)";

// The one line said when arguments are left after Qt has taken its own.
inline constexpr const char* IgnoredArgumentsMessage = "wavpeek: the window takes no file arguments; "
                                                       "wavpeek-cli read FILE reads a file from the command line";

// From here on, a fatal message from Qt (a display that is named but cannot be reached)
// ends the program with status 1 after Qt has printed it, instead of aborting.
void ExitOnFatalMessages();

}  // namespace wavpeek

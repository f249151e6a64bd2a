#pragma once

#include <iosfwd>
#include <optional>

namespace wavpeek {

// Answers --help (or -h) and --version on Out before any display is needed, giving the
// exit status; nothing when the window is to be opened.
std::optional<int> AnswerInformationOptions(int argc, char** argv, std::ostream& Out);

// The one line said when qt::DisplayNamed is false.
inline constexpr const char* NoDisplayMessage =
    "wavpeek: cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)";

// The one line said when arguments are left after Qt has taken its own.
inline constexpr const char* IgnoredArgumentsMessage = "wavpeek: the window takes no file arguments; "
                                                       "wavpeek-cli read FILE reads a file from the command line";

}  // namespace wavpeek

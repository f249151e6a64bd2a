#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace wavpeek::inspect {

// Answers --help (or -h) and --version on Out before any display is needed, giving the
// exit status; nothing when the window is to be opened.
std::optional<int> AnswerInformationOptions(int argc, char** argv, std::ostream& Out);

// The one line said when no display is named.
inline constexpr const char* NoDisplayMessage =
    "wavpeek-inspect: cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)";

// The files and folders left once Qt has taken its own options and ours (--policy
// FILE); "--" ends the options.
std::vector<std::string> PathArguments(int argc, char** argv);
// The value of --policy, if given.
std::optional<std::string> PolicyArgument(int argc, char** argv);

}  // namespace wavpeek::inspect

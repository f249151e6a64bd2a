#pragma once

#include <functional>
#include <string>

namespace wavpeek::qt {

// Shows an error that no command caught. Message is 8-bit text in the locale's encoding.
using TErrorReport = std::function<void(const std::string& Message)>;

// The default error report: a modal box with the critical icon and one OK button,
// titled with the application's name, showing ErrorBoxText(Message) as plain text.
void ShowErrorBox(const std::string& Message);

// Replaces the report that RunGuarded uses (an empty one restores ShowErrorBox) and
// returns the one it replaced.
TErrorReport SetErrorReport(TErrorReport Report);

// Runs Body and hands any exception escaping it to the current error report:
// std::bad_alloc as "Out of memory", other exceptions by their what(). Never throws.
void RunGuarded(const std::function<void()>& Body) noexcept;

}  // namespace wavpeek::qt

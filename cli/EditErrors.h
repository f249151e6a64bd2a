#pragma once

// How a command that changes a file (repair, tag) words a file that could not be
// opened, read or written, and the exit code it gives: the same for each of them.

#include "Errors.h"

#include <functional>
#include <string>

namespace wavpeek::cli {

struct TEditFailure {
    std::string Error;  // as the error box shows it; empty when Edit ended well
    int Exit = 0;
};

// Runs Edit, which changes File in place (Output empty) or writes Output from it, and
// turns what it throws about the files into the message and exit code: File not opened
// or read 66; the result not created or written 73, with File named as it was when it
// was the one to change.
TEditFailure TryEdit(const std::string& File, const std::string& Output, const std::function<void()>& Edit);

// ". " and the system's reason behind a failed transfer, when it gave one; else empty.
std::string ReasonOf(const ETransferError& Error);

}  // namespace wavpeek::cli

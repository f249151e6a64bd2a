#pragma once

#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace wavpeek::report {

// An identifier's text made safe for a terminal: bytes outside 0x20..0x7E as \xNN
// (lowercase hex), a backslash as \\.
std::string EscapeForTerminal(std::string_view Text);

// A file name made safe for a terminal and still readable: valid UTF-8 is kept as it
// is, except control characters (C0, DEL and the two-byte C1 ones), which go out byte
// by byte as \xNN, like every byte that is not part of valid UTF-8; a backslash as \\.
std::string EscapeName(std::string_view Name);

// 8-bit text as UTF-8, each byte becoming the code point of the same value.
std::string Latin1ToUtf8(std::string_view Text);

// Puts Text into a JSON object: Key holds it with each invalid byte as U+FFFD; text
// that is not valid UTF-8 also gets "KEY_bytes", its exact bytes in lowercase hex, so
// that a script can always have them back.
void PutExactText(nlohmann::ordered_json& Object, std::string_view Key, std::string_view Text);

// PutExactText for a file name, as "file" (and "file_bytes"), so that a script can
// always find the file again.
void PutFileName(nlohmann::ordered_json& Object, std::string_view Name);

// The object in place of the report of a file that could not be looked at: "file" (and
// "file_bytes"), "error" and "exit".
nlohmann::ordered_json FileErrorJson(std::string_view File, std::string_view Message, int Exit);
// The same "error" and "exit" added to an object that already names its file.
void PutFileError(nlohmann::ordered_json& Object, std::string_view Message, int Exit);

}  // namespace wavpeek::report

#pragma once

#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace wavpeek::cli {

// An identifier's text made safe for a terminal: bytes outside 0x20..0x7E as \xNN
// (lowercase hex), a backslash as \\.
std::string EscapeForTerminal(std::string_view Text);

// A file name made safe for a terminal and still readable: valid UTF-8 is kept as it
// is, except control characters (C0, DEL and the two-byte C1 ones), which go out byte
// by byte as \xNN, like every byte that is not part of valid UTF-8; a backslash as \\.
std::string EscapeName(std::string_view Name);

// 8-bit text as UTF-8, each byte becoming the code point of the same value.
std::string Latin1ToUtf8(std::string_view Text);

// Puts a file name into a JSON object: "file" holds it with each invalid byte as
// U+FFFD; a name that is not valid UTF-8 also gets "file_bytes", its exact bytes in
// lowercase hex, so that a script can always find the file again.
void PutFileName(nlohmann::ordered_json& Object, std::string_view Name);

}  // namespace wavpeek::cli

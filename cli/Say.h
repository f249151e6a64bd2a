#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace wavpeek::cli {

// What the program calls itself on standard error and in its help.
inline constexpr std::string_view ProgramName = "wavpeek-cli";

// A file name, or a message of the system's that may hold one, made safe for a terminal.
std::string Escaped(std::string_view Name);

// Escaped in single quotes, as a usage error echoes what it refused.
std::string Quoted(std::string_view Name);

// Text in the program's voice, "wavpeek-cli: TEXT", for a line that ends otherwise
// than with a newline, as the progress line does.
std::string Said(std::string_view Text);

// "wavpeek-cli: TEXT\n", for outcomes rendered away from the stream they end on, as on
// the check's worker threads.
std::string SayLine(std::string_view Text);

// Writes SayLine(Text) to Err; allocates nothing, so that it can still say that memory
// ran out.
void Error(std::ostream& Err, std::string_view Text);

// A warning, in the same voice: "wavpeek-cli: warning: TEXT\n".
void Warning(std::ostream& Err, std::string_view Text);

}  // namespace wavpeek::cli

/*
 * Answers the window program's --help and --version through the shared
 * qt::AnswerInformationOptions, handing it the name, version and help text.
 */
#include "CommandLine.h"

#include "Launch.h"

namespace wavpeek {

namespace {

// The help sends file reading to wavpeek-cli, in the same words as IgnoredArgumentsMessage.
constexpr char Help[] = "Usage: wavpeek [--help | --version]\n"
                        "Opens the wavpeek window. Read wav reports the chunk structure of a WAVE file\n"
                        "chosen in a dialog; Write wav writes Sample.wav in the current directory.\n"
                        "\n"
                        "The window takes no other arguments. To read a file from the command line,\n"
                        "use wavpeek-cli read FILE (see wavpeek-cli --help).\n"
                        "\n"
                        "  --help     show this help and exit\n"
                        "  --version  show the version and exit\n";

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv, std::ostream& Out)
{
    // Passes on what the shared helper returns: an exit status once it has answered, or nothing
    // when the window is to open.
    return qt::AnswerInformationOptions(argc, argv, Out, {.Name = "wavpeek", .Version = WAVPEEK_VERSION, .Help = Help});
}

}  // namespace wavpeek

/*
 * Answers the information options through the shared Qt helper, and splits the rest of the command
 * line into paths and the value of --policy. PathArguments and PolicyArgument each walk argv on
 * their own and both stop treating words as options at "--". They must agree that the word after
 * --policy is its value.
 */
#include "Arguments.h"

#include "Launch.h"

#include <string_view>

namespace wavpeek::inspect {

namespace {

constexpr char Help[] = "Usage: wavpeek-inspect [--help | --version] [DIR | FILE]...\n"
                        "Opens the wavpeek Inspector window and checks the WAVE files named and those in\n"
                        "the folders named, as wavpeek-cli check does: one row per file, and for the file\n"
                        "chosen its chunks, decoded fields, diagnostics and bytes.\n"
                        "\n"
                        "  --help     show this help and exit\n"
                        "  --version  show the version and exit\n";

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv, std::ostream& Out)
{
    return qt::AnswerInformationOptions(
        argc, argv, Out,
        {.Name = "wavpeek-inspect", .Version = WAVPEEK_VERSION, .Help = Help, .DashesEndOptions = true});
}

std::vector<std::string> PathArguments(int argc, char** argv)
{
    std::vector<std::string> Paths;
    bool Options = true;
    for (int I = 1; I < argc; ++I) {
        const std::string_view Arg = argv[I];
        // After "--", even a later "--policy" is kept as a path.
        if (Options && Arg == "--") {
            Options = false;
            continue;
        }
        // The next word is the policy's value, so "a --policy p b" gives the paths a and b.
        if (Options && Arg == "--policy") {
            ++I;
            continue;
        }
        Paths.emplace_back(Arg);
    }
    return Paths;
}

std::optional<std::string> PolicyArgument(int argc, char** argv)
{
    // The test I + 1 < argc passes over a --policy that ends the line, since it has no value; the
    // first --policy found is returned.
    for (int I = 1; I + 1 < argc; ++I) {
        const std::string_view Arg = argv[I];
        if (Arg == "--")
            break;
        if (Arg == "--policy")
            return argv[I + 1];
    }
    return std::nullopt;
}

}  // namespace wavpeek::inspect

#include "Help.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace wavpeek::cli {

namespace {

// What the help shows for an option: its names and, for one that takes a value, the value.
std::string OptionLabel(const TOption& Option)
{
    std::string Label;
    for (const char C : Option.Names)
        Label += C == ',' ? std::string(", ") : std::string(1, C);
    if (!Option.Value.empty())
        Label.append(" ").append(Option.Value);
    return Label;
}

// Options every command takes, after the table's own.
constexpr std::pair<std::string_view, std::string_view> CommonOptions[] = {
    {"--", "end of options; what follows are file names"},
    {"-h, --help", "show this help and exit"},
};

std::string Column(std::string_view Text, std::size_t Width)
{
    std::string Padded(Text);
    Padded.resize(std::max(Width, Text.size() + 2), ' ');
    return Padded;
}

// The rows of the exit table that concern the commands in Commands; with Prefix, each
// meaning is headed by the commands it belongs to when that is not all of them.
std::string ExitStatusHelp(unsigned Commands, bool Prefix, bool SeveralFiles)
{
    std::ostringstream Text;
    Text << (SeveralFiles ? "Exit status (with several files, the highest):\n" : "Exit status:\n");
    int Last = -1;
    for (const TExitMeaning& Meaning : ExitMeanings) {
        if ((Meaning.Commands & Commands) == 0)
            continue;
        Text << "  " << Column(Meaning.Code == Last ? "" : std::to_string(Meaning.Code), 5);
        Last = Meaning.Code;
        if (Prefix && Meaning.Commands != EveryCommand) {
            std::string Names;
            for (const TCommand& Command : CommandTable)
                if ((Meaning.Commands & Command.Id) != 0)
                    Names += (Names.empty() ? "" : ", ") + std::string(Command.Name);
            Text << Names << ": ";
        }
        Text << Meaning.Text << '\n';
    }
    return Text.str();
}

}  // namespace

std::string ProgramHelp()
{
    std::ostringstream Text;
    Text << "Usage: wavpeek-cli COMMAND [OPTION]... [FILE]...\n"
            "Look inside WAVE audio files.\n"
            "\n"
            "Commands:\n";
    for (const TCommand& Command : CommandTable) {
        const std::string Usage = std::string(Command.Name) + " " + std::string(Command.Synopsis);
        // A usage too long for the column gets a line of its own, the summary below it.
        if (Usage.size() + 2 > 24)
            Text << "  " << Usage << '\n' << std::string(2 + 24, ' ') << Command.Summary << '\n';
        else
            Text << "  " << Column(Usage, 24) << Command.Summary << '\n';
    }
    Text << "\nOptions:\n";
    for (const auto& [Label, Help] : CommonOptions)
        Text << "  " << Column(Label, 12) << Help << '\n';
    Text << "  " << Column("--version", 12) << "show the version and exit\n"
         << "A COMMAND followed by --help shows that command's options.\n\n"
         << ExitStatusHelp(EveryCommand, true, true);
    return Text.str();
}

std::string CommandHelp(const TCommand& Command)
{
    std::ostringstream Text;
    std::string Summary(Command.Summary);
    Summary.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(Summary.front())));
    Text << "Usage: wavpeek-cli " << Command.Name << ' ' << Command.Synopsis << '\n' << Summary << ".\n\nOptions:\n";
    std::vector<std::pair<std::string, std::string_view>> Rows;
    for (const TOption& Option : OptionTable)
        if ((Option.Commands & Command.Id) != 0)
            Rows.emplace_back(OptionLabel(Option), Option.Help);
    for (const auto& [Label, Help] : CommonOptions)
        Rows.emplace_back(Label, Help);
    std::size_t Width = 12;
    for (const auto& Row : Rows)
        Width = std::max(Width, Row.first.size() + 2);
    for (const auto& [Label, Help] : Rows)
        Text << "  " << Column(Label, Width) << Help << '\n';
    Text << '\n' << ExitStatusHelp(Command.Id, false, Command.MaxFiles > 1);
    return Text.str();
}

}  // namespace wavpeek::cli

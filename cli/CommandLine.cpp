#include "Commands.h"

#include "Errors.h"
#include "Names.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

namespace wavpeek::cli {

namespace {

constexpr std::size_t CommandCount = std::size(CommandTable);

const TCommand* FindCommand(std::string_view Name)
{
    const auto Found = std::find_if(std::begin(CommandTable), std::end(CommandTable),
                                    [Name](const TCommand& Command) { return Command.Name == Name; });
    return Found == std::end(CommandTable) ? nullptr : Found;
}

// What the help shows for an option: its names and, for one that takes a value, the value.
std::string OptionLabel(const TOption& Option)
{
    std::string Label;
    for (const char C : Option.Names)
        Label += C == ',' ? std::string(", ") : std::string(1, C);
    if (!Option.Value.empty())
        Label += " " + std::string(Option.Value);
    return Label;
}

// The names an option is known by, as "-o" and "--output".
std::vector<std::string_view> OptionNames(const TOption& Option)
{
    std::vector<std::string_view> Names;
    std::string_view Rest = Option.Names;
    while (!Rest.empty()) {
        const auto Comma = Rest.find(',');
        Names.push_back(Rest.substr(0, Comma));
        Rest = Comma == std::string_view::npos ? std::string_view() : Rest.substr(Comma + 1);
    }
    return Names;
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

// CLI11 asks this for the help of the program or of the command it parsed.
class THelpFormatter final : public CLI::FormatterBase {
public:
    std::string make_help(const CLI::App* App, std::string, CLI::AppFormatMode) const override
    {
        const TCommand* Command = App->get_parent() != nullptr ? FindCommand(App->get_name()) : nullptr;
        return Command != nullptr ? CommandHelp(*Command) : ProgramHelp();
    }
};

// What CLI11 could not place, without the "--" marks it records there as well.
std::vector<std::string> Unplaced(const CLI::App& App)
{
    std::vector<std::string> Left = App.remaining();
    std::erase(Left, "--");
    return Left;
}

std::string Quoted(std::string_view Arg)
{
    return "'" + EscapeName(Arg) + "'";
}

// The name a user knows an option by: its long name where it has one.
std::string OptionName(const TOption& Option)
{
    const std::string_view Names = Option.Names;
    const std::size_t Long = Names.find("--");
    return std::string(Long == std::string_view::npos ? Names.substr(0, Names.find(',')) : Names.substr(Long));
}

// Text as a number from Option.Min to Option.Max in plain decimal digits, or nothing.
std::optional<unsigned> NumberIn(const TOption& Option, std::string_view Text)
{
    if (Text.empty() || Text.size() > 9 || Text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned Value = 0;
    for (const char Digit : Text)
        Value = Value * 10 + static_cast<unsigned>(Digit - '0');
    if (Value < Option.Min || Value > Option.Max)
        return std::nullopt;
    return Value;
}

// An argument that CLI11 could not place: an option nobody takes, or a word where a
// command was expected.
std::string UnplacedMessage(std::string_view Arg, bool Command)
{
    if (Command && !(Arg.size() > 1 && Arg.front() == '-'))
        return "unknown command " + Quoted(Arg);
    return "unknown option " + Quoted(Arg);
}

int Dispatch(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    CLI::App App("Look inside WAVE audio files.", "wavpeek-cli");
    App.formatter(std::make_shared<THelpFormatter>());
    App.set_version_flag("--version", "wavpeek-cli " WAVPEEK_VERSION);
    // Arguments nobody takes are collected rather than refused, so that the message
    // about them is ours.
    App.allow_extras();
    App.require_subcommand(0, 1);

    std::array<TArguments, CommandCount> Parsed;
    // The text of each number option, read into its field once it is checked.
    std::array<std::array<std::string, std::size(OptionTable)>, CommandCount> NumberTexts;
    std::array<CLI::App*, CommandCount> Subcommands;
    for (std::size_t I = 0; I < CommandCount; ++I) {
        const TCommand& Command = CommandTable[I];
        CLI::App* Sub = App.add_subcommand(std::string(Command.Name), std::string(Command.Summary));
        Sub->allow_extras();
        for (std::size_t O = 0; O < std::size(OptionTable); ++O) {
            const TOption& Option = OptionTable[O];
            if ((Option.Commands & Command.Id) == 0)
                continue;
            if (Option.Flag != nullptr)
                Sub->add_flag(std::string(Option.Names), Parsed[I].*Option.Flag)->disable_flag_override();
            else if (Option.Text != nullptr)
                Sub->add_option(std::string(Option.Names), Parsed[I].*Option.Text);
            else
                Sub->add_option(std::string(Option.Names), NumberTexts[I][O]);
        }
        // CLI11 hands "--" back to the program once a positional has its minimum, which
        // would make "read a -- -b" a top-level option; a minimum no command line reaches
        // keeps "--" in the command, TakeAll keeps CLI11 from enforcing that minimum, and
        // the counts are checked against the table below.
        Sub->add_option("FILE", Parsed[I].Files)
            ->expected(1 << 30, 1 << 30)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        Subcommands[I] = Sub;
    }

    try {
        // CLI11 takes the arguments last first.
        App.parse(std::vector<std::string>(Args.rbegin(), Args.rend()));
    } catch (const CLI::CallForHelp&) {
        Out << App.help();
        return 0;
    } catch (const CLI::CallForVersion& Version) {
        Out << Version.what() << '\n';
        return 0;
    } catch (const CLI::ArgumentMismatch& Error) {
        // A flag given a value, as in "--json=x", or an option given none, as "-o" last.
        const auto Command = App.get_subcommands();
        const std::string Prefix = Command.empty() ? "" : Command.front()->get_name() + ": ";
        for (const std::string& Arg : Args)
            for (const TOption& Option : OptionTable)
                for (const std::string_view Name : OptionNames(Option)) {
                    if (Option.Flag != nullptr && Arg.starts_with(std::string(Name) + "="))
                        return UsageError(Err, Prefix + "option '" + std::string(Name) + "' takes no value");
                    if ((Option.Text != nullptr || Option.Number != nullptr) && Arg == Name)
                        return UsageError(Err, Prefix + "option '" + std::string(Name) + "' needs a value (" +
                                                   std::string(Option.Value) + ")");
                }
        return UsageError(Err, EscapeName(Error.what()));
    } catch (const CLI::ParseError& Error) {
        return UsageError(Err, EscapeName(Error.what()));
    }

    if (const auto Extra = Unplaced(App); !Extra.empty())
        return UsageError(Err, UnplacedMessage(Extra.front(), true));
    for (std::size_t I = 0; I < CommandCount; ++I) {
        if (!Subcommands[I]->parsed())
            continue;
        const TCommand& Command = CommandTable[I];
        const std::string Prefix = std::string(Command.Name) + ": ";
        if (const auto Extra = Unplaced(*Subcommands[I]); !Extra.empty())
            return UsageError(Err, Prefix + UnplacedMessage(Extra.front(), false));
        for (std::size_t O = 0; O < std::size(OptionTable); ++O) {
            const TOption& Option = OptionTable[O];
            if (Option.Number == nullptr || (Option.Commands & Command.Id) == 0 ||
                Subcommands[I]->count(std::string(Option.Names.substr(0, Option.Names.find(',')))) == 0)
                continue;
            const std::optional<unsigned> Value = NumberIn(Option, NumberTexts[I][O]);
            if (!Value)
                return UsageError(Err, Prefix + "option '" + OptionName(Option) + "' takes a number from " +
                                           std::to_string(Option.Min) + " to " + std::to_string(Option.Max) +
                                           ", not " + Quoted(NumberTexts[I][O]));
            Parsed[I].*Option.Number = *Value;
        }
        const std::size_t Files = Parsed[I].Files.size();
        if (Files < Command.MinFiles)
            return UsageError(Err, Prefix + "missing FILE");
        if (Files > Command.MaxFiles)
            return UsageError(Err, Prefix + (Command.MaxFiles == 1 ? "more than one FILE" : "too many FILEs"));
        return Command.Handler(Parsed[I], Out, Err);
    }
    return UsageError(Err, "missing command");
}

}  // namespace

int UsageError(std::ostream& Err, std::string_view Message)
{
    Err << "wavpeek-cli: " << Message << "\nTry 'wavpeek-cli --help'.\n";
    return ExitUsage;
}

namespace {

int RunNamed(std::string_view Name, const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    std::vector<std::string> Line{std::string(Name)};
    Line.insert(Line.end(), Args.begin(), Args.end());
    return Run(Line, Out, Err);
}

}  // namespace

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    int Code;
    try {
        Code = Dispatch(Args, Out, Err);
    } catch (const std::bad_alloc&) {
        Err << "wavpeek-cli: Out of memory.\n";
        return ExitOsError;
    } catch (const std::exception& Error) {
        // Platform errors that no command expects; their text is made for the user
        // and may hold a file name.
        Err << "wavpeek-cli: " << EscapeName(ErrorBoxText(Error.what())) << '\n';
        return ExitOsError;
    }
    // A full disk or a closed pipe must not pass for a complete report.
    Out.flush();
    if (!Out) {
        Err << "wavpeek-cli: cannot write to standard output\n";
        return ExitIoError;
    }
    return Code;
}

int RunRead(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    return RunNamed("read", Args, Out, Err);
}

int RunWrite(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    return RunNamed("write", Args, Out, Err);
}

int RunCheck(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    return RunNamed("check", Args, Out, Err);
}

int RunRepair(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    return RunNamed("repair", Args, Out, Err);
}

int Main(int Argc, char** Argv)
{
    std::vector<std::string> Args;
    try {
        Args.assign(Argv + 1, Argv + Argc);
    } catch (const std::bad_alloc&) {
        std::cerr << "wavpeek-cli: Out of memory.\n";
        return ExitOsError;
    }
    return Run(Args, std::cout, std::cerr);
}

}  // namespace wavpeek::cli

#include "Commands.h"

#include "Errors.h"
#include "Help.h"
#include "Say.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>

namespace wavpeek::cli {

namespace {

constexpr std::size_t CommandCount = std::size(CommandTable);

const TCommand* FindCommand(std::string_view Name)
{
    const auto Found = std::find_if(std::begin(CommandTable), std::end(CommandTable),
                                    [Name](const TCommand& Command) { return Command.Name == Name; });
    return Found == std::end(CommandTable) ? nullptr : Found;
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

// Refuses a number option's value that is not NumberIn, keeping the usage error in
// Refusal. What it lets through goes on without leading zeros, which CLI11 would read
// as octal.
CLI::Validator NumberCheck(const TCommand& Command, const TOption& Option, std::string& Refusal)
{
    return CLI::Validator(
        [&Command, &Option, &Refusal](std::string& Text) {
            if (const std::optional<unsigned> Value = NumberIn(Option, Text)) {
                Text = std::to_string(*Value);
                return std::string();
            }
            Refusal = std::string(Command.Name) + ": option '" + OptionName(Option) + "' takes a number from " +
                      std::to_string(Option.Min) + " to " + std::to_string(Option.Max) + ", not " + Quoted(Text);
            return Refusal;
        },
        "", "");
}

// CLI11's parser built from the tables, and what it fills in for each command.
struct TParser {
    TParser();

    CLI::App App{"Look inside WAVE audio files.", std::string(ProgramName)};
    std::array<TArguments, CommandCount> Parsed;
    std::array<CLI::App*, CommandCount> Commands{};
    std::string Refusal;  // a number refused, as the usage error says it
};

TParser::TParser()
{
    App.formatter(std::make_shared<THelpFormatter>());
    App.set_version_flag("--version", std::string(ProgramName) + " " WAVPEEK_VERSION);
    // Arguments nobody takes are collected rather than refused, so that the message
    // about them is ours.
    App.allow_extras();
    App.require_subcommand(0, 1);
    for (std::size_t I = 0; I < CommandCount; ++I) {
        const TCommand& Command = CommandTable[I];
        CLI::App* Sub = App.add_subcommand(std::string(Command.Name), std::string(Command.Summary));
        Sub->allow_extras();
        for (const TOption& Option : OptionTable) {
            if ((Option.Commands & Command.Id) == 0)
                continue;
            if (Option.Flag != nullptr)
                Sub->add_flag(std::string(Option.Names), Parsed[I].*Option.Flag)->disable_flag_override();
            else if (Option.Text != nullptr)
                Sub->add_option(std::string(Option.Names), Parsed[I].*Option.Text);
            else if (Option.List != nullptr)
                Sub->add_option(std::string(Option.Names), Parsed[I].*Option.List)
                    ->allow_extra_args(false)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            else
                Sub->add_option(std::string(Option.Names), Parsed[I].*Option.Number)
                    ->transform(NumberCheck(Command, Option, Refusal));
        }
        // CLI11 hands "--" back to the program once a positional has its minimum, which
        // would make "read a -- -b" a top-level option; a minimum no command line reaches
        // keeps "--" in the command, TakeAll keeps CLI11 from enforcing that minimum, and
        // the counts are checked against the table after the parse.
        Sub->add_option("FILE", Parsed[I].Files)
            ->expected(1 << 30, 1 << 30)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        Commands[I] = Sub;
    }
}

// CLI11 checks numbers before it looks for help, which must win over everything.
bool HelpAsked(const CLI::App& App)
{
    if (App.get_help_ptr()->count() > 0)
        return true;
    const auto Chosen = App.get_subcommands();
    return std::any_of(Chosen.begin(), Chosen.end(),
                       [](const CLI::App* Sub) { return Sub->get_help_ptr()->count() > 0; });
}

// A flag given a value, as in "--json=x", or an option given none, as "-o" last.
std::string MismatchMessage(const CLI::App& App, const std::vector<std::string>& Args,
                            const CLI::ArgumentMismatch& Mismatch)
{
    const auto Chosen = App.get_subcommands();
    const std::string Prefix = Chosen.empty() ? "" : Chosen.front()->get_name() + ": ";
    for (const std::string& Arg : Args)
        for (const TOption& Option : OptionTable)
            for (const std::string_view Name : OptionNames(Option)) {
                if (Option.Flag != nullptr && Arg.starts_with(std::string(Name) + "="))
                    return Prefix + "option '" + std::string(Name) + "' takes no value";
                if ((Option.Text != nullptr || Option.Number != nullptr || Option.List != nullptr) && Arg == Name)
                    return Prefix + "option '" + std::string(Name) + "' needs a value (" + std::string(Option.Value) +
                           ")";
            }
    return Escaped(Mismatch.what());
}

// What CLI11 could not place, without the "--" marks it records there as well.
std::vector<std::string> Unplaced(const CLI::App& App)
{
    std::vector<std::string> Left = App.remaining();
    std::erase(Left, "--");
    return Left;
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
    TParser Parser;
    CLI::App& App = Parser.App;
    try {
        // CLI11 takes the arguments last first.
        App.parse(std::vector<std::string>(Args.rbegin(), Args.rend()));
    } catch (const CLI::CallForHelp&) {
        Out << App.help();
        return 0;
    } catch (const CLI::CallForVersion& Version) {
        Out << Version.what() << '\n';
        return 0;
    } catch (const CLI::ArgumentMismatch& Mismatch) {
        return UsageError(Err, MismatchMessage(App, Args, Mismatch));
    } catch (const CLI::ValidationError& Refused) {
        if (HelpAsked(App)) {
            Out << App.help();
            return 0;
        }
        // Told after the arguments nobody takes, below.
        if (Parser.Refusal.empty())
            Parser.Refusal = Escaped(Refused.what());
    } catch (const CLI::ParseError& Refused) {
        return UsageError(Err, Escaped(Refused.what()));
    }

    if (const auto Extra = Unplaced(App); !Extra.empty())
        return UsageError(Err, UnplacedMessage(Extra.front(), true));
    const auto Chosen =
        std::find_if(Parser.Commands.begin(), Parser.Commands.end(), [](const CLI::App* Sub) { return Sub->parsed(); });
    if (Chosen == Parser.Commands.end())
        return UsageError(Err, "missing command");
    const std::size_t I = static_cast<std::size_t>(Chosen - Parser.Commands.begin());
    const TCommand& Command = CommandTable[I];
    const std::string Prefix = std::string(Command.Name) + ": ";
    if (const auto Extra = Unplaced(**Chosen); !Extra.empty())
        return UsageError(Err, Prefix + UnplacedMessage(Extra.front(), false));
    if (!Parser.Refusal.empty())
        return UsageError(Err, Parser.Refusal);
    const std::size_t Files = Parser.Parsed[I].Files.size();
    if (Files < Command.MinFiles)
        return UsageError(Err, Prefix + "missing FILE");
    if (Files > Command.MaxFiles)
        return UsageError(Err, Prefix + (Command.MaxFiles == 1 ? "more than one FILE" : "too many FILEs"));
    return Command.Handler(Parser.Parsed[I], Out, Err);
}

}  // namespace

int UsageError(std::ostream& Err, std::string_view Message)
{
    Error(Err, Message);
    Err << "Try '" << ProgramName << " --help'.\n";
    return ExitUsage;
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    int Code;
    try {
        Code = Dispatch(Args, Out, Err);
    } catch (const std::bad_alloc&) {
        Error(Err, "Out of memory.");
        return ExitOsError;
    } catch (const std::exception& Failure) {
        // Platform errors that no command expects; their text is made for the user
        // and may hold a file name.
        Error(Err, Escaped(ErrorBoxText(Failure.what())));
        return ExitOsError;
    }
    // A full disk or a closed pipe must not pass for a complete report.
    Out.flush();
    if (!Out) {
        Error(Err, "cannot write to standard output");
        return ExitIoError;
    }
    return Code;
}

}  // namespace wavpeek::cli

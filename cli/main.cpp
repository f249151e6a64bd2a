#include "Commands.h"
#include "Errors.h"

#include <exception>
#include <iostream>
#include <new>

namespace wavpeek::cli {

void PrintUsage(std::ostream& Out)
{
    Out << "Usage: wavpeek-cli COMMAND [OPTION]... [FILE]...\n"
           "Look inside WAVE audio files.\n"
           "\n"
           "Commands:\n"
           "  read [--json] FILE...   print each FILE's chunk report as the window shows it;\n"
           "                          --json prints one JSON object per line and file\n"
           "  write [FILE]            write the ten-second test signal to FILE\n"
           "                          (default: Sample.wav in the current directory)\n"
           "  check [--json] FILE...  diagnose every byte of each FILE, leniently\n"
           "\n"
           "Options:\n"
           "  --help                  show this help and exit\n"
           "  --version               show the version and exit\n"
           "  --                      end of options; what follows are file names\n"
           "\n"
           "Exit status (with several files, the highest):\n"
           "  0   success\n"
           "  1   read: the file ended early or could not be read; check: errors found\n"
           "  2   read: a \"data\" chunk before any \"fmt \" chunk\n"
           "  3   read: a chunk size above 2147483647\n"
           "  5   read: not a RIFF/WAVE file\n"
           "  6   write: the header or the size field could not be written\n"
           "  7   write: the sample data could not be written\n"
           "  64  usage error\n"
           "  66  a FILE could not be opened\n"
           "  71  out of memory or another system error\n"
           "  73  the output FILE could not be created\n"
           "  74  standard output could not be written\n";
}

int UsageError(std::ostream& Err, std::string_view Message)
{
    Err << "wavpeek-cli: " << Message << "\nTry 'wavpeek-cli --help'.\n";
    return ExitUsage;
}

namespace {

int Dispatch(std::vector<std::string> Args)
{
    if (Args.empty())
        return UsageError(std::cerr, "missing command");
    const std::string Command = Args.front();
    Args.erase(Args.begin());
    if (Command == "--help" || Command == "-h") {
        PrintUsage(std::cout);
        return 0;
    }
    if (Command == "--version") {
        std::cout << "wavpeek-cli " << WAVPEEK_VERSION << '\n';
        return 0;
    }
    if (Command == "read")
        return RunRead(Args, std::cout, std::cerr);
    if (Command == "write")
        return RunWrite(Args, std::cout, std::cerr);
    if (Command == "check")
        return RunCheck(Args, std::cout, std::cerr);
    if (Command.size() > 1 && Command.front() == '-')
        return UsageError(std::cerr, "unknown option '" + Command + "'");
    return UsageError(std::cerr, "unknown command '" + Command + "'");
}

}  // namespace

}  // namespace wavpeek::cli

int main(int argc, char** argv)
{
    using namespace wavpeek::cli;
    int Code;
    try {
        Code = Dispatch(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::cerr << "wavpeek-cli: Out of memory.\n";
        return ExitOsError;
    } catch (const std::exception& E) {
        // Platform errors that no command expects; their text is made for the user.
        std::cerr << "wavpeek-cli: " << wavpeek::ErrorBoxText(E.what()) << '\n';
        return ExitOsError;
    }
    // A full disk or a closed pipe must not pass for a complete report.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "wavpeek-cli: cannot write to standard output\n";
        return ExitIoError;
    }
    return Code;
}

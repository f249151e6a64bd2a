#pragma once

#include <string_view>

namespace wavpeek::cli {

// Exit codes beyond the reader's and writer's own result codes (sysexits.h values).
enum ExitCode : int {
    ExitUsage = 64,
    ExitDataError = 65,
    ExitNoInput = 66,
    ExitOsError = 71,
    ExitCantCreate = 73,
    ExitIoError = 74,
    // 128 + the signal, as a shell reports a program that the signal ended.
    ExitHangUp = 129,
    ExitInterrupted = 130,
    ExitTerminated = 143,
};

// The commands, as bits, so that a meaning can belong to several of them.
enum TCommandId : unsigned {
    CommandRead = 1,
    CommandWrite = 2,
    CommandCheck = 4,
    CommandRepair = 8,
    CommandTag = 16,
    EveryCommand = CommandRead | CommandWrite | CommandCheck | CommandRepair | CommandTag,
};

struct TExitMeaning {
    int Code;
    unsigned Commands;  // TCommandId bits
    std::string_view Text;
};

// The one statement of what each exit status means: the help text lists it and the
// lines on standard error quote it; the manual page and the README say the same.
inline constexpr TExitMeaning ExitMeanings[] = {
    {0, EveryCommand, "success"},
    {1, CommandRead, "file ends before the walk was complete, or could not be read"},
    {1, CommandCheck, "at least one error found"},
    {1, CommandRepair, "something is wrong that repair cannot fix safely; nothing was changed"},
    {2, CommandRead, "\"data\" chunk before any \"fmt \" chunk"},
    {3, CommandRead, "chunk size above 2147483647"},
    {5, CommandRead, "not a RIFF/WAVE file"},
    {6, CommandWrite, "the header or the RIFF size field could not be written"},
    {7, CommandWrite, "the sample data could not be written"},
    {ExitUsage, EveryCommand, "usage error: unknown command or option, missing or extra FILE"},
    {ExitNoInput, CommandRead | CommandCheck, "a FILE could not be opened"},
    {ExitNoInput, CommandRepair, "FILE could not be opened or read, or another program has it open"},
    {ExitOsError, EveryCommand, "out of memory or another system error"},
    {ExitCantCreate, CommandWrite, "the output FILE could not be created or put in place"},
    {ExitCantCreate, CommandRepair, "the repaired file could not be written; FILE is as it was"},
    {ExitIoError, EveryCommand, "standard output could not be written"},
    {ExitDataError, CommandCheck,
     "the --since audit holds no audit (empty, or another file) and --first-night was not given"},
    {ExitInterrupted, CommandCheck, "interrupted (Ctrl+C): the files begun were finished and reported"},
    {ExitHangUp, CommandCheck, "SIGHUP, handled as Ctrl+C"},
    {ExitTerminated, CommandCheck, "SIGTERM, handled as Ctrl+C"},
    {1, CommandTag, "an edit was refused, or the MD5 stated is not that of the data; nothing was changed"},
    {ExitNoInput, CommandTag, "a FILE could not be opened or read, or another program has it open"},
    {ExitCantCreate, CommandTag,
     "the tagged file, or a document --export-xml writes, could not be written; FILE is as it was"},
    {ExitCantCreate, CommandCheck, "the --map picture could not be written; OUT is as it was"},
};

// What Code means for Command; empty when the table says nothing.
constexpr std::string_view ExitMeaning(int Code, TCommandId Command)
{
    for (const TExitMeaning& Meaning : ExitMeanings)
        if (Meaning.Code == Code && (Meaning.Commands & Command) != 0)
            return Meaning.Text;
    return {};
}

}  // namespace wavpeek::cli

/*
 * Writes a test signal to the first file named, or to Sample.wav when none is given.
 * WriteTestSignal's result becomes the exit code. A file that cannot be created ends with
 * ExitCantCreate, and a failed header or data write is reported on Err along with the system's
 * reason.
 */
#include "Commands.h"

#include "Errors.h"
#include "Say.h"
#include "TestSignal.h"

namespace wavpeek::cli {

int WriteFile(const TArguments& Arguments, std::ostream&, std::ostream& Err)
{
    const std::string FileName = Arguments.Files.empty() ? "Sample.wav" : Arguments.Files.front();
    std::uint16_t Result;
    std::string Reason;
    try {
        Result = WriteTestSignal(FileName, Reason);
    } catch (const EFCreateError& Failure) {
        Error(Err, Escaped(ErrorBoxText(Failure.what())));
        return ExitCantCreate;
    }
    // The system's reason, when there is one, says what the user can do about it.
    if (Result == wrHeadWriteError || Result == wrDataWriteError)
        Error(Err, Escaped(ErrorBoxText("Cannot write file \"" + FullPathOf(FileName) +
                                        "\": " + std::string(ExitMeaning(Result, CommandWrite)) +
                                        (Reason.empty() ? "" : ". " + Reason))));
    return Result;
}

}  // namespace wavpeek::cli

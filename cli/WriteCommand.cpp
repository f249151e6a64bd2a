#include "Commands.h"

#include "Errors.h"
#include "Names.h"
#include "TestSignal.h"

namespace wavpeek::cli {

int WriteFile(const TArguments& Arguments, std::ostream&, std::ostream& Err)
{
    const std::string FileName = Arguments.Files.empty() ? "Sample.wav" : Arguments.Files.front();
    std::uint16_t Result;
    try {
        Result = WriteTestSignal(FileName);
    } catch (const EFCreateError& Error) {
        Err << "wavpeek-cli: " << EscapeName(ErrorBoxText(Error.what())) << '\n';
        return ExitCantCreate;
    }
    if (Result == wrHeadWriteError || Result == wrDataWriteError)
        Err << "wavpeek-cli: Cannot write file \"" << EscapeName(FullPathOf(FileName))
            << "\": " << ExitMeaning(Result, CommandWrite) << ".\n";
    return Result;
}

}  // namespace wavpeek::cli

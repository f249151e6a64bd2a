#include "Commands.h"
#include "Errors.h"
#include "TestSignal.h"

#include <new>

namespace wavpeek::cli {

int RunWrite(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    std::vector<std::string> Files;
    bool EndOfOptions = false;
    for (const std::string& Arg : Args) {
        if (EndOfOptions || Arg == "-" || !Arg.starts_with('-'))
            Files.push_back(Arg);
        else if (Arg == "--")
            EndOfOptions = true;
        else if (Arg == "--help") {
            PrintUsage(Out);
            return 0;
        } else
            return UsageError(Err, "write: unknown option '" + Arg + "'");
    }
    if (Files.size() > 1)
        return UsageError(Err, "write: more than one FILE");
    const std::string FileName = Files.empty() ? "Sample.wav" : Files.front();

    std::uint16_t Result;
    std::string Reason;
    try {
        Result = WriteTestSignal(FileName, Reason);
    } catch (const EFCreateError& E) {
        Err << "wavpeek-cli: " << ErrorBoxText(E.what()) << '\n';
        return ExitCantCreate;
    } catch (const EOutOfMemory& E) {
        Err << "wavpeek-cli: " << ErrorBoxText(E.what()) << '\n';
        return ExitOsError;
    } catch (const std::bad_alloc&) {
        Err << "wavpeek-cli: Out of memory.\n";
        return ExitOsError;
    }
    const std::string Why = Reason.empty() ? "" : " " + Reason;
    if (Result == wrHeadWriteError)
        Err << "wavpeek-cli: " << ErrorBoxText("Cannot write file \"" + FullPathOf(FileName) +
                                               "\": the header or the RIFF size field could not be written." + Why)
            << '\n';
    else if (Result == wrDataWriteError)
        Err << "wavpeek-cli: " << ErrorBoxText("Cannot write file \"" + FullPathOf(FileName) +
                                               "\": the sample data could not be written." + Why)
            << '\n';
    return Result;
}

}  // namespace wavpeek::cli

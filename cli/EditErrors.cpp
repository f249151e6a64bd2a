/*
 * Turns what an edit throws about its files into an error-box message and an exit code: TryEdit
 * runs Edit, sends open and read failures to ExitNoInput and create and write failures to
 * ExitCantCreate, and ReasonOf adds the system's reason when a failed transfer carries a code.
 */
#include "EditErrors.h"

#include "ExitCodes.h"

namespace wavpeek::cli {

std::string ReasonOf(const ETransferError& Error)
{
    return Error.Code() != 0 ? ". " + SystemErrorText(Error.Code()) : "";
}

TEditFailure TryEdit(const std::string& File, const std::string& Output, const std::function<void()>& Edit)
{
    const bool InPlace = Output.empty();
    // The commands leave FILE whole when a change in place fails, and say so.
    const std::string Untouched = InPlace ? ". " + FullPathOf(File) + " is as it was" : "";
    try {
        Edit();
        return {};
    } catch (const EFOpenError& Error) {
        return {ErrorBoxText(Error.what()), ExitNoInput};
    } catch (const EReadError& Error) {
        return {ErrorBoxText("Cannot read file \"" + FullPathOf(File) + "\": " + Error.what() + ReasonOf(Error)),
                ExitNoInput};
    } catch (const EFCreateError& Error) {
        return {ErrorBoxText(Error.what() + Untouched), ExitCantCreate};
    } catch (const EWriteError& Error) {
        // The write failure names Output when one was given, else File, and only the in-place case
        // adds that File is as it was.
        return {ErrorBoxText("Cannot write file \"" + FullPathOf(InPlace ? File : Output) + "\": " + Error.what() +
                             ReasonOf(Error) + Untouched),
                ExitCantCreate};
    }
}

}  // namespace wavpeek::cli

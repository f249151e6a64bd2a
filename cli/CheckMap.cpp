/*
 * Checks check --map's arguments, checks the one file, and saves its chunk map in the picture
 * format that the output's name chooses. Each refusal goes through UsageError. A file that cannot
 * be opened or read returns 0 without drawing, and a picture or write failure is reported and
 * returns ExitCantCreate.
 */
#include "CheckMap.h"

#include "Errors.h"
#include "FindFiles.h"
#include "PictureFile.h"
#include "Say.h"
#include "WavCheck.h"

#include <filesystem>

namespace wavpeek::cli {

int DrawCheckMap(const TArguments& Arguments, std::ostream& Err)
{
    if (Arguments.Map.empty())
        return 0;
    if (Arguments.List || Arguments.ListLines)
        return UsageError(Err, "check: --list and --list-lines go with no other output");
    if (Arguments.Files.size() != 1 || !Arguments.FilesFrom.empty())
        return UsageError(Err, "check: --map draws one FILE");
    const std::string& File = Arguments.Files.front();
    if (collection::IsFolder(File))
        return UsageError(Err, "check: --map draws one FILE, not the folder " + Quoted(File));
    const auto Format = chunkmap::PictureFormatOf(Arguments.Map);
    if (!Format)
        return UsageError(Err, "check: --map writes a .svg or .png picture, not " + Quoted(Arguments.Map));
    // Drawn first, the picture would otherwise replace the file the report is about.
    std::error_code Ignored;
    // The error code is ignored: when the two paths cannot be compared, equivalent returns false
    // and drawing goes on.
    if (std::filesystem::equivalent(File, Arguments.Map, Ignored))
        return UsageError(Err, "check: --map would replace FILE itself");
    check::TCheckResult Result;
    try {
        Result = check::CheckFile(File);
    } catch (const EFOpenError&) {
        return 0;
    } catch (const EReadError&) {
        return 0;
    }
    try {
        chunkmap::SavePicture(Arguments.Map, chunkmap::DrawnPicture(Result, *Format));
    } catch (const chunkmap::EPainterError& Failure) {
        Error(Err, Escaped(ErrorBoxText(Failure.what())));
        return ExitCantCreate;
    } catch (const EFCreateError& Failure) {
        Error(Err, Escaped(ErrorBoxText(Failure.what())));
        return ExitCantCreate;
    } catch (const EWriteError& Failure) {
        // A write error carries only its message and code, so the full path is added here, with
        // the system's text when the code is nonzero.
        Error(Err, Escaped(ErrorBoxText("Cannot write file \"" + FullPathOf(Arguments.Map) + "\": " + Failure.what() +
                                        (Failure.Code() != 0 ? ". " + SystemErrorText(Failure.Code()) : ""))));
        return ExitCantCreate;
    }
    return 0;
}

}  // namespace wavpeek::cli

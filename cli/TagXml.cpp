// A recording's iXML and axml documents written beside it as files.
#include "Hex.h"
#include "TagRender.h"

#include "Commands.h"
#include "EditErrors.h"
#include "Names.h"
#include "Say.h"
#include "SideFiles.h"

#include <algorithm>

namespace wavpeek::cli {

using namespace wavpeek::report;

namespace {

using TJson = nlohmann::ordered_json;

// What the text says of a document cut short by the end of the recording.
std::string Cut(const tag::TXmlSideFile& S)
{
    // Non-empty only for a chunk cut short. For example, Stated 1000 and Present 600 gives "the
    // file ends 400 bytes before the chunk does".
    return S.Present < S.Stated
               ? " (the file ends " + std::to_string(S.Stated - S.Present) + " bytes before the chunk does)"
               : "";
}

TJson SideFileJson(const tag::TXmlSideFile& S)
{
    // size is the chunk's stated length, and bytes is how much of it the file held and was
    // written.
    TJson J{{"chunk", S.Id}, {"offset", S.Offset}, {"size", S.Stated}, {"bytes", S.Present}};
    PutExactText(J, "path", S.Path);
    J["error"] = S.Error.empty() ? TJson(nullptr) : TJson(ReplaceInvalidUtf8(S.Error));
    return J;
}

}  // namespace

// Each FILE is read through TryEdit, with Dir standing as its output. The returned exit is the
// highest exit of any file.
int ExportXml(const std::vector<std::string>& Files, const std::string& Dir, bool Force, bool Json, std::ostream& Out,
              std::ostream& Err)
{
    int Exit = 0;
    for (const std::string& File : Files) {
        std::vector<tag::TXmlSideFile> Sides;
        // The folder stands as the output: FILE is only read.
        const TEditFailure Failure = TryEdit(File, Dir, [&] { Sides = tag::ExportXml(File, Dir, Force); });
        int FileExit = Failure.Exit;
        if (!Failure.Error.empty())
            Error(Err, Escaped(Failure.Error));
        // A side file that failed raises the file's exit to at least ExitCantCreate, while its
        // other side files are still reported.
        for (const tag::TXmlSideFile& S : Sides)
            if (!S.Error.empty()) {
                Error(Err, Escaped(S.Error));
                FileExit = std::max<int>(FileExit, ExitCantCreate);
            }
        // With Json, every file gets one object line, a failed one included.
        if (Json) {
            TJson J;
            PutFileName(J, File);
            if (!Failure.Error.empty()) {
                PutFileError(J, Failure.Error, FileExit);
            } else {
                J["exported"] = TJson::array();
                for (const tag::TXmlSideFile& S : Sides)
                    J["exported"].push_back(SideFileJson(S));
                J["exit"] = FileExit;
            }
            Out << J.dump() << "\n";
        } else if (Failure.Error.empty()) {
            if (Sides.empty())
                Out << Escaped(File) << ": no iXML or axml chunk\n";
            for (const tag::TXmlSideFile& S : Sides)
                if (S.Error.empty())
                    Out << Escaped(File) << ": " << S.Id << ", " << S.Present << " bytes at " << S.Offset
                        << ", written to " << Escaped(S.Path) << Cut(S) << "\n";
        }
        Exit = std::max(Exit, FileExit);
    }
    return Exit;
}

}  // namespace wavpeek::cli

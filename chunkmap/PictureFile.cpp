/*
 * Decides how the chunk map is drawn and writes the picture out. DrawnPicture calls the painter
 * handed to UsePainter when there is one. Otherwise, on its first call, it loads the painter
 * module and then calls the module's entry with this build's version, turning any failure into
 * EPainterError. PictureFormatOf picks the format by the file name's extension, and SavePicture
 * writes through TReplacingFile.
 */
#include "PictureFile.h"

#include "PainterEntry.h"
#include "ReplacingFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace wavpeek::chunkmap {

namespace {

// Constant-initialised, so it is already null before any static constructor runs, including one in
// another file that calls UsePainter.
constinit TPainter Linked = nullptr;

struct TLoaded {
    TPainterEntry Entry = nullptr;
    std::string Failure;
};

// The module is found from the running program's own path, in the install layout or,
// in the build tree, beside it; neither PATH nor the environment takes part, so no
// outside input chooses the code that runs.
TLoaded LoadPainter()
{
    std::error_code Error;
    // Linux names the running executable through this link.
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
    if (Error)
        return {nullptr, "cannot find the running program: " + Error.message()};
    const std::filesystem::path Installed =
        (Self.parent_path() / WAVPEEK_PAINTER_DIR / WAVPEEK_PAINTER_FILE).lexically_normal();
    for (const std::filesystem::path& Path : {Installed, Self.parent_path() / WAVPEEK_PAINTER_FILE}) {
        // An absent candidate is skipped, but one that exists and fails to load ends the search
        // with its error instead of trying the next.
        if (access(Path.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW resolves every symbol at load, so a module missing one fails here rather than
        // while drawing; RTLD_LOCAL keeps its symbols out of later lookups.
        void* Module = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (Module == nullptr)
            return {nullptr, dlerror()};
        const auto Entry = reinterpret_cast<TPainterEntry>(dlsym(Module, PainterEntryName));
        if (Entry == nullptr)
            return {nullptr, Path.string() + " is not the chunk map painter"};
        return {Entry, {}};
    }
    return {nullptr, "the chunk map painter is not installed (" + Installed.string() + ")"};
}

bool EndsWithAnyCase(const std::string& Text, std::string_view End)
{
    // Only Text is lowered, so End must be given in lower case: "MAP.PNG" matches ".png".
    return Text.size() >= End.size() &&
           std::equal(End.begin(), End.end(), Text.end() - static_cast<std::ptrdiff_t>(End.size()),
                      [](char A, char B) { return A == std::tolower(static_cast<unsigned char>(B)); });
}

}  // namespace

std::optional<TPictureFormat> PictureFormatOf(const std::string& FileName)
{
    if (EndsWithAnyCase(FileName, ".png"))
        return TPictureFormat::Png;
    if (EndsWithAnyCase(FileName, ".svg"))
        return TPictureFormat::Svg;
    return std::nullopt;
}

void SavePicture(const std::string& FileName, std::string_view Picture)
{
    TReplacingFile File(FileName);
    File.WriteBuffer(Picture.data(), Picture.size());
    File.Commit();
}

std::string DrawnPicture(const check::TCheckResult& Result, TPictureFormat Format)
{
    if (Linked != nullptr)
        return Linked(Result, Format);
    // A local static is initialised once, so a failed load is kept too: later calls throw the same
    // reason without retrying.
    static const TLoaded Painter = LoadPainter();
    if (Painter.Entry == nullptr)
        throw EPainterError("Cannot draw the chunk map: " + Painter.Failure);
    std::string Picture;
    // The entry returns null on success and a static reason otherwise.
    if (const char* Failure = Painter.Entry(WAVPEEK_VERSION, &Result, static_cast<int>(Format), &Picture))
        throw EPainterError(std::string("Cannot draw the chunk map: ") + Failure);
    return Picture;
}

void UsePainter(TPainter Painter)
{
    Linked = Painter;
}

}  // namespace wavpeek::chunkmap

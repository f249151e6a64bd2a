#pragma once

// The chunk map as a picture file, for a program that does not link the painter: the
// format a name asks for, the picture drawn by the painter module loaded on first use,
// and the file put in place. No Qt here, so the command line starts without it.

#include "WavCheck.h"

#include "Errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace wavpeek::chunkmap {

enum class TPictureFormat { Png, Svg };

// The format FileName's extension names (.png or .svg, in any case); none for another.
std::optional<TPictureFormat> PictureFormatOf(const std::string& FileName);

// Puts Picture in FileName's place once it is whole (TReplacingFile): an existing file
// stays as it was when writing fails. Throws EFCreateError and EWriteError.
void SavePicture(const std::string& FileName, std::string_view Picture);

// The painter could not be loaded or could not draw; what() says why.
class EPainterError : public TError {
public:
    using TError::TError;
};

// Result's whole map as the bytes of a picture file, drawn on the offscreen platform
// with the default palette: by the painter this process links when one was handed to
// UsePainter, else by the painter module installed with the program, found from the
// running program's own path. Throws EPainterError.
std::string DrawnPicture(const check::TCheckResult& Result, TPictureFormat Format);

using TPainter = std::string (*)(const check::TCheckResult& Result, TPictureFormat Format);
void UsePainter(TPainter Painter);

}  // namespace wavpeek::chunkmap

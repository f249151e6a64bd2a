#pragma once

// What the loader and the painter module agree on. Both come from one build; the
// version passed in lets a module left from another build refuse instead of misreading
// the check result.

#include "WavCheck.h"

#include <string>

namespace wavpeek::chunkmap {

inline constexpr char PainterEntryName[] = "wavpeek_chunkmap_picture";

// Fills Picture and returns empty, or returns why not (a static text).
using TPainterEntry = const char* (*)(const char* Version, const check::TCheckResult* Result, int Format,
                                      std::string* Picture);

}  // namespace wavpeek::chunkmap

#pragma once

#include "Commands.h"

#include <ostream>

namespace wavpeek::cli {

// check --map OUT: draws the one FILE's chunk map to OUT, an SVG or PNG picture by its
// extension, before the report. Returns 0 when there is nothing to draw (no --map, or a
// FILE that cannot be opened, which the report then names), else a usage error or
// ExitCantCreate, having said why.
int DrawCheckMap(const TArguments& Arguments, std::ostream& Err);

}  // namespace wavpeek::cli

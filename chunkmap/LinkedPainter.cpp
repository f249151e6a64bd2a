// Linked into programs that have the painter already (tests that run the command line
// in-process), so that --map draws with it instead of looking for the module beside
// them.
#include "MapPicture.h"

namespace {

struct TUseLinked {
    TUseLinked() { wavpeek::chunkmap::UsePainter(&wavpeek::chunkmap::PaintedPicture); }
} UseLinked;

}  // namespace

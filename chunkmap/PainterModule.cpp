// The painter as a module that wavpeek-cli loads only for --map, so that its other
// commands start without Qt and a server that only checks files needs no display
// libraries.
#include "MapPicture.h"
#include "PainterEntry.h"

#include <cstring>
#include <new>

using namespace wavpeek;

extern "C" __attribute__((visibility("default"))) const char*
wavpeek_chunkmap_picture(const char* Version, const check::TCheckResult* Result, int Format,
                         std::string* Picture) noexcept
{
    if (std::strcmp(Version, WAVPEEK_VERSION) != 0)
        return "the painter module belongs to another version of the program";
    try {
        *Picture = chunkmap::PaintedPicture(*Result, static_cast<chunkmap::TPictureFormat>(Format));
        return nullptr;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (...) {
        return "the painter failed";
    }
}

// The loader calls it through this type; a change on either side stops the build.
[[maybe_unused]] constexpr chunkmap::TPainterEntry Entry = &wavpeek_chunkmap_picture;

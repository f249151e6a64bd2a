// The info family: the entries of a "LIST" of type "INFO", whatever their identifier,
// each text up to its first zero byte.
#include "Decoders.h"

namespace wavpeek::check {

void DecodeInfoText(TCheckState&, const TChunkBody& Body, TChunk& Chunk)
{
    Chunk.Fields = TInfoText{ByteText(Body.Read(TextLimit + 1))};
}

}  // namespace wavpeek::check

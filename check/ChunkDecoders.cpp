/*
 * Picks the function that decodes a chunk's body by the "LIST" type it stands in and its
 * identifier, and gives those functions bounded reads and shared limits. DecodeBody scans the
 * table in order and calls the first matching decoder with a body starting after the 8-byte header
 * and spanning only the bytes the file holds. Decoders share one budget of decoded entries for the
 * whole check through TakeEntries, and report bodies shorter than their fixed fields through
 * DiagnoseShort.
 */
#include "ChunkDecoders.h"

#include "Decoders.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

struct TDecoderRow {
    std::optional<TFourCC> In;  // the type of the "LIST" the chunk stands in; none for the top level
    std::optional<TFourCC> Id;  // none for every identifier
    TDecoder Decode;
};

// A new kind of chunk is one decoder (by family, in a Decode*.cpp) and one row here;
// the first row that matches decodes.
const TDecoderRow Decoders[] = {
    {FourCC("INFO"), std::nullopt, DecodeInfoText},      {std::nullopt, FourCC("bext"), DecodeBext},
    {std::nullopt, FourCC("cart"), DecodeCart},          {std::nullopt, FourCC("iXML"), DecodeXml},
    {std::nullopt, FourCC("axml"), DecodeXml},           {std::nullopt, FourCC("cue "), DecodeCue},
    {FourCC("adtl"), FourCC("labl"), DecodeLabel},       {FourCC("adtl"), FourCC("note"), DecodeLabel},
    {FourCC("adtl"), FourCC("ltxt"), DecodeLabeledText}, {std::nullopt, FourCC("smpl"), DecodeSampler},
    {std::nullopt, FourCC("inst"), DecodeInstrument},    {std::nullopt, FourCC("acid"), DecodeAcid},
    {std::nullopt, FourCC("PEAK"), DecodePeak},          {std::nullopt, FourCC("id3 "), DecodeId3},
    {std::nullopt, FourCC("ID3 "), DecodeId3},           {std::nullopt, FourCC("MD5 "), DecodeMd5},
    {std::nullopt, FourCC("JUNK"), DecodePadding},       {std::nullopt, FourCC("PAD "), DecodePadding},
    {std::nullopt, FourCC("FLLR"), DecodePadding},
};

}  // namespace

// Cap bounds the allocation however large the chunk: a 10-byte body with Cap 64 gives 10 bytes.
std::vector<std::uint8_t> TChunkBody::Read(std::size_t Cap) const
{
    std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(std::min<std::uint64_t>(Size, Cap)));
    State.Source.ReadAt(Offset, Bytes.data(), Bytes.size());
    return Bytes;
}

// Keeps the least of present, cap and budget left: 500 present, cap 256, 100 left keeps 100, and
// later calls keep 0.
std::size_t TakeEntries(TCheckState& State, std::uint64_t Present, std::size_t Cap)
{
    const std::size_t Kept =
        static_cast<std::size_t>(std::min<std::uint64_t>({Present, Cap, DecodedEntryLimit - State.DecodedEntries}));
    State.DecodedEntries += Kept;
    return Kept;
}

bool DiagnoseShort(TCheckState& State, const TChunk& Chunk, std::uint64_t Have, std::uint64_t Need)
{
    if (Have >= Need)
        return false;
    State.Diagnose(TCode::ChunkShort, Chunk.Offset,
                   ChunkName(Chunk) + " has " + Bytes(Have) + " of body, fewer than the " + Num(Need) +
                       " of its fixed fields",
                   {{"size", Have}, {"needed", Need}});
    return true;
}

void DecodeBody(TCheckState& State, const std::optional<TFourCC>& ListType, TChunk& Chunk)
{
    for (const TDecoderRow& Row : Decoders)
        if (Row.In == ListType && (!Row.Id || *Row.Id == Chunk.Id)) {
            Row.Decode(State, TChunkBody(State, Chunk.Offset + 8, Chunk.BodyInFile), Chunk);
            return;
        }
}

}  // namespace wavpeek::check

// The digest family: "MD5 ", the digest of the samples in "data". Computing it reads the
// whole data chunk, so it happens only when verification is asked for.
#include "Decoders.h"
#include "FieldCursor.h"

#include <nettle/md5.h>

#include <algorithm>

namespace wavpeek::check {

void DecodeMd5(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(MD5_DIGEST_SIZE);
    if (DiagnoseShort(State, Chunk, Body.Length(), MD5_DIGEST_SIZE))
        return;
    TMd5 Md5;
    Md5.Stated = TFieldCursor(State, B, Body.Start()).Raw<MD5_DIGEST_SIZE>();
    std::reverse(Md5.Stated.begin(), Md5.Stated.end());
    Chunk.Fields = Md5;
}

std::array<std::uint8_t, 16> DataDigest(const TCheckState& State)
{
    // Large reads keep a file's data moving at the speed of the disk.
    constexpr std::size_t Block = 1 << 20;
    const TData& Data = *State.Result.Data;
    std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(std::min<std::uint64_t>(Block, Data.Available)));
    md5_ctx Context;
    md5_init(&Context);
    for (std::uint64_t Done = 0; Done < Data.Available;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Block, Data.Available - Done));
        State.Source.ReadAt(Data.Offset + 8 + Done, Buffer.data(), Count);
        md5_update(&Context, Count, Buffer.data());
        Done += Count;
    }
    std::array<std::uint8_t, 16> Digest{};
    md5_digest(&Context, Digest.size(), Digest.data());
    return Digest;
}

}  // namespace wavpeek::check

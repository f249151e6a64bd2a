// A sibling file of the same recorder as evidence: only a clean one tells anything.
#include "Evidence.h"

namespace wavpeek::repair {

// Each test below stops at its first failure and returns Like with only Name and Unfit filled in.
// Format, FmtChunk and DataBody are set only when every test passes.
TReference ReadReference(const TByteSource& Ref, std::string Name)
{
    TReference Like;
    Like.Name = std::move(Name);
    const TCheckResult R = Check(Ref);
    const auto Unfit = [&](std::string Why) {
        Like.Unfit = std::move(Why);
        return Like;
    };
    for (const TDiagnostic& D : R.Diagnostics)
        if (D.Severity == TSeverity::Error)
            return Unfit("check finds an error in it at " + Num(D.Offset) + ": " + D.Message);
    // HasError can hold without any Error diagnostic being listed, so it is tested on its own.
    if (R.HasError())
        return Unfit("check finds errors in it");
    if (R.Kind != TKind::Riff)
        return Unfit("it is not a RIFF file");
    if (!R.Format || !R.Data)
        return Unfit("it has no \"fmt \" or no \"data\" chunk");
    const TFormat& F = *R.Format;
    Like.Format = {EffectiveTag(F), F.SampleRate, F.BitsPerSample, F.Channels};
    // Block align must be channels times whole bytes per sample; for example, 2 channels of 24
    // bits give 6.
    if ((Like.Format.Tag != FormatTag::Pcm && Like.Format.Tag != FormatTag::IeeeFloat) || !Plausible(Like.Format) ||
        F.BlockAlign != F.Channels * (F.BitsPerSample / 8))
        return Unfit("its format is not PCM or float samples repair knows");
    // The whole chunk is copied, including its 8-byte header and the pad byte when NeedsPad holds.
    // The copy must lie inside the reference file.
    const std::uint64_t Length = 8 + F.ChunkSize + (NeedsPad(F.ChunkSize) ? 1 : 0);
    if (F.ChunkSize != F.BodyInFile || F.ChunkSize > 0xFFFF || F.Offset + Length > R.Length)
        return Unfit("its \"fmt \" chunk is not whole");
    Like.FmtChunk.resize(static_cast<std::size_t>(Length));
    Ref.ReadAt(F.Offset, Like.FmtChunk.data(), Like.FmtChunk.size());
    Like.DataBody = R.Data->Offset + 8;
    return Like;
}

}  // namespace wavpeek::repair

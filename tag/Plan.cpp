// One tag plan from start to end, and the digest of the samples it may need.
#include "Plan.h"

#include "Descriptor.h"
#include "Errors.h"

#include <nettle/md5.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>

namespace wavpeek::tag {

std::array<std::uint8_t, 16> DigestOf(int Fd, std::uint64_t Offset, std::uint64_t Length,
                                      const TDigestProgress& Progress)
{
    // Large sequential reads, with the kernel told to read far ahead, keep the hash at
    // the speed of the disk.
    constexpr std::size_t Block = 4 << 20;
    (void)posix_fadvise(Fd, static_cast<off_t>(Offset), static_cast<off_t>(Length), POSIX_FADV_SEQUENTIAL);
    // Each 4 MiB block is allocated on the heap rather than the stack.
    const auto Buffer = std::make_unique<std::uint8_t[]>(Block);
    md5_ctx Context;
    md5_init(&Context);
    // Progress hears 0 first, then each block but the last, then Length exactly once, so
    // THashProgress::Show sees Done reach Total only at the end and erases its line there.
    if (Progress)
        Progress(0, Length);
    for (std::uint64_t Done = 0; Done < Length;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Block, Length - Done));
        const TTransfer Read = ReadFullyAt(Fd, Buffer.get(), Count, Offset + Done);
        if (Read.Error != 0)
            throw EReadError("the data could not be read", Read.Error);
        // A short read means the file ends before Offset + Length.
        if (Read.Done != Count)
            throw EReadError("the file ended before its data did");
        md5_update(&Context, Count, Buffer.get());
        Done += Count;
        if (Progress && Done < Length)
            Progress(Done, Length);
    }
    if (Progress)
        Progress(Length, Length);
    std::array<std::uint8_t, 16> Digest{};
    md5_digest(&Context, Digest.size(), Digest.data());
    return Digest;
}

TTagPlan PlanTag(const check::TByteSource& Source, int Fd, const TTagRequest& Request)
{
    TTagPlan Plan;
    const check::TCheckResult Before = check::Check(Source);
    // The first reason that applies is kept: the format, then check's errors, then the missing
    // "data" chunk.
    if (Before.Kind == check::TKind::Unknown || Before.Kind == check::TKind::Rifx || Before.FormType != FourCC("WAVE"))
        Plan.Refusal = "not a RIFF/WAVE file";
    else if (Before.HasError())
        Plan.Refusal = "check finds errors in the file: repair it first";
    else if (!Before.Data)
        Plan.Refusal = "the file has no \"data\" chunk";
    if (Plan.Refused())
        return Plan;
    const std::vector<TReplacement> Replacements = BuildEdits(Source, Fd, Before, Request, Plan);
    // With no replacements the plan has an empty layout, so nothing is written.
    if (Plan.Refused() || Replacements.empty())
        return Plan;
    Place(Source, Before, Replacements, Plan);
    // Prove runs only on a layout Place accepted; Place refuses, for example, an RF64 input with
    // no "ds64" at 12.
    if (!Plan.Refused())
        Prove(Source, Before, Request, Plan);
    return Plan;
}

}  // namespace wavpeek::tag

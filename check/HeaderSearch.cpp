#include "HeaderSearch.h"

#include "Head.h"

#include <algorithm>
#include <vector>

namespace wavpeek::check {

namespace {

// Whether the 8 bytes at P, read from offset At, could start a chunk that ends by End:
// a printable identifier and a size that fits.
bool Plausible(const TCheckState& State, const std::uint8_t* P, std::uint64_t At, std::uint64_t End)
{
    return IsPrintable(FourCCAt(P)) && ResolveSize(State, FourCCAt(P), State.U32(P + 4)) <= End - At - 8;
}

}  // namespace

bool IsPrintable(const TFourCC& Id)
{
    return std::all_of(Id.begin(), Id.end(), [](std::uint8_t Byte) { return Byte >= 0x20 && Byte <= 0x7E; });
}

int HeaderScore(const TCheckState& State, std::uint64_t At, std::uint64_t End)
{
    if (At > End || End - At < 8)
        return 0;
    std::uint8_t Header[8];
    State.Source.ReadAt(At, Header, 8);
    if (!IsPrintable(FourCCAt(Header)))
        return 0;
    return Plausible(State, Header, At, End) ? 2 : 1;
}

bool ChunkFollows(const TCheckState& State, std::uint64_t At, std::uint64_t End)
{
    const int Score = HeaderScore(State, At, End);
    if (Score != 1)
        return Score == 2;
    std::uint8_t Id[4];
    State.Source.ReadAt(At, Id, 4);
    return FourCCAt(Id) == FourCC("data");
}

std::uint64_t StrayBytes(const TCheckState& State, std::uint64_t Pos, std::uint64_t End)
{
    if (HeaderScore(State, Pos, End) != 0)
        return 0;
    std::uint64_t Skip = 1;
    while (Skip < 8 && HeaderScore(State, Pos + Skip, End) < 2)
        ++Skip;
    return Skip < 8 ? Skip : 0;
}

std::uint64_t ZeroRun(const TCheckState& State, std::uint64_t Pos, std::uint64_t End)
{
    if (Pos > End || End - Pos < 8)
        return 0;
    std::uint8_t Header[8];
    State.Source.ReadAt(Pos, Header, 8);
    if (std::any_of(Header, Header + 8, [](std::uint8_t Byte) { return Byte != 0; }))
        return 0;
    return State.Source.FindNonZero(Pos + 8, End) - Pos;
}

std::optional<std::uint64_t> Resync(const TCheckState& State, std::uint64_t From, std::uint64_t End)
{
    constexpr std::size_t Block = 64 * 1024;
    if (End < From || End - From < 8)
        return std::nullopt;
    std::vector<std::uint8_t> Buffer(Block + 8);
    const std::uint64_t Last = std::min(End - 8, From + ResyncWindow);
    for (std::uint64_t Base = From; Base <= Last; Base += Block) {
        const std::uint64_t Count = std::min<std::uint64_t>(Block + 7, End - Base);
        State.Source.ReadAt(Base, Buffer.data(), Count);
        for (std::uint64_t I = 0; I + 8 <= Count && Base + I <= Last && I < Block; ++I)
            if (Plausible(State, Buffer.data() + I, Base + I, End))
                return Base + I;
    }
    return std::nullopt;
}

}  // namespace wavpeek::check

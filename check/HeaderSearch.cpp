#include "HeaderSearch.h"

#include "Head.h"
#include "SizeRules.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace wavpeek::check {

namespace {

// Whether the 8 bytes at P, read from offset At, could start a chunk that ends by End:
// a printable identifier and a size that fits.
bool Plausible(const TCheckState& State, const std::uint8_t* P, std::uint64_t At, std::uint64_t End)
{
    return IsPrintable(FourCCAt(P)) && ResolveSize(State, FourCCAt(P), State.U32(P + 4)) <= End - At - 8;
}

constexpr int ChainHopLimit = 512;
constexpr std::uint64_t ChainHopBudget = 1 << 20;

}  // namespace

namespace {

constexpr TFourCC Known[] = {
    FourCC("fmt "), FourCC("data"), FourCC("fact"), FourCC("LIST"), FourCC("cue "), FourCC("bext"),
    FourCC("iXML"), FourCC("axml"), FourCC("cart"), FourCC("JUNK"), FourCC("junk"), FourCC("PAD "),
    FourCC("FLLR"), FourCC("ds64"), FourCC("smpl"), FourCC("inst"), FourCC("acid"), FourCC("PEAK"),
    FourCC("levl"), FourCC("MD5 "), FourCC("id3 "), FourCC("ID3 "), FourCC("umid"), FourCC("chna"),
    FourCC("DISP"), FourCC("plst"), FourCC("labl"), FourCC("note"), FourCC("ltxt"), FourCC("filr"),
    FourCC("elm1"), FourCC("minf"), FourCC("regn"), FourCC("ovwf"), FourCC("bxml"), FourCC("aXML"),
};

}  // namespace

bool StartsKnownId(const std::uint8_t* P, std::size_t Count)
{
    return std::any_of(std::begin(Known), std::end(Known), [&](const TFourCC& Id) {
        return std::equal(P, P + std::min<std::size_t>(Count, 4), Id.begin());
    });
}

bool IsKnownId(const TFourCC& Id)
{
    return std::find(std::begin(Known), std::end(Known), Id) != std::end(Known);
}

bool ChainReaches(const TCheckState& State, std::uint64_t At, std::uint64_t End, bool DataRunsOut)
{
    // Shared by every pad decision of one check, so that a hostile file costs no more.
    if (State.ChainHops >= ChainHopBudget)
        return false;
    for (int Hop = 0; Hop < ChainHopLimit; ++Hop, ++State.ChainHops) {
        if (At == End)
            return Hop > 0;
        if (At > End || End - At < 8)
            return false;
        std::uint8_t Header[8];
        State.Source.ReadAt(At, Header, 8);
        const TFourCC Id = FourCCAt(Header);
        if (!IsPrintable(Id))
            return false;
        const std::uint64_t Size = ResolveSize(State, Id, State.U32(Header + 4));
        if (Size > End - At - 8)
            return DataRunsOut && Id == FourCC("data");
        At += 8 + Size;
        if (NeedsPad(Size) && At < End)
            ++At;
    }
    return false;
}

bool ScanNonZero(const TCheckState& State, std::uint64_t From, std::uint64_t End, std::size_t Extra,
                 const std::function<bool(std::uint64_t, const std::uint8_t*, std::size_t)>& Visit)
{
    return ScanNonZeroBytes(State.Source, From, End, Extra, Visit);
}

bool ScanNonZeroBytes(const TByteSource& Source, std::uint64_t From, std::uint64_t End, std::size_t Extra,
                      const std::function<bool(std::uint64_t, const std::uint8_t*, std::size_t)>& Visit)
{
    constexpr std::size_t Block = 64 * 1024;
    std::vector<std::uint8_t> Buffer;
    for (std::uint64_t At = From; At < End;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Block, End - At));
        Buffer.assign(Count + Extra, 0);
        Source.ReadAt(At, Buffer.data(), Count + Extra);
        // Only a block of zeros sends the search on: samples are read once, and a hole or a
        // run of zeros is passed over by the source's own search.
        if (std::all_of(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Count),
                        [](std::uint8_t B) { return B == 0; })) {
            At = Source.FindNonZero(At + Count, End);
            continue;
        }
        if (Visit(At, Buffer.data(), Count))
            return true;
        At += Count;
    }
    return false;
}

std::optional<std::uint64_t> FindChain(const TCheckState& State, std::uint64_t From, std::uint64_t End,
                                       std::uint32_t Align)
{
    if (End < From || End - From < 8)
        return std::nullopt;
    const std::uint64_t A = std::max<std::uint32_t>(Align, 1);
    const std::uint64_t Start = End - From > ChainWindow ? End - ChainWindow : From;
    // A chain is the same from each header on it: where one failed, every later one
    // that meets it fails too, so each header is followed once.
    std::vector<bool> Dead(static_cast<std::size_t>(End - Start));
    std::vector<std::uint64_t> Path;
    const auto Follow = [&](std::uint64_t At) {
        Path.clear();
        while (At != End) {
            std::uint8_t Header[8];
            if (Dead[static_cast<std::size_t>(At - Start)])
                break;
            if (End - At < 8) {
                // Or cut inside its header.
                State.Source.ReadAt(At, Header, static_cast<std::size_t>(End - At));
                const std::size_t Have = static_cast<std::size_t>(std::min<std::uint64_t>(4, End - At));
                if ((Have == 4 || !Path.empty()) && StartsKnownId(Header, Have) && FourCCAt(Header) != FourCC("data"))
                    At = End;
                break;
            }
            State.Source.ReadAt(At, Header, 8);
            if (!Plausible(State, Header, At, End)) {
                // The file cut inside a chunk a writer puts after its samples ends a chain too.
                const TFourCC Id = FourCCAt(Header);
                const std::uint64_t Size = ResolveSize(State, Id, State.U32(Header + 4));
                if (IsKnownId(Id) && Id != FourCC("data") && Size <= ChainWindow) {
                    Path.push_back(At);
                    At = End;
                }
                break;
            }
            Path.push_back(At);
            const std::uint64_t Size = ResolveSize(State, FourCCAt(Header), State.U32(Header + 4));
            At += 8 + Size + (NeedsPad(Size) && At + 8 + Size < End ? 1 : 0);
        }
        if (At == End && !Path.empty())
            return true;
        for (const std::uint64_t On : Path)
            Dead[static_cast<std::size_t>(On - Start)] = true;
        return false;
    };
    std::optional<std::uint64_t> Found;
    // A chain starts with a printable byte: runs of zeros and holes are passed over unread.
    // A known identifier may also start a chain whose only chunk the file ends inside.
    const auto Starts = [&](const std::uint8_t* P, std::uint64_t At) {
        if (!IsPrintable(FourCCAt(P)))
            return false;
        return (End - At >= 8 && Plausible(State, P, At, End)) ||
               (IsKnownId(FourCCAt(P)) && FourCCAt(P) != FourCC("data"));
    };
    ScanNonZero(State, Start, End - 3, 7, [&](std::uint64_t Base, const std::uint8_t* P, std::size_t Count) {
        // Only the ends of whole frames, and the byte after each where it is even (a pad
        // byte after an odd count), in order.
        const std::uint64_t First = Base - From, Last = First + Count;
        for (std::uint64_t Frame = First / A * A; Frame < Last; Frame += A) {
            for (std::uint64_t Into = Frame; Into <= Frame + 1 && Into < Last; ++Into) {
                if (Into < First || (Into != Frame && (A == 1 || Into % 2 != 0)))
                    continue;
                const std::uint64_t At = From + Into;
                const std::size_t I = static_cast<std::size_t>(Into - First);
                if (!Dead[static_cast<std::size_t>(At - Start)] && Starts(P + I, At) && Follow(At)) {
                    Found = At;
                    return true;
                }
            }
        }
        return false;
    });
    return Found;
}

int Support(const TCheckState& State, std::uint64_t At, const TLevel& Level)
{
    const int Score = HeaderScore(State, At, Level.End);
    if (Score == 0)
        return 0;
    std::uint8_t Id[4];
    State.Source.ReadAt(At, Id, 4);
    const bool Top = Level.Depth == 0;
    const bool Chain = ChainReaches(State, At, Level.End, Top) ||
                       (Level.StatedEnd < Level.End && ChainReaches(State, At, Level.StatedEnd, Top));
    return 8 * Chain + 4 * IsKnownId(FourCCAt(Id)) + Score;
}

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

std::uint64_t StrayBytes(const TCheckState& State, std::uint64_t Pos, const TLevel& Level)
{
    const std::uint64_t End = Level.End;
    if (End - Pos < 9)
        return 0;
    std::uint8_t Near[12] = {};
    State.Source.ReadAt(Pos, Near, static_cast<std::size_t>(std::min<std::uint64_t>(12, End - Pos)));
    // "xLIS" or "qqqq" read as a header would land inside the chunk a stray byte or four
    // stand before: a known identifier a little further on whose chain reaches the end wins.
    if (!IsKnownId(FourCCAt(Near))) {
        int Here = -1;
        for (std::uint64_t Skip = 1; Skip < 8 && Pos + Skip + 8 <= End; ++Skip) {
            if (!IsKnownId(FourCCAt(Near + Skip)))
                continue;
            if (Here < 0)
                Here = Support(State, Pos, Level);
            const int There = Support(State, Pos + Skip, Level);
            if (There >= 8 && There > Here)
                return Skip;
        }
    }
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

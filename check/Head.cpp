/*
 * Reads the start of a RIFF-family file and applies its size rules. ReadHead classifies the four
 * magic bytes, sets the byte order and stores the 32-bit RIFF size and the form type. ReadDs64
 * must follow it, because it compares that stored field; it reads the "ds64" chunk at offset 12,
 * whose 64-bit RIFF size replaces the 32-bit one and whose data size and table ResolveSize
 * consults for placeholder size fields. After the walk, CheckRiffSize and ReportPastRiffEnd judge
 * the file against State.RiffEnd, and both stay silent when State.Unfinalised is set.
 */
#include "Head.h"

#include "FieldCursor.h"
#include "SizeRules.h"

#include <algorithm>
#include <limits>

namespace wavpeek::check {

namespace {

// Enough for the fixed fields (three 64-bit sizes and the 32-bit table length) plus 32 table
// entries of 12 bytes each; table entries beyond these are never read.
constexpr std::size_t Ds64ReadLimit = Ds64SizesLength + 12 * 32;

TKind KindOf(const TFourCC& Magic)
{
    if (Magic == FourCC("RIFF"))
        return TKind::Riff;
    if (Magic == FourCC("RIFX"))
        return TKind::Rifx;
    if (Magic == FourCC("RF64"))
        return TKind::Rf64;
    if (Magic == FourCC("BW64"))
        return TKind::Bw64;
    return TKind::Unknown;
}

// A RIFF size that leaves out only the pad byte the last chunk keeps: no worse than the
// same file without that byte, which is warned about.
bool LastPadLeftOut(const TCheckResult& R, std::uint64_t RiffEnd)
{
    // Example: RIFF end 1000 and a 1001-byte file, with the last chunk at 900 holding a 92-byte
    // body. Since 900 + 8 + 92 = 1000 and a pad byte follows the chunk, the one extra byte is that
    // pad, and true is returned.
    if (R.Chunks.empty() || R.Length != RiffEnd + 1)
        return false;
    const TChunk& Last = R.Chunks.back();
    return (Last.Pad == TPad::Zero || Last.Pad == TPad::NonZero) && Last.Offset + 8 + Last.BodyInFile == RiffEnd;
}

}  // namespace

bool ReadHead(TCheckState& State)
{
    TCheckResult& R = State.Result;
    const std::uint64_t Length = State.Length;
    std::uint8_t Head[12] = {};
    State.Source.ReadAt(0, Head, std::min<std::uint64_t>(Length, 12));
    TFieldCursor Field(State, Head, 0);
    const TFourCC Magic = Field.Raw<4>();
    if (Length >= 4)
        R.Kind = KindOf(Magic);
    if (R.Kind == TKind::Unknown) {
        R.Account.Trailing = Length;
        State.Diagnose(TCode::NotRiff, 0,
                       Length == 0 ? "the file is empty"
                                   : "not a RIFF file: it does not begin with "
                                     "\"RIFF\", \"RIFX\", \"RF64\" or \"BW64\"");
        return false;
    }
    // Only RIFX is big-endian; this is set before the size field below is read through State.
    State.BigEndian = R.Kind == TKind::Rifx;
    if (Length < 12) {
        R.Account.Header = Length;
        State.Diagnose(TCode::HeadShort, 0, "the file ends after " + Bytes(Length) + ", inside the 12-byte RIFF head",
                       {{"length", Length}});
        return false;
    }
    R.Account.Header = 12;
    // The raw field is kept apart, because ReadDs64 may replace RiffSize but still compares this
    // value with the placeholder.
    R.RiffSizeField = Field.U32();
    R.RiffSize = R.RiffSizeField;
    R.FormType = Field.Raw<4>();
    if (R.FormType != FourCC("WAVE"))
        State.Diagnose(TCode::FormNotWave, 8, "form type is " + Quoted(R.FormType) + ", not \"WAVE\"");
    return true;
}

void ReadDs64(TCheckState& State)
{
    TCheckResult& R = State.Result;
    const std::uint64_t Length = State.Length;
    std::uint8_t Header[8] = {};
    if (Length >= 20)
        State.Source.ReadAt(12, Header, 8);
    TFieldCursor HeaderField(State, Header, 12);
    if (Length < 20 || HeaderField.Raw<4>() != FourCC("ds64")) {
        State.Diagnose(TCode::Ds64Missing, 12, "no \"ds64\" chunk at offset 12, where 64-bit files keep their sizes");
        return;
    }
    const std::uint64_t Size = HeaderField.U32();
    // Smallest of the stated size, the bytes the file has after the 8-byte header, and the read
    // limit; a size of 52 in a large file reads 52 bytes.
    const std::uint64_t Count = std::min<std::uint64_t>({Size, Length - 20, Ds64ReadLimit});
    // Too short: R.Ds64 stays unset, so RiffSize remains the 32-bit field and ResolveSize then
    // uses every size field as it stands.
    if (Count < Ds64SizesLength) {
        State.Diagnose(TCode::Ds64Short, 12, "\"ds64\" holds " + Bytes(Count) + " of the 28 its sizes need",
                       {{"size", Size}});
        return;
    }
    std::uint8_t Body[Ds64ReadLimit] = {};
    State.Source.ReadAt(20, Body, Count);
    TFieldCursor Field(State, {Body, Count}, 20);
    TDs64 Ds64;
    Ds64.RiffSize = Field.U64();
    Ds64.DataSize = Field.U64();
    Ds64.SampleCount = Field.U64();
    Ds64.TableLength = Field.U32();
    // Only whole 12-byte entries of the table, as many as it says it has.
    while (Field.Here() + 12 <= 20 + Count && Ds64.Table.size() < Ds64.TableLength) {
        // With Count 52 and a table length of at least 2, the fixed fields end at 48. Entries at
        // 48 and 60 fit within 72, but the next would end at 84, so two are kept.
        const TFourCC Id = Field.Raw<4>();
        Ds64.Table.emplace_back(Id, Field.U64());
    }
    R.RiffSize = Ds64.RiffSize;
    R.Ds64 = std::move(Ds64);
    if (R.RiffSizeField != SizeInDs64)
        State.Diagnose(TCode::Ds64RiffField, 4,
                       "the 32-bit RIFF size is " + Num(R.RiffSizeField) +
                           ", not the placeholder 4294967295; the \"ds64\" size " + Num(R.RiffSize) + " is used",
                       {{"riff_size_field", R.RiffSizeField}});
}

std::uint64_t StatedRiffEnd(const TCheckState& State)
{
    const std::uint64_t RiffSize = State.Result.RiffSize;
    // Adds the 8 bytes of the magic and the size field, saturating at the largest value instead of
    // wrapping; a size of 36 gives an end of 44.
    return RiffSize > std::numeric_limits<std::uint64_t>::max() - 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                    : RiffSize + 8;
}

void CheckRiffSize(TCheckState& State)
{
    // A header never finalised explains any RIFF size; that is said once, at "data".
    if (State.Unfinalised)
        return;
    const TCheckResult& R = State.Result;
    const std::uint64_t Length = State.Length;
    // The size being judged lives in "ds64" at offset 20 when that chunk was read, and otherwise
    // in the head at offset 4.
    const std::uint64_t SizeAt = R.Ds64 ? 20 : 4;
    const std::uint64_t RiffEnd = State.RiffEnd;
    const std::string Stated = "RIFF size " + Num(R.RiffSize) + " makes the file " + Num(RiffEnd) +
                               " bytes long, but it has " + Num(Length) + ": ";
    // A file that runs beyond the RIFF end is excused when the walk set State.TrailingAfterRiff,
    // or when the only extra byte is the last chunk's pad.
    if (RiffEnd > Length)
        State.Diagnose(TCode::RiffSizeOver, SizeAt, Stated + Bytes(RiffEnd - Length) + " missing",
                       {{"riff_size", R.RiffSize}, {"length", Length}, {"missing", RiffEnd - Length}});
    else if (RiffEnd < Length && !State.TrailingAfterRiff && !LastPadLeftOut(R, RiffEnd))
        State.Diagnose(TCode::RiffSizeUnder, SizeAt, Stated + Bytes(Length - RiffEnd) + " beyond the RIFF size",
                       {{"riff_size", R.RiffSize}, {"length", Length}, {"extra", Length - RiffEnd}});
    if (NeedsPad(R.RiffSize))
        State.Diagnose(TCode::RiffSizeOdd, SizeAt,
                       "RIFF size " + Num(R.RiffSize) + " is odd; padded chunks always give an even size",
                       {{"riff_size", R.RiffSize}});
}

std::uint64_t ResolveSize(const TCheckState& State, const TFourCC& Id, std::uint32_t Field)
{
    const std::optional<TDs64>& Ds64 = State.Result.Ds64;
    if (!Ds64 || Field != SizeInDs64)
        return Field;
    if (Id == FourCC("data"))
        return Ds64->DataSize;
    for (const auto& [TableId, Size] : Ds64->Table)
        if (TableId == Id)
            return Size;
    // No table entry matches this identifier, so the placeholder value itself is returned as the
    // size.
    return Field;
}

void CheckDs64DataSize(TCheckState& State, const TChunk& Chunk)
{
    const std::optional<TDs64>& Ds64 = State.Result.Ds64;
    // A placeholder field defers to "ds64" and is not compared; the diagnostic points at the size
    // field, 4 bytes into the chunk header.
    if (Ds64 && Chunk.Id == FourCC("data") && Chunk.SizeField != SizeInDs64 && Chunk.SizeField != Ds64->DataSize)
        State.Diagnose(TCode::Ds64DataSize, Chunk.Offset + 4,
                       "\"data\" size " + Num(Chunk.SizeField) + " differs from the \"ds64\" data size " +
                           Num(Ds64->DataSize),
                       {{"size", Chunk.SizeField}, {"ds64_data_size", Ds64->DataSize}});
}

void ReportPastRiffEnd(TCheckState& State)
{
    // A RIFF size never finalised marks no chunk as beyond it.
    if (State.Unfinalised) {
        for (TChunk& Chunk : State.Result.Chunks)
            Chunk.PastRiffEnd = 0;
        return;
    }
    const std::uint64_t RiffEnd = State.RiffEnd;
    // One diagnostic for each kept entry, at the chunk's own offset, saying either that the chunk
    // lies wholly past the end or by how many bytes it runs over.
    for (const TPastRiffEnd& Past : State.PastRiffEnd)
        State.Diagnose(TCode::ChunkPastRiffEnd, Past.Offset,
                       Quoted(Past.Id) + " at " + Num(Past.Offset) +
                           (Past.Wholly
                                ? " lies beyond the end the RIFF size gives, " + Num(RiffEnd)
                                : " ends " + Bytes(Past.Beyond) + " past the end the RIFF size gives, " + Num(RiffEnd)),
                       {{"beyond", Past.Beyond}});
    // Only kept back once the list was full: these are suppressed like any diagnostic past it.
    for (std::uint64_t I = 0; I < State.PastRiffEndUnkept; ++I)
        State.Wants(TCode::ChunkPastRiffEnd);
}

}  // namespace wavpeek::check

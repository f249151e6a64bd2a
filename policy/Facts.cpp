/*
 * Works out, from a check's result, the numbers and text that the reader's fields are built on.
 * FormatOf gates most of it. StreamSize and BitRate give nothing without a format, and DurationMs
 * needs both of them, so a RIFX or unknown file has no duration. The remaining helpers find where
 * the data size is stored and the first "bext", and format text and numbers the way the fields
 * print them.
 */
#include "Facts.h"

#include "Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wavpeek::policy::detail {

using namespace wavpeek::check;

const TFormat* FormatOf(const TCheckResult& Result)
{
    // The reader does not take RIFX apart; nor anything that is not RIFF.
    if (Result.Kind == TKind::Rifx || Result.Kind == TKind::Unknown || !Result.Format)
        return nullptr;
    return &*Result.Format;
}

std::optional<std::uint16_t> TagOf(const TFormat& Format)
{
    // A plain tag is used as it is. 0xFFFE defers to the sub-format, and gives nothing when the
    // sub-format carries no tag.
    if (Format.Tag != 0xFFFE)
        return Format.Tag;
    if (Format.Extensible && Format.Extensible->SubFormatTag)
        return *Format.Extensible->SubFormatTag;
    return std::nullopt;
}

bool IsAdpcm(std::uint16_t Tag)
{
    return Tag == 0x0002 || Tag == 0x0011;
}

std::optional<std::uint64_t> StreamSize(const TCheckResult& Result)
{
    if (!FormatOf(Result) || !Result.Data)
        return std::nullopt;
    const TData& Data = *Result.Data;
    // The smaller of the declared and the available size, so a truncated file counts only the
    // bytes it actually holds.
    std::uint64_t Size = std::min(Data.Size, Data.Available);
    const std::uint64_t Body = Data.Offset + 8;
    // The pad byte counts only when it lies inside the file. Example: body at 44 with size 1001
    // adds one only if 1045 < Length.
    if (Size % 2 != 0 && Body + Size < Result.Length)
        ++Size;
    return Size;
}

std::optional<std::uint64_t> BitRate(const TCheckResult& Result)
{
    const TFormat* Format = FormatOf(Result);
    if (!Format)
        return std::nullopt;
    const std::optional<std::uint16_t> Tag = TagOf(*Format);
    // ADPCM's byte rate is not used. Example: 22050 Hz, 1 channel, 4 bits gives 88200 bit/s.
    const std::uint64_t Rate = Tag && IsAdpcm(*Tag)
                                   ? std::uint64_t{Format->SampleRate} * Format->Channels * Format->BitsPerSample
                                   : std::uint64_t{Format->ByteRate} * 8;
    if (Rate == 0)
        return std::nullopt;
    return Rate;
}

std::optional<std::uint64_t> DurationMs(const TCheckResult& Result)
{
    const std::optional<std::uint64_t> Size = StreamSize(Result), Rate = BitRate(Result);
    if (!Size || !Rate)
        return std::nullopt;
    // Rounded to the nearest millisecond. Example: 88200 bytes at 705600 bit/s gives
    // 88200*8000/705600 = 1000 ms.
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(*Size) * 8000.0 / static_cast<double>(*Rate)));
}

std::optional<std::uint64_t> DataSizeOffset(const TCheckResult& Result)
{
    if (!Result.Data)
        return std::nullopt;
    // A 32-bit size of all ones sends the reader to the first "ds64". Its body holds the RIFF size
    // in 8 bytes and then the data size, hence the header plus 8.
    if (Result.Data->SizeField == 0xFFFFFFFF && Result.Ds64)
        for (const TChunk& Chunk : Result.Chunks)
            if (Chunk.Id == FourCC("ds64"))
                return Chunk.Offset + 8 + 8;
    // The size field follows the four-byte chunk id.
    return Result.Data->Offset + 4;
}

const TBext* BextOf(const TCheckResult& Result, std::uint64_t* Body)
{
    for (const TChunk& Chunk : Result.Chunks)
        if (const auto* Bext = std::get_if<TBext>(&Chunk.Fields)) {
            if (Body != nullptr)
                *Body = Chunk.Offset + 8;
            return Bext;
        }
    return nullptr;
}

std::string Utf8Of(const TText& Text)
{
    if (Text.Utf8 || IsValidUtf8(Text.Bytes))
        return Text.Bytes;
    std::string Out;
    for (const char C : Text.Bytes)
        AppendUtf8(Out, static_cast<unsigned char>(C));
    return Out;
}

std::string Seconds3(std::uint64_t Ms)
{
    char Fraction[8];
    // Example: 1500 gives "1" + ".500". The buffer fits the point, three digits and the
    // terminator.
    std::snprintf(Fraction, sizeof Fraction, ".%03u", static_cast<unsigned>(Ms % 1000));
    return std::to_string(Ms / 1000) + Fraction;
}

std::string Decimal(double Value, int Places)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.*f", Places, Value);
    return Text;
}

}  // namespace wavpeek::policy::detail

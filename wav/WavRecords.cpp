/*
 * Converts the 20-byte "fmt " body to and from TWavFormat as little-endian fields at fixed
 * offsets, and turns a four-byte identifier into text.
 */
#include "WavRecords.h"

#include "LittleEndian.h"

namespace wavpeek {

std::string IdentifierText(const TFourCC& Id)
{
    std::string Text;
    for (const std::uint8_t Byte : Id) {
        // A zero byte ends the text early, so bytes 'd', 'a', 0, 'x' give "da".
        if (Byte == 0)
            break;
        Text += static_cast<char>(Byte);
    }
    return Text;
}

TWavFormat TWavFormat::Decode(const std::array<std::uint8_t, ByteSize>& Bytes)
{
    TWavFormat Format;
    // Fields sit at offsets 0, 2, 4, 8, 12, 14 and 16, and bytes 18 and 19 are never read. The tag
    // is read unsigned and then cast, so 0xFFFE becomes -2.
    Format.wFormatTag = static_cast<std::int16_t>(GetU16Le(&Bytes[0]));
    Format.wChannels = GetU16Le(&Bytes[2]);
    Format.wSamplesPerSec = GetU32Le(&Bytes[4]);
    Format.wAvgBytesPerSec = GetU32Le(&Bytes[8]);
    Format.wBlockAlign = GetU16Le(&Bytes[12]);
    Format.wBitsPerSample = GetU16Le(&Bytes[14]);
    Format.wcbSize = GetU16Le(&Bytes[16]);
    return Format;
}

std::array<std::uint8_t, TWavFormat::ByteSize> TWavFormat::Encode() const
{
    // The braces zero every byte, so bytes 18 and 19, which no Put touches, stay zero.
    std::array<std::uint8_t, ByteSize> Bytes{};
    PutU16Le(&Bytes[0], static_cast<std::uint16_t>(wFormatTag));
    PutU16Le(&Bytes[2], wChannels);
    PutU32Le(&Bytes[4], wSamplesPerSec);
    PutU32Le(&Bytes[8], wAvgBytesPerSec);
    PutU16Le(&Bytes[12], wBlockAlign);
    PutU16Le(&Bytes[14], wBitsPerSample);
    PutU16Le(&Bytes[16], wcbSize);
    return Bytes;
}

}  // namespace wavpeek

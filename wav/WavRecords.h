#pragma once

#include "FourCC.h"
#include "Streams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace wavpeek {

// Result codes shared by the reader's Status and the writer's result. No 4.
enum : std::uint16_t {
    wrOk = 0,
    wrReadError = 1,       // an error after the file was opened
    wrDataBeforeFmt = 2,   // "data" came before any "fmt "
    wrChunkTooLarge = 3,   // a chunk size above MaxChunkSize
    wrNotRiffWave = 5,     // no "RIFF" head or form type not "WAVE"
    wrHeadWriteError = 6,  // writing the head and "fmt " chunk failed
    wrDataWriteError = 7,  // writing the "data" chunk failed
};

constexpr std::uint32_t MaxChunkSize = 2147483647;

// The identifier's bytes before its first zero byte, one character each.
std::string IdentifierText(const TFourCC& Id);

// The body of the "fmt " chunk as this system reads and writes it: 20 bytes.
struct TWavFormat {
    static constexpr std::size_t ByteSize = 20;

    std::int16_t wFormatTag = 0;
    std::uint16_t wChannels = 0;
    std::uint32_t wSamplesPerSec = 0;
    std::uint32_t wAvgBytesPerSec = 0;
    std::uint16_t wBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t wcbSize = 0;

    static TWavFormat Decode(const std::array<std::uint8_t, ByteSize>& Bytes);
    // The two trailing bytes are written as zero.
    std::array<std::uint8_t, ByteSize> Encode() const;
};

// The wave description that the reader fills and the writer consumes.
struct TWavInfo {
    std::uint16_t Status = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t ByteRate = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint16_t Channels = 0;
    // The sample bytes; shared so that a copy of the record refers to the same stream.
    std::shared_ptr<TMemoryStream> Data;
};

}  // namespace wavpeek

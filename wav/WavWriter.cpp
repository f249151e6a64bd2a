#include "WavWriter.h"

#include "LittleEndian.h"
#include "Errors.h"
#include "Streams.h"

#include <exception>

namespace wavpeek {

namespace {

void WriteU32(TStream& File, std::uint32_t Value)
{
    std::uint8_t Bytes[4];
    PutU32Le(Bytes, Value);
    File.WriteBuffer(Bytes, sizeof Bytes);
}

void WriteId(TStream& File, const char (&Id)[5])
{
    File.WriteBuffer(Id, 4);
}

TWavFormat PcmFormat(const TWavInfo& Info)
{
    TWavFormat Format;
    Format.wFormatTag = 1;
    Format.wChannels = Info.Channels;
    Format.wSamplesPerSec = Info.SampleRate;
    // Both kept to their field widths, as the format stores them.
    Format.wBlockAlign = static_cast<std::uint16_t>((Info.BitsPerSample / 8) * Info.Channels);
    Format.wAvgBytesPerSec = Info.SampleRate * static_cast<std::uint32_t>(Format.wBlockAlign);
    Format.wBitsPerSample = Info.BitsPerSample;
    Format.wcbSize = 0;
    return Format;
}

}  // namespace

std::uint16_t WriteWavFile(const std::string& FileName, TWavInfo Info)
{
    std::uint16_t Result = wrOk;
    TFileStream File(FileName, TFileStream::TMode::Create);

    try {
        File.Seek(0, TSeekOrigin::Beginning);
        WriteId(File, "RIFF");
        WriteU32(File, 0);  // patched below, once the length is known
        WriteId(File, "WAVE");
        WriteId(File, "fmt ");
        WriteU32(File, TWavFormat::ByteSize);
        const auto Body = PcmFormat(Info).Encode();
        File.WriteBuffer(Body.data(), Body.size());
    } catch (const std::exception&) {
        Result = wrHeadWriteError;
    }

    try {
        if (!Info.Data)
            throw TError("No sample data to write");
        TMemoryStream& Data = *Info.Data;
        WriteId(File, "data");
        WriteU32(File, static_cast<std::uint32_t>(Data.Size()));
        Data.Seek(0, TSeekOrigin::Beginning);
        // Straight from the stream's memory: no copy on the way to the file.
        File.WriteBuffer(Data.Memory(), static_cast<std::size_t>(Data.Size()));
        Data.Seek(0, TSeekOrigin::End);
    } catch (const std::exception&) {
        Result = wrDataWriteError;
    }

    File.Seek(4, TSeekOrigin::Beginning);
    std::uint8_t RiffSize[4];
    PutU32Le(RiffSize, static_cast<std::uint32_t>(File.Size() - 8));
    // A size field that never reached the file must not pass for success.
    if (File.Write(RiffSize, sizeof RiffSize) != sizeof RiffSize && Result == wrOk)
        Result = wrHeadWriteError;
    return Result;
}

}  // namespace wavpeek

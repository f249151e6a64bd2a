#include "WavWriter.h"

#include "Errors.h"
#include "LittleEndian.h"
#include "ReplacingFile.h"

#include <exception>
#include <utility>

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

// The system's text for a failure, empty where it gave no code.
std::string ReasonOf(int Code)
{
    return Code == 0 ? std::string() : SystemErrorText(Code);
}

}  // namespace

std::uint16_t WriteWavFile(const std::string& FileName, TWavInfo Info)
{
    std::string Reason;
    return WriteWavFile(FileName, std::move(Info), Reason);
}

std::uint16_t WriteWavFile(const std::string& FileName, TWavInfo Info, std::string& Reason)
{
    std::uint16_t Result = wrOk;
    Reason.clear();
    TReplacingFile File(FileName);

    try {
        File.Seek(0, TSeekOrigin::Beginning);
        WriteId(File, "RIFF");
        WriteU32(File, 0);  // patched below, once the length is known
        WriteId(File, "WAVE");
        WriteId(File, "fmt ");
        WriteU32(File, TWavFormat::ByteSize);
        const auto Body = PcmFormat(Info).Encode();
        File.WriteBuffer(Body.data(), Body.size());
    } catch (const ETransferError& Error) {
        Result = wrHeadWriteError;
        Reason = ReasonOf(Error.Code());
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
    } catch (const ETransferError& Error) {
        Result = wrDataWriteError;
        Reason = ReasonOf(Error.Code());
    } catch (const std::exception&) {
        Result = wrDataWriteError;
        Reason.clear();
    }

    File.Seek(4, TSeekOrigin::Beginning);
    std::uint8_t RiffSize[4];
    PutU32Le(RiffSize, static_cast<std::uint32_t>(File.Size() - 8));
    // A size field that never reached the file must not pass for success.
    if (File.Write(RiffSize, sizeof RiffSize) != sizeof RiffSize && Result == wrOk) {
        Result = wrHeadWriteError;
        Reason = ReasonOf(File.LastError());
    }

    // Only a complete file takes the old one's place; a flush or a close that fails
    // (NFS reports write errors there) means the data did not get there.
    if (Result == wrOk) {
        try {
            File.Commit();
        } catch (const ETransferError& Error) {
            Result = wrDataWriteError;
            Reason = ReasonOf(Error.Code());
        }
    }
    return Result;
}

}  // namespace wavpeek

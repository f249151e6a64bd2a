#include "WavReader.h"

#include "Errors.h"
#include "LittleEndian.h"
#include "Memory.h"
#include "Streams.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

namespace wavpeek {

namespace {

class TWalk {
public:
    TWalk(TFileStream& File, TReportSink& Report, TReadDetails& Details)
        : File(File), Report(Report), Details(Details)
    {
    }

    std::uint16_t Run(TWavInfo& Info);

private:
    std::string ReadIdentifier()
    {
        TFourCC Id;
        File.ReadBuffer(Id.data(), Id.size());
        return IdentifierText(Id);
    }

    std::uint32_t ReadU32()
    {
        std::uint8_t Bytes[4];
        File.ReadBuffer(Bytes, sizeof Bytes);
        return GetU32Le(Bytes);
    }

    void Line(std::string_view Label, long long Value)
    {
        std::string Text(Label);
        Text += std::to_string(Value);
        Report.AppendLine(Text);
    }

    // Moves past what is left of the current chunk's body. RIFF pads a body of odd
    // size with one byte; taking that byte for the next identifier would misalign
    // every chunk after it, so it is skipped here, the one place bodies are left.
    void SkipRestOfBody()
    {
        File.Seek(static_cast<std::int64_t>(ChunkSize - BodyRead) + (ChunkSize & 1), TSeekOrigin::Current);
    }

    // Reports chunk headers until one named First or Second; the body of every other
    // chunk is skipped. Returns the name found, or nothing on a size above the limit.
    std::optional<std::string> WalkTo(std::string_view First, std::string_view Second);

    // Sizes Info.Data to the "data" body and fills it with one read.
    void LoadData(TWavInfo& Info);

    TFileStream& File;
    TReportSink& Report;
    TReadDetails& Details;
    // The current chunk's size and how much of its body has been read.
    std::uint32_t ChunkSize = 0;
    std::uint32_t BodyRead = 0;
};

std::optional<std::string> TWalk::WalkTo(std::string_view First, std::string_view Second)
{
    for (;;) {
        SkipRestOfBody();
        std::string Id = ReadIdentifier();
        Report.AppendLine(Id);
        ChunkSize = ReadU32();
        BodyRead = 0;
        if (ChunkSize > MaxChunkSize)
            return std::nullopt;
        Line(report::ChunkSize, ChunkSize);
        if (Id == First || Id == Second)
            return Id;
    }
}

void TWalk::LoadData(TWavInfo& Info)
{
    Details.BytesRequested = ChunkSize;
    auto Data = std::make_shared<TMemoryStream>();
    Info.Data = Data;
    // Commit only what the file can fill: a short file that claims a huge chunk stays cheap.
    const std::int64_t Left = File.Size() - File.Position();
    const std::uint64_t Filled = Left > 0 ? std::min<std::uint64_t>(ChunkSize, static_cast<std::uint64_t>(Left)) : 0;
    // Refused up front rather than killed half way by the kernel's out-of-memory killer.
    RequireMemory(Filled, ChunkSize);
    Data->SetSize(ChunkSize);
    Data->Prefault(Filled);
    Details.BytesLoaded = File.Read(Data->Memory(), ChunkSize);
    if (Details.BytesLoaded != ChunkSize)
        throw EReadError("Stream read error");
}

std::uint16_t TWalk::Run(TWavInfo& Info)
{
    File.Seek(0, TSeekOrigin::Beginning);
    const std::string Riff = ReadIdentifier();
    if (Riff != "RIFF")
        return wrNotRiffWave;
    Report.AppendLine(Riff);

    const std::uint32_t RiffSize = ReadU32();
    Line(report::FileSize, RiffSize);
    // The sum wraps in 32 bits, as the size field itself would.
    const std::int64_t RealLength = File.Size();
    if (static_cast<std::int64_t>(static_cast<std::uint32_t>(RiffSize + 8)) != RealLength)
        Report.ShowWarning(RiffSize, RealLength);

    const std::string FormType = ReadIdentifier();
    Report.AppendLine(FormType);
    if (FormType != "WAVE")
        return wrNotRiffWave;

    const auto Found = WalkTo("fmt ", "data");
    if (!Found)
        return wrChunkTooLarge;
    if (*Found == "data")
        return wrDataBeforeFmt;

    std::array<std::uint8_t, TWavFormat::ByteSize> Body{};
    BodyRead = std::min<std::uint32_t>(ChunkSize, Body.size());
    File.ReadBuffer(Body.data(), BodyRead);
    const TWavFormat Format = TWavFormat::Decode(Body);
    Line(report::FormatTag, Format.wFormatTag);
    Line(report::Channels, Format.wChannels);
    Line(report::SamplesPerSec, Format.wSamplesPerSec);
    Line(report::BlockAlign, Format.wBlockAlign);
    Line(report::BitsPerSample, Format.wBitsPerSample);
    if (ChunkSize >= Body.size())
        Line(report::CbSize, Format.wcbSize);

    // The second walk starts by leaving the rest of the "fmt " body behind.
    if (!WalkTo("data", "data"))
        return wrChunkTooLarge;

    Info.Status = wrOk;
    // A caller that plays or writes the wave back needs its rate; leaving it 0 would
    // throw away what the file states.
    Info.SampleRate = Format.wSamplesPerSec;
    Info.ByteRate = Format.wAvgBytesPerSec;
    Info.BitsPerSample = Format.wBitsPerSample;
    Info.Channels = Format.wChannels;

    Report.BeforeDataLoad(ChunkSize);
    LoadData(Info);

    Line(report::RealFileSize, File.Size());
    return wrOk;
}

}  // namespace

void ReadWavFile(const std::string& FileName, TWavInfo& Info, TReportSink& Report, TReadDetails& Details)
{
    Info = TWavInfo{};
    Details = TReadDetails{};
    TFileStream File(FileName, TFileStream::TMode::OpenRead);
    try {
        Info.Status = TWalk(File, Report, Details).Run(Info);
    } catch (const EOutOfMemory&) {
        Info.Status = wrReadError;
        Details.MemoryRefused = true;
    } catch (const std::bad_alloc&) {
        Info.Status = wrReadError;
        Details.MemoryRefused = true;
    } catch (const std::exception&) {
        Info.Status = wrReadError;
    }
}

void ReadWavFile(const std::string& FileName, TWavInfo& Info, TReportSink& Report)
{
    TReadDetails Details;
    ReadWavFile(FileName, Info, Report, Details);
}

}  // namespace wavpeek

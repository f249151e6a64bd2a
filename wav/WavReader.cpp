#include "WavReader.h"

#include "LittleEndian.h"
#include "Memory.h"
#include "Streams.h"

#include <algorithm>
#include <exception>

namespace wavpeek {

namespace {

class TWalk {
public:
    TWalk(TFileStream& File, TReportSink& Report) : File(File), Report(Report) {}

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

    // Moves past a body and, when its size is odd, the pad byte behind it.
    void SkipBody(std::uint32_t Size)
    {
        File.Seek(static_cast<std::int64_t>(Size) + (Size & 1), TSeekOrigin::Current);
    }

    // Reports chunk headers until one named First or Second; the body of every other
    // chunk is skipped. Returns the name found, or empty on a size above the limit.
    std::string WalkTo(std::string_view First, std::string_view Second);

    TFileStream& File;
    TReportSink& Report;
    std::uint32_t ChunkSize = 0;
};

std::string TWalk::WalkTo(std::string_view First, std::string_view Second)
{
    ChunkSize = 0;
    for (;;) {
        SkipBody(ChunkSize);
        std::string Id = ReadIdentifier();
        Report.AppendLine(Id);
        ChunkSize = ReadU32();
        if (ChunkSize > MaxChunkSize)
            return {};
        Line(report::ChunkSize, ChunkSize);
        if (Id == First || Id == Second)
            return Id;
    }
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
    if (static_cast<std::int64_t>(static_cast<std::uint32_t>(RiffSize + 8)) != File.Size())
        Report.ShowWarning();

    const std::string FormType = ReadIdentifier();
    Report.AppendLine(FormType);
    if (FormType != "WAVE")
        return wrNotRiffWave;

    const std::string Found = WalkTo("fmt ", "data");
    if (Found.empty())
        return wrChunkTooLarge;
    if (Found == "data")
        return wrDataBeforeFmt;

    std::array<std::uint8_t, TWavFormat::ByteSize> Body{};
    File.ReadBuffer(Body.data(), std::min<std::uint32_t>(ChunkSize, Body.size()));
    const TWavFormat Format = TWavFormat::Decode(Body);
    Line(report::FormatTag, Format.wFormatTag);
    Line(report::Channels, Format.wChannels);
    Line(report::SamplesPerSec, Format.wSamplesPerSec);
    Line(report::BlockAlign, Format.wBlockAlign);
    Line(report::BitsPerSample, Format.wBitsPerSample);
    if (ChunkSize > Body.size())
        File.Seek(ChunkSize - Body.size(), TSeekOrigin::Current);
    if (ChunkSize & 1)
        File.Seek(1, TSeekOrigin::Current);
    if (ChunkSize >= Body.size())
        Line(report::CbSize, Format.wcbSize);

    if (WalkTo("data", "data").empty())
        return wrChunkTooLarge;

    Info.Status = wrOk;
    Info.SampleRate = Format.wSamplesPerSec;
    Info.ByteRate = Format.wAvgBytesPerSec;
    Info.BitsPerSample = Format.wBitsPerSample;
    Info.Channels = Format.wChannels;

    auto Data = std::make_shared<TMemoryStream>();
    Info.Data = Data;
    // Commit only what the file can fill: a short file that claims a huge chunk stays cheap.
    const std::int64_t Left = File.Size() - File.Position();
    const std::uint64_t Filled = Left > 0 ? std::min<std::uint64_t>(ChunkSize, static_cast<std::uint64_t>(Left)) : 0;
    // Refused up front rather than killed half way by the kernel's out-of-memory killer.
    RequireMemory(Filled, ChunkSize);
    Data->SetSize(ChunkSize);
    Data->Prefault(Filled);
    File.ReadBuffer(Data->Memory(), ChunkSize);

    Line(report::RealFileSize, File.Size());
    return wrOk;
}

}  // namespace

void ReadWavFile(const std::string& FileName, TWavInfo& Info, TReportSink& Report)
{
    Info = TWavInfo{};
    TFileStream File(FileName, TFileStream::TMode::OpenRead);
    try {
        Info.Status = TWalk(File, Report).Run(Info);
    } catch (const std::exception&) {
        Info.Status = wrReadError;
    }
}

}  // namespace wavpeek

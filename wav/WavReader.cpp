#include "WavReader.h"

#include "Descriptor.h"
#include "Errors.h"
#include "LittleEndian.h"
#include "Memory.h"
#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <unistd.h>

namespace wavpeek {

namespace {

class TWalk {
public:
    TWalk(TFileStream& File, TReportSink& Report, TReadDetails& Details) : File(File), Report(Report), Details(Details)
    {
    }

    std::uint16_t Run(TWavInfo& Info);

private:
    std::string ReadIdentifier()
    {
        File.ReadBuffer(LastId.data(), LastId.size());
        return IdentifierText(LastId);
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

    // After an empty chunk of zeros, the rest of the run of zeros it begins, reported as
    // the empty chunks the walk would find in it one by one, without reading each.
    void SkipZeroRun();

    // Sizes Info.Data to the "data" body and fills it with one read.
    void LoadData(TWavInfo& Info);

    TFileStream& File;
    TReportSink& Report;
    TReadDetails& Details;
    // The current chunk's size and how much of its body has been read.
    std::uint32_t ChunkSize = 0;
    std::uint32_t BodyRead = 0;
    TFourCC LastId{};
};

// The zero bytes from Pos on, before End, counted a block at a time; the holes of a
// sparse file are not read at all. Found(Total) is told the count after each block.
// The stream reads at positions of its own, so the descriptor's offset is free to move.
template <typename TFound>
void CountZeros(int Fd, std::uint64_t Pos, std::uint64_t End, TFound Found)
{
    constexpr std::size_t Block = 1 << 20;
    std::unique_ptr<std::uint8_t[]> Buffer;
    std::uint64_t Zeros = 0;
    while (Pos + Zeros < End) {
        const std::uint64_t At = Pos + Zeros;
        const off_t Data = lseek(Fd, static_cast<off_t>(At), SEEK_DATA);
        if (Data < 0 && errno == ENXIO) {
            Found(End - Pos);
            return;
        }
        if (Data > static_cast<off_t>(At)) {
            Zeros = std::min<std::uint64_t>(static_cast<std::uint64_t>(Data), End) - Pos;
            Found(Zeros);
            continue;
        }
        if (!Buffer)
            Buffer = std::make_unique<std::uint8_t[]>(Block);
        const auto Want = static_cast<std::size_t>(std::min<std::uint64_t>(Block, End - At));
        const TTransfer Got = ReadFullyAt(Fd, Buffer.get(), Want, At);
        const auto First = std::find_if(Buffer.get(), Buffer.get() + Got.Done, [](std::uint8_t B) { return B != 0; });
        Zeros += static_cast<std::uint64_t>(First - Buffer.get());
        Found(Zeros);
        if (First != Buffer.get() + Want)
            return;
    }
}

void TWalk::SkipZeroRun()
{
    const auto Start = static_cast<std::uint64_t>(File.Position());
    const std::int64_t Size = File.Size();
    if (Size <= static_cast<std::int64_t>(Start))
        return;
    std::uint64_t Chunks = 0;
    const std::string SizeLine = std::string(report::ChunkSize) + "0";
    CountZeros(File.Handle(), Start, static_cast<std::uint64_t>(Size), [&](std::uint64_t Zeros) {
        if (Zeros / 8 > Chunks) {
            Report.AppendRepeated("", SizeLine, Zeros / 8 - Chunks);
            Chunks = Zeros / 8;
        }
    });
    // What is left of the run, fewer than 8 bytes, is read as the walk reads any header.
    File.Seek(static_cast<std::int64_t>(Start + Chunks * 8), TSeekOrigin::Beginning);
}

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
        if (ChunkSize == 0 && std::all_of(LastId.begin(), LastId.end(), [](std::uint8_t B) { return B == 0; }))
            SkipZeroRun();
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
    // In pieces, so that a sink can keep a window painted through a long load.
    constexpr std::uint64_t Piece = 64 << 20;
    while (Details.BytesLoaded < ChunkSize) {
        const auto Want = static_cast<std::size_t>(std::min<std::uint64_t>(Piece, ChunkSize - Details.BytesLoaded));
        const std::size_t Got = File.Read(Data->Memory() + Details.BytesLoaded, Want);
        Details.BytesLoaded += Got;
        if (Got != Want)
            throw EReadError("Stream read error");
        Report.DataLoading(Details.BytesLoaded, ChunkSize);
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

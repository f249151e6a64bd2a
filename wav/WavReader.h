#pragma once

#include "WavRecords.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace wavpeek {

// Where the reader reports as it walks: the window, the command line or a test.
class TReportSink {
public:
    // One line of 8-bit text, appended at the end of the report.
    virtual void AppendLine(std::string_view Line) = 0;
    // First and then Second, Count times over, as AppendLine would get them: a run of
    // zeros is a run of empty chunks, reported in batches as it is found. A sink that
    // keeps few lines counts the rest; one that shows the report can repaint here.
    virtual void AppendRepeated(std::string_view First, std::string_view Second, std::uint64_t Count)
    {
        for (std::uint64_t I = 0; I < Count; ++I) {
            AppendLine(First);
            AppendLine(Second);
        }
    }
    // The stated RIFF size disagrees with the file's real length. RiffSize is the field
    // as stored (the file claims RiffSize + 8 bytes, wrapping in 32 bits); RealLength is
    // the length the reader compared it with.
    virtual void ShowWarning(std::uint32_t RiffSize, std::int64_t RealLength) = 0;
    // The walk is done and the "data" body of Size bytes is about to be loaded: the last
    // moment to pass on what has been reported, should the load take long or never end.
    virtual void BeforeDataLoad(std::uint32_t /*Size*/) {}
    // Between the pieces of that load: Loaded of its Size bytes are in.
    virtual void DataLoading(std::uint64_t /*Loaded*/, std::uint32_t /*Size*/) {}

protected:
    ~TReportSink() = default;
};

// Report texts, trailing blanks included.
namespace report {
inline constexpr std::string_view FileSize = "FileSize ";
inline constexpr std::string_view ChunkSize = "chankSize ";
inline constexpr std::string_view FormatTag = "wFormatTag ";
inline constexpr std::string_view Channels = "wChannels ";
inline constexpr std::string_view SamplesPerSec = "wSamplesPerSec ";
inline constexpr std::string_view BlockAlign = "wBlockAlign ";
inline constexpr std::string_view BitsPerSample = "wBitsPerSample ";
inline constexpr std::string_view CbSize = "wcbSize ";
inline constexpr std::string_view RealFileSize = "RealFileSize : ";
}  // namespace report

// How the load of the "data" body went, for callers that explain a Status of 1.
struct TReadDetails {
    // The "data" chunk's size, which the stream is sized to; 0 when the walk ended first.
    std::uint64_t BytesRequested = 0;
    // Bytes that came from the file into the stream.
    std::uint64_t BytesLoaded = 0;
    // The read ended because memory could not be had (Status is then 1).
    bool MemoryRefused = false;
};

// Walks the file's chunks, reporting each, and on success loads the "data" body into
// Info.Data. The outcome is Info.Status. A file that cannot be opened raises
// EFOpenError with nothing reported; every later error becomes Status 1.
void ReadWavFile(const std::string& FileName, TWavInfo& Info, TReportSink& Report);
// The same, and says in Details how the load went (Details is reset first).
void ReadWavFile(const std::string& FileName, TWavInfo& Info, TReportSink& Report, TReadDetails& Details);

}  // namespace wavpeek

#pragma once

#include "WavRecords.h"

#include <string>
#include <string_view>

namespace wavpeek {

// Where the reader reports as it walks: the window, the command line or a test.
class TReportSink {
public:
    // One line of 8-bit text, appended at the end of the report.
    virtual void AppendLine(std::string_view Line) = 0;
    // The stated RIFF size disagrees with the file's real length.
    virtual void ShowWarning() = 0;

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

// Walks the file's chunks, reporting each, and on success loads the "data" body into
// Info.Data. The outcome is Info.Status. A file that cannot be opened raises
// EFOpenError with nothing reported; every later error becomes Status 1.
void ReadWavFile(const std::string& FileName, TWavInfo& Info, TReportSink& Report);

}  // namespace wavpeek

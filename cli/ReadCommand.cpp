#include "Commands.h"
#include "Errors.h"
#include "WavReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace wavpeek::cli {

namespace {

constexpr std::array<std::string_view, 9> NumberLabels = {
    report::FileSize,      report::ChunkSize,  report::FormatTag,
    report::Channels,      report::SamplesPerSec, report::BlockAlign,
    report::BitsPerSample, report::CbSize,     report::RealFileSize,
};

// Digits after Label, with a minus sign allowed in front; empty when Line is not
// Label followed by a number.
std::string_view NumberAfter(std::string_view Line, std::string_view Label)
{
    if (!Line.starts_with(Label))
        return {};
    const std::string_view Number = Line.substr(Label.size());
    const std::string_view Digits = Number.starts_with('-') ? Number.substr(1) : Number;
    if (Digits.empty() || !std::all_of(Digits.begin(), Digits.end(),
                                       [](char C) { return C >= '0' && C <= '9'; }))
        return {};
    return Number;
}

// Identifier lines carry at most four bytes from the file, and every label is longer,
// so a line that reads as label and number can only be a number line.
bool IsNumberLine(std::string_view Line)
{
    return std::any_of(NumberLabels.begin(), NumberLabels.end(),
                       [Line](std::string_view Label) { return !NumberAfter(Line, Label).empty(); });
}

std::string_view StatusText(std::uint16_t Status)
{
    switch (Status) {
    case wrReadError:
        return "file ends before the walk was complete, or could not be read";
    case wrDataBeforeFmt:
        return "\"data\" chunk before any \"fmt \" chunk";
    case wrChunkTooLarge:
        return "chunk size above 2147483647";
    case wrNotRiffWave:
        return "not a RIFF/WAVE file";
    default:
        return "unknown status";
    }
}

struct TOptions {
    bool Json = false;
    std::vector<std::string> Files;
};

// Streams the report of one file as the reader produces it; in JSON mode it only
// collects the lines for the one object written at the end.
class TCliSink final : public TReportSink {
public:
    TCliSink(const std::string& FileName, bool Json, std::ostream& Out, std::ostream& Err)
        : FileName(FileName), Json(Json), Out(Out), Err(Err)
    {
    }

    // Set before the first line so that an unopenable file prints no header at all.
    std::string PendingHeader;
    std::vector<std::string> JsonLines;
    bool Warned = false;

    void AppendLine(std::string_view Line) override
    {
        if (const std::string_view Number = NumberAfter(Line, report::FileSize); !Number.empty())
            std::from_chars(Number.data(), Number.data() + Number.size(), RiffSize);
        if (Json) {
            JsonLines.push_back(Latin1ToUtf8(Line));
            return;
        }
        FlushHeader();
        if (IsNumberLine(Line))
            Out << Line << '\n';
        else
            Out << EscapeForTerminal(Line) << '\n';
    }

    void ShowWarning() override
    {
        Warned = true;
        // Taken while the reader still holds the file: the length it compared against.
        std::error_code Error;
        const auto Length = std::filesystem::file_size(FileName, Error);
        const std::uint32_t Stated = RiffSize + 8;
        Err << "warning: " << FileName << ": the RIFF size stored in the file (" << RiffSize
            << ", so " << Stated << " bytes in all";
        if (Stated < RiffSize)
            Err << " after wrapping at 2^32";
        Err << ") does not match the file's real length of ";
        if (Error)
            Err << "(unknown: " << Error.message() << ")";
        else
            Err << Length << " bytes";
        Err << '\n';
    }

    void FlushHeader()
    {
        if (!PendingHeader.empty()) {
            Out << PendingHeader;
            PendingHeader.clear();
        }
    }

private:
    const std::string& FileName;
    const bool Json;
    std::ostream& Out;
    std::ostream& Err;
    std::uint32_t RiffSize = 0;
};

void WriteJson(std::ostream& Out, const std::string& FileName, const TWavInfo& Info,
               TCliSink& Sink)
{
    nlohmann::ordered_json Object;
    Object["file"] = FileName;
    Object["status"] = Info.Status;
    Object["size_mismatch"] = Sink.Warned;
    Object["report"] = std::move(Sink.JsonLines);
    Object["sample_rate"] = Info.SampleRate;
    Object["byte_rate"] = Info.ByteRate;
    Object["bits_per_sample"] = Info.BitsPerSample;
    Object["channels"] = Info.Channels;
    if (Info.Data)
        Object["data_bytes"] = Info.Data->Size();
    else
        Object["data_bytes"] = nullptr;
    // File names need not be UTF-8; an invalid byte in one must not lose the record.
    Out << Object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace

int RunRead(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    TOptions Options;
    bool EndOfOptions = false;
    for (const std::string& Arg : Args) {
        if (EndOfOptions || Arg == "-" || !Arg.starts_with('-'))
            Options.Files.push_back(Arg);
        else if (Arg == "--")
            EndOfOptions = true;
        else if (Arg == "--json")
            Options.Json = true;
        else if (Arg == "--help") {
            PrintUsage(Out);
            return 0;
        } else
            return UsageError(Err, "read: unknown option '" + Arg + "'");
    }
    if (Options.Files.empty())
        return UsageError(Err, "read: missing FILE");

    const bool Headers = !Options.Json && Options.Files.size() > 1;
    bool AnyReport = false;
    int Highest = 0;
    for (const std::string& FileName : Options.Files) {
        TCliSink Sink(FileName, Options.Json, Out, Err);
        if (Headers)
            Sink.PendingHeader = (AnyReport ? "\n==> " : "==> ") + FileName + " <==\n";
        TWavInfo Info;
        try {
            ReadWavFile(FileName, Info, Sink);
        } catch (const EFOpenError& E) {
            Err << "wavpeek-cli: " << ErrorBoxText(E.what()) << '\n';
            Highest = std::max<int>(Highest, ExitNoInput);
            continue;
        }
        // An empty report still gets its header: the file was there and was read.
        Sink.FlushHeader();
        AnyReport = true;
        if (Options.Json)
            WriteJson(Out, FileName, Info, Sink);
        if (Info.Status != wrOk)
            Err << "wavpeek-cli: " << FileName << ": " << StatusText(Info.Status) << " (status "
                << Info.Status << ")\n";
        Highest = std::max<int>(Highest, Info.Status);
    }
    return Highest;
}

}  // namespace wavpeek::cli

#include "Commands.h"

#include "Errors.h"
#include "Names.h"
#include "Say.h"
#include "WavReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace wavpeek::cli {

using namespace wavpeek::report;

namespace {

using TJson = nlohmann::ordered_json;

// One JSON object's text without its closing brace, so that more members can follow.
std::string Opened(const TJson& Object)
{
    std::string Text = Object.dump();
    Text.pop_back();
    return Text;
}

// Passes the report of one file on as the reader produces it, so that memory stays
// flat however many lines a file gives: plain lines, or one JSON object written as
// it grows.
class TCliSink final : public TReportSink {
public:
    TCliSink(const std::string& FileName, bool Json, std::ostream& Out, std::ostream& Err)
        : FileName(FileName), Json(Json), Out(Out), Err(Err)
    {
    }

    // Printed before the first line, or at the end when the report is empty, so that
    // an unopenable file prints no header at all.
    std::string PendingHeader;
    // What went wrong in here, kept apart: the reader turns it into Status 1.
    std::exception_ptr Failure;
    bool Warned = false;

    void AppendLine(std::string_view Line) override
    {
        Guard([&] {
            Begin();
            if (Json) {
                Out << (Lines++ == 0 ? "" : ",") << TJson(Latin1ToUtf8(Line)).dump();
            } else {
                // Report labels and numbers are printable ASCII; only identifiers change.
                Out << EscapeForTerminal(Line) << '\n';
            }
        });
    }

    void ShowWarning(std::uint32_t RiffSize, std::int64_t RealLength) override
    {
        Guard([&] {
            Warned = true;
            const std::uint32_t Stated = RiffSize + 8;
            std::string Text = Escaped(FileName) + ": the RIFF size stored in the file (" + std::to_string(RiffSize) +
                               ", so " + std::to_string(Stated) + " bytes in all";
            if (Stated < RiffSize)
                Text += " after wrapping at 2^32";
            Text += ") does not match the file's real length of ";
            Text += RealLength < 0 ? std::string("(unknown)") : std::to_string(RealLength) + " bytes";
            Warning(Err, Text);
        });
    }

    // Whatever happens to the load, what was reported is out of the process.
    void BeforeDataLoad(std::uint32_t) override
    {
        Guard([&] { Out.flush(); });
    }

    // Ends the report once the reader is done with the file.
    void Finish(const TWavInfo& Info, const TReadDetails& Details)
    {
        Begin();
        if (!Json)
            return;
        TJson Tail;
        Tail["status"] = Info.Status;
        Tail["size_mismatch"] = Warned;
        Tail["sample_rate"] = Info.SampleRate;
        Tail["byte_rate"] = Info.ByteRate;
        Tail["bits_per_sample"] = Info.BitsPerSample;
        Tail["channels"] = Info.Channels;
        Tail["data_bytes"] = Info.Data ? TJson(Info.Data->Size()) : TJson(nullptr);
        Tail["data_loaded"] = Info.Data ? TJson(Details.BytesLoaded) : TJson(nullptr);
        Tail["out_of_memory"] = Details.MemoryRefused;
        Tail["memory_requested"] =
            Details.MemoryRefused && Details.BytesRequested != 0 ? TJson(Details.BytesRequested) : TJson(nullptr);
        Out << "]," << Tail.dump().substr(1) << '\n';
    }

private:
    template <typename TBody>
    void Guard(const TBody& Body)
    {
        try {
            Body();
        } catch (...) {
            Failure = std::current_exception();
            throw;
        }
    }

    void Begin()
    {
        if (Begun)
            return;
        Begun = true;
        if (Json) {
            TJson Head;
            PutFileName(Head, FileName);
            Out << Opened(Head) << ",\"report\":[";
        } else {
            Out << PendingHeader;
        }
    }

    const std::string& FileName;
    const bool Json;
    std::ostream& Out;
    std::ostream& Err;
    bool Begun = false;
    std::size_t Lines = 0;
};

std::string StatusLine(const std::string& FileName, const TWavInfo& Info, const TReadDetails& Details)
{
    std::string Line = Escaped(FileName) + ": ";
    if (Details.MemoryRefused && Details.BytesRequested != 0)
        Line += "memory ran out: the sample data needs " + std::to_string(Details.BytesRequested) + " bytes";
    else if (Details.MemoryRefused)
        Line += "memory ran out";
    else
        Line += ExitMeaning(Info.Status, CommandRead);
    return Line + " (status " + std::to_string(Info.Status) + ")";
}

}  // namespace

int ReadFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    const bool Headers = !Arguments.Json && Arguments.Files.size() > 1;
    bool AnyReport = false;
    int Highest = 0;
    for (const std::string& FileName : Arguments.Files) {
        TCliSink Sink(FileName, Arguments.Json, Out, Err);
        if (Headers)
            Sink.PendingHeader = (AnyReport ? "\n==> " : "==> ") + Escaped(FileName) + " <==\n";
        TWavInfo Info;
        TReadDetails Details;
        try {
            ReadWavFile(FileName, Info, Sink, Details);
        } catch (const EFOpenError& Failure) {
            const std::string Message = ErrorBoxText(Failure.what());
            Error(Err, Escaped(Message));
            if (Arguments.Json) {
                Out << FileErrorJson(FileName, Message, ExitNoInput).dump() << '\n';
            }
            Highest = std::max<int>(Highest, ExitNoInput);
            continue;
        }
        // Memory that ran out in here, or an output that threw, is the command's end.
        if (Sink.Failure)
            std::rethrow_exception(Sink.Failure);
        Sink.Finish(Info, Details);
        AnyReport = true;
        if (Info.Status != wrOk)
            Error(Err, StatusLine(FileName, Info, Details));
        Highest = std::max<int>(Highest, Info.Status);
    }
    return Highest;
}

}  // namespace wavpeek::cli

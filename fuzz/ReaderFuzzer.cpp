// Runs the real reader over each input as a real file and checks what it promises:
// every report line is a known label with a number in its field's range or a short
// identifier, the lines come in the order of the walk, and the outcome agrees with
// the report.
#include "FuzzFile.h"
#include "WavReader.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using namespace wavpeek;
using wavpeek::fuzz::Fail;

namespace {

// 16 MiB; a data chunk above this cannot be held in a stream.
constexpr std::uint64_t MemoryLimit = 16u << 20;

// Min below zero marks a signed field, and only there does ParseNumber take a minus sign.
struct TLabel {
    std::string_view Text;
    long long Min;
    long long Max;
};

const TLabel Labels[] = {
    {report::FileSize, 0, std::numeric_limits<std::uint32_t>::max()},
    {report::ChunkSize, 0, MaxChunkSize},
    {report::FormatTag, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()},
    {report::Channels, 0, std::numeric_limits<std::uint16_t>::max()},
    {report::SamplesPerSec, 0, std::numeric_limits<std::uint32_t>::max()},
    {report::BlockAlign, 0, std::numeric_limits<std::uint16_t>::max()},
    {report::BitsPerSample, 0, std::numeric_limits<std::uint16_t>::max()},
    {report::CbSize, 0, std::numeric_limits<std::uint16_t>::max()},
    {report::RealFileSize, 0, std::numeric_limits<std::int64_t>::max()},
};

// One report line: a label with its number, or an identifier (Label empty).
struct TLine {
    std::string_view Label;
    long long Value = 0;
    std::string Text;
};

// Decimal with no grouping and no leading zeros; a minus sign only where the field
// is signed.
std::optional<long long> ParseNumber(std::string_view Text, bool Signed)
{
    // Text is checked for digits before from_chars, so "+5", "007" and "-0" fail. For example,
    // "-12" passes only when Signed, and a value too large for long long fails in from_chars.
    std::string_view Digits = Text;
    const bool Negative = Signed && !Digits.empty() && Digits.front() == '-';
    if (Negative)
        Digits.remove_prefix(1);
    if (Digits.empty() || (Digits.size() > 1 && Digits.front() == '0') || (Negative && Digits == "0"))
        return std::nullopt;
    for (const char C : Digits)
        if (C < '0' || C > '9')
            return std::nullopt;
    long long Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// Records each line in order for CheckOutcome and counts the warnings.
class TCheckingSink final : public TReportSink {
public:
    void AppendLine(std::string_view Text) override
    {
        TLine Line;
        Line.Text = std::string(Text);
        // Every label is longer than an identifier can be.
        if (Text.size() <= 4) {
            // A line of at most four characters is taken as an identifier, and only a zero byte in
            // it fails.
            if (Text.find('\0') != std::string_view::npos)
                Fail("identifier line with a zero byte");
        } else {
            const TLabel* Found = nullptr;
            // Labels match as prefixes with no break, so the last matching label in the table
            // wins. The text after it must be the number.
            for (const TLabel& Label : Labels)
                if (Text.substr(0, Label.Text.size()) == Label.Text)
                    Found = &Label;
            if (Found == nullptr)
                Fail("unknown report line \"" + Line.Text + "\"");
            const auto Value = ParseNumber(Text.substr(Found->Text.size()), Found->Min < 0);
            if (!Value || *Value < Found->Min || *Value > Found->Max)
                Fail("bad number in report line \"" + Line.Text + "\"");
            Line.Label = Found->Text;
            Line.Value = *Value;
        }
        Lines.push_back(std::move(Line));
    }

    void ShowWarning(std::uint32_t, std::int64_t) override { ++Warnings; }

    std::vector<TLine> Lines;
    int Warnings = 0;
};

void Expect(bool Holds, const char* What)
{
    if (!Holds)
        Fail(What);
}

// Walks the recorded lines as the reader walks the file and checks that the outcome
// and the record agree with where the report stops.
void CheckOutcome(const std::uint8_t* Input, std::size_t Size, const TWavInfo& Info, const TCheckingSink& Sink)
{
    // Follows the report in the reader's order: RIFF, the RIFF size, the form type, chunk pairs up
    // to fmt, the fmt fields, pairs up to data, then the real size. Where the lines stop fixes
    // which status is allowed.
    const std::vector<TLine>& L = Sink.Lines;
    const std::size_t N = L.size();
    const unsigned Status = Info.Status;
    Expect(Status == 0 || Status == 1 || Status == 2 || Status == 3 || Status == 5, "status out of range");
    Expect(Sink.Warnings <= 1, "warning shown twice");

    auto IsId = [&](std::size_t K) { return K < N && L[K].Label.empty(); };
    auto IsLabel = [&](std::size_t K, std::string_view Label) { return K < N && L[K].Label == Label; };
    const bool StartsRiff = Size >= 4 && std::memcmp(Input, "RIFF", 4) == 0;

    // An empty report means a file under 4 bytes with status 1, or one that does not start with
    // RIFF and has status 5.
    if (N == 0) {
        Expect(Sink.Warnings == 0, "warning without a size line");
        Expect(Status == (Size < 4 ? 1u : 5u), "empty report with the wrong status");
        Expect(Size < 4 || !StartsRiff, "RIFF head not reported");
        Expect(!Info.Data, "data stream on an early stop");
        return;
    }
    Expect(StartsRiff && IsId(0) && L[0].Text == "RIFF", "first line is not RIFF");
    if (N == 1) {
        Expect(Status == 1 && Size < 8 && Sink.Warnings == 0, "report stops after RIFF");
        return;
    }
    Expect(IsLabel(1, report::FileSize), "second line is not the RIFF size");
    // The RIFF size plus 8 is cut to 32 bits and compared with the length. For example, RIFF size
    // 36 in a 44-byte file expects no warning.
    const bool Differs = static_cast<std::uint32_t>(L[1].Value + 8) != Size;
    Expect(Sink.Warnings == (Differs ? 1 : 0), "warning disagrees with the RIFF size");
    if (N == 2) {
        Expect(Status == 1 && Size < 12, "report stops after the RIFF size");
        return;
    }
    Expect(IsId(2), "third line is not the form type");
    if (L[2].Text != "WAVE") {
        Expect(Status == 5 && N == 3, "form type not WAVE without status 5");
        return;
    }
    Expect(Status != 5, "status 5 on a WAVE file");

    std::size_t K = 3;
    long long Chunk = 0;
    // Reads one identifier and size pair; false when the report ends inside it.
    auto Pair = [&](std::string& Id) {
        if (K == N) {
            Expect(Status == 1, "walk ends between chunks without status 1");
            return false;
        }
        Expect(IsId(K), "identifier line expected");
        Id = L[K++].Text;
        if (K == N) {
            Expect(Status == 1 || Status == 3, "report ends after an identifier");
            return false;
        }
        Expect(IsLabel(K, report::ChunkSize), "chunk size line expected");
        Chunk = L[K++].Value;
        return true;
    };

    std::string Id;
    for (;;) {
        if (!Pair(Id))
            return Expect(!Info.Data, "data stream before the data chunk");
        // A data chunk before fmt must end the report with status 2.
        if (Id == "data") {
            Expect(Status == 2 && K == N, "data before fmt without status 2");
            return Expect(!Info.Data, "data stream on status 2");
        }
        if (Id == "fmt ")
            break;
    }
    Expect(Status != 2, "status 2 after fmt");
    const long long FmtSize = Chunk;
    // The report ended at the fmt size line itself.
    if (K == N)
        return Expect(Status == 1 && !Info.Data, "fmt fields missing without status 1");
    const std::string_view Fields[] = {report::FormatTag, report::Channels, report::SamplesPerSec, report::BlockAlign,
                                       report::BitsPerSample};
    for (std::size_t F = 0; F < 5; ++F)
        Expect(IsLabel(K + F, Fields[F]), "fmt field lines out of order");
    // Taken from the fmt lines, by their fixed order, to be compared with the record once data is
    // reached.
    const long long Channels = L[K + 1].Value;
    const long long Rate = L[K + 2].Value;
    const long long Bits = L[K + 4].Value;
    K += 5;
    // A fmt chunk of 20 bytes or more must also report CbSize.
    if (FmtSize >= 20)
        Expect(IsLabel(K++, report::CbSize), "wcbSize line missing");

    do {
        if (!Pair(Id))
            return Expect(!Info.Data, "data stream without a data chunk");
    } while (Id != "data");

    Expect(Info.Data != nullptr, "no data stream after the data chunk");
    Expect(Info.Channels == Channels && Info.SampleRate == Rate && Info.BitsPerSample == Bits,
           "record disagrees with the fmt lines");
    const TMemoryStream& Data = *Info.Data;
    // Status 0 expects one more line, the real size, equal to the input length. The stream holds
    // the whole chunk, and its bytes must appear somewhere in the input.
    if (Status == 0) {
        Expect(K + 1 == N && IsLabel(K, report::RealFileSize), "last line is not the real size");
        Expect(L[K].Value == static_cast<long long>(Size), "real size is not the file's length");
        Expect(Data.Size() == Chunk, "data stream size differs from the chunk size");
        Expect(Chunk == 0 || memmem(Input, Size, Data.Memory(), static_cast<std::size_t>(Chunk)) != nullptr,
               "data stream holds bytes the file does not");
        return;
    }
    Expect(Status == 1 && K == N, "lines after a failed data read");
    // After a failed read, a chunk above MemoryLimit leaves an empty stream; a smaller one leaves
    // the stream at the chunk's size.
    Expect(static_cast<std::uint64_t>(Chunk) > MemoryLimit ? Data.Size() == 0 : Data.Size() == Chunk,
           "data stream size after a failed read");
}

}  // namespace

// Runs once before any input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Larger claims then behave as refused memory instead of costing gigabytes.
    TMemoryStream::SetSizeLimit(MemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Input, std::size_t Size)
{
    const std::string& Path = fuzz::ScratchFile(Input, Size);
    TWavInfo Info;
    TCheckingSink Sink;
    try {
        // Any exception from the reader, whatever the content, is a failure.
        ReadWavFile(Path, Info, Sink);
    } catch (const std::exception& Error) {
        Fail(std::string("reader raised: ") + Error.what());
    }
    CheckOutcome(Input, Size, Info, Sink);
    return 0;
}

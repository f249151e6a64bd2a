// Runs the check command's walk over each input, from a real file and from memory,
// and checks what it promises: no error for any content, every byte accounted for
// once, its limits kept, both sources giving the same result, and results that render
// whole as text and as valid JSON.
#include "CheckRender.h"
#include "FuzzFile.h"
#include "WavCheck.h"

#include <exception>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

using namespace wavpeek;
using namespace wavpeek::check;
using wavpeek::fuzz::Fail;

namespace {

void Expect(bool Holds, const char* What)
{
    if (!Holds)
        Fail(What);
}

// Checks the chunks of one level and returns how many there are, nested ones included.
std::uint64_t CheckChunks(const std::vector<TChunk>& Chunks, std::uint64_t Length)
{
    std::uint64_t Count = 0;
    for (const TChunk& Chunk : Chunks) {
        Expect(Chunk.Offset + 8 <= Length, "chunk header beyond the end");
        Expect(Chunk.BodyInFile <= Chunk.Size, "more body walked than the chunk has");
        Expect(Chunk.Offset + 8 + Chunk.BodyInFile <= Length, "body walked beyond the end");
        if (const auto* Info = std::get_if<TInfoText>(&Chunk.Fields)) {
            Expect(Info->Text.Bytes.size() <= TextLimit, "text longer than its limit");
            Expect(Info->Text.Bytes.find('\0') == std::string::npos, "text holds a zero byte");
        }
        Expect(Chunk.Children.empty() || Chunk.IsList, "children of a chunk that is no list");
        Count += 1 + CheckChunks(Chunk.Children, Length);
    }
    return Count;
}

void CheckResult(const TCheckResult& R, std::size_t Size)
{
    Expect(R.Length == Size, "length is not the file's");
    Expect(R.Account.Total() == Size, "bytes accounted for differ from the length");
    // Beyond the limit only errors are kept, one entry per code.
    Expect(R.Diagnostics.size() <= DiagnosticLimit + 256, "more diagnostics than the limit");
    Expect(R.SuppressedDiagnostics == 0 || R.Diagnostics.size() >= DiagnosticLimit,
           "diagnostics suppressed below the limit");
    std::uint64_t Errors = 0, Others = 0;
    for (const TDiagnostic& D : R.Diagnostics) {
        Expect(D.Offset <= Size && D.LastOffset <= Size, "diagnostic offset beyond the end");
        Expect(!CodeKey(D.Code).empty() && !D.Message.empty(), "diagnostic without code or message");
        Expect(D.Count >= 1, "diagnostic counted less than once");
        (D.Severity == TSeverity::Error ? Errors : Others) += D.Count;
    }
    Expect(R.Errors == Errors, "error count");
    Expect(R.Warnings + R.Notes == Others + R.SuppressedDiagnostics, "note and warning count");
    Expect(R.HasError() == (R.Errors != 0), "HasError disagrees with the count");
    Expect(CheckChunks(R.Chunks, Size) + R.UnlistedChunks == R.ChunkCount, "chunk count");
    if (R.Data)
        Expect(R.Data->Available <= R.Data->Size && R.Data->Offset + 8 + R.Data->Available <= Size,
               "data bytes beyond the end");
    // Dumping throws on text that is not valid UTF-8.
    report::CheckJson("input.wav", R).dump();
}

std::string ReportText(const TCheckResult& R)
{
    std::ostringstream Text;
    report::WriteCheckText(R, Text);
    Expect(!Text.str().empty() && Text.str().back() == '\n', "text report without its last line");
    return std::move(Text).str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Input, std::size_t Size)
{
    TCheckResult FromMemory;
    TCheckResult FromFile;
    try {
        FromMemory = CheckBytes({Input, Size});
        const int Fd = open(fuzz::ScratchFile(Input, Size).c_str(), O_RDONLY | O_CLOEXEC);
        Expect(Fd >= 0, "cannot open the scratch file");
        try {
            FromFile = CheckFd(Fd);
        } catch (...) {
            close(Fd);
            throw;
        }
        close(Fd);
    } catch (const std::exception& Error) {
        Fail(std::string("check raised: ") + Error.what());
    }
    CheckResult(FromMemory, Size);
    Expect(FromFile.Kind == FromMemory.Kind && FromFile.ChunkCount == FromMemory.ChunkCount &&
               FromFile.Errors == FromMemory.Errors && FromFile.Diagnostics.size() == FromMemory.Diagnostics.size() &&
               FromFile.Account.Trailing == FromMemory.Account.Trailing,
           "file and memory give different results");
    Expect(ReportText(FromFile) == ReportText(FromMemory), "file and memory give different reports");
    return 0;
}

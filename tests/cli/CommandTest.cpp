// The commands run in-process through the library: option parsing, names, memory.
#include "CliRun.h"
#include "Commands.h"
#include "Hex.h"
#include "Names.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <new>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

// Splits Text at each newline with getline, so a trailing newline adds no empty last element and
// empty Text gives an empty vector; for example "a\nb\n" gives {"a", "b"}. The tests count stderr
// lines and one-per-line JSON objects this way.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Result.push_back(Line);
    return Result;
}

// An empty Part always matches, because find returns 0 for it.
bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// The data chunk holds 4 bytes, which is why the read test below waits for the report line
// "chankSize 4".
TBytes SmallWave()
{
    return WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {1, 2, 3, 4}));
}

// Output that keeps its last Keep bytes (all when Keep is 0), counts the rest, and
// notes how much had been written at each flush.
class TCapture final : public std::streambuf {
public:
    // With Keep at 0 nothing is ever trimmed, so Text stays aligned with Written and the Flushes
    // offsets can index it directly.
    explicit TCapture(std::size_t Keep = 0) : Keep(Keep) {}

    std::string Text;
    // Counts every byte written, including those trimmed from Text, so it can exceed Text.size()
    // when Keep is set.
    std::uint64_t Written = 0;
    // The value of Written at each sync, that is, at each flush of the ostream that uses this
    // buffer.
    std::vector<std::uint64_t> Flushes;

protected:
    // No put area is ever set, so every single-character write lands here; passing it to xsputn
    // keeps the appending, counting and trimming in one place. Returning not_eof reports success,
    // even when C is eof.
    int_type overflow(int_type C) override
    {
        if (C != traits_type::eof()) {
            const char Byte = traits_type::to_char_type(C);
            xsputn(&Byte, 1);
        }
        return traits_type::not_eof(C);
    }

    // Trims back to the last Keep bytes only after Text passes twice Keep, so copying happens
    // about once per Keep bytes written, not on every write. With Keep 256, Text grows to 513
    // bytes and then drops back to 256, so it always holds at least the last 256 bytes written.
    std::streamsize xsputn(const char* Bytes, std::streamsize Count) override
    {
        Text.append(Bytes, static_cast<std::size_t>(Count));
        Written += static_cast<std::uint64_t>(Count);
        if (Keep != 0 && Text.size() > 2 * Keep)
            Text.erase(0, Text.size() - Keep);
        return Count;
    }

    // Returning 0 reports success, so flushing the ostream does not set badbit.
    int sync() override
    {
        Flushes.push_back(Written);
        return 0;
    }

private:
    const std::size_t Keep;
};

// Output whose every write fails as an allocation would when memory is gone.
class TNoMemory final : public std::streambuf {
protected:
    // Both entry points throw, so no write, whether a single character or a block, gets through.
    // An ostream catches what its buffer throws and sets badbit; it rethrows only when badbit is
    // in its exceptions mask.
    int_type overflow(int_type) override { throw std::bad_alloc(); }
    std::streamsize xsputn(const char*, std::streamsize) override { throw std::bad_alloc(); }
};

// For every entry of CommandTable and both spellings of help, the output must start with a usage
// line built from the entry's Name and Synopsis. The exit status must be 0 and stderr must stay
// empty, even though the unknown option comes first on the line.
TEST(Options, EveryCommandShowsItsHelp)
{
    for (const cli::TCommand& Command : cli::CommandTable) {
        for (const char* Flag : {"-h", "--help"}) {
            const std::string Name(Command.Name);
            SCOPED_TRACE(Name + " " + Flag);
            // Help wins over everything else on the line.
            const TRun R = InProcess({Name, "--frobnicate", Flag});
            EXPECT_EQ(R.Exit, 0);
            EXPECT_EQ(R.Err, "");
            EXPECT_TRUE(R.Out.starts_with("Usage: wavpeek-cli " + Name + " " + std::string(Command.Synopsis) + "\n"))
                << R.Out;
            EXPECT_TRUE(Contains(R.Out, "Exit status")) << R.Out;
        }
    }
}

// Every usage error exits 64, prints nothing on stdout, and writes exactly one message line plus
// the same hint line. Once a command has been recognised, the message is prefixed with its name;
// an option given before the command gets no prefix. The echoed option is escaped byte by byte, so
// the single escape byte appears as the four characters \x1b.
TEST(Options, UsageErrorsHaveOneWording)
{
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } Cases[] = {
        {{}, "missing command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--frobnicate", "read", "a.wav"}, "unknown option '--frobnicate'"},
        {{"read", "--frobnicate", "a.wav"}, "read: unknown option '--frobnicate'"},
        {{"write", "--frobnicate"}, "write: unknown option '--frobnicate'"},
        {{"check", "--frobnicate", "a.wav"}, "check: unknown option '--frobnicate'"},
        {{"read", "--json=yes", "a.wav"}, "read: option '--json' takes no value"},
        {{"write", "--json"}, "write: unknown option '--json'"},
        {{"read", "--version"}, "read: unknown option '--version'"},
        {{"check"}, "check: missing FILE"},
        {{"write", "a.wav", "b.wav"}, "write: more than one FILE"},
        // What is echoed is escaped like a name.
        {{"read", "--\x1b[2J"}, "read: unknown option '--\\x1b[2J'"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        const TRun R = InProcess(Case.Args);
        EXPECT_EQ(R.Exit, 64);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err, std::string("wavpeek-cli: ") + Case.Message + "\nTry 'wavpeek-cli --help'.\n");
    }
}

// After "--", everything is a FILE, even text that looks like an option, a help flag or a command
// name. So -h shows no help here, and each such argument fails to open on its own line with exit
// 66.
TEST(Options, EverythingAfterDoubleDashIsAFile)
{
    // Also after a first FILE, where the parser would hand "--" back to the program.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"read", "/nonexistent/a", "--", "--json", "-h", "read"},
          std::vector<std::string>{"check", "--", "--json", "/nonexistent/a"}}) {
        SCOPED_TRACE(Args.front());
        const TRun R = InProcess(Args);
        EXPECT_EQ(R.Exit, 66) << R.Err;
        EXPECT_EQ(R.Out, "");
        for (const auto& Line : Lines(R.Err))
            EXPECT_TRUE(Line.starts_with("wavpeek-cli: Cannot open file ")) << Line;
        // One stderr line per file argument, that is, everything except the command and "--": 6 -
        // 2 = 4 files in the first case and 4 - 2 = 2 in the second.
        EXPECT_EQ(Lines(R.Err).size(), Args.size() - 2);
    }
}

// EscapeName keeps valid printable UTF-8 and writes control bytes, including a two-byte C1
// control, as \xNN; it also doubles a backslash. Every byte of an invalid sequence (cut, overlong,
// surrogate, above U+10FFFF) is escaped on its own. In JSON "file", each invalid byte becomes one
// U+FFFD, while control bytes are kept as they are.
TEST(Names, EscapedForTheTerminalByteByByte)
{
    const struct {
        const char* Name;
        std::string Raw;
        std::string Escaped;
        std::string Json;  // "file": invalid bytes as U+FFFD
    } Cases[] = {
        {"utf8_kept", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xb5",
         "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xb5"},
        {"controls", "a\nb\x1b[2J\x7f\\", "a\\x0ab\\x1b[2J\\x7f\\\\", "a\nb\x1b[2J\x7f\\"},
        {"c1_control",
         "\xc2\x9b"
         "31m",
         "\\xc2\\x9b"
         "31m",
         "\xc2\x9b"
         "31m"},
        {"latin1_byte", "\xff.wav", "\\xff.wav", "\xef\xbf\xbd.wav"},
        // Each byte of a cut sequence alone; the byte after it starts afresh.
        {"cut_sequence",
         "\xe2\x82"
         "A",
         "\\xe2\\x82"
         "A",
         "\xef\xbf\xbd\xef\xbf\xbd"
         "A"},
        {"overlong", "\xc0\xaf", "\\xc0\\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"above_10ffff", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(report::EscapeName(Case.Raw), Case.Escaped);
        nlohmann::ordered_json Object;
        report::PutFileName(Object, Case.Raw);
        EXPECT_EQ(Object["file"], Case.Json);
        // "file_bytes" appears exactly when "file" differs from the raw bytes, that is, only for
        // invalid UTF-8. Names with controls are escaped in terminal text but carry no
        // "file_bytes".
        if (Case.Json == Case.Raw)
            EXPECT_FALSE(Object.contains("file_bytes"));
        else
            EXPECT_EQ(Object["file_bytes"], HexBytes(Case.Raw));
    }
    // Lowercase, two hex digits per byte, with no separators.
    EXPECT_EQ(HexBytes("\xff.A"), "ff2e41");
}

// The three names of the hostile-name reviews, through every command.
struct TNameCase {
    // Names the case for SCOPED_TRACE.
    const char* Label;
    std::string Name;
    std::string Escaped;
    std::string JsonFile;
    // This is the hex of Name alone; the tests prepend the hex of the directory path to it.
    const char* FileBytes;  // nullptr when the name is valid UTF-8
};

// The three cases are valid UTF-8, valid UTF-8 with control bytes (escaped in text, kept raw in
// JSON), and an invalid byte (escaped in text, replaced in JSON, and given exactly in
// "file_bytes").
const TNameCase NameCases[] = {
    {"accent", "caf\xc3\xa9.wav", "caf\xc3\xa9.wav", "caf\xc3\xa9.wav", nullptr},
    {"newline_escape", "a\nb\x1b[2J.wav", "a\\x0ab\\x1b[2J.wav", "a\nb\x1b[2J.wav", nullptr},
    {"byte_ff", "\xff.wav", "\\xff.wav", "\xef\xbf\xbd.wav", "ff2e776176"},
};

// Every place a path reaches the terminal uses the escaped form: report headers, warnings, status
// lines, and open and create failures. A read of the damaged file exits 1, a missing input exits
// 66, and an output in a missing directory exits 73.
TEST(Names, TextOutputNeverCarriesTheRawName)
{
    for (const TNameCase& Case : NameCases) {
        SCOPED_TRACE(Case.Label);
        TTempDir Dir;
        const std::string Path = Dir.File(Case.Name);
        const std::string Shown = Dir.Path() + "/" + Case.Escaped;
        // Claims 100 bytes and ends after the form type: a warning and a status line.
        WriteFileBytes(Path, TRiff().Id("RIFF").U32(100).Id("WAVE"));

        // The same path is given twice, so there are two reports: the second header comes after a
        // blank line, and stderr gets a warning and a status line for each copy.
        TRun R = InProcess({"read", Path, Path});
        EXPECT_EQ(R.Exit, 1);
        EXPECT_TRUE(R.Out.starts_with("==> " + Shown + " <==\nRIFF\n")) << R.Out;
        EXPECT_TRUE(Contains(R.Out, "\n\n==> " + Shown + " <==\n")) << R.Out;
        const auto ErrLines = Lines(R.Err);
        // Four lines means two per file; the ASSERT guards the indexing below.
        ASSERT_EQ(ErrLines.size(), 4u) << R.Err;
        EXPECT_TRUE(ErrLines[0].starts_with("wavpeek-cli: warning: " + Shown + ": the RIFF size")) << ErrLines[0];
        EXPECT_TRUE(ErrLines[1].starts_with("wavpeek-cli: " + Shown + ": file ends before")) << ErrLines[1];

        R = InProcess({"check", Path, Path});
        EXPECT_TRUE(R.Out.starts_with("==> " + Shown + " <==\n")) << R.Out;

        const std::string Missing = Dir.File("missing-" + Case.Name);
        const std::string MissingShown = Dir.Path() + "/missing-" + Case.Escaped;
        for (const char* Command : {"read", "check"}) {
            R = InProcess({Command, Missing});
            EXPECT_EQ(R.Exit, 66);
            EXPECT_EQ(R.Err, "wavpeek-cli: Cannot open file \"" + MissingShown + "\". No such file or directory.\n");
        }
        // The directory "no-such-dir" is never created, so write cannot create its file and must
        // show the escaped path in the failure message.
        R = InProcess({"write", Dir.File("no-such-dir/" + Case.Name)});
        EXPECT_EQ(R.Exit, 73);
        EXPECT_EQ(R.Err, "wavpeek-cli: Cannot create file \"" + Dir.Path() + "/no-such-dir/" + Case.Escaped +
                             "\". No such file or directory.\n");
    }
}

// Each read or check with one present and one missing file writes one JSON object per line. The
// overall exit is 66 because one file failed to open. "file" carries the whole path in JSON form,
// and "file_bytes", when present, covers the whole path, directory included.
TEST(Names, JsonGivesTheNameAndItsExactBytes)
{
    for (const TNameCase& Case : NameCases) {
        SCOPED_TRACE(Case.Label);
        TTempDir Dir;
        const std::string Path = Dir.File(Case.Name);
        const std::string Missing = Dir.File("missing-" + Case.Name);
        WriteFileBytes(Path, SmallWave());
        for (const char* Command : {"read", "check"}) {
            SCOPED_TRACE(Command);
            const TRun R = InProcess({Command, "--json", Path, Missing});
            EXPECT_EQ(R.Exit, 66);
            const auto Objects = Lines(R.Out);
            ASSERT_EQ(Objects.size(), 2u) << R.Out;
            const auto Found = nlohmann::json::parse(Objects[0]);
            const auto Unopened = nlohmann::json::parse(Objects[1]);
            EXPECT_EQ(Found["file"], Dir.Path() + "/" + Case.JsonFile);
            EXPECT_EQ(Unopened["file"], Dir.Path() + "/missing-" + Case.JsonFile);
            EXPECT_EQ(Unopened["exit"], 66);
            EXPECT_TRUE(Unopened["error"].get<std::string>().starts_with("Cannot open file ")) << Unopened;
            if (Case.FileBytes == nullptr) {
                EXPECT_FALSE(Found.contains("file_bytes"));
                EXPECT_FALSE(Unopened.contains("file_bytes"));
            } else {
                // For the byte_ff case, the expected "file_bytes" is DirHex + "ff2e776176" for the
                // present file, with the hex of "missing-" inserted before the name for the
                // missing one.
                const std::string DirHex = HexBytes(Dir.Path() + "/");
                EXPECT_EQ(Found["file_bytes"], DirHex + Case.FileBytes);
                EXPECT_EQ(Unopened["file_bytes"], DirHex + HexBytes("missing-") + Case.FileBytes);
            }
        }
    }
}

// The report must reach Out, with a flush, before the data chunk is loaded. TCapture records the
// byte count at every sync, and the test passes if the output up to some flush ends with the data
// chunk's lines. In the JSON case, those lines appear as quoted array strings.
TEST(Read, ReportIsOutBeforeTheDataIsLoaded)
{
    TTempDir Dir;
    const std::string Path = Dir.File("small.wav");
    WriteFileBytes(Path, SmallWave());
    const struct {
        bool Json;
        const char* ShownBeforeLoad;  // the end of the output at the flush before the load
    } Cases[] = {{false, "data\nchankSize 4\n"}, {true, "\"data\",\"chankSize 4\""}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Json);
        TCapture Capture;
        std::ostream Out(&Capture);
        std::ostringstream Err;
        EXPECT_EQ(cli::Run(Case.Json ? std::vector<std::string>{"read", "--json", Path}
                                     : std::vector<std::string>{"read", Path},
                           Out, Err),
                  0);
        bool FlushedAtLoad = false;
        // The output up to each recorded flush is checked; a single match anywhere is enough.
        for (const std::uint64_t At : Capture.Flushes)
            FlushedAtLoad = FlushedAtLoad || Capture.Text.substr(0, At).ends_with(Case.ShownBeforeLoad);
        EXPECT_TRUE(FlushedAtLoad) << Capture.Text;
    }
}

TEST(Memory, RunningOutEndsEveryCommandWithSeventyOne)
{
    TTempDir Dir;
    const std::string Path = Dir.File("small.wav");
    WriteFileBytes(Path, SmallWave());
    // The reader turns what its report target throws into status 1; that must not
    // hide memory running out in the command line's own output.
    for (const auto& Args :
         {std::vector<std::string>{"read", Path}, std::vector<std::string>{"read", "--json", Path},
          std::vector<std::string>{"check", Path}, std::vector<std::string>{"check", "--json", Path}}) {
        SCOPED_TRACE(Args[1]);
        TNoMemory NoMemory;
        std::ostream Out(&NoMemory);
        // Without this, the ostream would swallow the bad_alloc into badbit, and Run would never
        // see memory running out.
        Out.exceptions(std::ios::badbit);
        std::ostringstream Err;
        // For read and check, in both text and JSON, the only acceptable result is 71 with exactly
        // this one message on Err.
        EXPECT_EQ(cli::Run(Args, Out, Err), 71);
        EXPECT_EQ(Err.str(), "wavpeek-cli: Out of memory.\n");
    }
}

TEST(Memory, JsonOfFourMillionChunksStaysFlat)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer's shadow memory";
    // Each empty JUNK chunk is an 8-byte header only, so 4,000,000 of them add 32,000,000 bytes to
    // the file.
    constexpr std::uint32_t Chunks = 4000000;
    TTempDir Dir;
    const std::string Path = Dir.File("many.wav");
    {
        TRiff Body;
        for (std::uint32_t I = 0; I < Chunks; ++I)
            Body.Chunk("JUNK", {});
        Body.Chunk("fmt ", FmtBody(16)).Chunk("data", {});
        WriteFileBytes(Path, WaveFile(Body));
    }
    EXPECT_EQ(InChild(
                  [&]() -> std::string {
                      // The limit is set inside the child, so the test process itself keeps its
                      // full address space; 64u << 20 is 67,108,864 bytes.
                      LimitAddressSpace(64u << 20);
                      // Keeping only the tail keeps the capture's own memory small under the cap.
                      // Text always holds at least the last 256 bytes, which is more than the
                      // roughly 211-byte suffix checked below.
                      TCapture Capture(256);
                      std::ostream Out(&Capture);
                      std::ostringstream Err;
                      const int Exit = cli::Run({"read", "--json", Path}, Out, Err);
                      if (Exit != 0)
                          return "exit " + std::to_string(Exit) + ": " + Err.str();
                      // Two report lines a chunk; the object ends as a complete read does.
                      if (Capture.Written < 2ull * Chunks * 8)
                          return "only " + std::to_string(Capture.Written) + " bytes written";
                      // The expected size is 8 × 4,000,000 + 44 = 32,000,044: the junk chunk
                      // headers plus the 44 bytes of the rest of the file.
                      if (!Capture.Text.ends_with("\"RealFileSize : " + std::to_string(8ull * Chunks + 44) +
                                                  "\"],\"status\":0,\"size_mismatch\":false,\"sample_rate\":44100,"
                                                  "\"byte_rate\":88200,\"bits_per_sample\":16,\"channels\":1,"
                                                  "\"data_bytes\":0,\"data_loaded\":0,\"out_of_memory\":false,"
                                                  "\"memory_requested\":null}\n"))
                          return "object ends with " + Capture.Text;
                      return std::string();
                  },
                  600),
              "");
}

// In the first case, "data" claims 1 << 30 = 1,073,741,824 bytes that the file really holds, so
// under the 64 MiB cap the load is refused. The report must name that exact size and set
// out_of_memory. In the second case, "data" claims 64 bytes but only 16 exist, so the report shows
// a short read with no memory failure and memory_requested null.
TEST(Memory, RefusedLoadSaysHowMuchWasAskedFor)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer's shadow memory";
    const struct {
        const char* Name;
        std::uint32_t Claim;
        bool Present;  // the file holds the claimed bytes (sparse)
        std::string StatusLine;
        nlohmann::json Json;  // the members that tell what happened to the data
    } Cases[] = {
        {"memory_refused",
         1u << 30,
         true,
         "memory ran out: the sample data needs 1073741824 bytes (status 1)",
         {{"status", 1},
          {"data_bytes", 0},
          {"data_loaded", 0},
          {"out_of_memory", true},
          {"memory_requested", 1073741824}}},
        // A cut file: the stream has the claimed size, the file gave 16 bytes of it.
        {"cut_file",
         64,
         false,
         "file ends before the walk was complete, or could not be read (status 1)",
         {{"status", 1},
          {"data_bytes", 64},
          {"data_loaded", 16},
          {"out_of_memory", false},
          {"memory_requested", nullptr}}},
    };
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Path = Dir.File(Case.Name);
        const TBytes Head = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Id("data").U32(Case.Claim).Fill(16, 7));
        WriteFileBytes(Path, Head);
        if (Case.Present) {
            // Head ends with the 16 fill bytes, so a size of Head.size() - 16 + Claim makes the
            // data chunk hold exactly Claim bytes. The file is extended sparsely, without writing
            // 1 GiB.
            ASSERT_EQ(truncate(Path.c_str(), static_cast<off_t>(Head.size() - 16 + Case.Claim)), 0);
        }

        EXPECT_EQ(InChild([&]() -> std::string {
                      LimitAddressSpace(64u << 20);
                      TRun Plain = InProcess({"read", Path});
                      // The sparse file also differs from its stated size: a warning comes first.
                      const auto ErrLines = Lines(Plain.Err);
                      // Only the last stderr line is compared, because the size warning may come
                      // before it.
                      if (Plain.Exit != 1 || ErrLines.empty() ||
                          ErrLines.back() != "wavpeek-cli: " + Path + ": " + Case.StatusLine)
                          return "plain: exit " + std::to_string(Plain.Exit) + ", " + Plain.Err;
                      TRun Json = InProcess({"read", "--json", Path});
                      auto Object = nlohmann::json::parse(Json.Out);
                      // Only the members listed in Case.Json are compared; any others in the
                      // object are not checked.
                      for (const auto& [Key, Value] : Case.Json.items())
                          if (Object[Key] != Value)
                              return "json: " + Json.Out;
                      return std::string();
                  }),
                  "");
    }
}

}  // namespace
}  // namespace wavpeek::test

/*
 * Drives the check command in process and checks its plain and JSON output, exit codes and error
 * text for files built from fixtures or TRiff chunks and written to a temporary folder. The plain
 * report heads each file with a "==> name <==" line and escapes unprintable bytes. With --json it
 * prints one object per line, which the tests split with getline and parse one by one. Later
 * suites compare the streamed JSON writer with the whole object's dump, show how the diagnostic
 * limit keeps every error, how runs of one code merge into one entry, how unopenable files are
 * named, and the --hash digest.
 */
#include "CheckRender.h"
#include "ChunkTestSupport.h"
#include "CliRun.h"
#include "Commands.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavpeek;
using namespace wavpeek::test;

namespace {

// Every run goes through the same in-process entry under the command name "check". The returned
// TRun holds the exit code and the captured standard output and error.
TRun RunCheck(const std::vector<std::string>& Args)
{
    return InProcess("check", Args);
}

// Fixture giving each test its own temporary folder and two prepared wave images.
class CheckCommand : public testing::Test {
protected:
    // Writes the bytes under Name in the test's folder and returns the full path, which the
    // reports then echo in their headings and messages.
    std::string Write(const std::string& Name, const TBytes& Bytes)
    {
        const std::string Path = Dir.File(Name);
        WriteFileBytes(Path, Bytes);
        return Path;
    }

    TTempDir Dir;
    // A minimal wave: the 12-byte head, a fmt chunk of 8 + 16 bytes and a data chunk of 8 + 4
    // bytes, 48 bytes in all, which is the total the account line below expects.
    const TBytes Clean = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {1, 2, 3, 4}));
    // A chunk named ESC [ 2 J, which would clear the screen if written raw.
    const TBytes Hostile = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("\x1b[2J", {}).Chunk("data", {}));
};

// Two files in one run: the first report starts the output and the second follows a blank line.
// The hostile id sits at offset 36, after the 12-byte head and the 24-byte fmt chunk. It must
// appear only as an escape, with no raw ESC anywhere in the output.
TEST_F(CheckCommand, PlainOutputHeadsEachFileAndEscapesHostileBytes)
{
    const std::string A = Write("a.wav", Clean), B = Write("b.wav", Hostile);
    const TRun R = RunCheck({A, B});
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "");
    // rfind from position 0 returns 0 only when the output begins with this heading and kind line.
    EXPECT_EQ(R.Out.rfind("==> " + A + " <==\nkind: RIFF (little-endian)", 0), 0u) << R.Out;
    EXPECT_NE(R.Out.find("\n\n==> " + B + " <==\n"), std::string::npos);
    EXPECT_NE(R.Out.find("offset 36: \"\\x1b[2J\" size 0\n"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("warning at 36 [id-unprintable]"), std::string::npos);
    EXPECT_EQ(R.Out.find('\x1b'), std::string::npos);
    // The account line of the clean file sums every byte: header 12, chunk headers 2 * 8, bodies
    // 16 + 4, so 48 of 48 with nothing left over.
    EXPECT_NE(R.Out.find("account: header 12 + chunk headers 16 + bodies 20 + pad bytes 0 + gaps 0 + trailing 0 "
                         "= 48 of 48 bytes\n"),
              std::string::npos);
}

// The broken copy has one byte that its RIFF size does not cover. That makes its check fail, and
// the run exits 1 even though the LIST file passes.
TEST_F(CheckCommand, JsonGivesOneParsableObjectPerFile)
{
    TBytes Broken = Clean;
    Broken.push_back(0);  // one trailing byte: an error
    const std::vector<TNamedFile> Fixtures = CheckFixtures();
    // The LIST fixture is found by name, and the ASSERT below stops the test if the fixture set
    // has no such entry.
    const auto List = std::find_if(Fixtures.begin(), Fixtures.end(),
                                   [](const TNamedFile& F) { return F.Name == "list_info_odd_text"; });
    ASSERT_NE(List, Fixtures.end());
    const TRun R = RunCheck({"--json", Write("list.wav", List->Bytes), Write("broken.wav", Broken)});
    EXPECT_EQ(R.Exit, 1);

    std::istringstream Lines(R.Out);
    std::string Line;
    std::vector<nlohmann::json> Objects;
    // Each output line must parse on its own as one complete JSON object, and there must be
    // exactly one per file.
    while (std::getline(Lines, Line))
        Objects.push_back(nlohmann::json::parse(Line));
    ASSERT_EQ(Objects.size(), 2u);

    const nlohmann::json& First = Objects[0];
    EXPECT_EQ(First["kind"], "RIFF");
    EXPECT_EQ(First["riff_size"], 82);
    EXPECT_EQ(First["length"], 90);
    EXPECT_EQ(First["format"]["format_name"], "PCM");
    EXPECT_EQ(First["data"]["frames"], 2);
    // The third top-level chunk is the LIST. Its first INFO entry carries both its decoded text
    // and its pad state.
    const nlohmann::json& Info = First["chunks"][2];
    EXPECT_EQ(Info["list_type"], "INFO");
    EXPECT_EQ(Info["chunks"][0]["text"], "Hello");
    EXPECT_EQ(Info["chunks"][0]["pad"], "zero");
    EXPECT_EQ(First["account"]["total"], 90);

    const nlohmann::json& Second = Objects[1];
    ASSERT_FALSE(Second["diagnostics"].empty());
    EXPECT_EQ(Second["diagnostics"][0]["severity"], "error");
    EXPECT_EQ(Second["diagnostics"][0]["code"], "riff-size-under");
    // The extra count is the single appended byte, reported under riff-size-under as the first
    // diagnostic.
    EXPECT_EQ(Second["diagnostics"][0]["numbers"]["extra"], 1);
}

// Decoded bext, cue and ID3 fields are printed indented beneath their own chunk's line in text and
// nested under that chunk's object in JSON.
TEST_F(CheckCommand, DecodedFieldsStandUnderTheirChunkAndInItsJson)
{
    TBytes Bext = BextBody(2);
    Bext[0] = 0x1b;  // ESC as the first byte of the description
    const std::string Broadcast = Write("bext.wav", WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("bext", Bext)));
    const std::string Cues = Write("cue.wav", ChunkFixture("cue_labels_good"));
    const std::string Tag = Write("id3.wav", ChunkFixture("id3_v23"));

    const TRun Plain = RunCheck({Broadcast, Cues, Tag});
    // Each expected line is matched whole, indentation included. The depth shows the nesting: two
    // spaces for a chunk, four for its fields, six for a sub-chunk inside a LIST and eight for
    // that sub-chunk's fields.
    for (const char* Line : {"  offset 36: \"bext\" size 630\n    description: \"\\x1bake 1\"\n",
                             "    time reference: 158760000 samples, 01:00:00.000 at 44100 Hz\n",
                             "    loudness: -23.00 LUFS, range 5.00 LU, max true peak -1.00 dBTP",
                             "    cue point 1: sample 0 (0.000000 s), length 2, label \"Intro\"\n",
                             "    cue point 2: sample 2 (0.000045 s), note \"end\"\n",
                             "      offset 108: \"labl\" size 10\n        cue point 1: \"Intro\"\n",
                             "    artist: \"Art\\xf0\\x9f\\x8e\\xb5\"\n"})
        EXPECT_NE(Plain.Out.find(Line), std::string::npos) << Line << "\n" << Plain.Out;
    // The ESC planted in the description must reach the text only as its escape.
    EXPECT_EQ(Plain.Out.find('\x1b'), std::string::npos);

    const TRun Json = RunCheck({"--json", Broadcast, Cues, Tag});
    std::istringstream Lines(Json.Out);
    std::string Line;
    std::vector<nlohmann::json> Objects;
    while (std::getline(Lines, Line))
        Objects.push_back(nlohmann::json::parse(Line));
    ASSERT_EQ(Objects.size(), 3u);
    // JSON keeps the description's bytes as they are, ESC included; only the text form escapes it.
    const nlohmann::json& B = Objects[0]["chunks"][1]["bext"];
    EXPECT_EQ(B["description"], "\x1b"
                                "ake 1");
    EXPECT_EQ(B["time_reference_clock"], "01:00:00.000");
    EXPECT_EQ(B["loudness_value"], -23.0);
    EXPECT_EQ(B["umid"].get<std::string>().substr(0, 8), "060a2b34");
    const nlohmann::json& Points = Objects[1]["chunks"][1]["cue"]["points"];
    EXPECT_EQ(Points[0]["label"], "Intro");
    // A cue point with no label reads as null while its note still comes through.
    EXPECT_EQ(Points[1]["label"], nullptr);
    EXPECT_EQ(Points[1]["note"], "end");
    EXPECT_EQ(Objects[1]["chunks"][2]["chunks"][2]["label"]["purpose"], "rgn ");
    // Text the tag names as UTF-16 arrives as UTF-8, not re-encoded byte by byte.
    EXPECT_EQ(Objects[2]["chunks"][1]["id3"]["artist"], "Art\xF0\x9F\x8E\xB5");
    EXPECT_EQ(Objects[2]["chunks"][1]["id3"]["version"], "2.3.0");
}

// Without --verify the stated digest is only shown, so a wrong one still exits 0. With --verify a
// mismatch becomes an md5-mismatch error and exit code 1.
TEST_F(CheckCommand, VerifyComparesTheStatedMd5WithTheData)
{
    const std::string Good = Write("good.wav", ChunkFixture("md5_good"));
    const std::string Wrong = Write("wrong.wav", ChunkFixture("md5_wrong"));
    EXPECT_EQ(RunCheck({Wrong}).Exit, 0);

    const TRun Verified = RunCheck({"--verify", Wrong});
    EXPECT_EQ(Verified.Exit, 1);
    EXPECT_NE(Verified.Out.find("    computed: 08d6c05a21512a79a1dfeb9d2a8f262f, differs\n"), std::string::npos)
        << Verified.Out;
    EXPECT_NE(Verified.Out.find("error at 44 [md5-mismatch]"), std::string::npos);

    // A plain JSON run leaves computed null; only --verify fills it and reports whether it
    // matches.
    const nlohmann::json Plain = nlohmann::json::parse(RunCheck({"--json", Good}).Out);
    EXPECT_EQ(Plain["chunks"][1]["md5"]["computed"], nullptr);
    const TRun Matching = RunCheck({"--json", "--verify", Good});
    EXPECT_EQ(Matching.Exit, 0);
    EXPECT_EQ(nlohmann::json::parse(Matching.Out)["chunks"][1]["md5"]["matches"], true);
}

// Three fixtures are picked from the set by name. The O[0], O[1] and O[2] indices below rely on
// CheckFixtures listing them as riff_size_zero, placeholder_minus_one, ms_adpcm.
TEST_F(CheckCommand, ShowsPlaceholdersBlocksFactAndChunksBeyondTheRiffSize)
{
    std::vector<std::string> Files;
    for (const TNamedFile& F : CheckFixtures())
        if (F.Name == "riff_size_zero" || F.Name == "placeholder_minus_one" || F.Name == "ms_adpcm")
            Files.push_back(Write(F.Name + ".wav", F.Bytes));
    ASSERT_EQ(Files.size(), 3u);

    std::vector<std::string> Args = {"--json"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    const TRun Json = RunCheck(Args);
    std::istringstream Lines(Json.Out);
    std::string Line;
    std::vector<nlohmann::json> O;
    while (std::getline(Lines, Line))
        O.push_back(nlohmann::json::parse(Line));
    ASSERT_EQ(O.size(), 3u);
    // The fmt chunk lies 24 bytes beyond the RIFF size, yet it is read all the same and is not
    // marked as a placeholder.
    EXPECT_EQ(O[0]["chunks"][0]["past_riff_end"], 24);
    EXPECT_FALSE(O[0]["chunks"][0].contains("placeholder"));
    EXPECT_EQ(O[0]["data"]["duration_from"], "frames");
    EXPECT_EQ(O[1]["data"]["placeholder"], true);
    // The size field keeps the 0xFFFFFFFF stored on disk, while size is the 6 bytes the file
    // really holds.
    EXPECT_EQ(O[1]["data"]["size_field"], 4294967295u);
    EXPECT_EQ(O[1]["data"]["size"], 6);
    EXPECT_EQ(O[1]["chunks"][1]["placeholder"], true);
    EXPECT_EQ(O[1]["diagnostics"][0]["code"], "header-not-finalised");
    EXPECT_EQ(O[2]["format"]["samples_per_block"], 500);
    EXPECT_EQ(O[2]["format"]["coefficients"][1], nlohmann::json::array({512, -256}));
    // For block-coded data the frame count comes from fact: 990, against 2 * 500 = 1000 from the
    // blocks.
    EXPECT_EQ(O[2]["fact"]["sample_length"], 990);
    EXPECT_EQ(O[2]["data"]["blocks"], 2);
    EXPECT_EQ(O[2]["data"]["frames"], 990);
    EXPECT_EQ(O[2]["data"]["duration_from"], "fact");

    // The same three files without --json must give the matching sentences in text.
    const std::string Text = RunCheck(Files).Out;
    for (const char* Part :
         {"offset 12: \"fmt \" size 16, 24 bytes beyond the RIFF size\n",
          "offset 36: \"data\" size 6 (field 4294967295), placeholder size: runs to the end of the file\n",
          "data: offset 36, size 6 (field 4294967295: the header was never finalised), 3 frames, 0.000068 s "
          "(from data bytes / block align)\n",
          "  samples per block 500, predictor pairs 7: (256, 0) (512, -256) (0, 0)",
          "fact: offset 70, size 4, sample length 990\n",
          "2 blocks of 500 samples, 990 frames, 0.123750 s (from the \"fact\" sample length)\n"})
        EXPECT_NE(Text.find(Part), std::string::npos) << Part << "\n" << Text;
}

// The evidence that decided where the samples end, in both outputs: the layout repair writes.
TEST_F(CheckCommand, NamesWhatDecidedWhereTheDataEnds)
{
    const std::vector<TNamedFile> Fixtures = CheckFixtures();
    // Returns the bytes of the check fixture with the given name.
    const auto Bytes = [&](const std::string& Name) {
        return std::find_if(Fixtures.begin(), Fixtures.end(), [&](const TNamedFile& F) { return F.Name == Name; })
            ->Bytes;
    };
    const std::string Chain = Write("chain.wav", Bytes("unfinalised_chunks_after")),
                      Wrong = Write("wrong.wav", Bytes("data_size_over_chunks_after")),
                      Stale = Write("stale.wav", Bytes("sizes_from_last_update")), Plain = Write("plain.wav", Clean);
    // Each case names the evidence the data's end came from and the size that follows from it. Two
    // files end at the chunk chain after the data, one at whole frames to the end of the file, and
    // the clean file keeps its stated size of four.
    const struct {
        std::string File, End;
        std::uint64_t Size;
    } Cases[] = {
        {Chain, "chunk-chain", 8}, {Wrong, "chunk-chain", 8}, {Stale, "whole-frames", 20}, {Plain, "stated", 4}};
    for (const auto& Case : Cases) {
        const nlohmann::json J = nlohmann::json::parse(RunCheck({"--json", Case.File}).Out);
        EXPECT_EQ(J["data"]["end"], Case.End) << Case.File;
        EXPECT_EQ(J["data"]["size"], Case.Size) << Case.File;
    }
    const std::string Text = RunCheck({Chain, Wrong, Stale}).Out;
    for (const char* Part :
         {"offset 36: \"data\" size 8 (field 0), placeholder size: ends where the chunks after it begin\n",
          "offset 36: \"data\" size 8 (field 100), wrong size: the samples end where a chain of chunks runs on",
          "data: offset 36, size 20 (whole frames run on to the end of the file after sizes from the last update)",
          "warning at 40 [header-not-finalised]: the header was never finalised: the data ends where a chain of "
          "whole chunks runs from 52 to the end of the file",
          "error at 40 [data-size-wrong]: the sizes are from the last header update"})
        EXPECT_NE(Text.find(Part), std::string::npos) << Part << "\n" << Text;
}

// Exit codes seen here: 66 when a file cannot be opened, 64 for a usage error, 0 when every file
// checks clean.
TEST_F(CheckCommand, ExitCodesForUnopenableFilesAndUsageErrors)
{
    const std::string Good = Write("good.wav", Clean);
    const std::string Missing = Dir.File("missing.wav");
    // An unopenable file does not stop the run. The other file is still reported, and the failed
    // one gets no heading, only a message on standard error.
    TRun R = RunCheck({Missing, Good});
    EXPECT_EQ(R.Exit, 66);
    EXPECT_EQ(R.Err, "wavpeek-cli: Cannot open file \"" + Missing + "\". No such file or directory.\n");
    EXPECT_EQ(R.Out.find("==> " + Missing), std::string::npos);
    EXPECT_NE(R.Out.find("==> " + Good + " <=="), std::string::npos);

    // A FIFO with no writer must be refused at once, not waited on.
    const std::string Fifo = Dir.File("fifo");
    // The FIFO is made in the test folder, so the later folder walk finds it next to good.wav.
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    R = RunCheck({Fifo});
    EXPECT_EQ(R.Exit, 66);
    EXPECT_NE(R.Err.find("Not a regular file."), std::string::npos) << R.Err;
    // A folder is walked: its one *.wav file is clean and the FIFO's name is not taken.
    EXPECT_EQ(RunCheck({Dir.Path()}).Exit, 0);

    // Giving no files at all is a usage error.
    EXPECT_EQ(RunCheck({}).Exit, 64);
    // A misspelt option fails before any file is read, so standard output stays empty.
    R = RunCheck({"--jsn", Good});
    EXPECT_EQ(R.Exit, 64);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find("unknown option '--jsn'"), std::string::npos);
    // After "--" a name that begins with a dash is a file.
    EXPECT_EQ(RunCheck({"--", "--json"}).Exit, 66);
}

}  // namespace

namespace {

// The report written as it is built is the same text as the whole object dumped at
// once, for every crafted file, nested lists and decoded bodies included.
TEST(CheckJsonStream, SameBytesAsTheWholeObject)
{
    // Check fixtures and chunk fixtures together, so the comparison covers nested lists and
    // decoded bodies.
    std::vector<TNamedFile> Files = CheckFixtures();
    for (TNamedFile& F : ChunkFixtures())
        Files.push_back(std::move(F));
    for (const TNamedFile& F : Files) {
        SCOPED_TRACE(F.Name);
        const check::TCheckResult Result = check::CheckBytes(F.Bytes);
        std::ostringstream Streamed;
        // The name holds a byte that is not well-formed UTF-8, so both writers must treat it the
        // same way.
        report::WriteCheckJson("dir/\xff" + F.Name + ".wav", Result, Streamed);
        EXPECT_EQ(Streamed.str(), report::CheckJson("dir/\xff" + F.Name + ".wav", Result).dump());
    }
}

}  // namespace

namespace {

// Thousands of warnings before the errors: the limit drops warnings, never errors, and
// the errors of one code beyond it are one diagnostic with their count and the offsets
// of the first and the last. The counts by severity do not depend on the limit.
TEST(DiagnosticLimit, KeepsEveryErrorAndCountsEachSeverity)
{
    // An empty data chunk, then 3000 empty JUNK chunks, which the test expects to draw at least
    // 3000 warnings and notes, then five more fmt chunks, each an fmt-duplicate error.
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16)).Chunk("data", {});
    for (int I = 0; I < 3000; ++I)
        Chunks.Chunk("JUNK", {});
    // The first duplicate's offset is the 12-byte file head plus every chunk so far. Each fmt
    // chunk is 24 bytes, so the fifth starts 4 * 24 bytes later.
    const std::uint64_t FirstDuplicate = 12 + Chunks.Bytes().size();
    for (int I = 0; I < 5; ++I)
        Chunks.Chunk("fmt ", FmtBody(16));
    const TBytes File = WaveFile(Chunks);
    const check::TCheckResult R = check::CheckBytes(File);
    EXPECT_EQ(R.Errors, 5u);
    EXPECT_GE(R.Warnings + R.Notes, 3000u);
    std::vector<const check::TDiagnostic*> Errors;
    for (const check::TDiagnostic& D : R.Diagnostics)
        if (D.Severity == check::TSeverity::Error)
            Errors.push_back(&D);
    // All five errors fold into one diagnostic carrying the count and the first and last offsets.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(check::CodeKey(Errors[0]->Code), "fmt-duplicate");
    EXPECT_EQ(Errors[0]->Count, 5u);
    EXPECT_EQ(Errors[0]->Offset, FirstDuplicate);
    EXPECT_EQ(Errors[0]->LastOffset, FirstDuplicate + 4 * 24);
    // The list keeps the limit's worth of warnings and notes plus the one error entry. Every
    // dropped warning and note is counted as suppressed.
    EXPECT_EQ(R.Diagnostics.size(), check::DiagnosticLimit + 1);
    EXPECT_EQ(R.SuppressedDiagnostics, R.Warnings + R.Notes - check::DiagnosticLimit);

    TTempDir Dir;
    const std::string Path = Dir.File("many.wav");
    WriteFileBytes(Path, File);
    // Even with -q the JSON report is printed, and its totals match the counts in memory, not the
    // trimmed list.
    const TRun Json = RunCheck({"--json", "-q", Path});
    EXPECT_EQ(Json.Exit, 1);
    const nlohmann::json Report = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(Report["errors"], 5);
    EXPECT_EQ(Report["warnings"], R.Warnings);
    EXPECT_EQ(Report["notes"], R.Notes);
    // The merged error entry comes last in the list, after the kept warnings.
    const nlohmann::json& Last = Report["diagnostics"].back();
    EXPECT_EQ(Last["severity"], "error");
    EXPECT_EQ(Last["count"], 5);
    EXPECT_EQ(Last["last_offset"], FirstDuplicate + 4 * 24);
    const TRun Text = RunCheck({Path});
    EXPECT_NE(Text.Out.find("[fmt-duplicate]"), std::string::npos);
    EXPECT_NE(Text.Out.find(" (5 times, the last at " + std::to_string(FirstDuplicate + 4 * 24) + ")\n"),
              std::string::npos);
}

}  // namespace

namespace {

// A run of one code is one diagnostic with its count and the offsets of the first and
// the last, in JSON and in text, well below the limit; another code between two runs
// keeps them apart, and the counts by severity still count each one.
TEST(DiagnosticRuns, ARunOfOneCodeIsOneEntryWithItsCountAndOffsets)
{
    // Layout: fmt, three empty chunks with an ESC id, a second fmt, two empty chunks with
    // unprintable ids, then data.
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16));
    for (int I = 0; I < 3; ++I)
        Chunks.Chunk("\x1b[2J", {});
    Chunks.Chunk("fmt ", FmtBody(16));
    Chunks
        .Chunk("\x01"
               "abc",
               {})
        .Chunk("\x02"
               "abc",
               {});
    Chunks.Chunk("data", {1, 2, 3, 4});
    const TBytes File = WaveFile(Chunks);
    // fmt (24) after the 12-byte head; each empty chunk is its header's 8 bytes.
    const std::uint64_t First = 36, Duplicate = First + 3 * 8, Second = Duplicate + 24;
    TTempDir Dir;
    const std::string Path = Dir.File("runs.wav");
    WriteFileBytes(Path, File);

    const TRun Json = RunCheck({"--json", Path});
    EXPECT_EQ(Json.Exit, 1);
    const nlohmann::json Report = nlohmann::json::parse(Json.Out);
    std::vector<std::string> Entries;
    // Each entry is written as code@offset, with "xN to last" added only when the object carries a
    // count. A single diagnostic therefore must have no count key.
    for (const nlohmann::json& D : Report["diagnostics"])
        Entries.push_back(D["code"].get<std::string>() + "@" + std::to_string(D["offset"].get<std::uint64_t>()) +
                          (D.contains("count") ? " x" + std::to_string(D["count"].get<int>()) + " to " +
                                                     std::to_string(D["last_offset"].get<std::uint64_t>())
                                               : ""));
    // The fmt-duplicate between the runs keeps the unprintable ids in two entries instead of one
    // of five.
    EXPECT_EQ(Entries, (std::vector<std::string>{
                           "id-unprintable@" + std::to_string(First) + " x3 to " + std::to_string(First + 16),
                           "fmt-duplicate@" + std::to_string(Duplicate),
                           "id-unprintable@" + std::to_string(Second) + " x2 to " + std::to_string(Second + 8)}));
    // The severity counts still count all five warnings, not the two entries.
    EXPECT_EQ(Report["warnings"], 5);
    EXPECT_EQ(Report["errors"], 1);

    const TRun Text = RunCheck({Path});
    EXPECT_NE(Text.Out.find("warning at " + std::to_string(First) + " [id-unprintable]: "), std::string::npos)
        << Text.Out;
    EXPECT_NE(Text.Out.find(" (3 times, the last at " + std::to_string(First + 16) + ")\n"), std::string::npos);
    EXPECT_NE(Text.Out.find(" (2 times, the last at " + std::to_string(Second + 8) + ")\n"), std::string::npos);
    // No line of its own for the first run's second chunk at 44.
    EXPECT_EQ(Text.Out.find("warning at " + std::to_string(First + 8) + " "), std::string::npos);
}

}  // namespace

namespace {

// Audits of one tree made from different folders agree: a file that cannot be opened
// is named as given. A file too short for a form type has none, not four NULs.
TEST(CheckCommandNames, AnUnopenableFileIsNamedAsGivenAndNoFormTypeIsNull)
{
    TTempDir Dir;
    // Six bytes: the RIFF id and half a size field, too short to hold a form type.
    WriteFileBytes(Dir.File("short.wav"), {'R', 'I', 'F', 'F', 0, 0});
    char Here[4096];
    ASSERT_NE(getcwd(Here, sizeof Here), nullptr);
    // Runs from inside the folder with bare names, so the reports must show the names as given. It
    // changes back before any later assertion can end the test.
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    const TRun Run = RunCheck({"--json", "missing.wav", "short.wav"});
    ASSERT_EQ(chdir(Here), 0);
    // The missing file makes the exit code 66, and its JSON line is an error object in its place.
    EXPECT_EQ(Run.Exit, 66);
    std::vector<std::string> Lines;
    std::istringstream Stream(Run.Out);
    for (std::string Line; std::getline(Stream, Line);)
        Lines.push_back(Line);
    ASSERT_EQ(Lines.size(), 2u);
    const nlohmann::json Missing = nlohmann::json::parse(Lines[0]);
    EXPECT_EQ(Missing["error"], "Cannot open file \"missing.wav\". No such file or directory.");
    EXPECT_EQ(Run.Err, "wavpeek-cli: Cannot open file \"missing.wav\". No such file or directory.\n");
    // The short file's form_type is null, not four NUL characters.
    EXPECT_EQ(nlohmann::json::parse(Lines[1])["form_type"], nullptr);
}

}  // namespace

namespace {

// The digest of the samples alone, as md5sum gives it for the "data" body.
TEST(CheckCommandHash, AddsTheMd5OfTheDataBody)
{
    // --hash adds the MD5 of the four data bytes alone. Without the flag the key is absent, and in
    // text it is a line of its own.
    TTempDir Dir;
    const std::string Path = Dir.File("abcd.wav");
    WriteFileBytes(Path, WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {'a', 'b', 'c', 'd'})));
    const TRun Json = RunCheck({"--json", "--hash", Path});
    EXPECT_EQ(Json.Exit, 0) << Json.Err;
    const nlohmann::json Report = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(Report["md5"], "e2fc714c4727ee9395f324cd2e7f331f");
    EXPECT_FALSE(nlohmann::json::parse(RunCheck({"--json", Path}).Out).contains("md5"));
    EXPECT_NE(RunCheck({"--hash", Path}).Out.find("\ndata md5: e2fc714c4727ee9395f324cd2e7f331f\n"), std::string::npos);
}

}  // namespace

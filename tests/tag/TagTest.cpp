// tag over crafted files: what it shows, where each edit goes (patched in place,
// absorbed by padding, appended, or a copy), what it refuses, and the promise behind
// all of them: samples and untouched chunks come back byte for byte, in order.
#include "Tag.h"
#include "CliRun.h"
#include "Csv.h"
#include "Fixtures.h"
#include "HashProgress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

using TJson = nlohmann::json;

// Copies each character of Text into one byte, in order; no terminating zero is added, so a NUL
// must be pushed explicitly where a chunk needs one.
TBytes Ascii(std::string_view Text)
{
    return TBytes(Text.begin(), Text.end());
}

// Four frames of 16-bit mono samples, odd enough to catch a byte moved.
const TBytes Samples = {1, 2, 3, 4, 5, 6, 7, 8};

// In Wave's input, Body is the chunk body alone; in what Chunks returns, Body is the whole chunk:
// 8-byte header, body and any pad byte.
struct TSection {
    std::string Id;
    TBytes Body;
};

// A WAVE file of Sections, each padded to an even length.
TBytes Wave(const std::vector<TSection>& Sections)
{
    // R collects only the chunks; WaveFile puts the "RIFF" header, the size and "WAVE" in front of
    // them.
    TRiff R;
    for (const TSection& Section : Sections) {
        R.Chunk(Section.Id, Section.Body);
        // TRiff::Chunk writes no pad byte, so one is added here to keep the next chunk on an even
        // offset. For example, a 5-byte body takes 8 + 5 + 1 = 14 bytes.
        if (Section.Body.size() % 2 != 0)
            R.Fill(1);
    }
    return WaveFile(R);
}

// Builds a LIST body: the form type "INFO", then one sub-chunk per entry holding its text plus a
// NUL, each padded to an even length. For example, {"INAM", "Title"} gives a 6-byte body, a
// 14-byte sub-chunk and an 18-byte list.
TBytes InfoList(const std::vector<std::pair<std::string, std::string>>& Entries)
{
    TRiff L;
    L.Id("INFO");
    for (const auto& [Id, Text] : Entries) {
        TBytes Body = Ascii(Text);
        // The terminating NUL is part of the stored size, so the sub-chunk size is the text length
        // plus one.
        Body.push_back(0);
        L.Chunk(Id, Body);
        if (Body.size() % 2 != 0)
            L.Fill(1);
    }
    // Returned through TRiff's conversion to const TBytes&, which copies the built bytes into the
    // result.
    return L;
}

// A 16-byte PCM "fmt " body with FmtBody's defaults: tag 1, one channel, 44100 Hz, block align 2,
// 16 bits.
const TSection Fmt{"fmt ", FmtBody(16)};
// The 8 sample bytes as a "data" chunk. In Wave({Fmt, Data}) the "fmt " chunk takes offsets 12 to
// 35 and "data" starts at 36, so its samples start at 44 and the file is 52 bytes.
const TSection Data{"data", Samples};

// The top-level chunks, whole, in file order.
std::vector<TSection> Chunks(const TBytes& File)
{
    // Only top-level chunks are split out; the 12-byte RIFF header is skipped, and the contents of
    // a LIST stay inside its one entry.
    std::vector<TSection> Sections;
    // The walk stops once fewer than 8 bytes remain, so a trailing fragment shorter than a chunk
    // header is not returned.
    for (std::size_t At = 12; At + 8 <= File.size();) {
        // The chunk size is read little-endian from the four bytes after the identifier.
        const std::size_t Size = File[At + 4] | File[At + 5] << 8 | File[At + 6] << 16 | File[At + 7] << 24;
        // Header, body and pad byte, clipped to what the file still holds, so a chunk that claims
        // more than is left ends at the end of the file. For example, "fmt " at 12 with size 16
        // gives 24, and the next chunk is at 36. A size of zero still advances by 8, so the loop
        // always ends.
        const std::size_t Length = std::min(File.size() - At, 8 + Size + Size % 2);
        Sections.push_back({std::string(File.begin() + At, File.begin() + At + 4),
                            TBytes(File.begin() + At, File.begin() + At + Length)});
        // Advancing by the clipped length keeps At at or below File.size(), so the next bound
        // check cannot wrap.
        At += Length;
    }
    return Sections;
}

// Every chunk but the edited ones and padding is in After as it was in Before, in order.
void ExpectLossless(const TBytes& Before, const TBytes& After, const std::set<std::string>& Edited)
{
    // Drops the edited chunks and the four padding identifiers. The comparison uses whole chunks,
    // headers included, so a changed size or a reordering among the kept chunks makes the two
    // lists differ.
    const auto Kept = [&Edited](const TBytes& File) {
        std::vector<TBytes> Left;
        for (const TSection& Section : Chunks(File))
            if (!Edited.count(Section.Id) && !std::set<std::string>{"JUNK", "PAD ", "FLLR", "pad "}.count(Section.Id))
                Left.push_back(Section.Body);
        return Left;
    };
    // Vector equality checks count, order and every byte of each kept chunk at once.
    EXPECT_EQ(Kept(Before), Kept(After));
}

// Reads at most Count bytes from the start with a single pread, so a multi-gigabyte file is never
// read whole. The result is shorter on a short read and empty when open or the read fails.
TBytes ReadFileHead(const std::string& Path, std::size_t Count)
{
    TBytes Bytes(Count);
    const int Fd = open(Path.c_str(), O_RDONLY);
    const ssize_t Got = Fd < 0 ? -1 : pread(Fd, Bytes.data(), Count, 0);
    if (Fd >= 0)
        close(Fd);
    // A negative Got (failed open or read) becomes an empty result rather than a wrapped huge
    // size.
    Bytes.resize(Got < 0 ? 0 : static_cast<std::size_t>(Got));
    return Bytes;
}

std::uint64_t GetU64(const TBytes& Bytes, std::size_t At)
{
    std::uint64_t Value = 0;
    for (std::size_t I = 8; I-- > 0;)
        Value = Value << 8 | Bytes.at(At + I);
    return Value;
}

// Runs the "tag" command inside the test process; the returned TRun carries the exit code and the
// captured stdout and stderr.
TRun Tag(const std::vector<std::string>& Args)
{
    return InProcess("tag", Args);
}

// Parses all of stdout as one JSON document; nlohmann's parse throws if the output is not JSON,
// for example after a failed run.
TJson Json(const TRun& R)
{
    return TJson::parse(R.Out);
}

// The value of Field as tag shows it, its exact bytes; none when the file does not have it.
std::optional<std::string> Shown(const std::string& File, const std::string& Field)
{
    // The first entry of "fields" whose name matches decides the result. A field that is present
    // but unset comes back as an empty string, not as nullopt.
    const TJson Shown = Json(Tag({"--json", File}));
    for (const TJson& F : Shown["fields"])
        if (F["field"] == Field && F.contains("value_bytes")) {
            // When the report gives value_bytes, the value is hex text, two digits per byte,
            // decoded here so that bytes which are not ASCII come back exactly.
            const std::string Hex = F["value_bytes"];
            std::string Bytes;
            // The bound I + 1 < size only takes whole pairs; an odd trailing digit is ignored.
            for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
                Bytes += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
            return Bytes;
        } else if (F["field"] == Field) {
            return F["value"].get<std::string>();
        }
    return std::nullopt;
}

bool Exists(const std::string& Path)
{
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing.
    struct stat Info {};
    return lstat(Path.c_str(), &Info) == 0;
}

// 300 bytes, longer than an INFO entry can grow into without moving the chunks after it in the
// test that uses it.
const std::string Long(300, 'x');

// One in-place edit and what must follow from it: Args are the edit options, without the file and
// mode flags.
struct TPathCase {
    std::string Name;
    TBytes File;
    std::vector<std::string> Args;
    // Compared with the "how" key of tag's JSON output; only "patch" cases also run the undo
    // script.
    std::string How;  // "patch" or "copy"
    // Whether the file keeps its exact length: true when the edit fits in existing bytes or
    // padding, false when something is appended or moved.
    bool SameLength;
    // Chunk identifiers left out of the lossless comparison because the edit is meant to change
    // them.
    std::set<std::string> Edited;
    std::string Field, Value;  // read back after
};

// GoogleTest calls this to print a failing parameter, so only the case name is shown instead of a
// dump of the file bytes.
void PrintTo(const TPathCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class TagPaths : public testing::TestWithParam<TPathCase> {};

TEST_P(TagPaths, EditGoesWhereTheBytesAllowAndKeepsTheRest)
{
    // Each case writes its own file in its own temporary directory, so cases share nothing.
    const TPathCase& Case = GetParam();
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, Case.File);
    std::vector<std::string> Args = Case.Args;
    // The mode flags and the file go after the case's own options, with the file last.
    Args.insert(Args.end(), {"--in-place", "--json", File});
    const TRun R = Tag(Args);
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(Json(R)["how"], Case.How) << R.Out;
    const TBytes After = ReadFileBytes(File);
    // Compares two booleans, so the same line checks both "length kept" and "length changed"
    // cases.
    EXPECT_EQ(After.size() == Case.File.size(), Case.SameLength);
    // Beyond the chunks in Edited and padding, every chunk, samples included, must come back byte
    // for byte and in the same order.
    ExpectLossless(Case.File, After, Case.Edited);
    EXPECT_EQ(Shown(File, Case.Field), Case.Value);
    // The edited file must still pass a plain check with exit code 0.
    EXPECT_EQ(InProcess("check", {File}).Exit, 0);
    // In place, the undo script beside it gives back the file byte for byte.
    if (Case.How == "patch") {
        // An in-place patch leaves a shell script named after the file with ".wavpeek-undo"
        // appended; only patch cases check for it.
        ASSERT_TRUE(Exists(File + ".wavpeek-undo"));
        // The path is put in single quotes for sh; std::system returns 0 only when sh exits with
        // 0.
        ASSERT_EQ(std::system(("sh '" + File + ".wavpeek-undo'").c_str()), 0);
        EXPECT_EQ(ReadFileBytes(File), Case.File);
    }
}

// One coding-history line ending in CR LF, used by the cases that grow "bext" and by the CSV
// tests.
const std::string History = "A=PCM,F=44100,W=16,M=mono,T=take two of a long session\r\n";

// Cases in order: a fixed bext field patched in place; a history growing into the JUNK after it;
// bext as the last chunk, growing at the end; bext before data, which forces a copy; a missing
// bext appended; an INFO entry absorbed by PAD; an INFO entry shrinking, with the rest becoming
// padding; an INFO entry growing in the middle, which forces a copy; and bytes that are not ASCII
// stored exactly. The name generator makes each Name part of the test name, so names must stay
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Tag, TagPaths,
    testing::Values(TPathCase{"fixed_field",
                              Wave({Fmt, {"bext", BextBody(2)}, Data}),
                              {"--set", "bext.Description=Take 2"},
                              "patch",
                              true,
                              {"bext"},
                              "bext.Description",
                              "Take 2"},
                    TPathCase{"history_into_junk",
                              Wave({Fmt, {"bext", BextBody(2)}, {"JUNK", TBytes(64)}, Data}),
                              {"--set", "bext.CodingHistory=" + History},
                              "patch",
                              true,
                              {"bext"},
                              "bext.CodingHistory",
                              History},
                    TPathCase{"history_of_last_chunk",
                              Wave({Fmt, Data, {"bext", BextBody(2)}}),
                              {"--set", "bext.CodingHistory=" + History},
                              "patch",
                              false,
                              {"bext"},
                              "bext.CodingHistory",
                              History},
                    TPathCase{"history_moves_data",
                              Wave({Fmt, {"bext", BextBody(2)}, Data}),
                              {"--set", "bext.CodingHistory=" + History},
                              "copy",
                              false,
                              {"bext"},
                              "bext.CodingHistory",
                              History},
                    TPathCase{"new_bext_appended",
                              Wave({Fmt, Data}),
                              {"--set", "bext.Originator=wavpeek"},
                              "patch",
                              false,
                              {"bext"},
                              "bext.Originator",
                              "wavpeek"},
                    TPathCase{"info_entry_added_into_pad",
                              Wave({Fmt, {"LIST", InfoList({{"INAM", "Title"}})}, {"PAD ", TBytes(32)}, Data}),
                              {"--set", "INFO.IART=Someone"},
                              "patch",
                              true,
                              {"LIST"},
                              "INFO.IART",
                              "Someone"},
                    TPathCase{"info_shrinks_into_junk",
                              Wave({Fmt, {"LIST", InfoList({{"INAM", "A much longer title"}})}, Data}),
                              {"--set", "INFO.INAM=Short"},
                              "patch",
                              true,
                              {"LIST"},
                              "INFO.INAM",
                              "Short"},
                    TPathCase{"info_grows_in_middle",
                              Wave({Fmt, {"LIST", InfoList({{"INAM", "T"}})}, Data}),
                              {"--set", "INFO.INAM=" + Long},
                              "copy",
                              false,
                              {"LIST"},
                              "INFO.INAM",
                              Long},
                    TPathCase{"info_8bit_stored_exactly",
                              Wave({Fmt, Data}),
                              {"--set", "INFO.ICMT=caf\xe9 \xff\xfe"},
                              "patch",
                              false,
                              {"LIST"},
                              "INFO.ICMT",
                              "caf\xe9 \xff\xfe"}),
    [](const testing::TestParamInfo<TPathCase>& Info) { return Info.param.Name; });

TEST(Tag, RemovingTheLastInfoEntryLeavesPaddingInItsPlace)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    // The LIST holds only INAM, so removing that entry empties the list.
    const TBytes Before = Wave({Fmt, {"LIST", InfoList({{"INAM", "Title"}})}, Data});
    WriteFileBytes(File, Before);
    // --no-undo: no undo script is written or checked here.
    const TRun R = Tag({"--remove", "INFO.INAM", "--in-place", "--no-undo", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    const TBytes After = ReadFileBytes(File);
    // The length is kept: the LIST's bytes are reused rather than cut out.
    EXPECT_EQ(After.size(), Before.size());
    // Index 1 is the chunk right after "fmt ", where the LIST stood; it is now padding of the same
    // length.
    EXPECT_EQ(Chunks(After)[1].Id, "JUNK");
    EXPECT_EQ(Shown(File, "INFO.INAM"), std::nullopt);
    // JUNK is among the padding identifiers ExpectLossless skips, so only the LIST needs to be
    // named as edited.
    ExpectLossless(Before, After, {"LIST"});
}

TEST(Tag, Md5IsEmbeddedVerifiedAndCatchesAChangedSample)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, Wave({Fmt, Data}));
    // The first run has no MD5 chunk to compare with, so it writes one and reports "embedded".
    TRun R = Tag({"--embed-md5", "--in-place", "--json", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(Json(R)["md5"], "embedded");
    // md5sum of the eight sample bytes 01..08.
    EXPECT_EQ(Json(R)["md5_computed"], "0ee0646c1c77d8131cc8f4ee65c7673b");
    // check --verify recomputes the digest over the samples and must agree with the embedded one.
    EXPECT_EQ(InProcess("check", {"--verify", File}).Exit, 0);

    // With a matching MD5 already there, nothing is written: "md5" says "verified" and "how" is
    // absent or null.
    R = Tag({"--embed-md5", "--in-place", "--json", File});
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(Json(R)["md5"], "verified");
    EXPECT_EQ(Json(R)["how"], nullptr);

    TBytes Changed = ReadFileBytes(File);
    // Byte 44 is where the data body starts in Wave({Fmt, Data}): 12 for the RIFF header, 24 for
    // "fmt ", 8 for the "data" header.
    Changed[44] ^= 1;  // the first sample byte
    WriteFileBytes(File, Changed);
    EXPECT_NE(InProcess("check", {"--verify", File}).Exit, 0);
    // Without --force a stated MD5 that disagrees with the samples is a refusal: exit 1, and the
    // file stays byte for byte as it was.
    R = Tag({"--embed-md5", "--in-place", File});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_NE(R.Out.find("cannot tag; nothing was changed: the MD5 the file states"), std::string::npos) << R.Out;
    EXPECT_EQ(ReadFileBytes(File), Changed);
    // --force replaces the stale digest; --no-undo keeps the run from leaving an undo script
    // behind.
    R = Tag({"--embed-md5", "--force", "--in-place", "--no-undo", "--json", File});
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(Json(R)["md5"], "replaced");
    EXPECT_EQ(InProcess("check", {"--verify", File}).Exit, 0);
}

// Archive tools read the chunk as a little-endian 128-bit number; files we wrote with
// the printed order still hold the right digest and pass, with a note, until --force.
TEST(Tag, Md5IsStoredInTheArchiveOrderAndThePrintedOrderIsStillRight)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    WriteFileBytes(File, Wave({Fmt, Data}));
    // Embeds the digest as tag writes it, so the stored byte order can be checked.
    ASSERT_EQ(Tag({"--embed-md5", "--in-place", "--no-undo", File}).Exit, 0);
    // The digest of the eight sample bytes 01..08, byte by byte in the order it is printed.
    const TBytes Digest = {0x0e, 0xe0, 0x64, 0x6c, 0x1c, 0x77, 0xd8, 0x13,
                           0x1c, 0xc8, 0xf4, 0xee, 0x65, 0xc7, 0x67, 0x3b};
    // The archive order is the printed digest reversed, byte for byte.
    const TBytes Reversed(Digest.rbegin(), Digest.rend());
    const TBytes Tagged = ReadFileBytes(File);
    // The MD5 chunk is appended last and its 16-byte body is even, so the file's last 16 bytes are
    // exactly the stored digest.
    EXPECT_EQ(TBytes(Tagged.end() - 16, Tagged.end()), Reversed);
    // Whatever the stored order, tag shows the digest in printed order.
    EXPECT_EQ(Json(Tag({"--json", File}))["md5"], "0ee0646c1c77d8131cc8f4ee65c7673b");

    // A file holding the digest in printed order, the third top-level chunk, which is index 2 in
    // check's "chunks".
    WriteFileBytes(File, Wave({Fmt, Data, {"MD5 ", Digest}}));
    const TRun Check = InProcess("check", {"--verify", "--json", File});
    EXPECT_EQ(Check.Exit, 0) << Check.Out;
    const TJson Report = TJson::parse(Check.Out);
    EXPECT_EQ(Report["chunks"][2]["md5"]["byte_order"], "printed");
    EXPECT_EQ(Report["chunks"][2]["md5"]["digest"], "0ee0646c1c77d8131cc8f4ee65c7673b");
    // The note about the printed order comes last among the diagnostics, and check still exits 0.
    EXPECT_EQ(Report["diagnostics"].back()["code"], "md5-printed-order");

    const TBytes Printed = ReadFileBytes(File);
    // A digest in printed order is accepted as verified without --force, and the file is not
    // rewritten.
    TRun R = Tag({"--embed-md5", "--in-place", "--no-undo", "--json", File});
    EXPECT_EQ(R.Exit, 0) << R.Out;
    EXPECT_EQ(Json(R)["md5"], "verified");
    EXPECT_EQ(Json(R)["md5_stated"], "0ee0646c1c77d8131cc8f4ee65c7673b");
    EXPECT_EQ(ReadFileBytes(File), Printed);
    // --force rewrites it in archive order, so the last 16 bytes match Reversed again.
    R = Tag({"--embed-md5", "--force", "--in-place", "--no-undo", "--json", File});
    EXPECT_EQ(Json(R)["md5"], "replaced");
    const TBytes Rewritten = ReadFileBytes(File);
    EXPECT_EQ(TBytes(Rewritten.end() - 16, Rewritten.end()), Reversed);
}

TEST(Tag, SamplesAreHashedOnceWhenAnInPlaceEditNeedsACopy)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    // A coding history that grows "bext" before the data moves the samples.
    WriteFileBytes(File, Wave({Fmt, {"bext", BextBody(2)}, Data}));
    // The library entry point is called directly so that Progress can observe each hashing pass.
    tag::TTagRequest Request;
    Request.Edits.push_back({"bext.CodingHistory", History});
    Request.EmbedMd5 = true;
    int Hashed = 0;
    // Each pass over the samples starts with a report of Done equal to 0, as
    // DigestTellsItsProgressUpToTheEnd checks, so this counts passes; the bool adds 0 or 1.
    Request.Progress = [&Hashed](std::uint64_t Done, std::uint64_t) { Hashed += Done == 0; };
    const tag::TTagOutcome O = tag::Tag({File, "", false, false, false}, Request);
    // On failure the plan's refusal text is printed to explain why nothing changed.
    ASSERT_EQ(O.Result, edit::TResult::Changed) << O.Plan.Refusal;
    EXPECT_EQ(O.Written, edit::TWritten::Copy);
    // Exactly one pass: the digest is computed once, even though the edit had to fall back to a
    // copy.
    EXPECT_EQ(Hashed, 1);
    EXPECT_EQ(Shown(File, "bext.CodingHistory"), History);
    EXPECT_EQ(InProcess("check", {"--verify", File}).Exit, 0);
}

TEST(Tag, ValuesThatCannotBeStoredExactlyAreRefusedAndNothingChanges)
{
    const struct {
        std::vector<std::string> Args;
        std::string Refusal;
    } Cases[] = {
        {{"--set", "bext.Description=" + std::string(257, 'd')}, "bext.Description holds at most 256 bytes"},
        {{"--set", "bext.OriginatorReference=" + std::string(33, 'r')}, "holds at most 32 bytes; the value has 33"},
        {{"--set", std::string("INFO.INAM=a\0b", 12)}, "INFO.INAM cannot hold a NUL byte"},
        {{"--set", "bext.OriginationDate=2023-02-29"}, "takes a date yyyy-mm-dd"},
        {{"--set", "bext.OriginationDate=2024/02/30"}, "takes a date yyyy-mm-dd"},
        {{"--set", "bext.OriginationDate=2024-5"}, "takes a date yyyy-mm-dd"},
        {{"--set", "bext.LoudnessValue=327.67"}, "327.67 means unset"},
        {{"--set", "bext.OriginationTime=24:00:00"}, "takes a time hh:mm:ss"},
        {{"--set", "bext.LoudnessValue=-23.456"}, "at most two decimals"},
        {{"--set", "bext.TimeReference=-1"}, "takes a number of samples"},
        {{"--set", "bext.UMID=0a0b"}, "64 or 128 hexadecimal digits"},
        {{"--set", "INFO.I\x01NM=x"}, "four-character identifier of printable ASCII"},
    };
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    // One file is shared by every case; each refusal must leave it unchanged for the next.
    const TBytes Before = Wave({Fmt, {"bext", BextBody(2)}, Data});
    WriteFileBytes(File, Before);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Refusal);
        std::vector<std::string> Args = Case.Args;
        // The flags and file are appended after each case's --set.
        Args.insert(Args.end(), {"--in-place", File});
        const TRun R = Tag(Args);
        // Every refusal exits 1, and the reason appears in stdout, not only in stderr.
        EXPECT_EQ(R.Exit, 1) << R.Err;
        EXPECT_NE(R.Out.find(Case.Refusal), std::string::npos) << R.Out;
        EXPECT_EQ(ReadFileBytes(File), Before);
        // A refused edit writes no undo script either.
        EXPECT_FALSE(Exists(File + ".wavpeek-undo"));
    }
    // Exactly the width is stored whole, without a terminating zero.
    const std::string Full(256, 'd');
    // 256 bytes, exactly the limit that 257 exceeded above, is accepted.
    ASSERT_EQ(Tag({"--set", "bext.Description=" + Full, "--in-place", "--no-undo", File}).Exit, 0);
    EXPECT_EQ(Shown(File, "bext.Description"), Full);
}

TEST(Tag, LoudnessAndUmidRaiseTheVersionThatHasThem)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    // BextBody(0) starts a version-0 chunk, which has no loudness fields.
    WriteFileBytes(File, Wave({Fmt, {"bext", BextBody(0)}, Data}));
    const TRun R = Tag({"--set", "bext.LoudnessValue=-23.5", "--in-place", "--no-undo", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    // The raised version is reported as its own change, alongside the edited field.
    EXPECT_NE(R.Out.find("bext.Version 0 -> 2"), std::string::npos) << R.Out;
    // Loudness is shown with two decimals, so -23.5 reads back as "-23.50".
    EXPECT_EQ(Shown(File, "bext.LoudnessValue"), "-23.50");
    EXPECT_EQ(Json(Tag({"--json", File}))["bext_version"], 2);
}

// 0x7FFF says "not measured": fields not given get it, and it reads as no value.
TEST(Tag, LoudnessNotGivenIsUnsetNeverZero)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    // Locates the bext body. When bext directly follows "fmt ", its header is at 36 and its body
    // at 44 (20 + 24). Otherwise it was appended as the last chunk with a 602-byte body and no
    // history, so the body starts 602 bytes before the end. The five 16-bit loudness fields are
    // the 10 bytes at body offsets 412 to 421.
    const auto LoudnessBytes = [&File] {
        const TBytes Bytes = ReadFileBytes(File);
        const std::size_t Body = Chunks(Bytes)[1].Id == "bext" ? 20 + 24 : Bytes.size() - 602;
        return TBytes(Bytes.begin() + Body + 412, Bytes.begin() + Body + 422);
    };
    // Five little-endian 0x7FFF values, one per loudness field.
    const TBytes Unset = {0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f};
    // A new chunk, and one raised from version 0 by one loudness value.
    WriteFileBytes(File, Wave({Fmt, Data}));
    // Setting only Description on a file without bext creates the chunk, and its loudness fields
    // must start unset.
    ASSERT_EQ(Tag({"--set", "bext.Description=Take 1", "--in-place", "--no-undo", File}).Exit, 0);
    EXPECT_EQ(LoudnessBytes(), Unset);
    // An unset field is shown as an empty value, not as 0.
    EXPECT_EQ(Shown(File, "bext.MaxTruePeakLevel"), "");
    WriteFileBytes(File, Wave({Fmt, {"bext", BextBody(0)}, Data}));
    // Raising a version-0 chunk by setting one loudness value must leave the other four unset.
    ASSERT_EQ(Tag({"--set", "bext.LoudnessValue=-23.5", "--in-place", "--no-undo", File}).Exit, 0);
    TBytes Expected = Unset;
    // -23.5 is stored in hundredths: -2350 as 16 bits is 65536 - 2350 = 63186 = 0xF6D2, written
    // low byte first.
    Expected[0] = 0xd2;  // -2350
    Expected[1] = 0xf6;
    EXPECT_EQ(LoudnessBytes(), Expected);
    EXPECT_EQ(Shown(File, "bext.LoudnessRange"), "");
    const TJson Checked = Json(InProcess("check", {"--json", File}));
    // check's JSON gives an unset field as null and a set one as a number.
    EXPECT_EQ(Checked["chunks"][1]["bext"]["max_true_peak_level"], nullptr);
    EXPECT_EQ(Checked["chunks"][1]["bext"]["loudness_value"], -23.5);
    // Removed, it is unset again.
    ASSERT_EQ(Tag({"--remove", "bext.LoudnessValue", "--in-place", "--no-undo", File}).Exit, 0);
    EXPECT_EQ(LoudnessBytes(), Unset);
}

// What Tech 3285 allows is stored; what it only recommends against, or the guidelines
// allow alone, with a warning.
TEST(Tag, DatesAndTimesAsTheTextsAllowThem)
{
    const struct {
        std::string Field, Value, Warning;
    } Cases[] = {
        {"bext.OriginationDate", "2024:05:01", ""},
        {"bext.OriginationDate", "2024/05/01", "should separate its parts"},
        {"bext.OriginationTime", "13-45-10", ""},
        {"bext.OriginationTime", "13h45m10", "should separate its parts"},
        {"bext.OriginationDate", "2024", "is partial"},
        {"bext.OriginationDate", "2024-05", "is partial"},
        {"bext.OriginationTime", "13:45", "is partial"},
    };
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    // One file takes every case in turn; each --set overwrites the previous value of that field.
    WriteFileBytes(File, Wave({Fmt, {"bext", BextBody(2)}, Data}));
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Value);
        // --no-undo keeps undo scripts from piling up across the cases.
        const TRun R = Tag({"--set", Case.Field + "=" + Case.Value, "--in-place", "--no-undo", File});
        ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
        // The text is stored as given, separators and partial forms included.
        EXPECT_EQ(Shown(File, Case.Field), Case.Value);
        // Out and Err are searched together, so the test does not depend on which stream carries
        // the warning.
        const std::string Said = R.Out + R.Err;
        if (Case.Warning.empty())
            EXPECT_EQ(Said.find("warning"), std::string::npos) << Said;
        else
            EXPECT_NE(Said.find(Case.Warning), std::string::npos) << Said;
    }
}

TEST(Tag, FilesCheckFindsErrorsInAreLeftToRepair)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    TBytes Broken = Wave({Fmt, Data});
    // Wave({Fmt, Data}) states a RIFF size of 52 - 8 = 44 = 0x2C; flipping the 0x10 bit makes it
    // 0x3C = 60, more than the 44 bytes that follow.
    Broken[4] ^= 0x10;  // the RIFF size
    WriteFileBytes(File, Broken);
    // No --no-undo: the refusal must come before anything, undo script included, is written.
    const TRun R = Tag({"--set", "INFO.INAM=x", "--in-place", File});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_NE(R.Out.find("repair it first"), std::string::npos) << R.Out;
    // The file keeps even its wrong size: tag does not repair what check finds.
    EXPECT_EQ(ReadFileBytes(File), Broken);
}

TEST(Tag, DryRunAndOutputLeaveFileAsItWas)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Out = Dir.File("out.wav");
    const TBytes Before = Wave({Fmt, {"bext", BextBody(2)}, Data});
    WriteFileBytes(File, Before);
    // With neither --in-place nor -o, tag only reports the plan. Offset 44 is the bext body, right
    // after the 24-byte "fmt " chunk, where Description begins.
    TRun R = Tag({"--set", "bext.Description=New", File});
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Out, "offset 44: bext.Description \"Take 1\" -> \"New\"\n"
                     "dry run, nothing changed: --in-place would write these bytes in place\n");
    // -o writes the edited copy to Out and leaves the source as it was.
    R = Tag({"--set", "bext.Description=New", "-o", Out, File});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(ReadFileBytes(File), Before);
    EXPECT_EQ(Shown(Out, "bext.Description"), "New");
    ExpectLossless(Before, ReadFileBytes(Out), {"bext"});
    // OUT is replaced only when asked.
    R = Tag({"--set", "bext.Description=Newer", "-o", Out, File});
    // Exit 73 when Out already exists and --force is not given; Out keeps its earlier contents.
    EXPECT_EQ(R.Exit, 73);
    EXPECT_EQ(Shown(Out, "bext.Description"), "New");
    EXPECT_EQ(Tag({"--set", "bext.Description=Newer", "-o", Out, "--force", File}).Exit, 0);
    EXPECT_EQ(Shown(Out, "bext.Description"), "Newer");
}

TEST(Tag, ShowsTheMetadataOfEachFile)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    const std::string Xml = "<?xml version=\"1.0\"?><BWFXML><PROJECT>p</PROJECT></BWFXML>";
    WriteFileBytes(File, Wave({Fmt,
                               {"bext", BextBody(2)},
                               {"LIST", InfoList({{"INAM", "Title"}})},
                               {"iXML", Ascii(Xml)},
                               Data,
                               {"MD5 ", TBytes(16, 0xab)}}));
    // The missing second file makes the exit code 66, while the first file is still fully shown.
    TRun R = Tag({File, Dir.File("missing.wav")});
    EXPECT_EQ(R.Exit, 66);
    for (const char* Line :
         {"  bext.Version: 2\n", "  bext.Description: \"Take 1\"\n", "  bext.TimeReference: 158760000\n",
          "  bext.LoudnessValue: -23.00\n", "  INFO.INAM: \"Title\"\n", "  MD5: abababababababababababababababab\n"})
        EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << R.Out;
    // iXML is not shown as text: only its size and its offset.
    EXPECT_NE(R.Out.find("  iXML: " + std::to_string(Xml.size()) + " bytes at "), std::string::npos) << R.Out;
    R = Tag({"--json", File});
    const TJson J = Json(R);
    EXPECT_EQ(J["iXML"]["root"], "BWFXML");
    // A document that is not in the file is absent or null in the JSON.
    EXPECT_EQ(J["axml"], nullptr);
    // fields[2] is the third field listed. Its offset is the bext body at 44 plus 288, where
    // OriginatorReference starts (the same offset Bext writes it at).
    EXPECT_EQ(J["fields"][2],
              TJson({{"field", "bext.OriginatorReference"}, {"offset", 44 + 288}, {"value", "REF-0001"}}));
}

TEST(Tag, ValuesComeFromFilesWithAt)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Value = Dir.File("history.txt");
    WriteFileBytes(File, Wave({Fmt, Data}));
    // The value file holds two CR LF lines; they are stored verbatim, line ends included.
    WriteFileBytes(Value, Ascii(History + "A=PCM,F=48000,W=24,M=stereo,T=second\r\n"));
    TRun R =
        Tag({"--set", "bext.CodingHistory=@" + Value, "--set", "INFO.ICMT=@@home", "--in-place", "--no-undo", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(Shown(File, "bext.CodingHistory"), History + "A=PCM,F=48000,W=24,M=stereo,T=second\r\n");
    EXPECT_EQ(Shown(File, "INFO.ICMT"), "@home");
    // A value file that cannot be read gives exit code 66, as a missing input file does.
    R = Tag({"--set", "INFO.ICMT=@" + Dir.File("missing.txt"), "--in-place", File});
    EXPECT_EQ(R.Exit, 66);
}

TEST(Tag, CsvRoundTripChangesOnlyTheCellsEdited)
{
    TTempDir Dir;
    const std::string First = Dir.File("a.wav"), Second = Dir.File("b.wav"), Csv = Dir.File("fields.csv");
    // The first file has bext and an INAM entry; the second has only an IART entry, after data,
    // and its bytes are kept for a later check.
    WriteFileBytes(First, Wave({Fmt, {"bext", BextBody(2)}, {"LIST", InfoList({{"INAM", "One"}})}, Data}));
    const TBytes SecondBytes = Wave({Fmt, Data, {"LIST", InfoList({{"IART", "Two"}})}});
    WriteFileBytes(Second, SecondBytes);
    ASSERT_EQ(Tag({"--export-csv", Csv, First, Second}).Exit, 0);
    std::string Text;
    // The bytes are turned into a string one by one, so CR and other control bytes stay as they
    // are.
    for (const std::uint8_t Byte : ReadFileBytes(Csv))
        Text += static_cast<char>(Byte);
    // CSV lines end in CR LF, and the columns list every bext field, then the INFO identifiers
    // found in the files, then MD5.
    const std::string Header = "file,bext.Description,bext.Originator,bext.OriginatorReference,bext.OriginationDate,"
                               "bext.OriginationTime,bext.TimeReference,bext.UMID,bext.LoudnessValue,"
                               "bext.LoudnessRange,bext.MaxTruePeakLevel,bext.MaxMomentaryLoudness,"
                               "bext.MaxShortTermLoudness,bext.CodingHistory,INFO.INAM,INFO.IART,MD5\r\n";
    ASSERT_TRUE(Text.starts_with(Header)) << Text;
    // The coding history's CR LF is quoted; the second file has no bext.
    EXPECT_NE(Text.find(",\"A=PCM,F=44100,W=16,M=mono\r\n\",One,,\r\n"), std::string::npos) << Text;
    // The second file leaves 14 cells empty (13 bext fields and INAM), so IART is the 16th column
    // and MD5 is empty after it.
    EXPECT_NE(Text.find(Second + ",,,,,,,,,,,,,,,Two,\r\n"), std::string::npos) << Text;

    // Unchanged, the import changes nothing.
    TRun R = Tag({"--import-csv", Csv});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(R.Out, First + ":\nnothing to change\n" + Second + ":\nnothing to change\n");

    // A CSV cell quoting its comma and doubling its quotes, which stand for the value Take 2, with
    // "quotes".
    const std::string Edited = "\"Take 2, with \"\"quotes\"\"\"";
    // The first "Take 1" in the text is the first file's Description cell; its 6 characters are
    // replaced.
    const auto At = Text.find("Take 1");
    Text.replace(At, 6, Edited);
    WriteFileBytes(Csv, TBytes(Text.begin(), Text.end()));
    // --dry-run must leave the file unchanged.
    R = Tag({"--import-csv", Csv, "--dry-run"});
    EXPECT_EQ(Shown(First, "bext.Description"), "Take 1");
    R = Tag({"--import-csv", Csv, "--no-undo"});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(Shown(First, "bext.Description"), "Take 2, with \"quotes\"");
    // The second file's row was not edited, so the import leaves it byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(Second), SecondBytes);

    // An unknown column header refuses the whole import with exit 1.
    WriteFileBytes(Csv, Ascii("file,bext.Nonsense\r\n"));
    R = Tag({"--import-csv", Csv});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_NE(R.Err.find("unknown column \"bext.Nonsense\""), std::string::npos) << R.Err;
}

// A cell a spreadsheet would run as a formula is written with a leading quote, and read
// back as it was; a plain number stays a number.
TEST(Csv, FormulaCellsAreGuardedAndReadBackExactly)
{
    const struct {
        std::string Cell, Written;
    } Cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"'=x", "''=x"},  // a quote the writer did not add survives the round trip
        {"'plain", "'plain"},
        {"-23.50", "-23.50"},
        {"-", "'-"},
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Cell);
        // One record, two cells, always ending in CR LF. In these cases a cell starting with =, +,
        // -, @, tab or CR gains a leading apostrophe, except a plain number. A cell holding a
        // quote or CR is also put in quotes.
        const std::string Line = report::CsvRecord({Case.Cell, "next"});
        EXPECT_EQ(Line, Case.Written + ",next\r\n");
        std::string Error;
        // The parser takes the apostrophe back off, so each cell reads back as it was; "'=x" was
        // written as "''=x" so that one apostrophe remains.
        const auto Records = report::ParseCsv(Line, Error);
        ASSERT_EQ(Records.size(), 1u) << Error;
        // The cell that follows comes back unchanged too, so the guard never spills into the next
        // cell.
        EXPECT_EQ(Records[0], (std::vector<std::string>{Case.Cell, "next"}));
    }
}

TEST(Tag, CsvExportOfAFormulaIsInertAndImportsUnchanged)
{
    TTempDir Dir;
    const std::string File = Dir.File("a.wav"), Csv = Dir.File("fields.csv");
    // An INFO comment whose text begins with "@", one of the characters the guard handles.
    WriteFileBytes(File, Wave({Fmt, {"LIST", InfoList({{"ICMT", "@cmd|' /C calc'!A0"}})}, Data}));
    // The first "=" separates field from value, so the stored Description itself begins with "=".
    ASSERT_EQ(Tag({"--set", "bext.Description==HYPERLINK(\"http://x\")", "--set", "bext.LoudnessValue=-23",
                   "--in-place", "--no-undo", File})
                  .Exit,
              0);
    const TBytes Before = ReadFileBytes(File);
    ASSERT_EQ(Tag({"--export-csv", Csv, File}).Exit, 0);
    const TBytes Bytes = ReadFileBytes(Csv);
    const std::string Text(Bytes.begin(), Bytes.end());
    // In the export the formula cell gets an apostrophe and quotes, the comment an apostrophe, and
    // loudness stays a plain number.
    EXPECT_NE(Text.find(",\"'=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << Text;
    EXPECT_NE(Text.find(",'@cmd|' /C calc'!A0,"), std::string::npos) << Text;
    EXPECT_NE(Text.find(",-23.00,"), std::string::npos) << Text;
    // Importing that export writes nothing: the guards are taken off on the way back in.
    const TRun R = Tag({"--import-csv", Csv, "--no-undo"});
    EXPECT_EQ(R.Out, File + ":\nnothing to change\n") << R.Err;
    EXPECT_EQ(ReadFileBytes(File), Before);
}

// The archive tools' core table: read as they write it (LF ends, LF in the coding
// history, derived columns), and written so on request.
TEST(Tag, CoreTableOfTheArchiveToolsGoesBothWays)
{
    TTempDir Dir;
    const std::string File = Dir.File("a.wav"), Csv = Dir.File("core.csv"), Out = Dir.File("out.csv");
    WriteFileBytes(File, Wave({Fmt, Data}));
    // The core dialect has LF line ends, its own column names, and derived columns such as
    // BextVersion and the translated time reference.
    const std::string Header =
        "FileName,Description,Originator,OriginatorReference,OriginationDate,OriginationTime,"
        "TimeReference (translated),TimeReference,BextVersion,UMID,LoudnessValue,LoudnessRange,MaxTruePeakLevel,"
        "MaxMomentaryLoudness,MaxShortTermLoudness,CodingHistory,IARL,IART,ICMS,ICMT,ICOP,ICRD,IDIT,IENG,IGNR,IKEY,"
        "IMED,INAM,IPRD,ISBJ,ISFT,ISRC,ISRF,ITCH\n";
    // TimeReference 44100 at 44100 Hz is one second, which is what the translated column says; the
    // coding history has LF line ends inside its quotes.
    const std::string Row = File + ",\"Take 1, mono\",\"US, Archive\",REF-1,2024-05-01,12:00:00,00:00:01.000,44100,"
                                   "1,,-23.00,,,,,\"A=PCM,F=44100\nA=PCM,F=48000\n\",\"US, Shelf 4\",,,,,,,,,,,"
                                   "Title,,,,,,\n";
    WriteFileBytes(Csv, Ascii(Header + Row));
    // The import accepts that table as it stands, derived columns included.
    const TRun R = Tag({"--import-csv", Csv, "--no-undo"});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(Shown(File, "bext.Description"), "Take 1, mono");
    EXPECT_EQ(Shown(File, "bext.TimeReference"), "44100");
    EXPECT_EQ(Shown(File, "bext.LoudnessValue"), "-23.00");
    // An empty loudness cell leaves the field unset.
    EXPECT_EQ(Shown(File, "bext.LoudnessRange"), "");
    // The history's LF line ends are stored as CR LF.
    EXPECT_EQ(Shown(File, "bext.CodingHistory"), "A=PCM,F=44100\r\nA=PCM,F=48000\r\n");
    // "US, Shelf 4" stands in the IARL column, right after CodingHistory.
    EXPECT_EQ(Shown(File, "INFO.IARL"), "US, Shelf 4");
    EXPECT_EQ(Shown(File, "INFO.INAM"), "Title");

    ASSERT_EQ(Tag({"--export-csv", Out, "--dialect", "core", File}).Exit, 0);
    const TBytes Bytes = ReadFileBytes(Out);
    const std::string Text(Bytes.begin(), Bytes.end());
    ASSERT_TRUE(Text.starts_with(Header)) << Text;
    // The core export has no CR anywhere: its line ends and the history's line ends are LF again.
    EXPECT_EQ(Text.find('\r'), std::string::npos) << Text;
    EXPECT_NE(Text.find(",\"A=PCM,F=44100\nA=PCM,F=48000\n\","), std::string::npos) << Text;
    // What we export imports as it stands: nothing changes.
    const TRun Again = Tag({"--import-csv", Out, "--no-undo"});
    EXPECT_EQ(Again.Out, File + ":\nnothing to change\n") << Again.Err;
    // An unknown --dialect is a usage error, exit 64.
    EXPECT_EQ(Tag({"--export-csv", Out, "--dialect", "other", File}).Exit, 64);
}

// A "bext" body of version Version with the given texts; the rest zero.
TBytes Bext(std::uint16_t Version, std::string_view Description, std::string_view Reference, std::string_view Date,
            std::string_view Time, std::string_view History, std::int16_t Loudness = 0)
{
    // 602 zero bytes, the fixed part of the body. Each text is copied at its field's offset
    // without a bounds check, so it must fit its field. Zero here is 0 loudness, not the unset
    // value 0x7FFF.
    TBytes Body(602, 0);
    const auto Put = [&Body](std::size_t At, std::string_view Text) {
        std::copy(Text.begin(), Text.end(), Body.begin() + At);
    };
    Put(0, Description);
    // A fixed Originator; the originator_form case overwrites it through With.
    Put(256, "US, wavpeek");
    Put(288, Reference);
    Put(320, Date);
    Put(330, Time);
    // Only the low byte of the 16-bit Version is written; the high byte at 347 stays zero.
    Body[346] = static_cast<std::uint8_t>(Version);
    // Loudness is stored low byte first: -2300 is 65536 - 2300 = 63236 = 0xF704, so 0x04 goes at
    // 412 and 0xF7 at 413.
    Body[412] = static_cast<std::uint8_t>(Loudness);
    Body[413] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(Loudness) >> 8);
    // The coding history follows the fixed part, starting at body offset 602.
    Body.insert(Body.end(), History.begin(), History.end());
    return Body;
}

// Body with Bytes put at At.
TBytes With(TBytes Body, std::size_t At, const TBytes& Bytes)
{
    // Overwrites in place without growing Body, so At plus the size of Bytes must stay within it;
    // Body is a copy, so the argument passed in is left as it was.
    std::copy(Bytes.begin(), Bytes.end(), Body.begin() + static_cast<std::ptrdiff_t>(At));
    return Body;
}

// The rules' findings in check's JSON, as "code@offset".
std::vector<std::string> RuleFindings(const std::string& File, const std::string& Rules)
{
    // Runs check with the given rule set and its JSON output, and reads the diagnostics in their
    // order.
    const TJson Checked = Json(InProcess("check", {"--json", "--rules", Rules, File}));
    std::vector<std::string> Found;
    for (const TJson& D : Checked["diagnostics"]) {
        const std::string Code = D["code"];
        // A run of one code is one entry: its count and the offset of the last follow.
        if (Code.starts_with("ebu-") || Code.starts_with("fadgi-"))
            Found.push_back(Code + "@" + std::to_string(D["offset"].get<std::uint64_t>()) +
                            (D.contains("count") ? " x" + std::to_string(D["count"].get<std::uint64_t>()) + " to " +
                                                       std::to_string(D["last_offset"].get<std::uint64_t>())
                                                 : ""));
    }
    return Found;
}

TEST(Rules, FindingsStandAtTheFieldsOffset)
{
    const std::string Good = "A=PCM,F=44100,W=16,M=mono,T=wavpeek\r\n";
    // Sixteen zero bytes: an MD5 chunk is present, so its absence is not among the findings.
    const TBytes Md5(16, 0);
    // "bext" first, at 12: its body at 20.
    const struct {
        std::string Name;
        TBytes Body;
        std::string Rules;
        std::vector<std::string> Findings;
    } Cases[] = {
        {"clean", Bext(2, "Take 1", "USWAVPEEK0000001", "2024-02-29", "23:59:59", Good), "fadgi", {}},
        {"no_real_date",
         Bext(2, "Take 1", "REF", "2023-02-29", "24:00:00", Good),
         "ebu",
         {"ebu-date@340", "ebu-time@350"}},
        {"not_ascii", Bext(2, "Caf\xc3\xa9", "REF", "", "", Good), "ebu", {"ebu-ascii@23"}},
        {"loudness_in_version_1", Bext(1, "Take 1", "REF", "", "", Good, -2300), "ebu", {"ebu-loudness-version@432"}},
        {"history_without_cr_lf",
         Bext(2, "Take 1", "REF", "", "", "A=PCM,F=44100\n"),
         "ebu",
         {"ebu-coding-history@622"}},
        {"history_not_r98",
         Bext(2, "Take 1", "REF", "", "", Good + "analogue transfer\r\n"),
         "ebu",
         {"ebu-coding-history@" + std::to_string(622 + Good.size())}},
        {"fadgi_fields", Bext(2, "", "short ref", "", "", Good), "fadgi", {"fadgi-missing-field@20 x3 to 350"}},
        // Tech 3285 takes any separator and recommends five; the guidelines take a
        // partial date or time, EBU's rules do not.
        {"separators", Bext(2, "Take 1", "REF", "2024/05/01", "13-45-10", Good), "ebu", {"ebu-separator@340"}},
        {"recommended_separators", Bext(2, "Take 1", "REF", "2024:05:01", "13.45.10", Good), "ebu", {}},
        {"partial_for_ebu",
         Bext(2, "Take 1", "REF", "2024-05", "13:45", Good),
         "ebu",
         {"ebu-date@340", "ebu-time@350"}},
        {"partial_for_fadgi", Bext(2, "Take 1", "REF", "2024", "13:45", Good), "fadgi", {}},
        {"partial_not_real",
         Bext(2, "Take 1", "REF", "2024-13", "13:60", Good),
         "fadgi",
         {"ebu-date@340", "ebu-time@350"}},
        // An R 99 identifier: country, organisation, serial, hhmmss, random.
        {"r99_reference", Bext(2, "Take 1", "CHABC0123456789AB123456123456789", "", "", Good), "ebu", {}},
        {"r99_time_out_of_range",
         Bext(2, "Take 1", "CHABC0123456789AB246000123456789", "", "", Good),
         "ebu",
         {"ebu-reference@325"}},
        {"r99_random_not_digits",
         Bext(2, "Take 1", "CHABC0123456789AB12345612345678X", "", "", Good),
         "ebu",
         {"ebu-reference@331"}},
        {"negative_range",
         With(Bext(2, "Take 1", "REF", "", "", Good), 414, {0x9c, 0xff}),
         "ebu",
         {"ebu-loudness-range@434"}},
        {"unset_loudness",
         With(Bext(2, "Take 1", "REF", "", "", Good), 412,
              {0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f}),
         "ebu",
         {}},
        {"version_3", Bext(3, "Take 1", "REF", "", "", Good), "ebu", {"ebu-version@366"}},
        {"not_a_smpte_umid", With(Bext(2, "Take 1", "REF", "", "", Good), 348, {0x12, 0x34}), "ebu", {"ebu-umid@368"}},
        {"smpte_umid",
         With(Bext(2, "Take 1", "REF", "", "", Good), 348,
              {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20, 0x13}),
         "ebu",
         {}},
        {"originator_form",
         With(Bext(2, "Take 1", "REF", "", "", Good), 256, Ascii("Archive\0\0\0\0")),
         "fadgi",
         {"fadgi-originator@276", "fadgi-missing-field@340 x2 to 350"}},
    };
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string File = Dir.File(Case.Name + ".wav");
        // bext comes first, at 12, so a finding's offset is 20 plus the field's offset in the
        // body: date 320 gives 340, time 330 gives 350, history 602 gives 622. The LIST supplies
        // IARL and ICRD so those fields are not reported missing.
        WriteFileBytes(File, Wave({{"bext", Case.Body},
                                   Fmt,
                                   Data,
                                   {"MD5 ", Md5},
                                   {"LIST", InfoList({{"IARL", "US, Archive"}, {"ICRD", "2024-05-01"}})}}));
        // The full list is compared, so an extra finding fails a case as much as a missing one.
        EXPECT_EQ(RuleFindings(File, Case.Rules), Case.Findings);
    }
    // Without --rules, none of them; with, an error among them fails the check.
    const std::string File = Dir.File("no_real_date.wav");
    // Without --rules the date and time findings are not made, and check exits 0.
    EXPECT_EQ(InProcess("check", {File}).Exit, 0);
    // With --rules ebu, an error among the findings makes check exit 1.
    EXPECT_EQ(InProcess("check", {"--rules", "ebu", File}).Exit, 1);
}

TEST(Rules, FadgiWantsBextAnAsciiInfoAndAnMd5)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    // The INAM text holds a byte that is not ASCII, and the file has no bext, no IARL and no MD5.
    WriteFileBytes(File, Wave({Fmt, {"LIST", InfoList({{"INAM", "Caf\xe9"}})}, Data}));
    // "INAM" at 48, its text at 56; the file is 78 bytes long. No IARL in the list at 36.
    EXPECT_EQ(RuleFindings(File, "fadgi"),
              (std::vector<std::string>{"fadgi-missing-field@36", "fadgi-info-charset@59", "fadgi-missing-field@78",
                                        "fadgi-md5-missing@78"}));
    // The ebu rules report none of these.
    EXPECT_EQ(RuleFindings(File, "ebu"), std::vector<std::string>{});

    // ICRD an ISO 8601 date, reduced or with a time; the archival location there.
    for (const auto& [Date, Findings] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"2024-05-01", {}},
                                                                       {"2024-05", {}},
                                                                       {"2024-05-01T13:45:00Z", {}},
                                                                       {"May 2024", {"fadgi-info-date@56"}},
                                                                       {"2024-02-30", {"fadgi-info-date@56"}}}) {
        SCOPED_TRACE(Date);
        // ICRD comes first, so its text is at 56 as above; IARL is given so that only the date is
        // judged.
        WriteFileBytes(File, Wave({Fmt, {"LIST", InfoList({{"ICRD", Date}, {"IARL", "US, Archive"}})}, Data}));
        std::vector<std::string> Found = RuleFindings(File, "fadgi");
        // Only the INFO-specific findings are kept; the missing bext and MD5 are reported for
        // every date and are not what this loop checks.
        std::erase_if(Found, [](const std::string& F) { return !F.starts_with("fadgi-info"); });
        EXPECT_EQ(Found, Findings);
    }
}

TEST(Rules, FadgiReferenceRepeatedNamesTheFirstFileWhateverTheJobs)
{
    const std::string Good = "A=PCM,F=44100,W=16,M=mono,T=wavpeek\r\n";
    TTempDir Dir;
    std::vector<std::string> Files;
    // The first and the last two share a reference; the last repeats it twice.
    for (const char* Reference : {"USWAVPEEK0000001", "USWAVPEEK0000002", "USWAVPEEK0000001", "USWAVPEEK0000001"}) {
        // Files are named take0 to take3 in order, so Files[0] is the first file given to check.
        Files.push_back(Dir.File("take" + std::to_string(Files.size()) + ".wav"));
        WriteFileBytes(Files.back(), Wave({{"bext", Bext(2, "Take", Reference, "2024-02-29", "23:59:59", Good)},
                                           Fmt,
                                           Data,
                                           {"MD5 ", TBytes(16, 0)}}));
    }
    // The same files in the same order, with only the number of jobs changed.
    const auto Run = [&Files](const std::string& Jobs) {
        std::vector<std::string> Args{"--json", "--rules", "fadgi", "-j", Jobs};
        Args.insert(Args.end(), Files.begin(), Files.end());
        return InProcess("check", Args);
    };
    const TRun One = Run("1");
    EXPECT_EQ(One.Exit, 0) << One.Err;
    // check --json writes one JSON document per line, one per file, in argument order.
    std::istringstream Lines(One.Out);
    std::vector<std::vector<std::string>> Repeats;
    for (std::string Line; std::getline(Lines, Line);) {
        Repeats.emplace_back();
        const TJson Report = TJson::parse(Line);
        for (const TJson& D : Report["diagnostics"])
            if (D["code"] == "fadgi-reference-repeated")
                Repeats.back().push_back(std::to_string(D["offset"].get<std::uint64_t>()) + " " +
                                         D["message"].get<std::string>());
    }
    // 308 is the OriginatorReference field: the body at 20 plus 288. Every later repeat must name
    // the first file that has the value.
    const std::string Named = "308 the OriginatorReference \"USWAVPEEK0000001\" is also that of " + Files[0];
    ASSERT_EQ(Repeats.size(), 4u);
    // The first file is not reported, even though later files repeat its reference.
    EXPECT_TRUE(Repeats[0].empty());
    EXPECT_TRUE(Repeats[1].empty());
    ASSERT_EQ(Repeats[2].size(), 1u);
    EXPECT_TRUE(Repeats[2][0].starts_with(Named)) << Repeats[2][0];
    // The last file names the first file too, not the third, which shares its reference as well.
    EXPECT_EQ(Repeats[3], Repeats[2]);
    // With 2 or 4 jobs the output must be identical, so which file counts as first does not depend
    // on which job finishes first.
    for (const char* Jobs : {"2", "4"})
        EXPECT_EQ(Run(Jobs).Out, One.Out) << "-j " << Jobs;
    // Plain text says it in the usual table; without --rules fadgi nothing is said.
    EXPECT_NE(InProcess("check", {"--rules", "fadgi", Files[0], Files[2]}).Out.find("fadgi-reference-repeated"),
              std::string::npos);
    // Only the fadgi rule set reports a repeated reference.
    EXPECT_EQ(InProcess("check", {"--rules", "ebu", Files[0], Files[2]}).Out.find("fadgi-reference-repeated"),
              std::string::npos);
}

TEST(Tag, CsvImportWarnsOnRowsSettingOneReference)
{
    TTempDir Dir;
    const std::string First = Dir.File("a.wav"), Second = Dir.File("b.wav"), Csv = Dir.File("refs.csv");
    WriteFileBytes(First, Wave({Fmt, Data}));
    WriteFileBytes(Second, Wave({Fmt, Data}));
    const std::string Text =
        "file,bext.OriginatorReference\r\n" + First + ",USWAVPEEK0000001\r\n" + Second + ",USWAVPEEK0000001\r\n";
    WriteFileBytes(Csv, Ascii(Text));
    const TRun R = Tag({"--import-csv", Csv, "--no-undo"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // The warning names both rows and both files; it goes to stderr and does not stop the import.
    EXPECT_NE(R.Err.find("wavpeek-cli: warning: " + Csv + ": row 3 (" + Second +
                         ") sets bext.OriginatorReference 'USWAVPEEK0000001' as row 2 (" + First + ") does"),
              std::string::npos)
        << R.Err;
    // The repeated value is still written to the second file.
    EXPECT_EQ(Shown(Second, "bext.OriginatorReference"), "USWAVPEEK0000001");
}

TEST(Tag, XmlDocumentsAreStoredByteForByte)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Doc = Dir.File("ixml.xml");
    const TBytes Before = Wave({Fmt, Data});
    WriteFileBytes(File, Before);
    // Larger than the part check parses, with bytes that are not ASCII.
    std::string Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><NOTE>caf\xc3\xa9</NOTE>";
    // Built up past 3 MiB from repeated pieces, so the document is larger than the part of it
    // check parses.
    while (Xml.size() < (3 << 20))
        Xml += "<TRACK><NAME>voice</NAME></TRACK>";
    Xml += "</BWFXML>";
    WriteFileBytes(Doc, TBytes(Xml.begin(), Xml.end()));
    // iXML comes from a file, axml is given inline; both are appended after data, so nothing
    // before them moves and the edit is a patch.
    TRun R = Tag({"--set", "iXML=@" + Doc, "--set", "axml=<ebuCoreMain/>", "--in-place", "--json", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(Json(R)["how"], "patch");
    const TBytes After = ReadFileBytes(File);
    ExpectLossless(Before, After, {"iXML", "axml"});
    const std::vector<TSection> Sections = Chunks(After);
    // fmt, data, then the two appended documents: four chunks.
    ASSERT_EQ(Sections.size(), 4u);
    EXPECT_EQ(Sections[2].Id, "iXML");
    // Sections hold the whole chunk, so the document starts 8 bytes in, after the iXML header.
    EXPECT_EQ(std::string(Sections[2].Body.begin() + 8, Sections[2].Body.begin() + 8 + Xml.size()), Xml);
    const TJson Shown = Json(Tag({"--json", File}));
    EXPECT_EQ(Shown["iXML"]["size"], Xml.size());
    EXPECT_EQ(Shown["iXML"]["root"], "BWFXML");
    // 14 is the length of "<ebuCoreMain/>".
    EXPECT_EQ(Shown["axml"]["size"], 14);

    // The explicit length of 13 keeps the embedded NUL in the value; a NUL inside an XML document
    // is refused with exit 1.
    R = Tag({"--set", std::string("iXML=<a>\0</a>", 13), "--in-place", File});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_NE(R.Out.find("iXML cannot hold a NUL byte"), std::string::npos) << R.Out;
    // Taken out, both leave padding behind, and nothing moves.
    R = Tag({"--remove", "iXML", "--remove", "axml", "--in-place", "--no-undo", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_EQ(Json(Tag({"--json", File}))["iXML"], nullptr);
    EXPECT_EQ(ReadFileBytes(File).size(), After.size());
}

TEST(Tag, XmlDocumentsAreExportedByteForByteAndNeverOverAFile)
{
    TTempDir Dir;
    const std::string With = Dir.File("with.wav"), Without = Dir.File("without.wav"), Out = Dir.File("out");
    // The export goes into a directory that must already exist.
    ASSERT_EQ(mkdir(Out.c_str(), 0755), 0);
    // Odd, with a NUL and a byte that is not ASCII: the pad byte after it is no part of it.
    const std::string Ixml = std::string("<BWFXML>caf\xe9\0</BWFXML>x", 23), Axml = "<ebuCoreMain/>";
    WriteFileBytes(With, Wave({Fmt, {"iXML", Ascii(Ixml)}, Data, {"axml", Ascii(Axml)}}));
    WriteFileBytes(Without, Wave({Fmt, Data}));
    // Reads a whole file as a string, bytes that are not ASCII and NULs included.
    const auto Text = [](const std::string& Path) {
        const TBytes Bytes = ReadFileBytes(Path);
        return std::string(Bytes.begin(), Bytes.end());
    };

    TRun R = Tag({"--export-xml", Out, With, Without});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    // Each document is written to the directory as the input's file name plus ".iXML.xml" or
    // ".axml.xml", holding exactly the chunk body, without its pad byte.
    EXPECT_EQ(Text(Out + "/with.wav.iXML.xml"), Ixml);
    EXPECT_EQ(Text(Out + "/with.wav.axml.xml"), Axml);
    // The iXML chunk header is at 36, right after "fmt ".
    EXPECT_NE(R.Out.find(With + ": iXML, 23 bytes at 36, written to " + Out + "/with.wav.iXML.xml\n"),
              std::string::npos)
        << R.Out;
    // A file with neither document is reported and is not an error.
    EXPECT_NE(R.Out.find(Without + ": no iXML or axml chunk\n"), std::string::npos) << R.Out;

    // A file already there stays unless --force; the other document is still written.
    ASSERT_EQ(unlink((Out + "/with.wav.axml.xml").c_str()), 0);
    // The iXML target now exists, while the axml one was removed, so only one of the two exports
    // meets an existing file.
    WriteFileBytes(Out + "/with.wav.iXML.xml", Ascii("mine"));
    R = Tag({"--export-xml", Out, "--json", With, Dir.File("missing.wav")});
    // 73 because an existing file blocked one document; the missing input file adds its own 66 on
    // its own JSON line.
    EXPECT_EQ(R.Exit, 73);
    EXPECT_EQ(Text(Out + "/with.wav.iXML.xml"), "mine");
    EXPECT_EQ(Text(Out + "/with.wav.axml.xml"), Axml);
    EXPECT_NE(R.Err.find("File exists; --force replaces it"), std::string::npos) << R.Err;
    std::istringstream Lines(R.Out);
    std::string Line;
    std::getline(Lines, Line);
    const TJson First = TJson::parse(Line);
    EXPECT_EQ(First["exit"], 73);
    // In the first file's "exported" list, entry 0 is the blocked iXML and entry 1 the axml that
    // was still written.
    EXPECT_NE(First["exported"][0]["error"], nullptr);
    EXPECT_EQ(First["exported"][1]["error"], nullptr);
    std::getline(Lines, Line);
    EXPECT_EQ(TJson::parse(Line)["exit"], 66);

    // --force replaces the existing file with the document.
    R = Tag({"--export-xml", Out, "--force", With});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Text(Out + "/with.wav.iXML.xml"), Ixml);

    // A chunk the recording ends inside: what there is, and saying how much is missing.
    const std::string Cut = Dir.File("cut.wav");
    TBytes CutBytes = Wave({Fmt, Data});
    // An iXML chunk header that claims 100 body bytes, followed by only 8.
    const TBytes Head = {'i', 'X', 'M', 'L', 100, 0, 0, 0, '<', 'B', 'W', 'F', 'X', 'M', 'L', '>'};
    CutBytes.insert(CutBytes.end(), Head.begin(), Head.end());
    // The RIFF size is now 68 - 8 = 60; only its low byte is set, because the higher bytes are
    // already zero for a file this small.
    CutBytes[4] = static_cast<std::uint8_t>(CutBytes.size() - 8);  // the RIFF size takes it in
    WriteFileBytes(Cut, CutBytes);
    R = Tag({"--export-xml", Out, Cut});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // Exactly the 8 bytes present are exported.
    EXPECT_EQ(Text(Out + "/cut.wav.iXML.xml"), "<BWFXML>");
    // The chunk starts at 52, the end of the two-chunk wave; 100 claimed minus 8 present gives the
    // 92 bytes reported missing.
    EXPECT_NE(R.Out.find("8 bytes at 52, written to " + Out +
                         "/cut.wav.iXML.xml (the file ends 92 bytes before the "
                         "chunk does)"),
              std::string::npos)
        << R.Out;
}

TEST(Tag, Rf64StatesItsNewSizeInDs64)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav");
    TRiff Head;
    // 0xFFFFFFFF in the 32-bit size fields means the real size is in ds64.
    Head.Id("RF64").U32(0xFFFFFFFF).Id("WAVE");
    // A 28-byte ds64 body: RIFF size 80 (4 for "WAVE", 36 for ds64, 24 for "fmt ", 16 for data),
    // data size 8, sample count 4 (8 bytes at block align 2), then a table length of 0. Each
    // 64-bit value is written as two 32-bit halves, low half first.
    Head.Id("ds64").U32(28).U32(4 + 36 + 24 + 16).U32(0).U32(8).U32(0).U32(4).U32(0).U32(0);
    Head.Chunk("fmt ", FmtBody(16)).Id("data").U32(0xFFFFFFFF).Raw(Samples);
    WriteFileBytes(File, Head);
    ASSERT_EQ(InProcess("check", {File}).Exit, 0);
    const TRun R = Tag({"--set", "INFO.INAM=Title", "--in-place", "--no-undo", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    // The new LIST is 8 + 4 + 14 = 26 bytes (header, "INFO", INAM with "Title" and its NUL), so 80
    // + 26 = 106. The 64-bit RIFF size sits at 20, right after ds64's header at 12.
    EXPECT_NE(R.Out.find("offset 20: ds64 RIFF size 80 -> 106"), std::string::npos) << R.Out;
    EXPECT_EQ(InProcess("check", {File}).Exit, 0);
    EXPECT_EQ(Shown(File, "INFO.INAM"), "Title");
}

TEST(Tag, GrowingPast4GiBBecomesRf64WithHolesKept)
{
    // Just under 4 GiB of holes; the appended LIST takes the RIFF size past 32 bits.
    TTempDir Dir;
    const std::string File = Dir.File("big.wav");
    // Length is 0xFFFFFFFC bytes, so the RIFF size Length - 8 still fits in 32 bits; the data body
    // is everything after the 44-byte header.
    const std::uint64_t Length = 0xFFFFFFFFull - 3, DataSize = Length - 44;
    const TBytes Head = TRiff()
                            .Id("RIFF")
                            .U32(static_cast<std::uint32_t>(Length - 8))
                            .Id("WAVE")
                            .Chunk("fmt ", FmtBody(16))
                            .Id("data")
                            .U32(static_cast<std::uint32_t>(DataSize));
    const TBytes Marker = {9, 8, 7, 6};
    // Only the header and a 4-byte marker at the end are written; the space between stays holes,
    // so the file takes almost no disk.
    const int Fd = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(pwrite(Fd, Head.data(), Head.size(), 0), static_cast<ssize_t>(Head.size()));
    // The marker is the last 4 sample bytes, so a shifted or rewritten data body shows up below.
    ASSERT_EQ(pwrite(Fd, Marker.data(), Marker.size(), static_cast<off_t>(Length - 4)), 4);
    ASSERT_EQ(close(Fd), 0);
    ASSERT_EQ(InProcess("check", {File}).Exit, 0);

    // The LIST appended by this edit takes the RIFF size to 0xFFFFFFF4 + 26, past 32 bits, so the
    // file must become RF64.
    const TRun R = Tag({"--set", "INFO.INAM=Title", "--in-place", "--no-undo", File});
    ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
    EXPECT_NE(R.Out.find("RIFF identifier \"RIFF\" -> \"RF64\""), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("\"ds64\" chunk"), std::string::npos) << R.Out;
    const TRun Checked = InProcess("check", {File});
    EXPECT_EQ(Checked.Exit, 0) << Checked.Out;
    EXPECT_EQ(Shown(File, "INFO.INAM"), "Title");

    struct stat Info {};
    ASSERT_EQ(stat(File.c_str(), &Info), 0);
    // 36 bytes of ds64 inserted before "fmt " and the 26-byte LIST appended.
    const std::uint64_t NewLength = Length + 36 + 26;
    EXPECT_EQ(static_cast<std::uint64_t>(Info.st_size), NewLength);
    // st_blocks counts 512-byte units; staying far below 4 GiB of allocation shows the holes were
    // carried over rather than written out.
    EXPECT_LT(static_cast<std::uint64_t>(Info.st_blocks) * 512, 64u << 20) << "the holes were filled";
    // Only the first 80 bytes are read, enough for the RF64 header and the ds64 fields.
    const TBytes After = ReadFileHead(File, 80);
    EXPECT_EQ(TBytes(After.begin(), After.begin() + 4), Ascii("RF64"));
    EXPECT_EQ(TBytes(After.begin() + 12, After.begin() + 16), Ascii("ds64"));
    // Little-endian 64-bit fields: RIFF size at 20, data size at 28, sample count at 36.
    EXPECT_EQ(GetU64(After, 20), NewLength - 8);
    EXPECT_EQ(GetU64(After, 28), DataSize);
    // Two bytes per frame (block align 2), so the sample count is half the data size.
    EXPECT_EQ(GetU64(After, 36), DataSize / 2);
    // The samples moved by the 36 bytes of "ds64", untouched.
    TBytes Moved(4);
    const int In = open(File.c_str(), O_RDONLY);
    // The marker's old offset plus the 36 bytes of ds64.
    ASSERT_EQ(pread(In, Moved.data(), 4, static_cast<off_t>(Length - 4 + 36)), 4);
    close(In);
    EXPECT_EQ(Moved, Marker);
}

TEST(Tag, HashProgressShowsAfterHalfASecondAndIsErasedAtTheEnd)
{
    std::ostringstream To;
    // The second argument gives the terminal width, here 80 columns.
    cli::THashProgress Progress(&To, [] { return std::size_t(80); });
    // Show takes bytes done, total bytes and seconds elapsed; before half a second nothing is
    // drawn.
    Progress.Show(1 << 30, 4ull << 30, 0.4);
    EXPECT_EQ(To.str(), "") << "a short hash shows nothing";
    Progress.Show(1ull << 30, 4ull << 30, 1.0);
    // The line starts with CR and ESC [K, which clears the rest of the terminal line; 1 GiB in 1
    // second is shown as 1024 MiB/s.
    EXPECT_EQ(To.str(), "\r\x1b[Khashing the samples: 1.0 of 4.0 GiB (25%), 1024 MiB/s");
    Progress.Show(1ull << 30, 4ull << 30, 1.05);
    // 57 bytes is the first line: 4 for the two control sequences and 53 of text. 0.05 s later
    // nothing more is drawn.
    EXPECT_EQ(To.str().size(), 57u) << "redrawn at most ten times a second";
    Progress.Show(4ull << 30, 4ull << 30, 2.0);
    // When done equals total, CR and ESC [K clear the line so later output starts on a clean one.
    EXPECT_EQ(To.str().substr(57), "\r\x1b[K") << "erased when done, before any other output";
    // A width of 20 allows 19 characters, one short of the width, so the cursor never moves to the
    // next line.
    EXPECT_EQ(cli::THashProgress::Line(1, 2, 0, 20).size(), 19u) << "a line that would wrap is cut";

    std::ostringstream Never;
    {
        // The width function is empty; at 0.1 s nothing is drawn, and the destructor then writes
        // nothing either, not even the clearing sequence.
        cli::THashProgress Short(&Never, {});
        Short.Show(1, 2, 0.1);
    }
    EXPECT_EQ(Never.str(), "");
}

TEST(Tag, DigestTellsItsProgressUpToTheEnd)
{
    TTempDir Dir;
    const std::string File = Dir.File("big.bin");
    // 9 MiB and 3 bytes, so the last piece read is partial; ftruncate makes it a hole that reads
    // as zeros.
    const std::uint64_t Length = (9ull << 20) + 3;
    const int Fd = open(File.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(ftruncate(Fd, static_cast<off_t>(Length)), 0);
    std::vector<std::uint64_t> Seen;
    // The callback must always be given the full Length as the total.
    tag::DigestOf(Fd, 0, Length, [&](std::uint64_t Done, std::uint64_t Total) {
        EXPECT_EQ(Total, Length);
        Seen.push_back(Done);
    });
    close(Fd);
    // At least a start, one step and the end.
    ASSERT_GE(Seen.size(), 3u);
    EXPECT_EQ(Seen.front(), 0u);
    EXPECT_EQ(Seen.back(), Length);
    // Done never goes backwards between calls.
    EXPECT_TRUE(std::is_sorted(Seen.begin(), Seen.end()));
}

TEST(Tag, HundredMiBDocumentStoredExactlyWithoutManyCopies)
{
    // The tag runs in a child, whose peak memory is the parent's at the fork plus what
    // the tag took; a document copied at every step would take six times its size.
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Xml = Dir.File("big.xml");
    WriteFileBytes(File, Wave({Fmt, Data}));
    // 100 MiB; the memory check below is measured against this.
    constexpr std::size_t Size = 100u << 20;
    {
        // Written in pieces: the parent's peak stays small.
        std::ofstream Out(Xml, std::ios::binary);
        // 8 bytes of opening tag, 99 pieces of 1 MiB, 1 MiB less 17 bytes, then 9 bytes of closing
        // tag: 8 + 9 = 17, so the whole document is exactly Size.
        Out << "<BWFXML>";
        const std::string Piece((1 << 20) - 1, 'x');
        for (int I = 0; I < 99; ++I)
            Out << Piece << char('a' + I % 26);
        Out << std::string((1 << 20) - 17, 'z') << "</BWFXML>";
    }
    // The parent's peak before the fork, which the child starts with.
    rusage Self{};
    getrusage(RUSAGE_SELF, &Self);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0)
        _exit(Tag({"--set", "iXML=@" + Xml, "--in-place", File}).Exit);
    int Status = 0;
    rusage Used{};
    // wait4 returns the child's resource use, whose ru_maxrss is in kilobytes, hence the factor of
    // 1024.
    ASSERT_EQ(wait4(Child, &Status, 0, &Used), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    ASSERT_EQ(WEXITSTATUS(Status), 0);
    const double Taken = static_cast<double>(Used.ru_maxrss - Self.ru_maxrss) * 1024;
    // The sanitizer's shadow and quarantine add to every allocation: only plain builds measure.
    if (!UnderAddressSanitizer) {
        // Under 4.5 times the document size for the child's peak above the parent's.
        EXPECT_LT(Taken, 4.5 * Size) << "peak " << Taken / (1 << 20) << " MiB";
    }

    const TBytes After = ReadFileBytes(File), Before = ReadFileBytes(Xml);
    // The 52-byte wave (44 header bytes and 8 samples), an 8-byte iXML header and the even-sized
    // document, which needs no pad byte.
    ASSERT_EQ(After.size(), 44 + 8 + 8 + Size);
    // The document starts at 60: 52 plus the 8-byte chunk header.
    EXPECT_TRUE(std::equal(Before.begin(), Before.end(), After.begin() + 60)) << "stored exactly";
    // The undo script holds none of the appended 100 MiB; undoing an append only needs the old
    // length and the overwritten header bytes.
    EXPECT_LT(ReadFileBytes(File + ".wavpeek-undo").size(), 8192u) << "the undo saves no appended byte";
    ASSERT_EQ(std::system(("sh '" + File + ".wavpeek-undo'").c_str()), 0);
    // After the undo the file equals the original wave exactly.
    EXPECT_EQ(ReadFileBytes(File), Wave({Fmt, Data}));
}

TEST(Tag, FileErrorsAreWordedAsRepairWordsThem)
{
    TTempDir Dir;
    const std::string File = Dir.File("rec.wav"), Missing = Dir.File("missing.wav");
    WriteFileBytes(File, Wave({Fmt, Data}));
    const struct {
        std::string Name;
        // The edit and these arguments are given to tag, and the same arguments alone to repair,
        // so both commands meet the same files.
        std::vector<std::string> Args;  // after the command and its edit
        int Exit;
    } Cases[] = {
        {"input_missing", {"--in-place", Missing}, 66},
        {"output_folder_missing", {"-o", Dir.File("no/out.wav"), File}, 73},
        {"output_is_a_folder", {"-o", Dir.Path(), "--force", File}, 73},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::vector<std::string> TagArgs{"--set", "INFO.INAM=x"};
        TagArgs.insert(TagArgs.end(), Case.Args.begin(), Case.Args.end());
        const TRun Tagged = Tag(TagArgs), Repaired = InProcess("repair", Case.Args);
        EXPECT_EQ(Tagged.Exit, Case.Exit) << Tagged.Err;
        EXPECT_EQ(Repaired.Exit, Case.Exit) << Repaired.Err;
        // Both commands must print the same stderr text for the same file error.
        EXPECT_EQ(Tagged.Err, Repaired.Err);
    }
    // None of the failed runs touched the existing file.
    EXPECT_EQ(ReadFileBytes(File), Wave({Fmt, Data}));
}

TEST(Tag, UsageErrors)
{
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } Cases[] = {
        {{"--set", "bext.Nonsense=1", "a.wav"}, "tag: unknown field 'bext.Nonsense'"},
        {{"--set", "INFO.INAM", "a.wav"}, "tag: --set takes FIELD=VALUE, not 'INFO.INAM'"},
        {{"--set", "INFO.INAM=x", "a.wav", "b.wav"}, "tag: an edit takes one FILE"},
        {{"--in-place", "a.wav"}, "tag: --in-place, -o, --dry-run, --force and --no-undo go with an edit"},
        {{"--set", "INFO.INAM=x", "--in-place", "-o", "b.wav", "a.wav"}, "tag: --in-place and -o do not go together"},
        {{"--set", "INFO.INAM=x", "--force", "a.wav"}, "tag: --force goes with --embed-md5 or -o"},
        {{"--set"}, "tag: option '--set' needs a value (FIELD=VALUE)"},
        {{}, "tag: missing FILE"},
        {{"--import-csv", "x.csv", "a.wav"}, "tag: --import-csv takes no FILE"},
        {{"--export-xml", "d", "--in-place", "a.wav"}, "tag: --export-xml takes FILEs, --force and --json"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        const TRun R = Tag(Case.Args);
        // Every usage error exits 64.
        EXPECT_EQ(R.Exit, 64);
        // Messages are prefixed with the program name and "tag: "; only the start of stderr is
        // compared.
        EXPECT_TRUE(R.Err.starts_with("wavpeek-cli: " + Case.Message)) << R.Err;
    }
}

}  // namespace
}  // namespace wavpeek::test

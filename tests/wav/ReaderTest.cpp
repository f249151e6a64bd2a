/*
 * Exercises ReadWavFile by writing byte fixtures into a temporary directory, reading them back,
 * and comparing what lands in a TWavInfo and a TRecordingSink: status, reported lines, warning
 * flag and the data stream. One parameterised suite runs the ReaderCases table. The remaining
 * tests cover format fields kept after a failed load, a typical report, memory use on a huge
 * claimed chunk, open failures, how runs of zero bytes are reported, identifier text and the
 * format round trip.
 */
#include "Errors.h"
#include "Fixtures.h"
#include "WavReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::test {

// Lets gtest print a failing parameter by its name instead of dumping its bytes.
void PrintTo(const TReaderCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

namespace {

class ReaderCaseTest : public testing::TestWithParam<TReaderCase> {};

TEST_P(ReaderCaseTest, ReportsStatusAndData)
{
    const TReaderCase& Case = GetParam();
    TTempDir Dir;
    const std::string Path = Dir.File("case.wav");
    WriteFileBytes(Path, Case.Bytes);

    TWavInfo Info;
    TRecordingSink Sink;
    ReadWavFile(Path, Info, Sink);

    EXPECT_EQ(Info.Status, Case.Status);
    EXPECT_EQ(Sink.Lines, Case.Report);
    EXPECT_EQ(Sink.Warned, Case.Warned);
    // A negative DataSize in a case means no data stream may be produced.
    if (Case.DataSize < 0) {
        EXPECT_EQ(Info.Data, nullptr);
        return;
    }
    ASSERT_NE(Info.Data, nullptr);
    EXPECT_EQ(Info.Data->Size(), Case.DataSize);
    // The stream must be handed over rewound, so callers read from its first byte.
    EXPECT_EQ(Info.Data->Position(), 0);
    // Every fixture's data starts with 1, 2, 3, ...: what the file held arrives in order.
    const auto Held = std::min<long long>(Case.DataSize, 8);
    for (long long i = 0; i < Held; ++i)
        EXPECT_EQ(Info.Data->Memory()[i], i + 1) << "byte " << i;
}

// The case name becomes the test name suffix, so names in ReaderCases must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ReaderCaseTest, testing::ValuesIn(ReaderCases()),
                         [](const testing::TestParamInfo<TReaderCase>& Info) { return Info.param.Name; });

TEST(Reader, DescribesTheWaveAndKeepsItWhenLoadingFails)
{
    TTempDir Dir;
    // FmtBody takes size, tag, channels, rate, block align and bits, so the expected ByteRate of
    // 88200 is 22050 × 4.
    const TBytes Fmt = TRiff().Chunk("fmt ", FmtBody(16, 1, 2, 22050, 4, 16));
    struct {
        const char* Name;
        TBytes Bytes;
        std::uint16_t Status;
    } Files[] = {
        {"complete", WaveFile(TRiff().Raw(Fmt).Chunk("data", TBytes(8))), 0},
        {"short_data", WaveFile(TRiff().Raw(Fmt).Id("data").U32(64).Fill(8)), 1},
    };
    for (const auto& File : Files) {
        SCOPED_TRACE(File.Name);
        WriteFileBytes(Dir.File(File.Name), File.Bytes);
        TWavInfo Info;
        // Preset to a nonzero value so a reader that never writes Status cannot pass as 0.
        Info.Status = 99;
        TRecordingSink Sink;
        ReadWavFile(Dir.File(File.Name), Info, Sink);
        EXPECT_EQ(Info.Status, File.Status);
        EXPECT_EQ(Info.SampleRate, 22050u);
        EXPECT_EQ(Info.ByteRate, 88200u);
        EXPECT_EQ(Info.BitsPerSample, 16);
        EXPECT_EQ(Info.Channels, 2);
    }
}

TEST(Reader, ReproducesTheTypicalFileReport)
{
    TTempDir Dir;
    const std::string Path = Dir.File("typical.wav");
    WriteFileBytes(Path, WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", TBytes(882000, 0x55))));

    TWavInfo Info;
    TRecordingSink Sink;
    ReadWavFile(Path, Info, Sink);
    // FileSize 882036 is 4 for WAVE, plus 8 + 16 for the fmt chunk, plus 8 + 882000 for data.
    // RealFileSize adds the 8-byte RIFF header to give 882044.
    const std::vector<std::string> Expected = {"RIFF",
                                               "FileSize 882036",
                                               "WAVE",
                                               "fmt ",
                                               "chankSize 16",
                                               "wFormatTag 1",
                                               "wChannels 1",
                                               "wSamplesPerSec 44100",
                                               "wBlockAlign 2",
                                               "wBitsPerSample 16",
                                               "data",
                                               "chankSize 882000",
                                               "RealFileSize : 882044"};
    EXPECT_EQ(Sink.Lines, Expected);
    EXPECT_FALSE(Sink.Warned);
    EXPECT_EQ(Info.Status, 0);
    ASSERT_NE(Info.Data, nullptr);
    EXPECT_EQ(Info.Data->Size(), 882000);
    // Checking the last byte shows the whole 882000-byte chunk was loaded, not just its start.
    EXPECT_EQ(Info.Data->Memory()[881999], 0x55);
}

// A short file that claims a huge data chunk must neither take long nor commit the
// memory it claims: only what the file fills is touched.
TEST(Reader, HugeClaimedDataStaysUncommitted)
{
    TTempDir Dir;
    const std::string Path = Dir.File("claims.wav");
    // Only 40 bytes of value 1 follow a claim of two billion.
    WriteFileBytes(Path, WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Id("data").U32(2000000000u).Fill(40, 1)));

    // The lambda returns an empty string on success, otherwise a message that gtest prints when
    // the comparison fails.
    EXPECT_EQ(InChild([&]() -> std::string {
                  rusage Before{};
                  getrusage(RUSAGE_SELF, &Before);
                  TWavInfo Info;
                  TRecordingSink Sink;
                  ReadWavFile(Path, Info, Sink);
                  rusage After{};
                  getrusage(RUSAGE_SELF, &After);
                  const bool Kept =
                      Info.Status == 1 && Info.Data && Info.Data->Size() == 2000000000 && Info.Data->Memory()[39] == 1;
                  if (!Kept)
                      return "data stream not kept as the file left it";
                  // ru_maxrss is the peak resident size in KiB on Linux, so the limit is 64 MiB of
                  // peak growth during the read.
                  const long GrowthKiB = After.ru_maxrss - Before.ru_maxrss;
                  return GrowthKiB < 64 * 1024 ? "" : "peak grew by " + std::to_string(GrowthKiB) + " KiB";
              }),
              "");
}

TEST(Reader, OpenFailuresPassOutWithNothingReported)
{
    TTempDir Dir;
    const std::string Held = Dir.File("held.wav");
    WriteFileBytes(Held, WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {})));
    // Keeps the file open here so the reader reports it as in use. It is closed after the loop so
    // the final read can succeed.
    const int HolderFd = open(Held.c_str(), O_RDONLY);
    ASSERT_GE(HolderFd, 0);
    const std::string Fifo = Dir.File("pipe.wav");
    // A FIFO exists on disk but is not a regular file, which gives a failure reason distinct from
    // a missing path or a directory.
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);

    struct {
        std::string Path;
        std::string Reason;
    } Cases[] = {
        {Dir.File("missing.wav"), "No such file or directory"},
        {Dir.Path(), "Is a directory"},
        {Fifo, "Not a regular file"},
        {Held, "The file is in use by another program"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        TWavInfo Info;
        // Nonzero presets show that a failed open resets the info to zero rather than leaving the
        // old values.
        Info.Status = 7;
        Info.SampleRate = 5;
        TRecordingSink Sink;
        try {
            ReadWavFile(Case.Path, Info, Sink);
            // Reached only if ReadWavFile returned without throwing.
            ADD_FAILURE() << "no error raised";
        } catch (const EFOpenError& Error) {
            EXPECT_EQ(std::string(Error.what()), "Cannot open file \"" + Case.Path + "\". " + Case.Reason);
        }
        // The error must be raised before anything is reported to the sink.
        EXPECT_TRUE(Sink.Lines.empty());
        EXPECT_EQ(Info.Status, 0);
        EXPECT_EQ(Info.SampleRate, 0u);
    }
    close(HolderFd);

    // Once the other holder lets go, the file reads.
    TWavInfo Info;
    TRecordingSink Sink;
    ReadWavFile(Held, Info, Sink);
    EXPECT_EQ(Info.Status, 0);
}

// A run of zeros walks as empty chunks, 8 bytes each. The reader takes a run in one
// go; what it reports must be what the walk would: the lines of the same file with the
// run cut to its last Run % 8 bytes, the empty chunks' lines put back where the run
// begins. Runs begin before or after "fmt ", after a chunk with a pad byte or not,
// cross read blocks, lie in a hole of a sparse file, and end at the end of the file,
// before a chunk, or part way into a header.
TEST(Reader, ARunOfZerosReportsAsTheEmptyChunksItHolds)
{
    struct TTail {
        const char* Name;
        TBytes Bytes;
    };
    const TBytes Fmt = TRiff().Chunk("fmt ", FmtBody(16));
    const TBytes Data = TRiff().Chunk("data", {1, 2, 3});
    const TTail Tails[] = {
        {"end of file", {}},
        {"data", Data},
        {"odd chunk, data", TRiff().Chunk("LIST", {9}).Fill(1).Raw(Data)},
    };
    TTempDir Dir;
    // Lines and outcome of a file: RIFF size 0 throughout, so that only the run differs.
    auto Read = [&](std::size_t Lead, std::uint64_t Run, bool BeforeFmt, const TBytes& Tail, bool Hole) {
        TRiff Head;
        // Odd leads get a pad byte, for example Lead 1 writes 2 bytes, so the next chunk starts on
        // an even offset.
        Head.Id("RIFF").U32(0).Id("WAVE").Id("junk").U32(static_cast<std::uint32_t>(Lead)).Fill(Lead + Lead % 2, 7);
        if (!BeforeFmt)
            Head.Raw(Fmt);
        TBytes After = Tail;
        if (BeforeFmt)
            After.insert(After.begin(), Fmt.begin(), Fmt.end());
        const std::string Path = Dir.File("run.wav");
        WriteFileBytes(Path, Head);
        const int Fd = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
        // End is where the run stops and the tail begins.
        const off_t End = static_cast<off_t>(Head.Bytes().size() + Run);
        if (!Hole && Run > 0) {
            const TBytes Zeros(Run, 0);
            EXPECT_EQ(pwrite(Fd, Zeros.data(), Zeros.size(), static_cast<off_t>(Head.Bytes().size())), ssize_t(Run));
        }
        // Extending the file with ftruncate leaves the run unwritten when Hole is set, so it is a
        // sparse hole that reads back as zeros.
        EXPECT_EQ(ftruncate(Fd, End), 0);
        if (!After.empty()) {
            EXPECT_EQ(pwrite(Fd, After.data(), After.size(), End), ssize_t(After.size()));
        }
        close(Fd);
        TWavInfo Info;
        TRecordingSink Sink;
        ReadWavFile(Path, Info, Sink);
        return std::make_pair(Info.Status, Sink.Lines);
    };
    auto Check = [&](std::size_t Lead, std::uint64_t Run, bool BeforeFmt, const TTail& Tail, bool Hole) {
        SCOPED_TRACE(std::string(Tail.Name) + ", lead " + std::to_string(Lead) + ", run " + std::to_string(Run) +
                     (BeforeFmt ? ", before fmt" : ", after fmt") + (Hole ? ", hole" : ""));
        const auto [Status, Lines] = Read(Lead, Run, BeforeFmt, Tail.Bytes, Hole);
        // The reference file keeps only Run % 8 zero bytes and is never sparse. For Run 13 that
        // leaves 5 bytes, and one empty chunk's lines are put back below.
        auto [ExpectedStatus, Expected] = Read(Lead, Run % 8, BeforeFmt, Tail.Bytes, false);
        // After fmt there are 5 + 7 lines before the run: RIFF, size, WAVE, junk, size, then fmt,
        // chankSize and the five format fields.
        const std::size_t RunAt = BeforeFmt ? 5 : 12;  // RIFF, size, WAVE, junk, size (, fmt lines)
        ASSERT_GE(Expected.size(), RunAt);
        std::vector<std::string> Empty;
        for (std::uint64_t I = 0; I < Run / 8; ++I) {
            // An all-zero identifier prints as empty text, because IdentifierText stops at the
            // first zero byte.
            Empty.emplace_back("");
            Empty.emplace_back("chankSize 0");
        }
        Expected.insert(Expected.begin() + static_cast<std::ptrdiff_t>(RunAt), Empty.begin(), Empty.end());
        // The reported real size grows by the bytes cut from the reference. For Run 13 that is 8.
        if (const std::string Real = "RealFileSize : "; Expected.back().starts_with(Real))
            Expected.back() = Real + std::to_string(std::stoull(Expected.back().substr(Real.size())) + Run - Run % 8);
        EXPECT_EQ(Status, ExpectedStatus);
        EXPECT_TRUE(Lines == Expected) << Lines.size() << " lines, expected " << Expected.size();
    };
    for (const TTail& Tail : Tails)
        for (const bool BeforeFmt : {true, false})
            for (const std::size_t Lead : {0, 1, 6})
                for (const std::uint64_t Run : {8, 9, 11, 12, 13, 15, 16, 17, 24, 31})
                    Check(Lead, Run, BeforeFmt, Tail, false);
    // These runs straddle 1 MiB and 3 MiB boundaries. Their remainders mod 8 are 5, 5 and 4, so
    // each also ends part way into a header.
    for (const bool Hole : {false, true})
        for (const std::uint64_t Run : {(1u << 20) - 3, (1u << 20) + 5, (3u << 20) + 4})
            Check(1, Run, false, Tails[1], Hole);
}

TEST(Identifier, TextStopsAtTheFirstZeroByte)
{
    EXPECT_EQ(IdentifierText({'d', 'a', 't', 'a'}), "data");
    EXPECT_EQ(IdentifierText({'d', 'a', 0, 'x'}), "da");
    EXPECT_EQ(IdentifierText({'d', 0, 0, 0}), "d");
    EXPECT_EQ(IdentifierText({0, 'a', 'b', 'c'}), "");
    // The literal is split because a hex escape consumes every hex digit that follows, so "\x1Ba"
    // would form one escape instead of 0x1B followed by 'a'.
    EXPECT_EQ(IdentifierText({0xFF, 0x1B, 'a', 0x80}), "\xFF\x1B"
                                                       "a\x80");
}

TEST(Format, DecodesSignedTagAndUnsignedFields)
{
    // Decode takes a fixed 20-byte array. Any bytes FmtBody does not fill stay zero.
    std::array<std::uint8_t, 20> Bytes{};
    // The values sit at the edges of their ranges, which shows the tag decodes as signed and the
    // other fields without sign extension.
    const TBytes Body = FmtBody(20, -2, 65535, 4000000000u, 65534, 65533, 22);
    std::copy(Body.begin(), Body.end(), Bytes.begin());
    const TWavFormat Format = TWavFormat::Decode(Bytes);
    EXPECT_EQ(Format.wFormatTag, -2);
    EXPECT_EQ(Format.wChannels, 65535);
    EXPECT_EQ(Format.wSamplesPerSec, 4000000000u);
    EXPECT_EQ(Format.wBlockAlign, 65534);
    EXPECT_EQ(Format.wBitsPerSample, 65533);
    EXPECT_EQ(Format.wcbSize, 22);
    // Encoding the decoded format must reproduce the exact 20 input bytes.
    EXPECT_EQ(Format.Encode(), Bytes);
}

}  // namespace
}  // namespace wavpeek::test

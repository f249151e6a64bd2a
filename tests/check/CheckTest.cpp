/*
 * Calls CheckBytes and CheckFile directly and checks the TCheckResult they return: the diagnostics
 * found, the byte account, the decoded fmt, fact, data and LIST fields, pad states, and the limits
 * on listed chunks and diagnostics. A parameterised table runs every named check fixture against
 * its expected codes and error flag, and a guard test makes sure the table leaves no fixture out.
 * Three tests write files to disk. The two that need large sparse files make them with ftruncate
 * and pwrite and skip when the filesystem refuses.
 */
#include "Fixtures.h"
#include "TestSignal.h"
#include "TestSupport.h"
#include "WavCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace wavpeek;
using namespace wavpeek::check;
using namespace wavpeek::test;

namespace {

// Every diagnostic as "code@offset", sorted.
std::vector<std::string> Found(const TCheckResult& R)
{
    std::vector<std::string> Keys;
    for (const TDiagnostic& D : R.Diagnostics)
        Keys.push_back(std::string(CodeKey(D.Code)) + "@" + std::to_string(D.Offset));
    // Sorting makes the comparison ignore the order diagnostics come in. A duplicate key stays, so
    // repeats still count.
    std::sort(Keys.begin(), Keys.end());
    return Keys;
}

// Sorts the expected keys the same way, for comparison with Found.
std::vector<std::string> Sorted(std::vector<std::string> Keys)
{
    std::sort(Keys.begin(), Keys.end());
    return Keys;
}

// The text an "INFO" entry holds; throws when it holds none.
const TText& InfoText(const TChunk& Chunk)
{
    return std::get<TInfoText>(Chunk.Fields).Text;
}

// True when any diagnostic is above note severity.
bool HasErrorOrWarning(const TCheckResult& R)
{
    return std::any_of(R.Diagnostics.begin(), R.Diagnostics.end(),
                       [](const TDiagnostic& D) { return D.Severity != TSeverity::Note; });
}

// Parameterised over the fixture table; each case names a fixture, its expected codes and whether
// it has an error.
class CheckTable : public testing::TestWithParam<TFixtureCase> {};

// The account must add up to the file length, so every byte is counted somewhere: head, chunk
// headers, bodies, pads, gaps or trailing.
TEST_P(CheckTable, ReportsExactlyTheExpectedDiagnosticsAndAccountsForEveryByte)
{
    const TBytes& Bytes = CheckFixture(GetParam().Name);
    const TCheckResult R = CheckBytes(Bytes);
    EXPECT_EQ(Found(R), Sorted(GetParam().Codes));
    EXPECT_EQ(R.HasError(), GetParam().Error);
    EXPECT_EQ(R.Account.Total(), Bytes.size());
}

// Each test is named after its fixture, so a failure names the file it came from.
INSTANTIATE_TEST_SUITE_P(Fixtures, CheckTable, testing::ValuesIn(FixtureCases()),
                         [](const testing::TestParamInfo<TFixtureCase>& Info) { return Info.param.Name; });

// The one check that the table, which the repair suite reads too, leaves no fixture out.
TEST(CheckFixtureSet, EveryFixtureHasACase)
{
    const std::vector<TFixtureCase>& Cases = FixtureCases();
    for (const TNamedFile& File : CheckFixtures())
        EXPECT_TRUE(std::any_of(Cases.begin(), Cases.end(), [&](const TFixtureCase& C) { return C.Name == File.Name; }))
            << File.Name;
}

// One expected measurement: the frame count and the basis it was taken from.
struct TMeasure {
    std::string Name;
    std::uint64_t Frames;
    TDurationBasis Basis;
};

TEST(Check, FramesComeFromTheBytesHeldTheBlocksOrFact)
{
    // For ima_adpcm the two blocks give 1010 frames and fact gives 1000. Fact wins unless it is
    // wrong or absent, in which case the blocks' 1010 stands.
    const std::vector<TMeasure> Measures = {
        {"riff_size_zero", 2, TDurationBasis::Frames},
        {"placeholder_minus_one", 3, TDurationBasis::Frames},
        {"placeholder_zero", 3, TDurationBasis::Frames},
        // Two blocks of 505 samples; "fact" takes off the padding of the last.
        {"ima_adpcm", 1000, TDurationBasis::Fact},
        {"ima_adpcm_byte_rate_wrong", 1000, TDurationBasis::Fact},
        {"ima_adpcm_fact_wrong", 1010, TDurationBasis::Blocks},
        {"ima_adpcm_no_fact", 1010, TDurationBasis::Blocks},
        {"ima_adpcm_samples_per_block_wrong", 1000, TDurationBasis::Fact},
        {"ima_adpcm_extensible", 1000, TDurationBasis::Fact},
        {"ms_adpcm", 990, TDurationBasis::Fact},
        {"ms_adpcm_byte_rate_and_fact_wrong", 1000, TDurationBasis::Blocks},
        {"gsm_without_extension", 640, TDurationBasis::Fact},
    };
    for (const TMeasure& M : Measures) {
        const TCheckResult R = CheckBytes(CheckFixture(M.Name));
        ASSERT_TRUE(R.Data) << M.Name;
        EXPECT_EQ(R.Data->Frames, M.Frames) << M.Name;
        EXPECT_EQ(R.Data->Basis, M.Basis) << M.Name;
        // Seconds must equal frames over the sample rate. value_or(0) turns a missing duration
        // into 0, which fails because every frame count here is above 0.
        EXPECT_DOUBLE_EQ(R.Data->Seconds.value_or(0), static_cast<double>(M.Frames) / R.Format->SampleRate) << M.Name;
    }

    // The placeholder keeps the 0xFFFFFFFF field as SizeField, while Size is the 6 bytes actually
    // present.
    const TCheckResult Placeholder = CheckBytes(CheckFixture("placeholder_minus_one"));
    EXPECT_TRUE(Placeholder.Data->Placeholder);
    EXPECT_EQ(Placeholder.Data->Size, 6u);
    EXPECT_EQ(Placeholder.Data->SizeField, 0xFFFFFFFFu);
    EXPECT_TRUE(Placeholder.Chunks.at(1).Placeholder);
    // A RIFF size of 0 left with the rest: nothing is said to lie beyond it.
    for (const TChunk& Chunk : CheckBytes(CheckFixture("placeholder_zero")).Chunks)
        EXPECT_EQ(Chunk.PastRiffEnd, 0u);

    // A cut file keeps only the blocks it holds, though "fact" agrees with the stated size.
    TBytes Cut = CheckFixture("ima_adpcm");
    // Cutting 256 bytes leaves one whole block, 505 frames. The basis moves from fact to blocks,
    // since fact claims more than the file holds.
    Cut.resize(Cut.size() - 256);
    const TCheckResult R = CheckBytes(Cut);
    EXPECT_EQ(R.Data->Blocks, 1u);
    EXPECT_EQ(R.Data->Frames, 505u);
    EXPECT_EQ(R.Data->Basis, TDurationBasis::Blocks);
}

TEST(Check, BlockCodedExtensionsAreDecoded)
{
    // MS ADPCM: 500 samples per block and seven predictor pairs, the sixth checked by value, and
    // fact found at 70.
    const TCheckResult Ms = CheckBytes(CheckFixture("ms_adpcm"));
    ASSERT_TRUE(Ms.Format && Ms.Fact);
    EXPECT_EQ(Ms.Format->SamplesPerBlock, 500);
    EXPECT_EQ(Ms.Format->CoefficientCount, 7);
    ASSERT_EQ(Ms.Format->Coefficients.size(), 7u);
    EXPECT_EQ(Ms.Format->Coefficients[5], std::make_pair(std::int16_t{460}, std::int16_t{-208}));
    EXPECT_EQ(Ms.Fact->Offset, 70u);
    EXPECT_EQ(Ms.Fact->SampleLength, 990u);
    EXPECT_EQ(CheckBytes(CheckFixture("ima_adpcm_extensible")).Format->SamplesPerBlock, 505);
}

TEST(Check, ChunksBeyondASmallRiffSizeAreFoundAndMarked)
{
    // With a RIFF size of zero both chunks are still found, each marked with its PastRiffEnd. All
    // bytes lie in chunks, so Trailing stays 0.
    const TCheckResult R = CheckBytes(CheckFixture("riff_size_zero"));
    ASSERT_EQ(R.Chunks.size(), 2u);
    EXPECT_EQ(R.Chunks[0].PastRiffEnd, 24u);
    EXPECT_EQ(R.Chunks[1].PastRiffEnd, 12u);
    EXPECT_EQ(R.Account.Trailing, 0u);
}

// A file of a 64 MiB zero run after "fmt ", then "data", then another 64 MiB of zeros to
// the end; built in memory, and as a sparse file that is mostly holes.
TEST(Check, ZeroRunsAreOneGapEachInMemoryAndOnASparseFile)
{
    const std::uint64_t Run = (64ull << 20) + 3;  // not a whole number of pages
    // The stated RIFF size covers everything after the first eight bytes: 4 for WAVE, 24 for fmt,
    // 12 for data and both runs.
    const TBytes Head = TRiff()
                            .Id("RIFF")
                            .U32(static_cast<std::uint32_t>(4 + 24 + Run + 12 + Run))
                            .Id("WAVE")
                            .Chunk("fmt ", FmtBody(16));
    const TBytes Data = TRiff().Chunk("data", {1, 2, 3, 4});
    const std::uint64_t DataAt = Head.size() + Run, Length = DataAt + Data.size() + Run;
    // The first run starts at 36, right after fmt; the second starts after the 12-byte data chunk.
    const std::vector<std::string> Expected = {"zero-run@36", "zero-run@" + std::to_string(DataAt + 12)};

    const auto Expect = [&](const TCheckResult& R, const char* Where) {
        EXPECT_EQ(Found(R), Sorted(Expected)) << Where;
        ASSERT_TRUE(R.Data) << Where;
        EXPECT_EQ(R.Data->Offset, DataAt) << Where;
        EXPECT_EQ(R.Account.Gaps, 2 * Run) << Where;
        EXPECT_EQ(R.Account.Total(), Length) << Where;
        // The first diagnostic's first number is the run's length in bytes.
        EXPECT_EQ(R.Diagnostics.at(0).Numbers.at(0), std::make_pair(std::string("bytes"), Run)) << Where;
    };
    {
        // In memory: a zeroed buffer of the full length with the head and the data chunk copied
        // in.
        TBytes File(Length, 0);
        std::copy(Head.begin(), Head.end(), File.begin());
        std::copy(Data.begin(), Data.end(), File.begin() + static_cast<std::ptrdiff_t>(DataAt));
        Expect(CheckBytes(File), "memory");
    }

    TTempDir Dir;
    const std::string Path = Dir.File("zeros.wav");
    // On disk, the head is written normally. The data chunk is then written past a hole, and the
    // file is extended to full length, which leaves two holes the reader must see as zero runs.
    WriteFileBytes(Path, Head);
    const int Fd = open(Path.c_str(), O_WRONLY);
    ASSERT_GE(Fd, 0);
    const bool Made =
        pwrite(Fd, Data.data(), Data.size(), static_cast<off_t>(DataAt)) == static_cast<ssize_t>(Data.size()) &&
        ftruncate(Fd, static_cast<off_t>(Length)) == 0;
    close(Fd);
    if (!Made)
        GTEST_SKIP() << "the filesystem refuses a sparse file of " << Length << " bytes";
    Expect(CheckFile(Path), "file");
}

TEST(Check, ListShowsItsTypeSubChunksTextAndPadStates)
{
    // After fmt and data, the LIST holds two INFO entries: the first with a zero pad byte, the
    // second needing none.
    const TCheckResult R = CheckBytes(CheckFixture("list_info_odd_text"));
    ASSERT_EQ(R.Chunks.size(), 3u);
    const TChunk& List = R.Chunks[2];
    EXPECT_TRUE(List.IsList);
    EXPECT_EQ(std::string(List.ListType.begin(), List.ListType.end()), "INFO");
    ASSERT_EQ(List.Children.size(), 2u);
    EXPECT_EQ(InfoText(List.Children[0]).Bytes, "Hello");
    EXPECT_EQ(List.Children[0].Pad, TPad::Zero);
    EXPECT_EQ(List.Children[1].Offset, 74u);
    EXPECT_EQ(InfoText(List.Children[1]).Bytes, "wavpeek");
    EXPECT_EQ(List.Children[1].Pad, TPad::None);
    // Five chunk headers of 8 bytes: fmt, data, LIST and the two entries; the one pad byte is
    // counted apart.
    EXPECT_EQ(R.Account.ChunkHeaders, 5u * 8);
    EXPECT_EQ(R.Account.PadBytes, 1u);
}

TEST(Check, PadStatesFollowTheLayoutTheFileUses)
{
    // The pad byte after an odd-sized chunk may be zero, missing or another value, and the reader
    // records which.
    EXPECT_EQ(CheckBytes(CheckFixture("odd_chunk_padded")).Chunks[1].Pad, TPad::Zero);
    EXPECT_EQ(CheckBytes(CheckFixture("odd_chunk_unpadded")).Chunks[1].Pad, TPad::Missing);
    const TCheckResult NonZero = CheckBytes(CheckFixture("odd_chunk_pad_nonzero"));
    EXPECT_EQ(NonZero.Chunks[1].Pad, TPad::NonZero);
    EXPECT_EQ(NonZero.Chunks[1].PadValue, 0xFF);
    // Either way the "data" after it is found where it is.
    EXPECT_EQ(CheckBytes(CheckFixture("odd_chunk_unpadded")).Data->Offset, 47u);
    EXPECT_EQ(NonZero.Data->Offset, 48u);
}

TEST(Check, InfoTextStopsAtZeroAndIsCutAt200Characters)
{
    // ICMT holds 300 'x' bytes with no zero; IART holds "ab", a zero, then more.
    const TBytes Info = TRiff().Id("INFO").Chunk("ICMT", TBytes(300, 'x')).Chunk("IART", {'a', 'b', 0, 'c', 'd', 0});
    const TCheckResult R =
        CheckBytes(WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {}).Chunk("LIST", Info)));
    const std::vector<TChunk>& Children = R.Chunks.at(2).Children;
    ASSERT_EQ(Children.size(), 2u);
    // Text is cut to 200 bytes with Cut set. Text up to the first zero is kept and the rest is
    // dropped, which does not count as cut.
    EXPECT_EQ(InfoText(Children[0]).Bytes, std::string(200, 'x'));
    EXPECT_TRUE(InfoText(Children[0]).Cut);
    EXPECT_EQ(InfoText(Children[1]).Bytes, "ab");
    EXPECT_FALSE(InfoText(Children[1]).Cut);
}

TEST(Check, DecodesFormatFieldsInBothByteOrders)
{
    // The RIFX fixture's fields are read in its byte order and must come out as the plain numbers.
    const TCheckResult Rifx = CheckBytes(CheckFixture("rifx"));
    EXPECT_EQ(Rifx.Kind, TKind::Rifx);
    ASSERT_TRUE(Rifx.Format && Rifx.Data);
    EXPECT_EQ(Rifx.Format->Channels, 2);
    EXPECT_EQ(Rifx.Format->SampleRate, 22050u);
    EXPECT_EQ(Rifx.Format->ByteRate, 88200u);
    EXPECT_EQ(Rifx.Data->Size, 8u);
    EXPECT_EQ(Rifx.Data->Frames, 2u);

    const TCheckResult Ext = CheckBytes(CheckFixture("extensible_inconsistent"));
    ASSERT_TRUE(Ext.Format && Ext.Format->Extensible);
    EXPECT_EQ(Ext.Format->Tag, 0xFFFE);
    EXPECT_EQ(Ext.Format->CbSize, 22);
    EXPECT_EQ(Ext.Format->Extensible->ValidBits, 24);
    EXPECT_EQ(Ext.Format->Extensible->ChannelMask, 3u);
    EXPECT_EQ(Ext.Format->Extensible->SubFormatText, "00000001-0000-0010-8000-00aa00389b71");
    EXPECT_EQ(Ext.Format->Extensible->SubFormatTag, 1);
}

TEST(Check, OverrunAndResyncNumbers)
{
    // The huge chunk claims 0xFFFFFFF8 bytes. After reporting the overrun the reader resyncs and
    // still finds data at 44.
    const TCheckResult R = CheckBytes(CheckFixture("huge_chunk_then_resync"));
    const TDiagnostic& Overrun = R.Diagnostics.at(0);
    EXPECT_EQ(CodeKey(Overrun.Code), "chunk-overrun");
    // 0xFFFFFFF8 bytes of body with 12 bytes of room after its header.
    const auto Numbers = Overrun.Numbers;
    EXPECT_NE(std::find(Numbers.begin(), Numbers.end(),
                        std::make_pair(std::string("overrun"), std::uint64_t{0xFFFFFFF8u - 12})),
              Numbers.end());
    ASSERT_TRUE(R.Data);
    EXPECT_EQ(R.Data->Offset, 44u);

    // The data chunk states 100 bytes but only 4 remain, and frames are counted from the available
    // bytes.
    const TCheckResult Cut = CheckBytes(CheckFixture("data_overruns_file"));
    ASSERT_TRUE(Cut.Data);
    EXPECT_EQ(Cut.Data->Size, 100u);
    EXPECT_EQ(Cut.Data->Available, 4u);
    EXPECT_EQ(Cut.Data->Frames, 2u);
}

TEST(Check, ManyChunksStayBoundedInMemory)
{
    // With 20002 chunks, only ListedChunkLimit are kept and DiagnosticLimit diagnostics stored.
    // The counts and the account still cover every chunk.
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16)).Chunk("data", {});
    for (int I = 0; I < 20000; ++I)
        Chunks.Chunk("JUNK", {});
    const TBytes File = WaveFile(Chunks);
    const TCheckResult R = CheckBytes(File);
    EXPECT_EQ(R.ChunkCount, 20002u);
    EXPECT_EQ(R.Chunks.size(), ListedChunkLimit);
    EXPECT_EQ(R.UnlistedChunks, 20002u - ListedChunkLimit);
    EXPECT_EQ(R.Diagnostics.size(), DiagnosticLimit);
    EXPECT_EQ(R.SuppressedDiagnostics, 20000u - DiagnosticLimit);
    EXPECT_EQ(R.Account.Total(), File.size());
}

TEST(Check, FileWrittenByWriteWavComesOutClean)
{
    TTempDir Dir;
    const std::string Path = Dir.File("Sample.wav");
    // The written test signal is ten seconds of 441000 frames, and its only diagnostic is the note
    // fmt-extra-bytes at 38.
    ASSERT_EQ(WriteTestSignal(Path), 0);
    const TCheckResult R = CheckFile(Path);
    EXPECT_FALSE(HasErrorOrWarning(R));
    EXPECT_EQ(Found(R), std::vector<std::string>{"fmt-extra-bytes@38"});
    ASSERT_TRUE(R.Data);
    EXPECT_EQ(R.Data->Frames, 441000u);
    EXPECT_DOUBLE_EQ(*R.Data->Seconds, 10.0);
    EXPECT_EQ(R.Account.Total(), R.Length);
}

TEST(Check, Rf64BeyondFourGibibytesOnASparseFile)
{
    TTempDir Dir;
    const std::string Path = Dir.File("big.wav");
    // 5 GiB plus 2 bytes of data does not fit any 32-bit size field, so the sizes must be read
    // from ds64.
    const std::uint64_t DataSize = (5ull << 30) + 2;
    // The 80-byte head: 12 for RF64, 8 + 28 for ds64, 24 for fmt and the 8-byte data header.
    const std::uint64_t ListAt = 80 + DataSize;
    const TBytes List = TRiff().Chunk("LIST", TRiff().Id("INFO").Chunk("INAM", {'b', 'i', 'g', 0}));
    const std::uint64_t Length = ListAt + List.size();
    TRiff Head;
    Head.Id("RF64").U32(0xFFFFFFFF).Id("WAVE");
    Head.Id("ds64").U32(28);
    // The ds64 body holds the RIFF size, the data size and DataSize / 2, each as 32-bit low then
    // high halves, and then a zero 32-bit value.
    Head.U32(static_cast<std::uint32_t>(Length - 8)).U32(static_cast<std::uint32_t>((Length - 8) >> 32));
    Head.U32(static_cast<std::uint32_t>(DataSize)).U32(static_cast<std::uint32_t>(DataSize >> 32));
    Head.U32(static_cast<std::uint32_t>(DataSize / 2)).U32(static_cast<std::uint32_t>(DataSize / 2 >> 32)).U32(0);
    // With the data size field at 0xFFFFFFFF, the test expects the size taken from ds64.
    Head.Chunk("fmt ", FmtBody(16)).Id("data").U32(0xFFFFFFFF);
    ASSERT_EQ(Head.Bytes().size(), 80u);
    WriteFileBytes(Path, Head);

    const int Fd = open(Path.c_str(), O_WRONLY);
    ASSERT_GE(Fd, 0);
    // Extends the file to ListAt, leaving a hole for the data, then writes the LIST after it.
    const bool Grown =
        ftruncate(Fd, static_cast<off_t>(ListAt)) == 0 &&
        pwrite(Fd, List.data(), List.size(), static_cast<off_t>(ListAt)) == static_cast<ssize_t>(List.size());
    close(Fd);
    if (!Grown)
        GTEST_SKIP() << "the filesystem refuses a sparse file of " << Length << " bytes";

    const TCheckResult R = CheckFile(Path);
    EXPECT_EQ(R.Kind, TKind::Rf64);
    EXPECT_EQ(R.Length, Length);
    EXPECT_EQ(R.RiffSize, Length - 8);
    ASSERT_TRUE(R.Data);
    EXPECT_EQ(R.Data->Size, DataSize);
    EXPECT_EQ(R.Data->Available, DataSize);
    EXPECT_EQ(R.Data->Frames, DataSize / 2);
    ASSERT_EQ(R.Chunks.size(), 4u);
    EXPECT_EQ(R.Chunks[3].Offset, ListAt);
    EXPECT_EQ(InfoText(R.Chunks[3].Children.at(0)).Bytes, "big");
    // The only diagnostic is the LIST chunk after data, at ListAt.
    EXPECT_EQ(Found(R), std::vector<std::string>{"chunk-after-data@" + std::to_string(ListAt)});
    EXPECT_EQ(R.Account.Total(), Length);
}

}  // namespace

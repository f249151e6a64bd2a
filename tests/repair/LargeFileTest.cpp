// Files over 4 GiB, sparse so that they cost no disk: sizes that no longer fit 32 bits,
// and in-place fixes that read no data.
#include "CliRun.h"
#include "Repair.h"
#include "TestSupport.h"
#include "WavCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

using namespace wavpeek::check;

constexpr std::uint64_t FourGiB = 1ull << 32;

// A file of Length bytes, holes but for Bytes at 0 and the markers.
void MakeSparse(const std::string& Path, const TBytes& Head, std::uint64_t Length,
                const std::vector<std::pair<std::uint64_t, TBytes>>& Markers = {})
{
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(pwrite(Fd, Head.data(), Head.size(), 0), static_cast<ssize_t>(Head.size()));
    for (const auto& [At, Bytes] : Markers)
        ASSERT_EQ(pwrite(Fd, Bytes.data(), Bytes.size(), static_cast<off_t>(At)), static_cast<ssize_t>(Bytes.size()));
    ASSERT_EQ(ftruncate(Fd, static_cast<off_t>(Length)), 0);
    close(Fd);
}

TBytes ReadAt(const std::string& Path, std::uint64_t Offset, std::size_t Count)
{
    TBytes Bytes(Count);
    const int Fd = open(Path.c_str(), O_RDONLY);
    const ssize_t Got = pread(Fd, Bytes.data(), Count, static_cast<off_t>(Offset));
    close(Fd);
    Bytes.resize(Got < 0 ? 0 : static_cast<std::size_t>(Got));
    return Bytes;
}

TCheckResult CheckPath(const std::string& Path)
{
    return CheckFile(Path);
}

std::uint64_t SizeOf(const std::string& Path)
{
    struct stat Info {};
    stat(Path.c_str(), &Info);
    return static_cast<std::uint64_t>(Info.st_size);
}

// 16-bit stereo PCM at 48 kHz: four bytes a frame.
TRiff PcmFmt(TRiff Head)
{
    return Head.Id("fmt ").U32(16).U16(1).U16(2).U32(48000).U32(192000).U16(4).U16(16);
}

// Samples that cannot be taken for a chunk header.
const TBytes First = {0x01, 0x80, 0x02, 0x81}, Last = {0x7f, 0xfe, 0x10, 0xf0};

// A recorder that crashed after 4 GiB: both sizes 0. Past 32 bits it can only be RF64,
// and the "ds64" chunk that needs goes in after the head, moving everything by 36 bytes.
TEST(LargeFile, ACrashedRecordingOverFourGibBecomesRf64)
{
    TTempDir Dir;
    const std::string In = Dir.File("crash.wav"), Out = Dir.File("out.wav");
    const std::uint64_t Data = FourGiB + 4000, Length = 44 + Data;
    MakeSparse(In, PcmFmt(TRiff().Id("RIFF").U32(0).Id("WAVE")).Id("data").U32(0).Raw(First), Length,
               {{Length - 4, Last}});
    std::string Said;
    ASSERT_EQ(ExitOf("repair", {"-o", Out, In}, &Said), 0) << Said;
    EXPECT_EQ(SizeOf(Out), Length + 36);
    const TCheckResult R = CheckPath(Out);
    EXPECT_FALSE(R.HasError());
    EXPECT_EQ(R.Kind, TKind::Rf64);
    ASSERT_TRUE(R.Ds64 && R.Data);
    EXPECT_EQ(R.Ds64->RiffSize, Length + 36 - 8);
    EXPECT_EQ(R.Ds64->DataSize, Data);
    EXPECT_EQ(R.Ds64->SampleCount, Data / 4);
    EXPECT_EQ(R.Data->Size, Data);
    EXPECT_EQ(ReadAt(Out, 44 + 36, 4), First);
    EXPECT_EQ(ReadAt(Out, Length + 36 - 4, 4), Last);
    // The holes were not written out.
    struct stat Info {};
    ASSERT_EQ(stat(Out.c_str(), &Info), 0);
    EXPECT_LT(Info.st_blocks * 512, 1 << 20);
    EXPECT_NE(Said.find("offset 12: inserted \"ds64\" chunk: 36 bytes"), std::string::npos) << Said;
    std::string Again;
    EXPECT_EQ(ExitOf("repair", {Out}, &Again), 0);
    EXPECT_EQ(Again, "nothing to repair\n");
}

// A writer that reserved "JUNK" where "ds64" goes: the conversion is a patch in place.
TEST(LargeFile, AReservedJunkChunkBecomesDs64InPlace)
{
    TTempDir Dir;
    const std::string File = Dir.File("reserved.wav");
    const std::uint64_t Data = FourGiB + 4000, Length = 80 + Data;
    TRiff Head;
    Head.Id("RIFF").U32(0).Id("WAVE").Id("JUNK").U32(28).Fill(28);
    const TBytes Before = PcmFmt(Head).Id("data").U32(0).Raw(First);
    MakeSparse(File, Before, Length);
    std::string Said;
    ASSERT_EQ(ExitOf("repair", {"--in-place", File}, &Said), 0) << Said;
    EXPECT_NE(Said.find("repaired in place"), std::string::npos) << Said;
    EXPECT_EQ(SizeOf(File), Length);
    const TCheckResult R = CheckPath(File);
    EXPECT_FALSE(R.HasError());
    ASSERT_TRUE(R.Ds64 && R.Data);
    EXPECT_EQ(R.Data->Offset, 72u);
    EXPECT_EQ(R.Ds64->DataSize, Data);
    EXPECT_EQ(ReadAt(File, 80, 4), First);
    ASSERT_EQ(std::system(("sh '" + File + ".wavpeek-undo'").c_str()), 0);
    EXPECT_EQ(ReadAt(File, 0, Before.size()), Before);
}

// Sizes a writer let wrap around at 4 GiB: the one reading that ends the file is taken,
// even where the bytes after the stated end are zeros a walk would pass over.
TEST(LargeFile, SizesThatWrappedAroundAreReadAsTheyWere)
{
    TTempDir Dir;
    const std::string In = Dir.File("wrapped.wav"), Out = Dir.File("out.wav");
    const std::uint64_t Data = FourGiB + 1000, Length = 44 + Data;
    MakeSparse(In,
               PcmFmt(TRiff().Id("RIFF").U32(static_cast<std::uint32_t>(Length - 8)).Id("WAVE"))
                   .Id("data")
                   .U32(static_cast<std::uint32_t>(Data))
                   .Raw(First),
               Length, {{Length - 4, Last}});
    std::string Said;
    ASSERT_EQ(ExitOf("repair", {"-o", Out, In}, &Said), 0) << Said;
    const TCheckResult R = CheckPath(Out);
    EXPECT_FALSE(R.HasError());
    EXPECT_TRUE(R.Diagnostics.empty()) << R.Diagnostics.front().Message;
    ASSERT_TRUE(R.Data);
    EXPECT_EQ(R.Data->Size, Data);
    EXPECT_EQ(ReadAt(Out, Length + 36 - 4, 4), Last);
}

// A recording killed over 4 GiB, its sizes still the -1 placeholder that "fits" such a
// file: the samples run to the end, or to the chunks written after them, never to 4 GiB
// less one byte; the reserved "JUNK" becomes "ds64" where it is.
TEST(LargeFile, APlaceholderThatFitsTheFileIsStillAPlaceholder)
{
    const std::uint64_t Data = FourGiB + 4000;
    const TBytes List = TRiff().Chunk("LIST", TRiff().Id("INFO").Chunk("INAM", {'T', 'a', 'k', 'e'}));
    for (const bool WithList : {false, true}) {
        TTempDir Dir;
        const std::string File = Dir.File("killed.wav");
        const std::uint64_t Length = 80 + Data + (WithList ? List.size() : 0);
        TRiff Head;
        Head.Id("RIFF").U32(0xFFFFFFFF).Id("WAVE").Id("JUNK").U32(28).Fill(28);
        std::vector<std::pair<std::uint64_t, TBytes>> Markers = {{80 + Data - 4, Last}};
        if (WithList)
            Markers.push_back({80 + Data, List});
        MakeSparse(File, PcmFmt(Head).Id("data").U32(0xFFFFFFFF).Raw(First), Length, Markers);
        const TCheckResult Before = CheckPath(File);
        ASSERT_TRUE(Before.Data);
        EXPECT_FALSE(Before.HasError()) << Before.Diagnostics.front().Message;
        EXPECT_TRUE(Before.Data->Placeholder);
        EXPECT_EQ(Before.Data->End, WithList ? TDataEnd::Chain : TDataEnd::FileEnd);
        EXPECT_EQ(Before.Data->Size, Data);
        std::string Said;
        ASSERT_EQ(ExitOf("repair", {"--in-place", "--no-undo", File}, &Said), 0) << Said;
        EXPECT_EQ(SizeOf(File), Length);
        const TCheckResult R = CheckPath(File);
        EXPECT_FALSE(R.HasError());
        ASSERT_TRUE(R.Ds64 && R.Data);
        EXPECT_EQ(R.Data->End, TDataEnd::Stated);
        EXPECT_EQ(R.Diagnostics.size(), WithList ? 1u : 0u);  // a chunk after "data", noted
        EXPECT_EQ(R.Ds64->DataSize, Data);
        EXPECT_EQ(R.Ds64->SampleCount, Data / 4);
        EXPECT_EQ(R.Chunks.back().Id, WithList ? FourCC("LIST") : FourCC("data"));
        EXPECT_EQ(ReadAt(File, 80 + Data - 4, 4), Last);
    }
}

// What this process has read or written so far ("rchar:", "wchar:" of /proc/self/io).
std::uint64_t IoCount(const std::string& Key)
{
    std::ifstream In("/proc/self/io");
    for (std::string Name; In >> Name;) {
        std::uint64_t Value = 0;
        In >> Value;
        if (Name == Key)
            return Value;
    }
    return 0;
}

// RF64 streamed to a pipe, 16 GiB of it: the sizes in "ds64" are set where they are, and
// the work reads and writes the head, never the data.
TEST(LargeFile, InPlaceFixesOfSixteenGibReadNoData)
{
    TTempDir Dir;
    const std::string File = Dir.File("stream.wav");
    const std::uint64_t Data = 4 * FourGiB, Length = 80 + Data;
    TRiff Head;
    Head.Id("RF64").U32(0xFFFFFFFF).Id("WAVE").Id("ds64").U32(28).Fill(28);
    MakeSparse(File, PcmFmt(Head).Id("data").U32(0xFFFFFFFF).Raw(First), Length);
    const std::string Outcome = InChild([&] {
        const std::uint64_t ReadBefore = IoCount("rchar:"), WrittenBefore = IoCount("wchar:");
        std::string Said;
        if (ExitOf("repair", {"--in-place", "--no-undo", File}, &Said) != 0)
            return Said;
        const std::uint64_t Read = IoCount("rchar:") - ReadBefore, Written = IoCount("wchar:") - WrittenBefore;
        if (Read >= (1 << 20))
            return "read " + std::to_string(Read) + " bytes";
        return Written < (1 << 16) ? std::string() : "wrote " + std::to_string(Written) + " bytes";
    });
    EXPECT_EQ(Outcome, "");
    const TCheckResult R = CheckPath(File);
    EXPECT_FALSE(R.HasError());
    ASSERT_TRUE(R.Ds64);
    EXPECT_EQ(R.Ds64->RiffSize, Length - 8);
    EXPECT_EQ(R.Ds64->DataSize, Data);
    EXPECT_EQ(R.Ds64->SampleCount, Data / 4);
}

}  // namespace
}  // namespace wavpeek::test

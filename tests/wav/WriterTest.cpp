/*
 * Tests WriteWavFile: the 48-byte head it puts before the samples, how format fields derived from
 * bits and channels are cut to their widths, replacement of an existing file, the messages and
 * untouched files when creation fails, and following symbolic links while keeping permissions.
 * InfoWith builds each input as a TWavInfo whose Data stream holds the given sample bytes, with
 * its position left at their end. Each check reads the written file back and compares bytes at
 * fixed offsets: the fmt body at 20 to 40 and the samples from 48.
 */
#include "Errors.h"
#include "TestSupport.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

// Only rate, bits and channels are set and every other TWavInfo field keeps its default, so block
// align and byte rate in the file come from the writer's own derivation.
TWavInfo InfoWith(std::uint32_t Rate, std::uint16_t Bits, std::uint16_t Channels, const TBytes& Samples = {})
{
    TWavInfo Info;
    Info.SampleRate = Rate;
    Info.BitsPerSample = Bits;
    Info.Channels = Channels;
    Info.Data = std::make_shared<TMemoryStream>();
    Info.Data->Write(Samples.data(), Samples.size());
    return Info;
}

TEST(Writer, EmptyDataGivesTheExactHead)
{
    TTempDir Dir;
    const std::string Path = Dir.File("empty.wav");
    ASSERT_EQ(WriteWavFile(Path, InfoWith(44100, 16, 1)), 0);

    // RIFF size 40 counts WAVE (4), the fmt header with its 20-byte body (28) and the data header
    // (8); the body ends with two 16-bit zeros after bits per sample.
    const TBytes Expected = TRiff()
                                .Id("RIFF")
                                .U32(40)
                                .Id("WAVE")
                                .Id("fmt ")
                                .U32(20)
                                .U16(1)
                                .U16(1)
                                .U32(44100)
                                .U32(88200)
                                .U16(2)
                                .U16(16)
                                .U16(0)
                                .U16(0)
                                .Id("data")
                                .U32(0);
    EXPECT_EQ(ReadFileBytes(Path), Expected);
}

TEST(Writer, FormatFieldsKeepToTheirWidths)
{
    // Expected block align is (Bits / 8) * Channels kept to 16 bits, and byte rate is Rate *
    // BlockAlign kept to 32 bits: 12 bits give 1 byte per channel, 4 bits give 0, 40000 channels
    // give 80000 - 65536 = 14464, and 3000000000 * 2 wraps to 1705032704.
    struct {
        std::uint32_t Rate;
        std::uint16_t Bits, Channels;
        std::uint16_t BlockAlign;
        std::uint32_t ByteRate;
    } Cases[] = {
        {44100, 16, 1, 2, 88200},
        {8000, 12, 2, 2, 16000},
        {8000, 4, 7, 0, 0},
        {1000, 16, 40000, 14464, 14464000},
        {3000000000u, 16, 1, 2, 1705032704u},
    };
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Rate << " Hz, " << Case.Bits << " bits, " << Case.Channels << " ch");
        TWavInfo Info = InfoWith(Case.Rate, Case.Bits, Case.Channels, {9, 8, 7});
        // Neither is the writer's business.
        Info.ByteRate = 12345;
        Info.Status = 3;
        ASSERT_EQ(WriteWavFile(Dir.File("f.wav"), Info), 0);
        const TBytes File = ReadFileBytes(Dir.File("f.wav"));
        // 48 head bytes plus the three sample bytes.
        ASSERT_EQ(File.size(), 51u);
        const TBytes Fmt = TRiff()
                               .U16(1)
                               .U16(Case.Channels)
                               .U32(Case.Rate)
                               .U32(Case.ByteRate)
                               .U16(Case.BlockAlign)
                               .U16(Case.Bits)
                               .U16(0)
                               .U16(0);
        EXPECT_EQ(TBytes(File.begin() + 20, File.begin() + 40), Fmt);
        EXPECT_EQ(TBytes(File.begin() + 48, File.end()), (TBytes{9, 8, 7}));
    }
}

TEST(Writer, ReplacesALongerFileAndLeavesDataAtItsEnd)
{
    TTempDir Dir;
    const std::string Path = Dir.File("old.wav");
    WriteFileBytes(Path, TBytes(5000, 0xEE));
    const TWavInfo Info = InfoWith(22050, 8, 1, {1, 2, 3, 4, 5});
    // The stream is moved to 2, yet all five bytes are written and the position ends at 5, so the
    // writer takes Data from its start.
    Info.Data->Seek(2, TSeekOrigin::Beginning);

    ASSERT_EQ(WriteWavFile(Path, Info), 0);
    const TBytes File = ReadFileBytes(Path);
    // The 5000-byte file is cut to 48 + 5 bytes, and the RIFF size is 53 - 8 = 45.
    ASSERT_EQ(File.size(), 53u);
    EXPECT_EQ(TBytes(File.begin() + 4, File.begin() + 8), TRiff().U32(45).Bytes());
    EXPECT_EQ(TBytes(File.begin() + 48, File.end()), (TBytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(Info.Data->Position(), 5);
}

TEST(Writer, CreationFailuresLeaveFilesAlone)
{
    TTempDir Dir;
    const std::string Held = Dir.File("held.wav");
    const TBytes Original(300, 0x42);
    WriteFileBytes(Held, Original);
    // While this descriptor is open the first case must fail as in use; it is closed only after
    // all cases, and the held file must then still have its 300 bytes.
    const int HolderFd = open(Held.c_str(), O_RDONLY);
    ASSERT_GE(HolderFd, 0);

    struct {
        std::string Name;
        std::string Message;
    } Cases[] = {
        {Held, "Cannot create file \"" + Held + "\". The file is in use by another program"},
        {Dir.File("no/such/dir.wav"),
         "Cannot create file \"" + Dir.File("no/such/dir.wav") + "\". No such file or directory"},
        {Dir.Path(), "Cannot create file \"" + Dir.Path() + "\". Is a directory"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            WriteWavFile(Case.Name, InfoWith(44100, 16, 1, {1, 2}));
            ADD_FAILURE() << "no error raised";
        } catch (const EFCreateError& Error) {
            EXPECT_EQ(std::string(Error.what()), Case.Message);
        }
    }
    close(HolderFd);
    EXPECT_EQ(ReadFileBytes(Held), Original);
}

// The new file is renamed over the old one: links named as the target are followed and
// stay links, the old file's permission bits stay, a new file gets 0666 less the umask.
TEST(Writer, ReplacesThroughLinksKeepingPermissions)
{
    TTempDir Dir;
    ASSERT_EQ(mkdir(Dir.File("takes").c_str(), 0755), 0);
    WriteFileBytes(Dir.File("takes/a.wav"), TBytes(5000, 0xEE));
    ASSERT_EQ(chmod(Dir.File("takes/a.wav").c_str(), 0604), 0);
    ASSERT_EQ(symlink("takes/a.wav", Dir.File("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("link.wav", Dir.File("chain.wav").c_str()), 0);
    ASSERT_EQ(symlink(Dir.File("takes/new.wav").c_str(), Dir.File("dangling.wav").c_str()), 0);

    struct {
        const char* Name;
        const char* Lands;
        mode_t Mode;
    } Cases[] = {
        {"chain.wav", "takes/a.wav", 0604},       // through two links
        {"dangling.wav", "takes/new.wav", 0640},  // a link to nothing yet
        {"fresh.wav", "fresh.wav", 0640},
    };
    // With umask 027 a new file gets 0666 & ~027 = 0640, as the dangling and fresh cases expect,
    // while the linked target keeps its 0604.
    const mode_t OldMask = umask(027);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(WriteWavFile(Dir.File(Case.Name), InfoWith(8000, 8, 1, {1, 2, 3})), 0);
        struct stat Info {};
        ASSERT_EQ(stat(Dir.File(Case.Lands).c_str(), &Info), 0);
        EXPECT_EQ(Info.st_size, 51);
        EXPECT_EQ(Info.st_mode & 07777, Case.Mode);
    }
    umask(OldMask);
    for (const char* Link : {"link.wav", "chain.wav", "dangling.wav"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(Dir.File(Link))) << Link;
    }
    EXPECT_EQ(std::filesystem::read_symlink(Dir.File("chain.wav")), "link.wav");
    // Only the names made here remain, so no other entry is left beside any target.
    EXPECT_EQ(Entries(Dir.Path()),
              (std::set<std::string>{"takes", "link.wav", "chain.wav", "dangling.wav", "fresh.wav"}));
    EXPECT_EQ(Entries(Dir.File("takes")), (std::set<std::string>{"a.wav", "new.wav"}));
}

TEST(Writer, RelativeNamesAreReportedWithTheirFullPath)
{
    TTempDir Dir;
    const std::string Previous = FullPathOf(".");
    // The working directory is changed so that Sample.wav is relative; it is restored before the
    // check, and if nothing is thrown Message stays empty and the check fails.
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    ASSERT_EQ(mkdir("Sample.wav", 0700), 0);
    std::string Message;
    try {
        WriteWavFile("Sample.wav", InfoWith(44100, 16, 1));
    } catch (const EFCreateError& Error) {
        Message = Error.what();
    }
    ASSERT_EQ(chdir(Previous.c_str()), 0);
    EXPECT_EQ(Message, "Cannot create file \"" + Dir.File("Sample.wav") + "\". Is a directory");
}

}  // namespace
}  // namespace wavpeek::test

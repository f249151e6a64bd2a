// Real faults, each provoked in a forked child so that lowered limits, dropped
// privileges and a hang guard never touch the test process.
#include "Errors.h"
#include "FaultSupport.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

// A file-size limit stops the writes where it lies; the data phase and the size patch
// still run, so the result is 7 whenever anything was lost, with the system's reason.
// A replaced file stays as it was after any failure. Written in place, what was
// written stays, and the size field tells the truth wherever it could be written.
TEST(DiskFull, FileSizeLimitNeverPassesForSuccess)
{
    constexpr std::size_t DataBytes = 1000;
    constexpr std::size_t Whole = 48 + DataBytes;
    struct {
        rlim_t Limit;
        std::uint16_t Result;
        bool SizePatched;
    } Cases[] = {
        {0, 7, false},         // nothing at all
        {6, 7, false},         // inside the RIFF size field
        {30, 7, true},         // inside the head
        {48, 7, true},         // head and data header, no samples
        {500, 7, true},        // part of the samples
        {Whole - 1, 7, true},  // all but one byte
        {Whole, 0, true},      // exactly enough
    };
    const TBytes Old(5000, 0xEE);
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "limit " << Case.Limit);
        const std::string Path = Dir.File("limited.wav");
        auto Write = [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit Value{Case.Limit, Case.Limit};
            if (setrlimit(RLIMIT_FSIZE, &Value) != 0)
                return std::string("setrlimit RLIMIT_FSIZE failed");
            std::string Reason;
            const std::uint16_t Result = WriteWavFile(Path, SmallWave(DataBytes), Reason);
            if (Result != Case.Result)
                return Mismatch("result", Result, Case.Result);
            return Result == 0 || Reason == "File too large" ? std::string() : "reason: " + Reason;
        };

        WriteFileBytes(Path, Old);
        EXPECT_EQ(InChild(Write), "");
        if (Case.Result == 0) {
            EXPECT_EQ(ReadFileBytes(Path).size(), Whole);
        } else {
            EXPECT_EQ(ReadFileBytes(Path), Old);
        }
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"limited.wav"});

        WriteFileBytes(Path, Old);
        EXPECT_EQ(InPlaceChild(Dir, Path, Write), "");
        const TBytes File = ReadFileBytes(Path);
        EXPECT_EQ(File.size(), std::min<std::size_t>(Case.Limit, Whole));
        if (Case.SizePatched) {
            EXPECT_EQ(RiffSizeField(File), File.size() - 8);
        }
    }
}

// Full for some writes only: the head can fail while the data goes through, and a
// size field that never reached the file is a failure too.
TEST(DiskFull, HeadFailureAloneGivesSixAndTheDataStillFollows)
{
    // Write calls are counted as they happen: a failed head skips the rest of its
    // writes. Unhindered: RIFF, size, WAVE, "fmt ", 20, format body, "data", length,
    // samples, size patch.
    struct {
        std::set<int> Failing;
        std::uint16_t Result;
        std::size_t Length;
        std::uint32_t SizeField;
    } Cases[] = {
        {{3}, 6, 28, 20},    // "WAVE" lost; the data phase goes on where the head stopped
        {{6}, 6, 40, 32},    // the format body lost
        {{1}, 6, 20, 12},    // nothing of the head; the patch lands on the data length
        {{10}, 6, 60, 0},    // only the size patch lost
        {{9}, 7, 48, 40},    // the samples lost
        {{3, 5}, 7, 12, 4},  // head and data both hit
    };
    const TBytes Old(5000, 0xEE);
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "first failing write call " << *Case.Failing.begin());
        const std::string Path = Dir.File("full.wav");
        auto Write = [&] {
            TWavInfo Info = SmallWave(12);
            fault::FailingWrites = Case.Failing;
            fault::WriteCalls = 0;
            fault::WriteFaultsArmed = true;
            std::string Reason;
            const std::uint16_t Result = WriteWavFile(Path, Info, Reason);
            fault::WriteFaultsArmed = false;
            if (Result != Case.Result)
                return Mismatch("result", Result, Case.Result);
            return Reason == "No space left on device" ? std::string() : "reason: " + Reason;
        };

        WriteFileBytes(Path, Old);
        EXPECT_EQ(Write(), "");
        EXPECT_EQ(ReadFileBytes(Path), Old);
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"full.wav"});

        WriteFileBytes(Path, Old);
        EXPECT_EQ(InPlaceChild(Dir, Path, Write), "");
        const TBytes File = ReadFileBytes(Path);
        EXPECT_EQ(File.size(), Case.Length);
        EXPECT_EQ(RiffSizeField(File), Case.SizeField);
    }
}

std::string CreateFailure(const std::string& Path)
{
    try {
        WriteWavFile(Path, SmallWave(4));
    } catch (const EFCreateError& Error) {
        return Error.what();
    }
    return "created";
}

std::string OpenFailure(const std::string& Path)
{
    TWavInfo Info;
    TRecordingSink Sink;
    try {
        ReadWavFile(Path, Info, Sink);
    } catch (const EFOpenError& Error) {
        return Sink.Lines.empty() ? Error.what() : "lines reported before the open failed";
    }
    return "opened";
}

// Each in a child with a guard: a FIFO or a device that blocked the open or a read
// would hang the reader or writer for good.
TEST(NotARegularFile, RefusedAtOnceByReaderAndWriter)
{
    TTempDir Dir;
    const std::string Fifo = Dir.File("pipe.wav");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string FifoLink = Dir.File("pipe_link.wav");
    ASSERT_EQ(symlink(Fifo.c_str(), FifoLink.c_str()), 0);
    const std::string FullLink = Dir.File("full_link.wav");
    ASSERT_EQ(symlink("/dev/full", FullLink.c_str()), 0);
    const std::string Folder = Dir.File("folder.wav");
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);

    struct {
        std::string Path;
        std::string Reason;
    } Cases[] = {
        {Fifo, "Not a regular file"},        {FifoLink, "Not a regular file"},    {Folder, "Is a directory"},
        {"/dev/null", "Not a regular file"}, {"/dev/zero", "Not a regular file"}, {"/dev/full", "Not a regular file"},
        {FullLink, "Not a regular file"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        EXPECT_EQ(InChild([&] { return OpenFailure(Case.Path); }, 10), CannotOpenMessage(Case.Path, Case.Reason));
        EXPECT_EQ(InChild([&] { return CreateFailure(Case.Path); }, 10), CannotCreateMessage(Case.Path, Case.Reason));
    }
    struct stat Info {};
    ASSERT_EQ(lstat(Fifo.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode));
}

// Root passes every permission check, so the child gives up root first.
TEST(PermissionDenied, RefusedOpenAndCreateLeaveTheFileAlone)
{
    const bool Root = geteuid() == 0;
    TTempDir Dir;
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
    const std::string Private = Dir.File("private.wav");
    const TBytes Original = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {1, 2}));
    WriteFileBytes(Private, Original);
    // Another user's private file, or for a plain user one of their own they may not read.
    ASSERT_EQ(chmod(Private.c_str(), Root ? 0600 : 0200), 0);
    const std::string Locked = Dir.File("locked");
    ASSERT_EQ(mkdir(Locked.c_str(), 0555), 0);
    const std::string InLocked = Locked + "/new.wav";
    const std::string Denied = SystemErrorText(EACCES);

    EXPECT_EQ(InChild([&] {
                  const gid_t Nobody = 65534;
                  if (Root && (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 ||
                               setresuid(Nobody, Nobody, Nobody) != 0))
                      return std::string("cannot drop privileges");
                  std::string Failures;
                  if (const std::string Got = OpenFailure(Private); Got != CannotOpenMessage(Private, Denied))
                      Failures += "read: " + Got + "\n";
                  if (const std::string Got = CreateFailure(Private); Got != CannotCreateMessage(Private, Denied))
                      Failures += "write: " + Got + "\n";
                  if (const std::string Got = CreateFailure(InLocked); Got != CannotCreateMessage(InLocked, Denied))
                      Failures += "create: " + Got + "\n";
                  return Failures;
              }),
              "");
    ASSERT_EQ(chmod(Private.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(Private), Original);
    EXPECT_NE(access(InLocked.c_str(), F_OK), 0);
}

TEST(ManyChunks, TenThousandEmptyChunksOnEachSideOfFmt)
{
    constexpr int Count = 10000;
    TRiff Chunks;
    for (int I = 0; I < Count; ++I)
        Chunks.Id("junk").U32(0);
    Chunks.Chunk("fmt ", FmtBody(16));
    for (int I = 0; I < Count; ++I)
        Chunks.Id(I % 2 ? "LIST" : "fmt ").U32(0);
    Chunks.Chunk("data", {1, 2, 3});
    const TBytes File = WaveFile(Chunks);
    TTempDir Dir;
    WriteFileBytes(Dir.File("many.wav"), File);

    TWavInfo Info;
    TRecordingSink Sink;
    ReadWavFile(Dir.File("many.wav"), Info, Sink);
    ASSERT_EQ(Info.Status, 0);
    ASSERT_TRUE(Info.Data);
    EXPECT_EQ(Info.Data->Size(), 3);
    EXPECT_EQ(Info.Data->Memory()[2], 3);
    // Head, two lines a chunk, five fields, the real size.
    ASSERT_EQ(Sink.Lines.size(), 3u + 2 * (2 * Count + 2) + 5 + 1);
    EXPECT_EQ(std::count(Sink.Lines.begin(), Sink.Lines.end(), "chankSize 0"), 2 * Count);
    EXPECT_EQ(Sink.Lines[3 + 2 * Count], "fmt ");
    EXPECT_EQ(Sink.Lines.back(), "RealFileSize : " + std::to_string(File.size()));
}

}  // namespace
}  // namespace wavpeek::test

// Real faults, each provoked in a forked child so that lowered limits, dropped
// privileges and a hang guard never touch the test process.
#include "Errors.h"
#include "TestSignal.h"
#include "TestSupport.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define WAVPEEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVPEEK_ASAN 1
#endif
#endif

namespace {

// Write calls (counted from 1 once armed) that fail as on a full disk.
std::atomic<bool> WriteFaultsArmed{false};
std::atomic<int> WriteCalls{0};
std::set<int> FailingWrites;

}  // namespace

// Stands in for the C library's write in this executable, so that a disk can be full
// for some writes and not for others: the only way to fail the head and not the data.
extern "C" ssize_t write(int Fd, const void* Buffer, size_t Count) noexcept
{
    if (WriteFaultsArmed && Fd > 2 && FailingWrites.count(++WriteCalls) != 0) {
        errno = ENOSPC;
        return -1;
    }
    return syscall(SYS_write, Fd, Buffer, Count);
}

namespace wavpeek::test {
namespace {

#ifdef WAVPEEK_ASAN
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// Lowers the address-space limit to what the process maps now plus Headroom.
void LimitAddressSpace(std::uint64_t Headroom)
{
    std::uint64_t Pages = 0;
    std::ifstream("/proc/self/statm") >> Pages;
    const rlim_t Limit = Pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + Headroom;
    const rlimit Value{Limit, Limit};
    if (setrlimit(RLIMIT_AS, &Value) != 0)
        throw std::runtime_error("setrlimit RLIMIT_AS failed");
}

std::string Mismatch(const std::string& What, long long Got, long long Expected)
{
    return What + " is " + std::to_string(Got) + ", expected " + std::to_string(Expected);
}

TEST(OutOfMemory, LoadingDataKeepsTheStreamAsFarAsItGot)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer's shadow memory";
    constexpr std::uint64_t Headroom = 64u << 20;
    struct {
        const char* Name;
        std::uint32_t Claim;
        bool Present;  // the file really holds the claimed bytes (sparse)
        std::uint16_t Status;
        long long DataSize;
    } Cases[] = {
        {"huge_claim_present", 1u << 30, true, 1, 0},
        {"huge_claim_absent", 2000000000u, false, 1, 0},
        {"fitting_claim_present", 16u << 20, true, 0, 16 << 20},
        {"fitting_claim_absent", 16u << 20, false, 1, 16 << 20},
    };
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Path = Dir.File(Case.Name);
        const TBytes Head = WaveFile(
            TRiff().Chunk("fmt ", FmtBody(16, 1, 2, 8000, 4, 16)).Id("data").U32(Case.Claim).Fill(16, 7));
        WriteFileBytes(Path, Head);
        if (Case.Present) {
            ASSERT_EQ(truncate(Path.c_str(), static_cast<off_t>(Head.size() - 16 + Case.Claim)), 0);
        }

        EXPECT_EQ(InChild([&] {
                      LimitAddressSpace(Headroom);
                      TWavInfo Info;
                      TRecordingSink Sink;
                      ReadWavFile(Path, Info, Sink);
                      if (Info.Status != Case.Status)
                          return Mismatch("Status", Info.Status, Case.Status);
                      if (Info.SampleRate != 8000 || Info.Channels != 2 || Info.BitsPerSample != 16 ||
                          Info.ByteRate != 8000 * 4)
                          return std::string("the record lost what the format chunk gave it");
                      if (!Info.Data)
                          return std::string("no data stream kept");
                      if (Info.Data->Size() != Case.DataSize)
                          return Mismatch("data size", Info.Data->Size(), Case.DataSize);
                      if (Case.DataSize != 0 && Info.Data->Memory()[15] != 7)
                          return std::string("the bytes the file held are not at the stream's front");
                      const bool EndsAtData = Sink.Lines.back() == "chankSize " + std::to_string(Case.Claim);
                      if (EndsAtData != (Case.Status == 1))
                          return "report ends with \"" + Sink.Lines.back() + "\"";
                      return std::string();
                  }),
                  "");
    }
}

TEST(OutOfMemory, SynthesisFailsBeforeAnyFileIsTouched)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer's shadow memory";
    TTempDir Dir;
    const std::string Existing = Dir.File("Sample.wav");
    const TBytes Original(1234, 0x5A);
    WriteFileBytes(Existing, Original);
    const std::string Fresh = Dir.File("Fresh.wav");

    for (const std::string& Path : {Existing, Fresh}) {
        SCOPED_TRACE(Path);
        EXPECT_EQ(InChild([&] {
                      LimitAddressSpace(256u << 10);
                      try {
                          WriteTestSignal(Path);
                      } catch (const EOutOfMemory& Error) {
                          return std::string(Error.what()) == "Out of memory while expanding memory stream"
                                     ? std::string()
                                     : "message: " + std::string(Error.what());
                      }
                      return std::string("the sweep was made within the limit");
                  }),
                  "");
    }
    EXPECT_EQ(ReadFileBytes(Existing), Original);
    EXPECT_NE(access(Fresh.c_str(), F_OK), 0);
}

TWavInfo SmallWave(std::size_t Count)
{
    TWavInfo Info;
    Info.SampleRate = 8000;
    Info.BitsPerSample = 8;
    Info.Channels = 1;
    Info.Data = std::make_shared<TMemoryStream>();
    Info.Data->SetSize(Count);
    for (std::size_t I = 0; I < Count; ++I)
        Info.Data->Memory()[I] = static_cast<std::uint8_t>(I);
    return Info;
}

std::uint32_t RiffSizeField(const TBytes& File)
{
    return File.size() < 8 ? 0xFFFFFFFFu
                           : File[4] | File[5] << 8 | File[6] << 16 | static_cast<std::uint32_t>(File[7]) << 24;
}

// A file-size limit stops the writes where it lies; the data phase and the size patch
// still run, so the result is 7 whenever anything was lost, and the size field tells
// the truth wherever it could be written.
TEST(DiskFull, FileSizeLimitNeverPassesForSuccess)
{
    constexpr std::size_t DataBytes = 1000;
    constexpr std::size_t Whole = 48 + DataBytes;
    struct {
        rlim_t Limit;
        std::uint16_t Result;
        bool SizePatched;
    } Cases[] = {
        {0, 7, false},            // nothing at all
        {6, 7, false},            // inside the RIFF size field
        {30, 7, true},            // inside the head
        {48, 7, true},            // head and data header, no samples
        {500, 7, true},           // part of the samples
        {Whole - 1, 7, true},     // all but one byte
        {Whole, 0, true},         // exactly enough
    };
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "limit " << Case.Limit);
        const std::string Path = Dir.File("limited.wav");
        EXPECT_EQ(InChild([&] {
                      std::signal(SIGXFSZ, SIG_IGN);
                      const rlimit Value{Case.Limit, Case.Limit};
                      if (setrlimit(RLIMIT_FSIZE, &Value) != 0)
                          return std::string("setrlimit RLIMIT_FSIZE failed");
                      const std::uint16_t Result = WriteWavFile(Path, SmallWave(DataBytes));
                      return Result == Case.Result ? std::string() : Mismatch("result", Result, Case.Result);
                  }),
                  "");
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
        {{3}, 6, 28, 20},       // "WAVE" lost; the data phase goes on where the head stopped
        {{6}, 6, 40, 32},       // the format body lost
        {{1}, 6, 20, 12},       // nothing of the head; the patch lands on the data length
        {{10}, 6, 60, 0},       // only the size patch lost
        {{9}, 7, 48, 40},       // the samples lost
        {{3, 5}, 7, 12, 4},     // head and data both hit
    };
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "first failing write call " << *Case.Failing.begin());
        const std::string Path = Dir.File("full.wav");
        TWavInfo Info = SmallWave(12);
        FailingWrites = Case.Failing;
        WriteCalls = 0;
        WriteFaultsArmed = true;
        const std::uint16_t Result = WriteWavFile(Path, Info);
        WriteFaultsArmed = false;
        EXPECT_EQ(Result, Case.Result);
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
        {Fifo, "Not a regular file"},
        {FifoLink, "Not a regular file"},
        {Folder, "Is a directory"},
        {"/dev/null", "Not a regular file"},
        {"/dev/zero", "Not a regular file"},
        {"/dev/full", "Not a regular file"},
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

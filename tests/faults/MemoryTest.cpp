// Memory that runs out, by an address-space limit or a memory cgroup's limit, each in
// a forked child.
#include "Commands.h"
#include "Errors.h"
#include "FaultSupport.h"
#include "TestSignal.h"
#include "WavReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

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
        const TBytes Head =
            WaveFile(TRiff().Chunk("fmt ", FmtBody(16, 1, 2, 8000, 4, 16)).Id("data").U32(Case.Claim).Fill(16, 7));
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

// A file of cue points and labels, 3.7 MB: its JSON report is written as it is built,
// not held whole as a tree first, so that checking it stays within 64 MiB. The peak is
// measured, not limited: an address-space limit would count the reservations of the
// threads' allocators rather than what is used.
TEST(OutOfMemory, ACheckReportInJsonStaysFlatInBytes)
{
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer's shadow memory";
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16, 1, 1, 8000, 2, 16));
    for (int C = 0; C < 16; ++C) {
        TRiff Cue;
        Cue.U32(4096);
        for (std::uint32_t K = 0; K < 4096; ++K)
            Cue.U32(K).U32(K).Id("data").U32(0).U32(0).U32(K);
        Chunks.Chunk("cue ", Cue);
    }
    TRiff Labels;
    Labels.Id("adtl");
    for (std::uint32_t K = 0; K < 110000; ++K) {
        char Text[9];
        std::snprintf(Text, sizeof Text, "L%06u", K % 1000000);
        Labels.Chunk("labl", TRiff().U32(K).Raw(TBytes(Text, Text + 8)));
    }
    Chunks.Chunk("LIST", Labels).Chunk("data", TBytes(16000, 0));
    TTempDir Dir;
    const std::string Path = Dir.File("cues.wav");
    WriteFileBytes(Path, WaveFile(Chunks));
    ASSERT_GT(ReadFileBytes(Path).size(), 3700000u);

    // Written to a file, as to standard output: a stream in memory would hold the report twice.
    const std::string Report = Dir.File("report.json");
    EXPECT_EQ(InChild([&] {
                  std::ofstream Out(Report);
                  std::ostringstream Err;
                  const int Exit = cli::Run({"check", "--json", "-j", "1", Path}, Out, Err);
                  if (Exit != 0)
                      return "exit " + std::to_string(Exit) + ": " + Err.str();
                  // The child's peak starts from what the test process held at the fork.
                  rusage Usage{};
                  getrusage(RUSAGE_SELF, &Usage);
                  return Usage.ru_maxrss < 64 * 1024 ? std::string()
                                                     : "peak " + std::to_string(Usage.ru_maxrss) + " KiB";
              }),
              "");
    const TBytes Written = ReadFileBytes(Report);
    const std::string Text(Written.begin(), Written.end());
    EXPECT_TRUE(Text.ends_with("}\n"));
    EXPECT_NE(Text.find("\"chunk_count\":110019,"), std::string::npos);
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

// A memory cgroup of this test's own with a memory limit, for a child to enter. Not
// made where this process may not make one (not root, or no memory controller).
class TMemoryCgroup {
public:
    explicit TMemoryCgroup(std::uint64_t Limit)
    {
        const std::string Name = "/wavpeek-test-" + std::to_string(getpid());
        // The unified hierarchy where it has the memory controller, else the older one
        // below this process's own memory cgroup.
        for (const char* Root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
            std::string Controllers;
            std::getline(std::ifstream(std::string(Root) + "/cgroup.subtree_control"), Controllers);
            if (Controllers.find("memory") != std::string::npos && Make(Root + Name, "memory.max", Limit))
                return;
        }
        std::ifstream Groups("/proc/self/cgroup");
        for (std::string Line; std::getline(Groups, Line);)
            if (const auto At = Line.find(":memory:"); At != std::string::npos) {
                std::string Own = Line.substr(At + 8);
                if (Own == "/")
                    Own.clear();
                Make("/sys/fs/cgroup/memory" + Own + Name, "memory.limit_in_bytes", Limit);
            }
    }
    ~TMemoryCgroup()
    {
        if (!Dir.empty())
            rmdir(Dir.c_str());
    }

    bool Made() const { return !Dir.empty(); }
    // Moves the calling process into it.
    bool Enter() const { return std::ofstream(Dir + "/cgroup.procs") << getpid() << std::flush ? true : false; }

private:
    bool Make(const std::string& Path, const char* LimitFile, std::uint64_t Limit)
    {
        if (mkdir(Path.c_str(), 0755) != 0)
            return false;
        if (!(std::ofstream(Path + "/" + LimitFile) << Limit << std::flush)) {
            rmdir(Path.c_str());
            return false;
        }
        Dir = Path;
        return true;
    }

    std::string Dir;
};

// A data chunk larger than the cgroup leaves is refused before anything is loaded, as
// memory that could not be had, instead of the kernel killing the process half way.
TEST(OutOfMemory, DataAboveTheCgroupLimitIsRefusedNotKilled)
{
    TMemoryCgroup Group(128u << 20);
    if (!Group.Made())
        GTEST_SKIP() << "needs root and a memory cgroup controller to make a limited cgroup";
    TTempDir Dir;
    const std::string Path = Dir.File("big.wav");
    constexpr std::uint32_t Claim = 1u << 30;
    const TBytes Head = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Id("data").U32(Claim));
    WriteFileBytes(Path, Head);
    // Sparse: the bytes are there to be read, without taking the disk.
    ASSERT_EQ(truncate(Path.c_str(), static_cast<off_t>(Head.size() + Claim)), 0);

    EXPECT_EQ(InChild(
                  [&] {
                      if (!Group.Enter())
                          return std::string("cannot enter the cgroup");
                      TWavInfo Info;
                      TRecordingSink Sink;
                      ReadWavFile(Path, Info, Sink);
                      if (Info.Status != 1)
                          return Mismatch("Status", Info.Status, 1);
                      if (!Info.Data || Info.Data->Size() != 0)
                          return std::string("the data stream was sized");
                      return Sink.Lines.back() == "chankSize " + std::to_string(Claim)
                                 ? std::string()
                                 : "report ends with \"" + Sink.Lines.back() + "\"";
                  },
                  60),
              "");
}

}  // namespace
}  // namespace wavpeek::test

/*
 * Supplies the tests' file and process helpers and the TRiff builder from which the fixtures are
 * made. TRiff appends identifiers, little-endian integers, raw bytes and whole chunks to one
 * growing buffer, each call returning the builder so calls chain; FmtBody, WaveFile and
 * SmallWaveFile build on it. InChild and LimitAddressSpace let risky code run in a forked child
 * under a time limit and a memory cap.
 */
#include "TestSupport.h"

#include "LittleEndian.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavpeek::test {

TTempDir::TTempDir()
{
    const char* Base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so the pattern must be a writable string; an empty
    // TMPDIR counts as unset.
    std::string Pattern = std::string(Base && *Base ? Base : "/tmp") + "/wavpeek-test-XXXXXX";
    if (mkdtemp(Pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    Dir = Pattern;
}

TTempDir::~TTempDir()
{
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
}

void WriteFileBytes(const std::string& Path, const TBytes& Bytes)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out.flush())
        throw std::runtime_error("cannot write " + Path);
}

TBytes ReadFileBytes(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + Path);
    return TBytes(std::istreambuf_iterator<char>(In), {});
}

std::set<std::string> Entries(const std::string& Dir)
{
    std::set<std::string> Names;
    std::error_code Failed;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir, Failed))
        Names.insert(Entry.path().filename().string());
    return Names;
}

bool Exists(const std::string& Path)
{
    struct stat Info {};
    // lstat, so a dangling symbolic link counts as existing.
    return lstat(Path.c_str(), &Info) == 0;
}

std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    // A final newline adds no empty last line, so Joined of the result gives back text that ended
    // in a newline.
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

std::string Joined(const std::vector<std::string>& Lines)
{
    std::string Text;
    for (const std::string& Line : Lines)
        Text += Line + "\n";
    return Text;
}

void LimitAddressSpace(std::uint64_t Headroom)
{
    std::uint64_t Pages = 0;
    std::ifstream("/proc/self/statm") >> Pages;
    // The current total size from statm, in pages, times the page size plus Headroom: 25000 pages
    // of 4096 bytes with 1 MiB headroom give 103448576 bytes. Soft and hard limits are both set,
    // so the process cannot raise it again.
    const rlim_t Limit = Pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + Headroom;
    const rlimit Value{Limit, Limit};
    if (setrlimit(RLIMIT_AS, &Value) != 0)
        throw std::runtime_error("setrlimit RLIMIT_AS failed");
}

std::string InChild(const std::function<std::string()>& Body, unsigned Seconds)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return "pipe failed";
    const pid_t Child = fork();
    if (Child < 0)
        return "fork failed";
    if (Child == 0) {
        close(Pipe[0]);
        // The alarm kills a hung Body with SIGALRM, which the parent reports as a hang.
        alarm(Seconds);
        std::string Result;
        try {
            Result = Body();
        } catch (const std::exception& Error) {
            Result = std::string("escaped: ") + Error.what();
        } catch (...) {
            Result = "escaped: unknown error";
        }
        // Straight to the kernel: the fault tests replace write() to fail on purpose.
        (void)!syscall(SYS_write, Pipe[1], Result.data(), Result.size());
        // _exit skips exit handlers and static destructors in the copy of the process, which
        // could, for one, remove a TTempDir the parent still uses.
        _exit(0);
    }
    // The parent must close its write end, or read would never see end of file once the child
    // exits.
    close(Pipe[1]);
    std::string Result;
    char Buffer[512];
    ssize_t Got;
    while ((Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0 || (Got < 0 && errno == EINTR))
        if (Got > 0)
            Result.append(Buffer, static_cast<std::size_t>(Got));
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (WIFSIGNALED(Status))
        return WTERMSIG(Status) == SIGALRM ? "hung: no answer in time"
                                           : "killed by signal " + std::to_string(WTERMSIG(Status));
    return Result;
}

TRiff& TRiff::Id(std::string_view FourBytes)
{
    if (FourBytes.size() != 4)
        throw std::invalid_argument("identifier must be four bytes");
    Data.insert(Data.end(), FourBytes.begin(), FourBytes.end());
    return *this;
}

TRiff& TRiff::U16(std::uint16_t V)
{
    std::uint8_t B[2];
    PutU16Le(B, V);
    Data.insert(Data.end(), B, B + 2);
    return *this;
}

TRiff& TRiff::U32(std::uint32_t V)
{
    std::uint8_t B[4];
    PutU32Le(B, V);
    Data.insert(Data.end(), B, B + 4);
    return *this;
}

TRiff& TRiff::Raw(const TBytes& Bytes)
{
    Data.insert(Data.end(), Bytes.begin(), Bytes.end());
    return *this;
}

TRiff& TRiff::Fill(std::size_t Count, std::uint8_t Byte)
{
    Data.insert(Data.end(), Count, Byte);
    return *this;
}

TRiff& TRiff::Chunk(std::string_view FourBytes, const TBytes& Body)
{
    // The size is the body's alone; no pad byte follows an odd body, so callers append it with
    // Fill(1).
    return Id(FourBytes).U32(static_cast<std::uint32_t>(Body.size())).Raw(Body);
}

TBytes FmtBody(std::size_t Size, std::int16_t Tag, std::uint16_t Channels, std::uint32_t Rate, std::uint16_t BlockAlign,
               std::uint16_t Bits, std::uint16_t CbSize)
{
    // Tag, channels, rate, byte rate as rate times block align (44100 x 2 = 88200), block align,
    // bits, cbSize and two more bytes, 20 in all; the resize then cuts to Size or pads with zeros,
    // so FmtBody(16) drops cbSize.
    TBytes Body = TRiff()
                      .U16(static_cast<std::uint16_t>(Tag))
                      .U16(Channels)
                      .U32(Rate)
                      .U32(Rate * BlockAlign)
                      .U16(BlockAlign)
                      .U16(Bits)
                      .U16(CbSize)
                      .Fill(2);
    Body.resize(Size, 0);
    return Body;
}

TBytes WaveFile(const TBytes& Chunks)
{
    return TRiff().Id("RIFF").U32(static_cast<std::uint32_t>(Chunks.size() + 4)).Id("WAVE").Raw(Chunks);
}

TBytes SmallWaveFile()
{
    return WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {1, 2, 3, 4}));
}

// SmallWaveFile's chunks are 24 + 12 bytes, so FileSize is 40 and the file 48 bytes.
const std::vector<std::string> SmallWaveReport = {
    "RIFF",
    "FileSize 40",
    "WAVE",
    "fmt ",
    "chankSize 16",
    "wFormatTag 1",
    "wChannels 1",
    "wSamplesPerSec 44100",
    "wBlockAlign 2",
    "wBitsPerSample 16",
    "data",
    "chankSize 4",
    "RealFileSize : 48",
};

// 882000 data bytes are 441000 two-byte mono frames, 10 seconds at 44100 Hz; a 28-byte "fmt "
// chunk and the 882008-byte data chunk plus "WAVE" give FileSize 882040.
const std::vector<std::string> TestSignalReport = {
    "RIFF",
    "FileSize 882040",
    "WAVE",
    "fmt ",
    "chankSize 20",
    "wFormatTag 1",
    "wChannels 1",
    "wSamplesPerSec 44100",
    "wBlockAlign 2",
    "wBitsPerSample 16",
    "wcbSize 0",
    "data",
    "chankSize 882000",
    "RealFileSize : 882048",
};

}  // namespace wavpeek::test

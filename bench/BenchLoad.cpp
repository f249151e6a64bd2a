// Loads the data chunk of a WAVE file by one of four methods and prints
// "seconds peak_rss_kib anon_huge_kib status loaded_bytes" on one line. One method per process,
// so that peak memory and first-touch costs belong to that method alone.
//
//   ours   ReadWavFile, as the window and the command line call it
//   malloc malloc of the chunk size and one read(), the naive load
//   huge   one read() into a buffer with MADV_HUGEPAGE, populated beforehand
//   copy   the same read() into such a buffer populated before the clock starts: the
//          copy alone, at the memory's bandwidth, which no load into fresh memory beats
#include "Descriptor.h"
#include "LittleEndian.h"
#include "WavReader.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

using namespace wavpeek;

class TNullSink final : public TReportSink {
public:
    void AppendLine(std::string_view) override {}
    void ShowWarning(std::uint32_t, std::int64_t) override {}
};

// A kB figure from one of the kernel's "Name:   123 kB" lines, or -1.
long KernelFigure(const char* FileName, const std::string& Name)
{
    std::ifstream In(FileName);
    std::string Line;
    while (std::getline(In, Line))
        if (Line.compare(0, Name.size(), Name) == 0)
            return std::strtol(Line.c_str() + Name.size(), nullptr, 10);
    return -1;
}

// Reads Count bytes from Fd at Offset into Buffer through the stream layer's own loop.
bool ReadAll(int Fd, std::uint8_t* Buffer, std::size_t Count, off_t Offset)
{
    return ReadFullyAt(Fd, Buffer, Count, static_cast<std::uint64_t>(Offset)).Done == Count;
}

// The baselines know the layout the generator writes: a 44-byte header, then data.
constexpr off_t DataOffset = 44;

std::size_t DataSizeOf(int Fd)
{
    std::uint8_t Size[4];
    if (pread(Fd, Size, 4, 40) != 4)
        return 0;
    return wavpeek::GetU32Le(Size);
}

// Count bytes in transparent huge pages, populated; nullptr when refused.
std::uint8_t* PopulatedHugeBuffer(std::size_t Count)
{
    void* Block = mmap(nullptr, Count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        return nullptr;
    madvise(Block, Count, MADV_HUGEPAGE);
    madvise(Block, Count, MADV_POPULATE_WRITE);
    return static_cast<std::uint8_t*>(Block);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ours|malloc|huge|copy FILE\n", argv[0]);
        return 2;
    }
    const std::string Method = argv[1];
    const std::string FileName = argv[2];
    // The loaded bytes stay alive until the figures are taken.
    TWavInfo Info;
    void* Kept = nullptr;
    int Status = 0;
    std::int64_t Loaded = 0;

    // The copy's buffer is ready before the clock starts.
    int CopyFd = -1;
    std::size_t CopyCount = 0;
    std::uint8_t* CopyBuffer = nullptr;
    if (Method == "copy") {
        CopyFd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (CopyFd < 0) {
            std::perror(FileName.c_str());
            return 1;
        }
        CopyCount = DataSizeOf(CopyFd);
        CopyBuffer = PopulatedHugeBuffer(CopyCount);
    }

    const auto Start = std::chrono::steady_clock::now();
    if (Method == "copy") {
        Status = CopyBuffer != nullptr && ReadAll(CopyFd, CopyBuffer, CopyCount, DataOffset) ? 0 : 1;
        Loaded = static_cast<std::int64_t>(CopyCount);
        close(CopyFd);
        Kept = CopyBuffer;
    } else if (Method == "ours") {
        TNullSink Sink;
        ReadWavFile(FileName, Info, Sink);
        Status = Info.Status;
        Loaded = Info.Data ? Info.Data->Size() : -1;
    } else {
        const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0) {
            std::perror(FileName.c_str());
            return 1;
        }
        const std::size_t Count = DataSizeOf(Fd);
        std::uint8_t* Buffer = nullptr;
        if (Method == "malloc") {
            Buffer = static_cast<std::uint8_t*>(std::malloc(Count));
        } else if (Method == "huge") {
            Buffer = PopulatedHugeBuffer(Count);
        } else {
            std::fprintf(stderr, "unknown method %s\n", Method.c_str());
            return 2;
        }
        Status = Buffer != nullptr && ReadAll(Fd, Buffer, Count, DataOffset) ? 0 : 1;
        Loaded = static_cast<std::int64_t>(Count);
        close(Fd);
        Kept = Buffer;
    }
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;

    std::printf("%.6f %ld %ld %d %lld\n", Took.count(), KernelFigure("/proc/self/status", "VmHWM:"),
                KernelFigure("/proc/self/smaps_rollup", "AnonHugePages:"), Status, static_cast<long long>(Loaded));
    (void)Kept;
    return 0;
}

// Writes a collection of small WAVE files for the archive benchmark:
//   wavpeek-bench-collection DIR COUNT [PER_FOLDER]
// DIR/d0000/f0000000.wav ..., PER_FOLDER files a folder (default 1000), as archives are
// laid out. Seven files in ten are clean; the others are damaged the ways archives are:
// cut short, with bytes after the RIFF body, with a chunk running past the end.
#include "LittleEndian.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

void PutId(TBytes& Out, const char* Id)
{
    Out.insert(Out.end(), Id, Id + 4);
}

void PutU16(TBytes& Out, std::uint16_t Value)
{
    std::uint8_t Field[2];
    wavpeek::PutU16Le(Field, Value);
    Out.insert(Out.end(), Field, Field + 2);
}

void PutU32(TBytes& Out, std::uint32_t Value)
{
    std::uint8_t Field[4];
    wavpeek::PutU32Le(Field, Value);
    Out.insert(Out.end(), Field, Field + 4);
}

// 16-bit stereo PCM at 48 kHz: Frames frames of a ramp and a LIST INFO title; files
// whose Index ends in 7, 8 or 9 are damaged.
TBytes File(std::size_t Index, std::size_t Frames)
{
    TBytes Out;
    Out.reserve(128 + Frames * 4);
    PutId(Out, "RIFF");
    PutU32(Out, 0);  // patched below
    PutId(Out, "WAVE");
    PutId(Out, "fmt ");
    PutU32(Out, 16);
    PutU16(Out, 1);
    PutU16(Out, 2);
    PutU32(Out, 48000);
    PutU32(Out, 48000 * 4);
    PutU16(Out, 4);
    PutU16(Out, 16);

    char Title[32];
    const int TitleLength = std::snprintf(Title, sizeof Title, "Take %zu", Index) + 1;  // with its NUL
    const std::uint32_t TitleBody = static_cast<std::uint32_t>(TitleLength);
    PutId(Out, "LIST");
    PutU32(Out, 4 + 8 + TitleBody + (TitleBody & 1));
    PutId(Out, "INFO");
    PutId(Out, "INAM");
    PutU32(Out, TitleBody);
    Out.insert(Out.end(), Title, Title + TitleLength);
    if (TitleBody & 1)
        Out.push_back(0);

    PutId(Out, "data");
    PutU32(Out, static_cast<std::uint32_t>(Frames * 4));
    for (std::size_t I = 0; I < Frames * 2; ++I)
        PutU16(Out, static_cast<std::uint16_t>(I * 37 + Index));

    wavpeek::PutU32Le(Out.data() + 4, static_cast<std::uint32_t>(Out.size() - 8));
    switch (Index % 10) {
    case 7:  // cut short: the RIFF size and the data chunk claim more than the file holds
        Out.resize(Out.size() - Frames * 2);
        break;
    case 8:  // bytes after the RIFF body, as a tool that appended without patching leaves
        Out.insert(Out.end(), 100, 0xee);
        break;
    case 9:  // a chunk whose size runs past the end
        PutId(Out, "junk");
        PutU32(Out, 1 << 20);
        Out.insert(Out.end(), 10, 0);
        wavpeek::PutU32Le(Out.data() + 4, static_cast<std::uint32_t>(Out.size() - 8));
        break;
    default: break;
    }
    return Out;
}

bool WriteAll(const std::string& Path, const TBytes& Bytes)
{
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0)
        return false;
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t Wrote = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (Wrote < 0 && errno == EINTR)
            continue;
        if (Wrote <= 0) {
            close(Fd);
            return false;
        }
        Done += static_cast<std::size_t>(Wrote);
    }
    return close(Fd) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR COUNT [PER_FOLDER]\n", argv[0]);
        return 2;
    }
    const std::string Dir = argv[1];
    const std::size_t Count = std::strtoull(argv[2], nullptr, 10);
    const std::size_t PerFolder = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;
    if (PerFolder == 0 || (mkdir(Dir.c_str(), 0755) != 0 && errno != EEXIST)) {
        std::fprintf(stderr, "%s: cannot make %s\n", argv[0], Dir.c_str());
        return 1;
    }
    for (std::size_t I = 0; I < Count; ++I) {
        char Name[64];
        std::snprintf(Name, sizeof Name, "/d%04zu", I / PerFolder);
        const std::string Folder = Dir + Name;
        if (I % PerFolder == 0 && mkdir(Folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "%s: cannot make %s: %s\n", argv[0], Folder.c_str(), std::strerror(errno));
            return 1;
        }
        std::snprintf(Name, sizeof Name, "/f%07zu.wav", I);
        // 50 to 250 frames: files of about 300 bytes to 1 KiB, tiny as the benchmark wants.
        if (!WriteAll(Folder + Name, File(I, 50 + I % 201))) {
            std::fprintf(stderr, "%s: cannot write %s%s: %s\n", argv[0], Folder.c_str(), Name, std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

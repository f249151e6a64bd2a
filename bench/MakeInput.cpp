// Writes the benchmarks' input files, header fields through the wav layer's byte helpers.
//
//   wav FILE DATA_BYTES [PRESENT_BYTES]  16-bit stereo PCM at 48 kHz whose data chunk claims
//                                        DATA_BYTES and holds PRESENT_BYTES zeros (default all)
//   zeros FILE BYTES                     a RIFF/WAVE head, then zeros up to BYTES: every 8
//                                        zero bytes read as one empty chunk
//   chunks FILE COUNT                    a RIFF/WAVE head and COUNT empty "junk" chunks
#include "LittleEndian.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace wavpeek;

using TBytes = std::vector<std::uint8_t>;

void Id(TBytes& Out, const char* Text)
{
    Out.insert(Out.end(), Text, Text + 4);
}

void U16(TBytes& Out, std::uint16_t Value)
{
    Out.resize(Out.size() + 2);
    PutU16Le(Out.data() + Out.size() - 2, Value);
}

void U32(TBytes& Out, std::uint32_t Value)
{
    Out.resize(Out.size() + 4);
    PutU32Le(Out.data() + Out.size() - 4, Value);
}

// "RIFF", the size of everything after it, "WAVE".
TBytes RiffHead(std::uint64_t FileBytes)
{
    TBytes Head;
    Id(Head, "RIFF");
    U32(Head, static_cast<std::uint32_t>(FileBytes - 8));
    Id(Head, "WAVE");
    return Head;
}

// Writes Head, then Tail bytes of Fill, in blocks.
bool WriteFile(const char* Name, const TBytes& Head, std::uint64_t Tail, const TBytes& Fill)
{
    std::FILE* Out = std::fopen(Name, "wb");
    if (Out == nullptr) {
        std::perror(Name);
        return false;
    }
    bool Ok = std::fwrite(Head.data(), 1, Head.size(), Out) == Head.size();
    while (Ok && Tail > 0) {
        const std::size_t Part = static_cast<std::size_t>(std::min<std::uint64_t>(Tail, Fill.size()));
        Ok = std::fwrite(Fill.data(), 1, Part, Out) == Part;
        Tail -= Part;
    }
    if (std::fclose(Out) != 0)
        Ok = false;
    if (!Ok)
        std::perror(Name);
    return Ok;
}

std::uint64_t Number(const char* Text)
{
    return std::strtoull(Text, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string Kind = argc > 1 ? argv[1] : "";
    constexpr std::size_t Block = 1 << 20;
    if (Kind == "wav" && (argc == 4 || argc == 5)) {
        const std::uint64_t Data = Number(argv[3]);
        const std::uint64_t Present = argc == 5 ? Number(argv[4]) : Data;
        TBytes Head = RiffHead(44 + Present);
        Id(Head, "fmt ");
        U32(Head, 16);
        U16(Head, 1);       // PCM
        U16(Head, 2);       // channels
        U32(Head, 48000);   // samples per second
        U32(Head, 192000);  // bytes per second
        U16(Head, 4);       // block align
        U16(Head, 16);      // bits per sample
        Id(Head, "data");
        U32(Head, static_cast<std::uint32_t>(Data));
        return WriteFile(argv[2], Head, Present, TBytes(Block, 0)) ? 0 : 1;
    }
    if (Kind == "zeros" && argc == 4) {
        const std::uint64_t Bytes = Number(argv[3]);
        return WriteFile(argv[2], RiffHead(Bytes), Bytes - 12, TBytes(Block, 0)) ? 0 : 1;
    }
    if (Kind == "chunks" && argc == 4) {
        const std::uint64_t Count = Number(argv[3]);
        TBytes Chunk;
        Id(Chunk, "junk");
        U32(Chunk, 0);
        TBytes Fill;
        for (std::size_t I = 0; I < Block / Chunk.size(); ++I)
            Fill.insert(Fill.end(), Chunk.begin(), Chunk.end());
        return WriteFile(argv[2], RiffHead(12 + 8 * Count), 8 * Count, Fill) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s wav FILE DATA_BYTES [PRESENT_BYTES] | zeros FILE BYTES | chunks FILE COUNT\n",
                 argv[0]);
    return 2;
}

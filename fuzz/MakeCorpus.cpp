// Writes the seed corpus of the fuzz targets into a directory: the crafted files of
// the reader's and the check command's tests, and a few files from the real writer.
#include "Errors.h"
#include "Fixtures.h"
#include "TestSignal.h"
#include "WavWriter.h"

#include <cstdio>
#include <exception>

using namespace wavpeek;

namespace {

// A file from the writer with Count bytes of a ramp as its data.
void WriteSmall(const std::string& Path, std::uint32_t Rate, std::uint16_t Bits, std::uint16_t Channels,
                std::size_t Count)
{
    TWavInfo Info;
    Info.SampleRate = Rate;
    Info.BitsPerSample = Bits;
    Info.Channels = Channels;
    Info.Data = std::make_shared<TMemoryStream>();
    Info.Data->SetSize(Count);
    for (std::size_t I = 0; I < Count; ++I)
        Info.Data->Memory()[I] = static_cast<std::uint8_t>(I * 7);
    if (WriteWavFile(Path, Info) != wrOk)
        throw TError("cannot write " + Path);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string Dir = argv[1];
    try {
        int Count = 0;
        for (const auto& Files : {test::ReaderFixtures(), test::CheckFixtures()})
            for (const test::TNamedFile& File : Files) {
                test::WriteFileBytes(Dir + "/" + File.Name + ".wav", File.Bytes);
                ++Count;
            }
        if (WriteTestSignal(Dir + "/Sample.wav") != wrOk)
            throw TError("cannot write Sample.wav");
        WriteSmall(Dir + "/writer_16bit_mono.wav", 44100, 16, 1, 64);
        WriteSmall(Dir + "/writer_8bit_stereo_odd.wav", 8000, 8, 2, 33);
        WriteSmall(Dir + "/writer_empty.wav", 22050, 24, 6, 0);
        std::printf("%d fixtures and 4 written files in %s\n", Count, Dir.c_str());
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], Error.what());
        return 1;
    }
    return 0;
}

/*
 * Checks the sweep test signal three ways: chosen samples against a table, the written WAV file
 * through a count of zero samples and an MD5 digest of its sample bytes, and a read back through
 * ReadWavFile whose report and format must match. Rates that give no positive sample count must
 * leave the stream empty.
 */
#include "TestSignal.h"
#include "TestSupport.h"
#include "WavReader.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace wavpeek::test {
namespace {

// Returns the first 32 characters that md5sum prints for Path, which are the hex digest, or an
// empty string if the command cannot be started; shorter output gives a shorter string.
std::string Md5Of(const std::string& Path)
{
    const std::string Command = "md5sum '" + Path + "'";
    std::FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return {};
    char Digest[33] = {};
    const std::size_t Got = std::fread(Digest, 1, 32, Pipe);
    pclose(Pipe);
    return std::string(Digest, Got);
}

TEST(TestSignal, ListedSamples)
{
    const std::pair<std::int32_t, std::int16_t> Cases[] = {
        {1, 0},           {2, 1},           {3, 2},          {10, 26},       {100, 2644},
        {441, 32765},     {1000, 31955},    {1323, 32765},   {10000, -9587}, {50000, -29780},
        {100000, -32398}, {200000, -18472}, {433485, 30402}, {441000, 0},
    };
    for (const auto& [n, Expected] : Cases)
        EXPECT_EQ(SweepSample(n, SweepSampleRate), Expected) << "n = " << n;
}

TEST(TestSignal, WrittenFileHasTheExactSamplesAndReadsBack)
{
    TTempDir Dir;
    const std::string Path = Dir.File("Sample.wav");
    ASSERT_EQ(WriteTestSignal(Path), 0);

    const TBytes File = ReadFileBytes(Path);
    // 48 header bytes followed by 882000 bytes of 16-bit samples.
    ASSERT_EQ(File.size(), 882048u);
    int Zeros = 0;
    for (std::size_t Offset = 48; Offset < File.size(); Offset += 2)
        Zeros += File[Offset] == 0 && File[Offset + 1] == 0;
    EXPECT_EQ(Zeros, 505);
    WriteFileBytes(Dir.File("data.raw"), TBytes(File.begin() + 48, File.end()));
    EXPECT_EQ(Md5Of(Dir.File("data.raw")), "882b49c0943609aa6fbc46f425ac1189");

    TWavInfo Info;
    TRecordingSink Sink;
    ReadWavFile(Path, Info, Sink);
    EXPECT_EQ(Sink.Lines, TestSignalReport);
    EXPECT_FALSE(Sink.Warned);
    EXPECT_EQ(Info.Status, 0);
    EXPECT_EQ(Info.SampleRate, 44100u);
    EXPECT_EQ(Info.ByteRate, 88200u);
}

TEST(TestSignal, NoSamplesForARateThatGivesNoPositiveCount)
{
    for (const std::uint32_t Rate : {0u, 300000000u}) {
        TMemoryStream Data;
        SynthesizeSweep(Rate, Data);
        EXPECT_EQ(Data.Size(), 0) << Rate;
    }
}

}  // namespace
}  // namespace wavpeek::test

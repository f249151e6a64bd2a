#include "Errors.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace wavpeek::test {
namespace {

TEST(FileStream, ExactReadsAndForwardMoves)
{
    TTempDir Dir;
    const std::string Path = Dir.File("ten.bin");
    WriteFileBytes(Path, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    TFileStream File(Path, TFileStream::TMode::OpenRead);

    std::uint8_t Buffer[8] = {};
    File.ReadBuffer(Buffer, 0);
    File.ReadBuffer(Buffer, 4);
    EXPECT_EQ(Buffer[3], 3);
    EXPECT_EQ(File.Seek(3, TSeekOrigin::Current), 7);
    EXPECT_EQ(File.Size(), 10);
    EXPECT_EQ(File.Position(), 7);
    EXPECT_THROW(File.ReadBuffer(Buffer, 4), EReadError);

    // Past the end is a place to stand, not to read from.
    EXPECT_EQ(File.Seek(1000, TSeekOrigin::Beginning), 1000);
    EXPECT_THROW(File.ReadBuffer(Buffer, 1), EReadError);
    File.ReadBuffer(Buffer, 0);
}

TEST(MemoryStream, GrowsKeepsBytesAndRefusesPastItsLimit)
{
    TMemoryStream Stream;
    const TBytes Bytes(100000, 7);
    Stream.Write(Bytes.data(), Bytes.size());
    Stream.Write("ab", 2);
    EXPECT_EQ(Stream.Size(), 100002);
    EXPECT_EQ(Stream.Memory()[99999], 7);
    EXPECT_EQ(Stream.Memory()[100001], 'b');

    Stream.SetSize(10);
    EXPECT_EQ(Stream.Position(), 10);
    EXPECT_EQ(Stream.Seek(0, TSeekOrigin::Beginning), 0);
    std::uint8_t Out[16] = {};
    EXPECT_EQ(Stream.Read(Out, sizeof Out), 10u);

    TMemoryStream::SetSizeLimit(1 << 20);
    try {
        Stream.SetSize(2 << 20);
        ADD_FAILURE() << "no error raised";
    } catch (const EOutOfMemory& Error) {
        EXPECT_STREQ(Error.what(), "Out of memory while expanding memory stream");
    }
    TMemoryStream::SetSizeLimit(0);
    EXPECT_EQ(Stream.Size(), 10);
}

TEST(ErrorBox, AddsAFullStopAfterCharactersAboveIt)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"", ""},           {"Out of memory", "Out of memory."}, {"done.", "done."},
        {"what!", "what!"}, {"(x)", "(x)"},                      {"a/", "a/."},
        {"x1", "x1."},      {"\xD0\xB0", "\xD0\xB0."},
    };
    for (const auto& [Message, Shown] : Cases)
        EXPECT_EQ(ErrorBoxText(Message), Shown) << Message;
}

}  // namespace
}  // namespace wavpeek::test

// The one copy routine of repaired and tagged copies: shifted stretches, holes, both
// paths, and an input that ends too soon.
#include "FileCopy.h"
#include "Errors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

using TPath = TFileCopier::TPath;

constexpr std::uint64_t MiB = 1 << 20;
// Data, a hole, more data than one buffer holds, and a hole up to the end; neither run of
// data ends on a block boundary.
constexpr std::uint64_t FirstEnd = 20001, SecondAt = MiB, SecondEnd = 10 * MiB + 70001, Length = 11 * MiB + 3;

std::uint8_t ByteAt(std::uint64_t Offset)
{
    return static_cast<std::uint8_t>(Offset * 7 + Offset / 251);
}

void WriteRun(int Fd, std::uint64_t From, std::uint64_t End)
{
    TBytes Bytes(End - From);
    for (std::uint64_t I = From; I < End; ++I)
        Bytes[I - From] = ByteAt(I);
    ASSERT_EQ(pwrite(Fd, Bytes.data(), Bytes.size(), static_cast<off_t>(From)), static_cast<ssize_t>(Bytes.size()));
}

// The input above; with Tail, the last bytes are data rather than a hole.
void MakeSparse(const std::string& Path, bool Tail = false)
{
    TFd Fd(open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(Fd);
    WriteRun(Fd.Get(), 0, FirstEnd);
    WriteRun(Fd.Get(), SecondAt, SecondEnd);
    if (Tail)
        WriteRun(Fd.Get(), Length - 100, Length);
    ASSERT_EQ(ftruncate(Fd.Get(), static_cast<off_t>(Length)), 0);
}

constexpr std::uint64_t Block = 4096;

std::uint64_t BlockEnd(std::uint64_t Offset)
{
    return (Offset + Block - 1) / Block * Block;
}

// Whether Fd holds no data in the whole blocks between From and End.
bool HasHole(int Fd, std::uint64_t From, std::uint64_t End)
{
    From = BlockEnd(From);
    End = End / Block * Block;
    const off_t Data = lseek(Fd, static_cast<off_t>(From), SEEK_DATA);
    return Data < 0 ? errno == ENXIO : static_cast<std::uint64_t>(Data) >= End;
}

// Copies In's bytes from From on to an output To - From bytes longer, through Path.
TPath CopyInto(const std::string& In, const std::string& Out, std::uint64_t From, std::uint64_t To, TPath Path)
{
    TFd Input(open(In.c_str(), O_RDONLY)), Output(open(Out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    EXPECT_TRUE(Input && Output);
    EXPECT_EQ(ftruncate(Output.Get(), static_cast<off_t>(Length - From + To)), 0);
    TFileCopier Copier(Input.Get(), Output.Get(), {}, Path);
    Copier.Copy(From, To, Length - From);
    return Copier.Path();
}

TEST(FileCopy, ShiftedStretchesKeepEveryByteAndEveryHole)
{
    TTempDir Dir;
    const std::string In = Dir.File("in"), Out = Dir.File("out");
    MakeSparse(In);
    TFd Probe(open(In.c_str(), O_RDONLY));
    const bool Holes = HasHole(Probe.Get(), FirstEnd, SecondAt);
    const TBytes Source = ReadFileBytes(In);
    // Moved back by a dropped pad byte; in place; a pad byte, a "ds64" chunk, a block
    // inserted in front.
    for (const std::int64_t Shift : {-1, 0, 1, 8, 36, 4096})
        for (const TPath Path : {TPath::Kernel, TPath::Buffered}) {
            SCOPED_TRACE("shift " + std::to_string(Shift) + (Path == TPath::Kernel ? ", kernel" : ", buffered"));
            const std::uint64_t From = 8, To = static_cast<std::uint64_t>(8 + Shift);
            const TPath After = CopyInto(In, Out, From, To, Path);
            if (Path == TPath::Buffered) {
                EXPECT_EQ(After, TPath::Buffered);
            }
            const TBytes Copy = ReadFileBytes(Out);
            ASSERT_EQ(Copy.size(), Length - From + To);
            EXPECT_TRUE(std::equal(Copy.begin() + static_cast<std::ptrdiff_t>(To), Copy.end(),
                                   Source.begin() + static_cast<std::ptrdiff_t>(From)));
            EXPECT_EQ(Copy.begin() + static_cast<std::ptrdiff_t>(To),
                      std::find_if(Copy.begin(), Copy.begin() + static_cast<std::ptrdiff_t>(To),
                                   [](std::uint8_t B) { return B != 0; }));
            if (!Holes)
                continue;  // a filesystem without holes: nothing to keep
            TFd Written(open(Out.c_str(), O_RDONLY));
            // The input's data ends with its block: a shifted copy may take one more.
            EXPECT_TRUE(HasHole(Written.Get(), BlockEnd(FirstEnd) - From + To, SecondAt - From + To));
            EXPECT_TRUE(HasHole(Written.Get(), BlockEnd(SecondEnd) - From + To, Length - From + To));
        }
}

// Where the kernel cannot copy between the two filesystems, the bytes go through the
// buffer, and the holes stay holes all the same.
TEST(FileCopy, AnotherFilesystemFallsBackToTheBuffer)
{
    TTempDir Dir;
    struct stat Shm {
    }, Here{};
    if (stat("/dev/shm", &Shm) != 0 || stat(Dir.Path().c_str(), &Here) != 0 || Shm.st_dev == Here.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second filesystem in /dev/shm";
    const std::string In = "/dev/shm/wavpeek-copy-test-" + std::to_string(getpid()), Out = Dir.File("out");
    MakeSparse(In, true);
    TPath After = TPath::Kernel;
    EXPECT_NO_THROW(After = CopyInto(In, Out, 0, 1, TPath::Kernel));
    EXPECT_EQ(After, TPath::Buffered);
    const TBytes Source = ReadFileBytes(In), Copy = ReadFileBytes(Out);
    unlink(In.c_str());
    ASSERT_EQ(Copy.size(), Source.size() + 1);
    EXPECT_TRUE(std::equal(Source.begin(), Source.end(), Copy.begin() + 1));
    TFd Written(open(Out.c_str(), O_RDONLY));
    EXPECT_TRUE(HasHole(Written.Get(), BlockEnd(FirstEnd) + 1, SecondAt + 1));
}

// An input shorter than the stretch asked for, ending in data or in a hole: an error on
// either path, never a copy that quietly ends early.
TEST(FileCopy, AnInputThatEndsTooSoonIsAnError)
{
    TTempDir Dir;
    const std::string In = Dir.File("in");
    for (const bool Tail : {false, true})
        for (const TPath Path : {TPath::Kernel, TPath::Buffered}) {
            SCOPED_TRACE(std::string(Tail ? "ends in data" : "ends in a hole") +
                         (Path == TPath::Kernel ? ", kernel" : ", buffered"));
            MakeSparse(In, Tail);
            TFd Input(open(In.c_str(), O_RDONLY)), Output(open(Dir.File("out").c_str(), O_RDWR | O_CREAT, 0644));
            TFileCopier Copier(Input.Get(), Output.Get(), {}, Path);
            EXPECT_THROW(Copier.Copy(0, 0, Length + 1), EReadError);
            EXPECT_THROW(Copier.Copy(Length + 10, 0, 5), EReadError);
            EXPECT_NO_THROW(Copier.Copy(Length - 10, 0, 10));
            EXPECT_EQ(lseek(Input.Get(), 0, SEEK_CUR), 0);  // the caller's position is left alone
        }
}

}  // namespace
}  // namespace wavpeek::test

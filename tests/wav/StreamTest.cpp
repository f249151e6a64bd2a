#include "Descriptor.h"
#include "Errors.h"
#include "Memory.h"
#include "ReplacingFile.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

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

// Small reads come from a window read ahead: every byte must still be the file's own,
// wherever a read starts or ends against the window and after moves either way.
TEST(FileStream, ReadsAcrossTheReadAheadWindowGiveTheFilesBytes)
{
    TTempDir Dir;
    const std::string Path = Dir.File("ramp.bin");
    TBytes Bytes(300000);
    for (std::size_t I = 0; I < Bytes.size(); ++I)
        Bytes[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
    WriteFileBytes(Path, Bytes);
    TFileStream File(Path, TFileStream::TMode::OpenReadShared);

    auto ExpectAt = [&](std::uint64_t At, std::size_t Count) {
        TBytes Got(Count);
        ASSERT_EQ(File.Seek(static_cast<std::int64_t>(At), TSeekOrigin::Beginning), static_cast<std::int64_t>(At));
        File.ReadBuffer(Got.data(), Count);
        EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(At))) << At;
        EXPECT_EQ(File.Position(), static_cast<std::int64_t>(At + Count));
    };
    ExpectAt(0, 8);
    ExpectAt(65530, 12);    // across the first window's end
    ExpectAt(4, 4);         // back into what was read before
    ExpectAt(100, 200000);  // a large read after what the window holds
    ExpectAt(299990, 10);   // the last bytes
    std::uint8_t Past[4];
    EXPECT_EQ(File.Read(Past, 4), 0u);
    File.Seek(-2, TSeekOrigin::End);
    EXPECT_EQ(File.Read(Past, 4), 2u);
    EXPECT_EQ(File.Seek(-1, TSeekOrigin::Beginning), -1);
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

// A pipe moves bytes in pieces, and a timer signal without SA_RESTART interrupts the
// calls that wait on it: every byte still arrives, once, in order. The main thread
// alone takes the signals; the other end goes slowly, so that its calls wait.
TEST(Descriptor, TransfersGoOnAfterShortTransfersAndSignals)
{
    TBytes Sent(1 << 20);
    for (std::size_t I = 0; I < Sent.size(); ++I)
        Sent[I] = static_cast<std::uint8_t>(I * 31 + I / 4093);
    constexpr std::size_t Piece = 4096;
    struct sigaction Tick {
    }, Old{};
    Tick.sa_handler = [](int) {};
    ASSERT_EQ(sigaction(SIGALRM, &Tick, &Old), 0);
    sigset_t Alarm;
    sigemptyset(&Alarm);
    sigaddset(&Alarm, SIGALRM);
    // A loop that stops early shows as a short count, not as a dead process.
    const auto OldPipe = std::signal(SIGPIPE, SIG_IGN);

    for (const bool MainReads : {true, false}) {
        SCOPED_TRACE(MainReads ? "reading" : "writing");
        int Pipe[2];
        ASSERT_EQ(pipe(Pipe), 0);
        TBytes Got(Sent.size() + Piece);
        std::size_t OtherMoved = 0;
        std::thread Other([&] {
            pthread_sigmask(SIG_BLOCK, &Alarm, nullptr);
            for (std::size_t Moved = Piece; Moved == Piece; OtherMoved += Moved) {
                usleep(50);
                Moved =
                    MainReads
                        ? WriteFully(Pipe[1], Sent.data() + OtherMoved, std::min(Piece, Sent.size() - OtherMoved)).Done
                        : ReadFully(Pipe[0], Got.data() + OtherMoved, Piece).Done;
            }
            close(MainReads ? Pipe[1] : Pipe[0]);
        });
        itimerval Every{{0, 100}, {0, 100}};
        setitimer(ITIMER_REAL, &Every, nullptr);
        const TTransfer Main =
            MainReads ? ReadFully(Pipe[0], Got.data(), Got.size()) : WriteFully(Pipe[1], Sent.data(), Sent.size());
        itimerval Stop{};
        setitimer(ITIMER_REAL, &Stop, nullptr);
        close(MainReads ? Pipe[0] : Pipe[1]);
        Other.join();

        // Stopped by the end of the data, which is no error.
        EXPECT_EQ(Main.Done, Sent.size());
        EXPECT_EQ(Main.Error, 0);
        Got.resize(Sent.size());
        EXPECT_TRUE(Got == Sent);
    }
    sigaction(SIGALRM, &Old, nullptr);

    // A pipe nobody reads: the system's reason, nothing moved.
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    close(Pipe[0]);
    const TTransfer Refused = WriteFully(Pipe[1], Sent.data(), 10);
    std::signal(SIGPIPE, OldPipe);
    close(Pipe[1]);
    EXPECT_EQ(Refused.Done, 0u);
    EXPECT_EQ(Refused.Error, EPIPE);

    // At an offset, leaving the position alone.
    TTempDir Dir;
    WriteFileBytes(Dir.File("f"), {0, 1, 2, 3, 4, 5});
    TFileStream File(Dir.File("f"), TFileStream::TMode::OpenRead);
    std::uint8_t Buffer[8] = {};
    const TTransfer At = ReadFullyAt(File.Handle(), Buffer, sizeof Buffer, 4);
    EXPECT_EQ(At.Done, 2u);
    EXPECT_EQ(Buffer[1], 5);
    EXPECT_EQ(File.Position(), 0);
}

// A write that must put every byte in throws the system's reason itself, with the text
// its caller gave.
TEST(Descriptor, WriteAllThrowsTheSystemsReasonForAShortWrite)
{
    const char Bytes[] = "0123456789";
    TTempDir Dir;
    WriteFileBytes(Dir.File("f"), {});
    for (const bool At : {false, true}) {
        SCOPED_TRACE(At ? "at an offset" : "at the position");
        const auto Write = [&](int Fd) {
            if (At)
                WriteAllAt(Fd, Bytes, 10, 2, "could not write");
            else
                WriteAll(Fd, Bytes, 10, "could not write");
        };
        const struct {
            const char* Path;
            int Flags;
            int Code;
        } Cases[] = {{"/dev/full", O_WRONLY, ENOSPC}, {nullptr, O_RDONLY, EBADF}};
        for (const auto& Case : Cases) {
            const std::string Path = Case.Path ? Case.Path : Dir.File("f");
            TFd Fd(open(Path.c_str(), Case.Flags | O_CLOEXEC));
            ASSERT_TRUE(Fd);
            try {
                Write(Fd.Get());
                ADD_FAILURE() << "no error from " << Path;
            } catch (const EWriteError& Error) {
                EXPECT_STREQ(Error.what(), "could not write");
                EXPECT_EQ(Error.Code(), Case.Code);
            }
        }
        TFd Fd(open(Dir.File("f").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        Write(Fd.Get());
        EXPECT_EQ(ReadFileBytes(Dir.File("f")).size(), At ? 12u : 10u);
    }
}

TEST(Memory, RefusesWhatCannotBeHadAndSaysHowMuch)
{
    ASSERT_TRUE(AvailableMemory().has_value());
    EXPECT_NO_THROW(RequireMemory(1 << 20, 1 << 20));
    try {
        RequireMemory(1ull << 62, 0);
        ADD_FAILURE() << "no error raised";
    } catch (const EOutOfMemory& Error) {
        EXPECT_TRUE(std::string(Error.what()).starts_with("Out of memory: 4611686018427387904 bytes asked for, "))
            << Error.what();
    }
    // Reserving counts against an address-space limit even where little is filled.
    EXPECT_EQ(InChild([] {
                  const rlimit Limit{1ull << 40, 1ull << 40};
                  if (setrlimit(RLIMIT_AS, &Limit) != 0)
                      return std::string("setrlimit failed");
                  try {
                      RequireMemory(0, 1ull << 41);
                  } catch (const EOutOfMemory& Error) {
                      const std::string Text = Error.what();
                      return Text.starts_with("Out of memory: 2199023255552 bytes asked for, ") &&
                                     Text.ends_with(" bytes of address space left")
                                 ? std::string()
                                 : Text;
                  }
                  return std::string("no error raised");
              }),
              "");
}

std::size_t EntryCount(const std::string& Dir)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(Dir), {}));
}

TEST(ReplacingFile, TheOldFileStaysUntilCommitAndIsHeldMeanwhile)
{
    TTempDir Dir;
    const std::string Path = Dir.File("f.wav");
    const TBytes Old = {1, 2, 3};
    WriteFileBytes(Path, Old);
    {
        TReplacingFile File(Path);
        File.WriteBuffer("new!", 4);
        // Looked at without opening it: an opener would wait for the hold to end.
        EXPECT_EQ(std::filesystem::file_size(Path), Old.size());
        EXPECT_THROW(TReplacingFile Second(Path), EFCreateError);
    }
    EXPECT_EQ(ReadFileBytes(Path), Old);
    EXPECT_EQ(EntryCount(Dir.Path()), 1u);
    {
        TReplacingFile File(Path);
        File.WriteBuffer("new!", 4);
        File.Commit();
    }
    EXPECT_EQ(ReadFileBytes(Path), (TBytes{'n', 'e', 'w', '!'}));
    EXPECT_EQ(EntryCount(Dir.Path()), 1u);
}

TEST(ErrorBox, AddsAFullStopAfterCharactersAboveIt)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"", ""},           {"Out of memory", "Out of memory."},
        {"done.", "done."}, {"what!", "what!"},
        {"(x)", "(x)"},     {"a/", "a/."},
        {"x1", "x1."},      {"\xD0\xB0", "\xD0\xB0."},
    };
    for (const auto& [Message, Shown] : Cases)
        EXPECT_EQ(ErrorBoxText(Message), Shown) << Message;
}

}  // namespace
}  // namespace wavpeek::test

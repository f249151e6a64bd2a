// The undo script and the hint that names it: both go through a shell, which must take
// any file name as a name, and the script must write only into the file it was made for.
#include "Undo.h"
#include "CliRun.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

struct TShell {
    int Exit = -1;
    std::string Err;
};

// Runs /bin/sh with Args in Folder, its standard error caught.
TShell Shell(const std::vector<std::string>& Args, const std::string& Folder)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return {};
    const pid_t Child = fork();
    if (Child == 0) {
        dup2(Pipe[1], 2);
        close(Pipe[0]);
        std::vector<char*> Argv{const_cast<char*>("sh")};
        for (const std::string& Arg : Args)
            Argv.push_back(const_cast<char*>(Arg.c_str()));
        Argv.push_back(nullptr);
        if (chdir(Folder.c_str()) == 0)
            execv("/bin/sh", Argv.data());
        _exit(127);
    }
    close(Pipe[1]);
    TShell Result;
    char Buffer[512];
    for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Result.Err.append(Buffer, static_cast<std::size_t>(Got));
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    Result.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

const TBytes& Unfinalised()
{
    static const TBytes Bytes = [] {
        for (const TNamedFile& File : CheckFixtures())
            if (File.Name == "placeholder_zero")
                return File.Bytes;
        throw std::invalid_argument("no fixture");
    }();
    return Bytes;
}

bool Exists(const std::string& Path)
{
    struct stat Info {};
    return lstat(Path.c_str(), &Info) == 0;
}

// A clean recording with a "bext" whose Description tag can patch in place.
TBytes Tagged()
{
    return WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("bext", BextBody(2)).Chunk("data", {1, 2, 3, 4}));
}

// The printed command, pasted into a shell in the folder the command ran in, puts the
// bytes back, whatever the name holds, and runs nothing else: repair's and tag's alike.
TEST(Undo, TheHintIsOneShellWordForAnyName)
{
    TTempDir Dir;
    const std::string Names[] = {
        "y$(touch PWNED).wav", "two words.wav",     "it's \"quoted\" `x`.wav",           "-x.wav",
        "new\nline.wav",       "\x1b[31m%d\\n.wav", "caf\xc3\xa9 \xe2\x80\x94 take.wav",
    };
    const struct {
        const char* Command;
        std::vector<std::string> Args;
        TBytes File;
    } Commands[] = {
        {"repair", {"--in-place"}, Unfinalised()},
        {"tag", {"--set", "bext.Description=New", "--in-place"}, Tagged()},
    };
    for (const auto& Command : Commands)
        for (const std::string& Name : Names) {
            SCOPED_TRACE(std::string(Command.Command) + " " + Name);
            const std::string Outcome = InChild([&] {
                if (chdir(Dir.Path().c_str()) != 0)
                    return std::string("chdir failed");
                WriteFileBytes(Name, Command.File);
                std::vector<std::string> Args = Command.Args;
                Args.insert(Args.end(), {"--", Name});
                const TRun Run = InProcess(Command.Command, Args);
                const auto From = Run.Out.find("(\"sh "), To = Run.Out.rfind("\" puts them back)");
                if (Run.Exit != 0 || From == std::string::npos || To == std::string::npos)
                    return std::string(Command.Command) + ": " + Run.Out + Run.Err;
                const std::string Hint = Run.Out.substr(From + 2, To - From - 2);
                for (const char C : Hint)
                    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
                        return "a control character in " + Hint;
                const TShell Undone = Shell({"-c", Hint}, Dir.Path());
                if (Undone.Exit != 0)
                    return Hint + ": exit " + std::to_string(Undone.Exit) + " " + Undone.Err;
                return ReadFileBytes(Name) == Command.File ? std::string() : Hint + " did not put the bytes back";
            });
            EXPECT_EQ(Outcome, "");
            EXPECT_FALSE(Exists(Dir.File("PWNED")));
            unlink(Dir.File(Name).c_str());
            unlink(Dir.File(Name + ".wavpeek-undo").c_str());
        }
}

// After the repair, FILE became something else: the script says so and writes nothing.
TEST(Undo, TheScriptWritesOnlyIntoTheFileTheRepairLeft)
{
    TTempDir Dir;
    const std::string File = Dir.File("take.wav"), Undo = File + ".wavpeek-undo";
    const struct {
        const char* Name;
        std::function<void(TBytes&)> Change;  // what FILE becomes; none: it is removed
    } Cases[] = {
        {"a new take of the same length", [](TBytes& Bytes) { Bytes[24] ^= 0x40; }},
        {"a longer file", [](TBytes& Bytes) { Bytes.push_back(0); }},
        {"a shorter file", [](TBytes& Bytes) { Bytes.resize(30); }},
        {"removed", nullptr},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        unlink(Undo.c_str());
        WriteFileBytes(File, Unfinalised());
        ASSERT_EQ(InProcess("repair", {"--in-place", File}).Exit, 0);
        TBytes Now = ReadFileBytes(File);
        if (Case.Change) {
            Case.Change(Now);
            WriteFileBytes(File, Now);
        } else {
            ASSERT_EQ(unlink(File.c_str()), 0);
        }
        const TShell Run = Shell({Undo}, "/");
        EXPECT_NE(Run.Exit, 0);
        EXPECT_NE(Run.Err.find("nothing was changed"), std::string::npos) << Run.Err;
        if (Case.Change)
            EXPECT_EQ(ReadFileBytes(File), Now);
        else
            EXPECT_FALSE(Exists(File));
    }
}

// A file of the same length and layout as the one the change left, with other samples
// or other appended bytes (a new take saved under the name): the script's prints tell
// it from its own, and it writes and cuts nothing.
TEST(Undo, TheScriptRefusesAnotherFileOfTheSameLengthAndLayout)
{
    TTempDir Dir;
    const std::string File = Dir.File("take.wav"), Undo = File + ".wavpeek-undo";
    TBytes Samples(20000);
    for (std::size_t I = 0; I < Samples.size(); ++I)
        Samples[I] = static_cast<std::uint8_t>(I * 7 + 3);
    const TBytes Plain = WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", Samples));
    TBytes Unfinished = Plain;
    for (const std::size_t At : {4, 40})  // the RIFF and data sizes never written
        std::fill_n(Unfinished.begin() + At, 4, 0);
    const struct {
        const char* Name;
        TBytes File;
        std::vector<std::string> Args;
        std::function<void(TBytes&)> NewTake;
    } Cases[] = {
        {"repair, other samples at the start", Unfinished, {"repair", "--in-place"}, [](TBytes& B) { B[100] ^= 1; }},
        {"repair, other samples at the end",
         Unfinished,
         {"repair", "--in-place"},
         [](TBytes& B) { B[B.size() - 3] ^= 1; }},
        {"tag appended, other bytes where it appended",
         Plain,
         {"tag", "--set", "bext.Originator=x", "--in-place"},
         [](TBytes& B) { B[B.size() - 5] ^= 1; }},
        {"tag appended, other samples",
         Plain,
         {"tag", "--set", "bext.Originator=x", "--in-place"},
         [](TBytes& B) { B[60] ^= 1; }},
        {"tag in place, other samples",
         WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("bext", BextBody(2)).Chunk("data", Samples)),
         {"tag", "--set", "bext.Description=New", "--in-place"},
         [](TBytes& B) { B[B.size() - 1] ^= 1; }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        unlink(Undo.c_str());
        WriteFileBytes(File, Case.File);
        std::vector<std::string> Args(Case.Args.begin() + 1, Case.Args.end());
        Args.push_back(File);
        ASSERT_EQ(InProcess(Case.Args.front(), Args).Exit, 0);
        TBytes Take = ReadFileBytes(File);
        ASSERT_NE(Take, Case.File);
        Case.NewTake(Take);
        WriteFileBytes(File, Take);
        const TShell Run = Shell({Undo}, "/");
        EXPECT_NE(Run.Exit, 0);
        EXPECT_NE(Run.Err.find("it is another file now; nothing was changed"), std::string::npos) << Run.Err;
        EXPECT_EQ(ReadFileBytes(File), Take);
    }
}

// The undo file holds FILE's old bytes: no one may read it who may not read FILE.
TEST(Undo, TheUndoFileIsNoMoreOpenThanFile)
{
    TTempDir Dir;
    const std::string File = Dir.File("take.wav"), Undo = File + ".wavpeek-undo";
    for (const mode_t Mode : {0600, 0640, 0664, 0400}) {
        SCOPED_TRACE(Mode);
        unlink(Undo.c_str());
        unlink(File.c_str());
        WriteFileBytes(File, Unfinalised());
        ASSERT_EQ(chmod(File.c_str(), Mode | 0200), 0);
        ASSERT_EQ(InProcess("repair", {"--in-place", File}).Exit, 0);
        ASSERT_EQ(chmod(File.c_str(), Mode), 0);
        struct stat Info {
        }, Of{};
        ASSERT_EQ(stat(Undo.c_str(), &Info), 0);
        ASSERT_EQ(stat(File.c_str(), &Of), 0);
        EXPECT_EQ(Info.st_mode & ~(Mode | 0200) & 0777, 0u) << std::oct << (Info.st_mode & 0777);
        EXPECT_EQ(Info.st_gid, Of.st_gid);
    }
}

// Found beside the script in a folder whose name ends in a newline; run again once the
// bytes are back, it finds nothing to do.
TEST(Undo, TheScriptFindsItsFileAndRunsOnce)
{
    TTempDir Dir;
    const std::string Folder = Dir.File("takes\n\n");
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    const std::string File = Folder + "/take.wav", Undo = File + ".wavpeek-undo";
    WriteFileBytes(File, Unfinalised());
    ASSERT_EQ(InProcess("repair", {"--in-place", File}).Exit, 0);
    ASSERT_NE(ReadFileBytes(File), Unfinalised());
    for (const char* Round : {"first", "again"}) {
        SCOPED_TRACE(Round);
        const TShell Run = Shell({Undo}, "/");
        EXPECT_EQ(Run.Exit, 0) << Run.Err;
        EXPECT_EQ(ReadFileBytes(File), Unfinalised());
    }
    EXPECT_EQ(Shell({Undo}, "/").Err, "wavpeek-cli undo: the file has its old bytes already; nothing to do\n");
    EXPECT_FALSE(Exists(Dir.File("takes")));
}

// The next repair reads an undo file back only when it is whole and of this program.
TEST(Undo, AScriptIsReadBackOnlyWhole)
{
    const std::vector<edit::TPatch> Patches = {{4, {0, 0, 0, 0}, {42, 0, 0, 0}},
                                               {(1ull << 32) + 40, {0xFF, 0x7F}, {6, 0}}};
    edit::TUndoRecord Record;
    Record.Length = (1ull << 32) + 60;
    Record.OldLength = (1ull << 32) + 50;
    Record.Patches = Patches;
    Record.Prints = {{100, 4096, 0xFFFFFFFFu, false}, {(1ull << 32) + 50, 10, 7, true}};
    const std::string Script = edit::UndoScript("a'b\n.wav", Record);
    const auto Back = edit::ReadUndoScript(Script);
    ASSERT_TRUE(Back);
    EXPECT_EQ(Back->Length, (1ull << 32) + 60);
    EXPECT_EQ(Back->OldLength, (1ull << 32) + 50);
    ASSERT_EQ(Back->Prints.size(), 2u);
    EXPECT_EQ(Back->Prints[0].Sum, 0xFFFFFFFFu);
    EXPECT_TRUE(Back->Prints[1].Appended);
    ASSERT_EQ(Back->Patches.size(), 2u);
    for (std::size_t I = 0; I < 2; ++I) {
        EXPECT_EQ(Back->Patches[I].Offset, Patches[I].Offset);
        EXPECT_EQ(Back->Patches[I].Old, Patches[I].Old);
        EXPECT_EQ(Back->Patches[I].New, Patches[I].New);
    }
    for (const std::string& Other :
         {Script.substr(0, Script.size() - 1), Script.substr(0, Script.find("\np ") + 1), std::string("#!/bin/sh\n")})
        EXPECT_FALSE(edit::ReadUndoScript(Other)) << Other;
}

}  // namespace
}  // namespace wavpeek::test

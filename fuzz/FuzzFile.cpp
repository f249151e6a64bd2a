/*
 * Gives the fuzz process one scratch file, made on first use with mkstemp in /dev/shm or the
 * temporary directory and unlinked at exit. ScratchFile writes each input over it afresh, and Fail
 * reports a broken promise on stderr and aborts.
 */
#include "FuzzFile.h"

#include "Descriptor.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::fuzz {

namespace {

std::string MakeScratchPath()
{
    // tmpfs keeps each run off the disk; fall back to $TMPDIR where there is none.
    std::string Dir = "/dev/shm";
    // TMPDIR is used when set and non-empty, else /tmp.
    if (access(Dir.c_str(), W_OK) != 0) {
        const char* Tmp = std::getenv("TMPDIR");
        Dir = Tmp && *Tmp ? Tmp : "/tmp";
    }
    std::string Pattern = Dir + "/wavpeek-fuzz-XXXXXX";
    const int Fd = mkstemp(Pattern.data());
    if (Fd < 0)
        Fail("cannot create a scratch file in " + Dir);
    // Only the name is kept; ScratchFile reopens it for each input.
    close(Fd);
    return Pattern;
}

std::string ScratchPath;

void RemoveScratch()
{
    unlink(ScratchPath.c_str());
}

}  // namespace

void Fail(const std::string& What)
{
    std::fprintf(stderr, "wavpeek fuzz: %s\n", What.c_str());
    std::abort();
}

const std::string& ScratchFile(const std::uint8_t* Bytes, std::size_t Size)
{
    // The first call creates the file and registers its removal once.
    if (ScratchPath.empty()) {
        ScratchPath = MakeScratchPath();
        std::atexit(RemoveScratch);
    }
    // O_TRUNC drops the tail of a longer previous input.
    TFd Fd(open(ScratchPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!Fd)
        Fail("cannot open the scratch file " + ScratchPath);
    if (WriteFully(Fd.Get(), Bytes, Size).Done != Size || Fd.Close() != 0)
        Fail("cannot write the scratch file " + ScratchPath);
    return ScratchPath;
}

}  // namespace wavpeek::fuzz

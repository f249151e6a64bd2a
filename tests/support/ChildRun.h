#pragma once

// A program run as a user runs it: in a forked child of its own, its standard input a
// pipe in the test's hands, standard output and standard error collected apart.
#include "Run.h"

#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace wavpeek::test {

struct TChildOptions {
    std::string Dir;                     // working folder of the child; empty keeps ours
    rlim_t FileSizeLimit = 0;            // RLIMIT_FSIZE for the child, SIGXFSZ ignored; 0 for none
    bool DefaultFileSizeSignal = false;  // SIGXFSZ left to end the child, as a shell leaves it
    bool ErrOnTerminal = false;          // standard error a pseudo-terminal in raw mode
};

class TChild {
public:
    // Program with Args, without the program's name; SIGINT at its default, as in a
    // terminal's foreground job.
    TChild(const std::string& Program, const std::vector<std::string>& Args, const TChildOptions& Options = {});
    // A child still running is killed.
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Throws when the child does not take all of Text.
    void Write(const std::string& Text);
    void CloseInput();
    void CloseOutput();
    // Reads standard output until it holds Lines complete lines, or ten seconds pass
    // without a byte.
    void ReadLines(std::size_t Lines);
    void Signal(int Number);
    // Reads both streams to their end and waits for the exit; a death by signal N is
    // exit 128 + N, as a shell reports it.
    TRun Finish();

private:
    bool Pump(int Millis);

    pid_t Pid = -1;
    int InFd = -1, OutFd = -1, ErrFd = -1;
    TRun Run;
};

// Another program that keeps what Hold set up (a file open, a lease on it) for as long
// as this object lives: Hold runs in a forked child, which then waits to be killed.
class THoldingChild {
public:
    explicit THoldingChild(const std::function<bool()>& Hold);
    ~THoldingChild();
    THoldingChild(const THoldingChild&) = delete;
    THoldingChild& operator=(const THoldingChild&) = delete;

    bool Held = false;  // what Hold returned

private:
    pid_t Pid = -1;
};

// Program with Args, its input at its end at once, run to its exit.
TRun RunChild(const std::string& Program, const std::vector<std::string>& Args, const TChildOptions& Options = {});

}  // namespace wavpeek::test

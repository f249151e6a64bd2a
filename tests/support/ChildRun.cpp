/*
 * Runs a program in a forked child whose standard input and output are pipes and whose standard
 * error is a pipe or a pseudo-terminal, then lets a test feed input, read output and collect the
 * exit. Pump polls both read ends together and appends what it reads into Run; ReadLines and
 * Finish loop over it. Finish must come last: it closes input, drains both streams, reaps the
 * child and sets Pid to -1 so the destructor skips its kill. THoldingChild forks a child that runs
 * Hold, sends its result over a pipe and then sleeps until the destructor kills it.
 */
#include "ChildRun.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace wavpeek::test {

TChild::TChild(const std::string& Program, const std::vector<std::string>& Args, const TChildOptions& Options)
{
    // O_CLOEXEC keeps the parent's pipe ends out of the executed program; the copies dup2 places
    // on 0, 1 and 2 lose the flag, so only those survive execv.
    int In[2], Out[2], Err[2];
    if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    std::string Terminal;
    if (Options.ErrOnTerminal) {
        Err[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Err[0] < 0 || grantpt(Err[0]) != 0 || unlockpt(Err[0]) != 0)
            throw std::runtime_error("no pseudo-terminal");
        Terminal = ptsname(Err[0]);
        // Only the child opens the terminal's other side, so the parent has no Err[1] to close
        // afterwards.
        Err[1] = -1;
    } else if (pipe2(Err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    // Argv must outlive Pointers, which hold its strings' own buffers; both are built before fork.
    std::vector<std::string> Argv{Program};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Pointers;
    for (std::string& Arg : Argv)
        Pointers.push_back(Arg.data());
    Pointers.push_back(nullptr);
    Pid = fork();
    if (Pid < 0)
        throw std::runtime_error("fork failed");
    if (Pid == 0) {
        if (Options.ErrOnTerminal) {
            Err[1] = open(Terminal.c_str(), O_RDWR | O_NOCTTY);
            termios Mode{};
            tcgetattr(Err[1], &Mode);
            cfmakeraw(&Mode);  // the bytes as written, no "\r\n" for "\n"
            tcsetattr(Err[1], TCSANOW, &Mode);
        }
        dup2(In[0], 0);
        dup2(Out[1], 1);
        dup2(Err[1], 2);
        // A failed chdir exits 126 and a failed execv 127, and Finish reports those codes as the
        // exit.
        if (!Options.Dir.empty() && chdir(Options.Dir.c_str()) != 0)
            _exit(126);
        std::signal(SIGINT, SIG_DFL);
        if (Options.FileSizeLimit != 0) {
            std::signal(SIGXFSZ, Options.DefaultFileSizeSignal ? SIG_DFL : SIG_IGN);
            const rlimit Limit{Options.FileSizeLimit, Options.FileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &Limit);
        }
        execv(Pointers[0], Pointers.data());
        _exit(127);
    }
    close(In[0]);
    close(Out[1]);
    if (Err[1] >= 0)
        close(Err[1]);
    InFd = In[1];
    OutFd = Out[0];
    ErrFd = Err[0];
}

TChild::~TChild()
{
    CloseInput();
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    for (const int Fd : {OutFd, ErrFd})
        if (Fd >= 0)
            close(Fd);
}

void TChild::Write(const std::string& Text)
{
    if (write(InFd, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
        throw std::runtime_error("the child did not take its input");
}

void TChild::CloseInput()
{
    if (InFd >= 0)
        close(InFd);
    InFd = -1;
}

void TChild::CloseOutput()
{
    close(OutFd);
    OutFd = -1;
}

void TChild::ReadLines(std::size_t Lines)
{
    // Recounts every newline each round; stops early once Pump reports ten seconds of silence or
    // both streams ended.
    while (static_cast<std::size_t>(std::count(Run.Out.begin(), Run.Out.end(), '\n')) < Lines)
        if (!Pump(10000))
            return;
}

void TChild::Signal(int Number)
{
    kill(Pid, Number);
}

TRun TChild::Finish()
{
    CloseInput();
    while (Pump(-1)) {
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    Pid = -1;
    // A child killed by SIGKILL (9) gives 137.
    Run.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Run;
}

// One round of reading, both streams together so that neither can block the child;
// false once both ended, or after Millis of silence.
bool TChild::Pump(int Millis)
{
    pollfd Fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
    std::string* Into[2] = {&Run.Out, &Run.Err};
    if ((OutFd < 0 && ErrFd < 0) || poll(Fds, 2, Millis) <= 0)
        return false;
    for (int I = 0; I < 2; ++I) {
        // A stream already ended has fd -1, which poll skips and leaves with revents 0.
        if (Fds[I].fd < 0 || Fds[I].revents == 0)
            continue;
        char Buffer[65536];
        const ssize_t Got = read(Fds[I].fd, Buffer, sizeof Buffer);
        if (Got > 0) {
            Into[I]->append(Buffer, static_cast<std::size_t>(Got));
        } else {  // the end, or EIO from a pty whose other side closed
            close(Fds[I].fd);
            (I == 0 ? OutFd : ErrFd) = -1;
        }
    }
    return true;
}

THoldingChild::THoldingChild(const std::function<bool()>& Hold)
{
    int Ready[2];
    if (pipe(Ready) != 0)
        throw std::runtime_error("pipe failed");
    Pid = fork();
    if (Pid < 0)
        throw std::runtime_error("fork failed");
    if (Pid == 0) {
        const char Answer = Hold() ? 'y' : 'n';
        (void)!write(Ready[1], &Answer, 1);
        for (;;)
            pause();
    }
    // The write end is closed here so that, if the child dies before answering, read sees the end
    // of the pipe and Held stays false instead of blocking.
    close(Ready[1]);
    char Answer = 'n';
    Held = read(Ready[0], &Answer, 1) == 1 && Answer == 'y';
    close(Ready[0]);
}

THoldingChild::~THoldingChild()
{
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
}

TRun RunChild(const std::string& Program, const std::vector<std::string>& Args, const TChildOptions& Options)
{
    return TChild(Program, Args, Options).Finish();
}

}  // namespace wavpeek::test

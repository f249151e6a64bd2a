// Runs a command with its output discarded and prints
// "seconds peak_rss_kib cpu_seconds exit_code": wall time from fork to reaping, the
// child's peak resident memory and the processor time it used (user and system).
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    const auto Start = std::chrono::steady_clock::now();
    const pid_t Child = fork();
    if (Child < 0) {
        std::perror("fork");
        return 2;
    }
    if (Child == 0) {
        const int Null = open("/dev/null", O_WRONLY);
        dup2(Null, STDOUT_FILENO);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int Status = 0;
    struct rusage Usage {};
    if (wait4(Child, &Status, 0, &Usage) != Child) {
        std::perror("wait4");
        return 2;
    }
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    const int Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    const auto Seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + T.tv_usec / 1e6; };
    std::printf("%.6f %ld %.6f %d\n", Took.count(), Usage.ru_maxrss, Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime),
                Code);
    return 0;
}

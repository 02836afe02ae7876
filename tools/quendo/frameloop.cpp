#include "frameloop.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace quendo {

namespace {

// SIGINT or SIGQUIT received while the frames run: sent to the process
// group (Ctrl-C), or to quendo alone (kill -INT pid). The frame that runs
// then ends as it will; no further frame starts.
volatile std::sig_atomic_t g_interrupt = 0;

void note_interrupt(int sig) { g_interrupt = sig; }

constexpr int kStopSignals[] = {SIGINT, SIGQUIT};

// Catches the stop signals for the length of the loop; a signal the caller
// ignores (a background job of a script, nohup) stays ignored.
class InterruptWatch {
public:
    InterruptWatch()
    {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            struct sigaction sa {};
            sa.sa_handler = note_interrupt;
            sa.sa_flags = SA_RESTART;  // the echo's write goes on
            sigemptyset(&sa.sa_mask);
            if (sigaction(kStopSignals[i], nullptr, &old_[i]) == 0 && old_[i].sa_handler != SIG_IGN)
                sigaction(kStopSignals[i], &sa, nullptr);
        }
    }
    ~InterruptWatch()
    {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &old_[i], nullptr);
    }
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

private:
    struct sigaction old_[std::size(kStopSignals)] {};
};

// Runs the line with "/bin/sh -c", as system() does, and returns its wait
// status, or -1 when the shell cannot be started. Unlike system(), quendo
// itself goes on hearing SIGINT and SIGQUIT meanwhile; the shell starts with
// the signals' defaults.
int run_shell(const std::string &line)
{
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : kStopSignals)
        sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const char *argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t pid = -1;
    const int err = posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        errno = err;
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// Ends quendo by the signal, as the default action would have.
[[noreturn]] void end_by(int sig, int64_t frame)
{
    std::fprintf(stderr, "quendo: interrupted at frame %" PRId64 "\n", frame);
    std::fflush(stderr);
    std::fflush(stdout);
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace

int run_frames(const std::string &command, const std::vector<std::string> &words,
               const FrameSettings &s)
{
    std::fprintf(stderr, "executing '%s' from %d to %d\n", command.c_str(), s.start, s.end);
    bool any_failed = false;
    bool echo_failed = false;
    InterruptWatch watch;
    // 64-bit counter: the loop must also end when the end frame is INT32_MAX.
    for (int64_t f = s.start; f <= s.end; ++f) {
        if (g_interrupt)
            end_by(g_interrupt, f - 1);
        std::string line = build_command_line(words, f, s);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // The shell writes straight to the same descriptors: the echo must be
        // out before the command's own output.
        if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !echo_failed) {
            // The echo is the record of what ran: losing it (a full disk, a
            // closed pipe) makes the run a failure, but the frames still run.
            std::fprintf(stderr, "quendo: cannot write the command lines to standard output: %s\n",
                         std::strerror(errno));
            echo_failed = true;
        }
        std::fflush(stderr);
        if (g_interrupt)
            end_by(g_interrupt, f - 1);
        int status = run_shell(line);
        if (g_interrupt)
            end_by(g_interrupt, f);
        if (status == -1) {
            std::fprintf(stderr, "quendo: cannot run the shell for frame %" PRId64 ": %s\n", f,
                         std::strerror(errno));
            any_failed = true;
            continue;
        }
        if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT))
            end_by(WTERMSIG(status), f);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            any_failed = true;
    }
    return any_failed || echo_failed ? 1 : 0;
}

}  // namespace quendo

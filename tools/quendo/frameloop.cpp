#include "frameloop.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>
#include <sys/wait.h>

namespace quendo {

namespace {

// SIGINT or SIGQUIT received while the frames run: sent to the process
// group (Ctrl-C), or to quendo alone (kill -INT pid). The frame that runs
// then ends as it will; no further frame starts.
volatile std::sig_atomic_t g_interrupt = 0;

constexpr int kStopSignals[] = {SIGINT, SIGQUIT};

// The stop signals quendo was started with ignored: a background job of a
// script (whose shell ignores them for it, so that Ctrl-C at the terminal
// leaves it running) or nohup. Such a job still stops when a process sends
// it the signal on purpose (kill -INT pid); the terminal's Ctrl-C, which the
// kernel sends, it goes on ignoring, and so do its frame commands.
volatile std::sig_atomic_t g_ignored[std::size(kStopSignals)] = {};

int stop_index(int sig)
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        if (kStopSignals[i] == sig)
            return int(i);
    return -1;
}

void note_interrupt(int sig, siginfo_t *info, void *)
{
    const int i = stop_index(sig);
    if (i >= 0 && g_ignored[i] && (info == nullptr || info->si_code > 0))
        return;  // from the terminal, not from a process
    g_interrupt = sig;
}

// Catches the stop signals for the length of the loop.
class InterruptWatch {
public:
    InterruptWatch()
    {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            struct sigaction sa {};
            sa.sa_sigaction = note_interrupt;
            sa.sa_flags = SA_RESTART | SA_SIGINFO;  // the echo's write goes on
            sigemptyset(&sa.sa_mask);
            if (sigaction(kStopSignals[i], nullptr, &old_[i]) != 0)
                continue;
            g_ignored[i] = !(old_[i].sa_flags & SA_SIGINFO) && old_[i].sa_handler == SIG_IGN;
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
// the signals as quendo was started with them (default, or ignored).
int run_shell(const std::string &line)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            std::signal(kStopSignals[i], g_ignored[i] ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
        static const char message[] = "quendo: cannot run the shell /bin/sh\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(127);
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

#include "frameloop.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

namespace quendo {

int run_frames(const std::string &command, const std::vector<std::string> &words,
               const FrameSettings &s)
{
    std::fprintf(stderr, "executing '%s' from %d to %d\n", command.c_str(), s.start, s.end);
    bool any_failed = false;
    bool echo_failed = false;
    // 64-bit counter: the loop must also end when the end frame is INT32_MAX.
    for (int64_t f = s.start; f <= s.end; ++f) {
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
        int status = std::system(line.c_str());
        if (status == -1) {
            std::fprintf(stderr, "quendo: cannot run the shell for frame %" PRId64 ": %s\n", f,
                         std::strerror(errno));
            any_failed = true;
            continue;
        }
        if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT)) {
            int sig = WTERMSIG(status);
            std::fprintf(stderr, "quendo: interrupted at frame %" PRId64 "\n", f);
            std::fflush(stderr);
            std::raise(sig);
            return 128 + sig;  // the signal is ignored in this process
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            any_failed = true;
    }
    return any_failed || echo_failed ? 1 : 0;
}

}  // namespace quendo

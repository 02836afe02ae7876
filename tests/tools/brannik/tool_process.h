// Runs the brannik program (or another program of the build) as a child
// process with bounded time, capturing its standard output and standard error.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brannik_test {

// Starts a child with its standard output and error on two pipes, then collects both until they
// close or a deadline passes. A started Proc carries the pid and read ends; finish_tool drains and
// closes them, reaps the child and decodes its wait status. Call finish_tool once for a Proc, or
// let ProcGuard clean up instead.
struct ProcResult {
    int status = -1;        // exit status when the child exited normally
    bool exited = false;
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct Proc {
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
};

// Environment changes: a value sets the variable, nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs in the child just before the program starts (limits, signal settings).
using ChildSetup = void (*)();

inline Proc start_program(const char* program, const std::vector<std::string>& args,
                          const EnvChanges& env, const std::string& workdir, ChildSetup setup)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // Applied in list order on top of the inherited environment, so a later entry for the same
        // name wins.
        for (const auto& [name, value] : env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!workdir.empty() && chdir(workdir.c_str()) != 0)
            _exit(127);
        if (setup)
            setup();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // There is no PATH search, so program must be a path. execv returns only on failure; the
        // caller then sees status 127, the same as for a failed chdir.
        execv(program, argv.data());
        _exit(127);
    }
    // If the parent kept these write ends open, read would never report end of file and
    // finish_tool would wait for its deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    return Proc{pid, out_pipe[0], err_pipe[0]};
}

inline Proc start_tool(const std::vector<std::string>& args, const EnvChanges& env,
                       const std::string& workdir = "", ChildSetup setup = nullptr)
{
    return start_program(BRANNIK_EXE, args, env, workdir, setup);
}

inline ProcResult finish_tool(Proc& p, int timeout_ms = 30000)
{
    ProcResult r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool out_open = true, err_open = true;
    char buf[65536];
    // Both pipes are served together, since reading one to its end first could block a child that
    // has filled the other.
    while (out_open || err_open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            r.timed_out = true;
            // A child ended by this signal leaves exited false and status -1, while the output
            // read so far is kept.
            kill(p.pid, SIGKILL);
            break;
        }
        // poll skips a negative descriptor, so a stream that has ended drops out while the other
        // is still watched.
        pollfd fds[2] = {{out_open ? p.out_fd : -1, POLLIN, 0}, {err_open ? p.err_fd : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A closed write end can show as POLLHUP without POLLIN; read must still run to see
            // the end.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    close(p.out_fd);
    close(p.err_fd);
    int status = 0;
    waitpid(p.pid, &status, 0);
    if (WIFEXITED(status)) {
        r.exited = true;
        r.status = WEXITSTATUS(status);
    }
    return r;
}

// Kills a started child that a failing test leaves behind (say, one still
// waiting for its TCP client).
struct ProcGuard {
    Proc& proc;
    // To be set once finish_tool has run; otherwise the destructor would signal a reaped pid and
    // close the descriptors again.
    bool finished = false;
    ~ProcGuard()
    {
        if (finished || proc.pid <= 0)
            return;
        kill(proc.pid, SIGKILL);
        close(proc.out_fd);
        close(proc.err_fd);
        waitpid(proc.pid, nullptr, 0);
    }
};

inline ProcResult run_tool(const std::vector<std::string>& args, const EnvChanges& env = {},
                           int timeout_ms = 30000, const std::string& workdir = "",
                           ChildSetup setup = nullptr)
{
    Proc p = start_tool(args, env, workdir, setup);
    return finish_tool(p, timeout_ms);
}

inline ProcResult run_program(const char* program, const std::vector<std::string>& args)
{
    Proc p = start_program(program, args, {}, "", nullptr);
    return finish_tool(p);
}

inline const EnvChanges kPlain = {{"PLAIN_PRAXTEL", std::string("1")}};
// Removing the variable keeps a value in the test runner's own environment from reaching the
// child.
inline const EnvChanges kScrambled = {{"PLAIN_PRAXTEL", std::nullopt}};

} // namespace brannik_test

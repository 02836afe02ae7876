#include "outfile.h"

#include "base/escapebytes.h"
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessum {

namespace {

// Symbolic links followed before an output name is refused as a loop, as the
// system itself does (ELOOP).
constexpr int kMaxLinkHops = 40;

void report(const std::string& path, int err) {
    std::fprintf(stderr, "tessum: cannot write \"%s\": %s\n", escape_bytes(path).c_str(), std::strerror(err));
}

// ---------------------------------------------------------------------------
// The temporary file of the output being written, removed when a signal (an
// interrupt, a terminate, a hang-up) ends the run before it was put in place.

char g_signal_temp[PATH_MAX];
volatile std::sig_atomic_t g_signal_temp_set = 0;

void remove_temp_and_die(int sig) {
    if (g_signal_temp_set) ::unlink(g_signal_temp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void install_signal_cleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : kCleanupSignals) {
        struct sigaction old;
        // A signal the caller ignores (nohup) or handles itself is left alone.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) std::signal(sig, remove_temp_and_die);
    }
}

// Blocks the cleanup signals while the temporary's name is being set up, so a
// signal never sees half a name.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCleanupSignals) sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// A temporary file beside the target: created by open(), removed on
// destruction (an error, an exception such as std::bad_alloc) unless commit()
// renamed it into place.
class TempFile {
public:
    ~TempFile() { discard(); }

    // Returns the open descriptor, or -1 with errno set.
    int open(const std::string& target) {
        std::string name = target + ".XXXXXX";
        if (name.size() >= sizeof g_signal_temp) {
            errno = ENAMETOOLONG;
            return -1;
        }
        install_signal_cleanup();
        SignalsHeld held;
        std::memcpy(g_signal_temp, name.c_str(), name.size() + 1);
        int fd = ::mkstemp(g_signal_temp);
        if (fd < 0) return -1;
        name_ = g_signal_temp;
        g_signal_temp_set = 1;
        return fd;
    }

    int commit(const std::string& target) {
        int err = ::rename(name_.c_str(), target.c_str()) == 0 ? 0 : errno;
        if (err == 0) forget();
        return err;
    }

    void discard() {
        if (name_.empty()) return;
        ::unlink(name_.c_str());
        forget();
    }

    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

private:
    void forget() {
        g_signal_temp_set = 0;
        name_.clear();
    }
    std::string name_;
};

// Closes a stream on every path out, exceptions included.
struct StreamCloser {
    std::FILE* f;
    ~StreamCloser() {
        if (f) std::fclose(f);
    }
};

// Finishes a stream: flush, check for write errors, close. Returns 0 or errno.
int finish_stream(StreamCloser& s) {
    int err = 0;
    if (std::fflush(s.f) != 0 || std::ferror(s.f)) err = errno ? errno : EIO;
    if (std::fclose(s.f) != 0 && err == 0) err = errno ? errno : EIO;
    s.f = nullptr;
    return err;
}

// Opens a target that is not a regular file. A name of this process's
// standard output (/dev/stdout) that cannot be opened again (a socket) is
// written through the descriptor it names.
std::FILE* open_direct(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) return f;
    const int err = errno;
    struct stat named, out;
    if (::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
        named.st_ino == out.st_ino) {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0 && (f = ::fdopen(fd, "wb")) != nullptr) return f;
        if (fd >= 0) ::close(fd);
    }
    errno = err;
    return nullptr;
}

bool write_direct(const std::string& path, const std::function<void(std::FILE*)>& write) {
    StreamCloser s{open_direct(path)};
    if (!s.f) {
        report(path, errno);
        return false;
    }
    errno = 0;
    write(s.f);
    int err = finish_stream(s);
    if (err) {
        report(path, err);
        return false;
    }
    return true;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

}  // namespace

int resolve_output_links(const std::string& given, std::string& target) {
    target = given;
    for (int hop = 0;; ++hop) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        if (hop == kMaxLinkHops) return ELOOP;
        std::string link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (size_t(n) >= link.size()) return ENAMETOOLONG;  // changed under us
        if (n == 0) return ENOENT;
        link.resize(size_t(n));
        // A relative link names a file beside the link itself.
        target = link.front() == '/' ? link : directory_of(target) + link;
    }
}

int check_output_not_input(const std::string& input, const std::string& output) {
    struct stat in, out;
    if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return 0;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino ? EEXIST : 0;
}

namespace {

// write_output_file's work. With `quiet_start`, a target that is not a
// regular file, a refused one and a temporary file that cannot be made end
// the call (not_started) with no message and nothing done.
OutputEnd write_output(const std::string& given, const std::function<bool(std::FILE*)>& write, bool quiet_start) {
    // A name that leads to something other than a regular file (a pipe, a
    // FIFO, a terminal, /dev/null; /dev/stdout is a link to one of them,
    // through /proc, whose link text names no file) is written directly.
    struct stat st;
    if (::stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (quiet_start) return OutputEnd::not_started;
        return write_direct(given, [&](std::FILE* f) { write(f); }) ? OutputEnd::written : OutputEnd::failed;
    }
    // A symbolic link keeps pointing at the file it names: the new file
    // replaces the link's target (created when the link dangles), never the
    // link itself.
    std::string path;
    if (int err = resolve_output_links(given, path)) {
        if (quiet_start) return OutputEnd::not_started;
        report(given, err);
        return OutputEnd::failed;
    }
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (quiet_start) return OutputEnd::not_started;
        return write_direct(given, [&](std::FILE* f) { write(f); }) ? OutputEnd::written : OutputEnd::failed;
    }
    // A file its owner made read-only (or that this user may not write) is
    // not replaced behind their back.
    if (exists && (!(st.st_mode & S_IWUSR) || ::access(path.c_str(), W_OK) != 0)) {
        if (quiet_start) return OutputEnd::not_started;
        report(given, EACCES);
        return OutputEnd::failed;
    }

    // Permissions: those of the file being replaced, or what creating it
    // afresh would give.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    TempFile temp;
    int fd = temp.open(path);
    if (fd < 0) {
        if (quiet_start) return OutputEnd::not_started;
        report(given, errno);
        return OutputEnd::failed;
    }
    ::fchmod(fd, mode);
    StreamCloser s{::fdopen(fd, "wb")};
    if (!s.f) {
        int err = errno;
        ::close(fd);
        if (quiet_start) return OutputEnd::not_started;
        report(given, err);
        return OutputEnd::failed;
    }
    errno = 0;
    if (!write(s.f)) return OutputEnd::abandoned;  // the temporary file goes with `temp`
    int err = finish_stream(s);
    if (err == 0) err = temp.commit(path);
    if (err) {
        report(given, err);
        return OutputEnd::failed;
    }
    return OutputEnd::written;
}

}  // namespace

bool write_output_file(const std::string& given, const std::function<void(std::FILE*)>& write) {
    return write_output(
               given,
               [&](std::FILE* f) {
                   write(f);
                   return true;
               },
               false) == OutputEnd::written;
}

OutputEnd write_output_file_streamed(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    return write_output(path, write, true);
}

}  // namespace tessum

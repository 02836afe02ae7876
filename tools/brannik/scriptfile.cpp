#include "scriptfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kScriptBufferSize = 1 << 18;

// The temporary file of the open script, removed when a signal (an interrupt,
// a terminate, a hang-up) ends the run before it could be put in place.
char g_signal_temp[4096];
volatile std::sig_atomic_t g_signal_temp_set = 0;

void remove_temp_and_die(int sig)
{
    if (g_signal_temp_set)
        ::unlink(g_signal_temp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_signal_cleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal the caller ignores (nohup) or handles itself is left alone.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            std::signal(sig, remove_temp_and_die);
    }
}

// Creates the temporary file from the template in the name that the signal
// handler removes, so that no signal finds the file made but not yet known.
// Returns the descriptor (or -1) and leaves the file's name in `temp`.
int make_temp_file(std::string& temp)
{
    install_signal_cleanup();
    g_signal_temp_set = 0;
    if (temp.size() >= sizeof g_signal_temp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(g_signal_temp, temp.c_str(), temp.size() + 1);
    g_signal_temp_set = 1;
    const int fd = ::mkstemp(g_signal_temp);
    if (fd < 0) {
        g_signal_temp_set = 0;
        return -1;
    }
    temp = g_signal_temp;
    return fd;
}

void forget_temp_on_signals() { g_signal_temp_set = 0; }

} // namespace

namespace {

// Follows symbolic links from `name` to the name of the file they finally
// lead to, which need not exist yet (a dangling link is written through, as
// opening it for writing would). False with errno ELOOP for a loop.
bool follow_links(const std::string& name, std::string& target)
{
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n <= 0)
            return false;
        std::string link(buf.data(), static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (link[0] != '/' && slash != std::string::npos)
            link = path.substr(0, slash + 1) + link;
        path = link;
    }
    errno = ELOOP;
    return false;
}

} // namespace

bool open_script_file(const std::string& name, ScriptFile& file)
{
    file = ScriptFile{};
    std::string target;
    if (!follow_links(name, target))
        return false;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        file.stream = std::fopen(name.c_str(), "wb");
        file.target = name;
        return file.stream != nullptr;
    }
    // A file that its owner made read-only is not replaced behind their back
    // (whoever runs the converter, the superuser included).
    if (exists && (::access(target.c_str(), W_OK) != 0 || !(st.st_mode & S_IWUSR))) {
        errno = EACCES;
        return false;
    }

    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    std::string temp = target + ".XXXXXX";
    const int fd = make_temp_file(temp);
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        forget_temp_on_signals();
        errno = err;
        return false;
    }
    // The C library takes the size of a buffer only with the buffer itself;
    // large writes cost the system far less than many small ones.
    file.buffer.resize(kScriptBufferSize);
    std::setvbuf(stream, file.buffer.data(), _IOFBF, file.buffer.size());
    file.stream = stream;
    file.target = target;
    file.temp = temp;
    return true;
}

int close_script_file(ScriptFile& file)
{
    if (!file.stream)
        return 0;
    int err = 0;
    errno = 0;
    if (std::fflush(file.stream) != 0 || std::ferror(file.stream))
        err = errno ? errno : EIO;
    if (std::fclose(file.stream) != 0 && err == 0)
        err = errno ? errno : EIO;
    file.stream = nullptr;
    file.buffer = std::vector<char>();
    return err;
}

int commit_script_file(ScriptFile& file)
{
    if (file.temp.empty())
        return 0;
    int err = 0;
    if (::rename(file.temp.c_str(), file.target.c_str()) != 0) {
        err = errno;
        ::unlink(file.temp.c_str());
    }
    forget_temp_on_signals();
    file.temp.clear();
    return err;
}

void discard_script_file(ScriptFile& file)
{
    if (file.stream) {
        std::fclose(file.stream);
        file.stream = nullptr;
        file.buffer = std::vector<char>();
    }
    if (!file.temp.empty()) {
        ::unlink(file.temp.c_str());
        forget_temp_on_signals();
        file.temp.clear();
    }
}

#include "scriptfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

void remove_temp_on_signals(const std::string& temp)
{
    g_signal_temp_set = 0;
    if (temp.size() >= sizeof g_signal_temp)
        return;
    std::memcpy(g_signal_temp, temp.c_str(), temp.size() + 1);
    g_signal_temp_set = 1;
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

void forget_temp_on_signals() { g_signal_temp_set = 0; }

} // namespace

bool open_script_file(const std::string& name, ScriptFile& file)
{
    file = ScriptFile{};
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        file.stream = std::fopen(name.c_str(), "wb");
        file.target = name;
        return file.stream != nullptr;
    }
    // A file the user cannot write is not replaced behind their back.
    if (exists && ::access(name.c_str(), W_OK) != 0)
        return false;

    // A symbolic link keeps naming the same file: its target is replaced.
    std::string target = name;
    if (exists) {
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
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
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = err;
        return false;
    }
    file.stream = stream;
    file.target = target;
    file.temp = temp;
    remove_temp_on_signals(temp);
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
    }
    if (!file.temp.empty()) {
        ::unlink(file.temp.c_str());
        forget_temp_on_signals();
        file.temp.clear();
    }
}

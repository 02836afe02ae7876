#include "outfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessum {

namespace {

void report(const std::string& path, int err) {
    std::fprintf(stderr, "tessum: cannot write \"%s\": %s\n", path.c_str(), std::strerror(err));
}

// Finishes a stream: flush, check for write errors, close. Returns 0 or errno.
int finish_stream(std::FILE* f) {
    int err = 0;
    if (std::fflush(f) != 0 || std::ferror(f)) err = errno ? errno : EIO;
    if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
    return err;
}

bool write_direct(const std::string& path, const std::function<void(std::FILE*)>& write) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        report(path, errno);
        return false;
    }
    errno = 0;
    write(f);
    int err = finish_stream(f);
    if (err) {
        report(path, err);
        return false;
    }
    return true;
}

}  // namespace

bool write_output_file(const std::string& given, const std::function<void(std::FILE*)>& write) {
    struct stat st;
    bool exists = ::stat(given.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return write_direct(given, write);

    // A symbolic link keeps pointing at the file it names: the new file
    // replaces the link's target, not the link.
    std::string path = given;
    if (exists) {
        if (char* real = ::realpath(given.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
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

    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        report(path, errno);
        return false;
    }
    ::fchmod(fd, mode);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        report(path, err);
        return false;
    }
    errno = 0;
    write(f);
    int err = finish_stream(f);
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        report(path, err);
        return false;
    }
    return true;
}

}  // namespace tessum

#include "model/outlineimport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "build/bezierpath.h"
#include "model/projectenv.h"
#include "x/appmsg.h"

namespace {

const char *const TOOL = "yot_font";

bool is_executable_file(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string own_directory()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// A directory of its own for one run of the tool, removed with its outline
// file when the run is over.
class private_dir {
public:
    private_dir()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
        std::string templ = base + "/kurvo-outline-XXXXXX";
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()))
            dir_ = name.data();
        else
            app_message("outline", "cannot make a temporary directory under %s\n", base.c_str());
    }
    ~private_dir()
    {
        if (dir_.empty())
            return;
        ::unlink(file().c_str());
        ::unlink(errors().c_str());
        ::rmdir(dir_.c_str());
    }
    private_dir(const private_dir &) = delete;
    private_dir &operator=(const private_dir &) = delete;

    bool ok() const { return !dir_.empty(); }
    std::string file() const { return dir_ + "/nurbs.ps"; }
    // The tool's standard error, read back for the reason of a failure.
    std::string errors() const { return dir_ + "/errors"; }

private:
    std::string dir_;
};

// The first line of the tool's message, without the tool's name and the
// drawing's path in front of the reason (the info line is narrow).
std::string reason_of(std::string message, const std::string &path)
{
    message = message.substr(0, message.find('\n'));
    const std::string tool = std::string(TOOL) + ": ";
    if (message.rfind(tool, 0) == 0)
        message.erase(0, tool.size());
    if (!path.empty() && message.rfind(path + ": ", 0) == 0)
        message.erase(0, path.size() + 2);
    return message;
}

std::string slurp(const std::string &path)
{
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Runs the tool on the arguments that follow "-o <outline file>" and reads
// the file it writes into one path. Only a run that ends with status 0 is
// read: a tool that stops half-way may have written a part of the outline,
// and a part is not what was asked for. Null with the reason in why when
// there are no curves; empty_why is the reason when the run gave none.
nurbs *outline_of(const std::vector<std::string> &before, const std::vector<std::string> &after,
                  const std::string &path, const char *empty_why, std::string *why)
{
    std::string unused;
    std::string &reason = why != nullptr ? *why : unused;
    reason.clear();
    private_dir dir;
    if (!dir.ok()) {
        reason = "cannot make a temporary directory";
        return nullptr;
    }
    std::vector<std::string> args = before;
    args.push_back("-o");
    args.push_back(dir.file());
    args.insert(args.end(), after.begin(), after.end());
    const std::string errors = dir.errors();
    const int32_t status = run_outline_tool(args, errors.c_str());
    // The tool's messages still reach standard error, as they did when it
    // wrote there itself.
    const std::string message = slurp(errors);
    if (!message.empty()) {
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
    }
    if (status != 0) {
        if (!message.empty())
            reason = reason_of(message, path);
        else if (status < 0 && find_outline_tool().empty())
            reason = std::string("the outline tool ") + TOOL + " is not on PATH nor beside kurvo";
        else if (status < 0)
            reason = std::string("the outline tool ") + TOOL + " did not run to its end";
        else
            reason = std::string("the outline tool ") + TOOL + " ended with status " +
                     std::to_string(status);
        return nullptr;
    }
    begin_bezier_path();
    read_outline_file(dir.file().c_str());
    nurbs *curves = end_bezier_path();
    if (curves == nullptr)
        reason = empty_why;
    return curves;
}

}  // namespace

std::string find_outline_tool()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos)
            colon = dirs.size();
        std::string dir = dirs.substr(start, colon - start);
        if (dir.empty())
            dir = ".";
        if (is_executable_file(dir + "/" + TOOL))
            return dir + "/" + TOOL;
        start = colon + 1;
    }
    std::string own = own_directory();
    if (!own.empty() && is_executable_file(own + "/" + TOOL))
        return own + "/" + TOOL;
    return {};
}

int32_t run_outline_tool(const std::vector<std::string> &args, const char *errors)
{
    std::string tool = find_outline_tool();
    if (tool.empty()) {
        app_message("outline", "the outline tool %s is not on PATH nor beside the program\n", TOOL);
        return -1;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(TOOL));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        app_message("outline", "cannot start %s\n", TOOL);
        return -1;
    }
    if (pid == 0) {
        if (errors != nullptr) {
            const int fd = ::open(errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::dup2(fd, 2);
        }
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void read_outline_stream(FILE *f)
{
    int32_t new_subpath = 0;
    int code;
    while (std::fscanf(f, "%d", &code) == 1) {
        if (code == 0) {
            new_subpath = 1;
        } else if (code == 1) {
            double p[4];
            if (std::fscanf(f, "%lf %lf %lf %lf", &p[0], &p[1], &p[2], &p[3]) == 4) {
                add_bezier_line(p[0], p[1], p[2], p[3], new_subpath);
                new_subpath = 0;
            }
        } else if (code == 3) {
            double p[8];
            if (std::fscanf(f, "%lf %lf %lf %lf %lf %lf %lf %lf", &p[0], &p[1], &p[2], &p[3], &p[4],
                            &p[5], &p[6], &p[7]) == 8) {
                add_bezier_segment(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], new_subpath);
                new_subpath = 0;
            }
        }
    }
}

void read_outline_file(const char *path)
{
    FILE *f = open_read(path);
    if (!f)
        return;
    read_outline_stream(f);
    std::fclose(f);
}

nurbs *text_outline(const char *font_name, const char *text, std::string *why)
{
    if (!font_name || !text)
        return nullptr;
    return outline_of({"-n", "-f", font_name}, {"-t", text}, {}, "the text has no outline", why);
}

nurbs *eps_outline(const char *name, std::string *why)
{
    if (!name)
        return nullptr;
    std::string eps = std::string(library_dir()) + "/" + name + ".eps";
    return outline_of({"-n", "-p", eps}, {}, eps, "the drawing paints no path", why);
}

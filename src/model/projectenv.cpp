/*
 * Works out where the program's folders and files lie, from environment variables with defaults
 * under one root, and keeps the result in a single shared record that the accessors read. The
 * current project's name is read from a small file; it is checked for form and length before its
 * folder and subfolders are derived from it, stored and created. read_environment runs these steps
 * in their required order: the root before the defaults built on it, the project paths before the
 * overrides that replace some of them. The remaining functions open files and pipes, some printing
 * a numbered message on failure.
 */
#include "model/projectenv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/escapebytes.h"
#include "x/appmsg.h"

namespace {

project_environment &env()
{
    // Built on the first call, so it can be used whatever order the program's other statics are
    // initialised in.
    static project_environment e;
    return e;
}

// The subdirectories of a project, in the order of the two-letter variables
// that replace them (DD, ED, LD, MD, RC, TD, PD).
struct subdir {
    const char *name;
    const char *oldvar;
    std::string project_environment::*path;
};
// Each row ties a folder name to the member that holds its path, so checking, setting, creating
// and overriding the paths all loop over this one table. A new row takes part in all four.
constexpr subdir subdirs[] = {
    {"prxdump", "DD", &project_environment::dump_dir},
    {"prxenv", "ED", &project_environment::model_dir},
    {"prxlib", "LD", &project_environment::library_dir},
    {"prxmap", "MD", &project_environment::map_dir},
    {"rcrd", "RC", &project_environment::rcrd_dir},
    {"production", "TD", &project_environment::production_dir},
    {"prxpixmap", "PD", &project_environment::pixmap_dir},
};

// Stores value into the path when it fits; a longer value is refused with a
// message and the path is left as it was.
bool set_path(std::string *path, const std::string &value, const char *what)
{
    // A value of exactly PROJECT_PATH_MAX characters is still accepted.
    if (value.size() > PROJECT_PATH_MAX) {
        refusal_message("read_environment", "%s longer than %zu characters refused: %.40s...\n", what,
                        PROJECT_PATH_MAX, value.c_str());
        return false;
    }
    *path = value;
    return true;
}

// One variable: its value when set, otherwise the default.
void read_variable(std::string *path, const char *name, const std::string &fallback)
{
    const char *value = getenv(name);
    // A variable that is set but empty counts as set and leaves the path empty; the default serves
    // for an unset variable or one refused as too long.
    if (value != nullptr && set_path(path, value, name))
        return;
    // Cleared first so that a default that is itself too long leaves an empty path and not the
    // value of an earlier read.
    path->clear();
    set_path(path, fallback, name);
}

// "<root>/<relative>", the form of the defaults.
std::string under_root(const char *relative)
{
    // The root must have been read before this is called. With an empty root the result starts at
    // the file system's root: "lib/help" becomes "/lib/help".
    return env().root + "/" + relative;
}

std::string project_dir_of(const char *name)
{
    return env().projects + "/" + name + "_prj";
}

bool is_directory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder unless it is there; says in words which folder is
// missing, and why, when it cannot be made. False then.
bool make_dir(const std::string &path, int32_t only_missing)
{
    if (only_missing && is_directory(path))
        return true;
    // The umask still takes bits away from this mode. Parent folders are not made, so callers go
    // from the outside in.
    if (mkdir(path.c_str(), 01777) == 0)
        return true;
    // Kept at once, because the stat call inside is_directory may overwrite errno.
    int error = errno;
    if (error == EEXIST) {
        // An existing folder is a success even when only_missing is 0; that flag merely decides
        // whether mkdir is tried first.
        if (is_directory(path))
            return true;
        error = ENOTDIR; // something else stands at its name
    }
    refusal_message("make_project_tree", "cannot make the folder \"%s\": %s\n",
                    escape_bytes(path).c_str(), strerror(error));
    return false;
}

// The project directory of a name when the name is accepted and every path
// of the project fits; empty otherwise (with a message).
std::string checked_project_dir(const char *name, const char *who)
{
    if (!project_name_ok(name)) {
        refusal_message(who, "project name '%s' refused\n", name ? name : "");
        return {};
    }
    if (env().projects.empty()) {
        refusal_message(who, "no projects directory\n");
        return {};
    }
    std::string dir = project_dir_of(name);
    size_t longest = 0;
    for (const subdir &s : subdirs)
        longest = std::max(longest, strlen(s.name));
    // Tests the longest path the project can produce, the 1 being the slash. The longest name in
    // the table is "production" with 10 characters, so a project folder of 50 characters needs 61.
    // Passing here is what lets set_project_paths assign the subfolder paths without testing each
    // one.
    if (dir.size() + 1 + longest > PROJECT_PATH_MAX) {
        refusal_message(who, "project paths of '%.40s' longer than %zu characters refused\n", name,
                        PROJECT_PATH_MAX);
        return {};
    }
    return dir;
}

}  // namespace

const project_environment &project_env()
{
    return env();
}

void reset_project_environment()
{
    env() = project_environment{};
}

int32_t project_name_ok(const char *name)
{
    // The name becomes one component of a path, so a slash or two dots in a row are refused
    // wherever they stand; "a..b" fails as well, while a single dot passes.
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr ||
        strstr(name, "..") != nullptr)
        return 0;
    // White space is refused because read_current_project takes just one word from the file: "my
    // job" would come back as "my".
    for (const char *c = name; *c; c++)
        if (isspace(static_cast<unsigned char>(*c)))
            return 0;
    return 1;
}

int32_t write_project_file(const char *file, const char *name)
{
    FILE *f = fopen(file, "w");
    if (f == nullptr) {
        printf("cannot open project file '%s' for writing\n", file);
        fflush(stdout);
        return 0;
    }
    fprintf(f, "%s\n", name);
    fclose(f);
    return 1;
}

std::string read_current_project(const char *file)
{
    FILE *f = open_read(file);
    if (f == nullptr) {
        // A missing file is created with the default name, so the next start finds one.
        write_project_file(file, "demo");
        return "demo";
    }
    // One whitespace-delimited word, read without a fixed buffer so that a
    // long one is seen whole and refused.
    std::string word;
    int c;
    while ((c = fgetc(f)) != EOF && isspace(c))
        ;
    // c already holds the first character of the word here, or EOF when the file is blank.
    while (c != EOF && !isspace(c)) {
        // Keeps at most PROJECT_PATH_MAX + 1 characters, one more than allowed, so the length test
        // below can tell a word that is too long from one that just fits. The rest is read and
        // dropped.
        if (word.size() <= PROJECT_PATH_MAX)
            word.push_back(static_cast<char>(c));
        c = fgetc(f);
    }
    fclose(f);
    if (word.empty())
        return "demo";
    if (word.size() > PROJECT_PATH_MAX) {
        refusal_message("read_current_project", "project name in '%s' longer than %zu characters refused\n",
                        file, PROJECT_PATH_MAX);
        return "demo";
    }
    if (!project_name_ok(word.c_str())) {
        refusal_message("read_current_project", "project name '%s' refused\n", word.c_str());
        return "demo";
    }
    return word;
}

std::string current_project_name()
{
    return read_current_project(env().curproj.c_str());
}

int32_t set_project_paths(const char *name)
{
    // Checked before anything is changed: a refused name leaves the record and the current project
    // file as they were.
    const std::string dir = checked_project_dir(name, "set_project_paths");
    if (dir.empty())
        return 0;
    project_environment &e = env();
    e.project = name;
    e.project_dir = dir;
    for (const subdir &s : subdirs)
        e.*s.path = dir + "/" + s.name;
    write_project_file(e.curproj.c_str(), name);
    return 1;
}

void make_project_subdir(std::string *out, const char *dir, const char *name,
                         int32_t only_missing)
{
    *out = std::string(dir) + "/" + name;
    make_dir(*out, only_missing);
}

int32_t make_project_tree(const char *name, int32_t only_missing)
{
    // Folders are made from the outside in, and failure of the projects folder or the project's
    // own folder ends the run with 0. A subfolder that cannot be made is reported by make_dir, the
    // others are still tried, and the result stays 1.
    const std::string dir = checked_project_dir(name, "make_project_tree");
    if (dir.empty())
        return 0;
    // A fresh root has no projects folder yet: it is made with the first
    // project's tree.
    if (!make_dir(env().projects, 1) || !make_dir(dir, only_missing))
        return 0;
    std::string path;
    for (const subdir &s : subdirs)
        make_project_subdir(&path, dir.c_str(), s.name, only_missing);
    return 1;
}

void read_environment()
{
    project_environment &e = env();
    // The root comes first since under_root reads it, and the projects folder and current project
    // file must be known before the project name is looked up below.
    read_variable(&e.root, "YOT_D_ROOT", "");
    read_variable(&e.errors, "YOT_F_ERRORS", under_root("lib/prxlib/prxerr.dat"));
    read_variable(&e.projects, "YOT_D_PROJECTS", under_root("projects"));
    read_variable(&e.curproj, "YOT_F_CURPROJ", "curproject");

    std::string name = current_project_name();
    // The name has already passed project_name_ok, so a refusal here comes from an empty projects
    // folder or from paths that are too long; the short default name may still fit in the second
    // case.
    if (!set_project_paths(name.c_str())) {
        name = "demo";
        set_project_paths(name.c_str());
    }
    if (!e.project.empty())
        make_project_tree(e.project.c_str(), 1);

    read_variable(&e.help, "YOT_D_HELP", under_root("lib/help"));
    read_variable(&e.color, "YOT_D_COLOR", under_root("prxcmp"));
    read_variable(&e.fonts, "YOT_D_FONTS", "/usr/lib/DPS/outline/base");
    e.font_pattern = "^[A-Z].*";
    read_variable(&e.images, "YOT_D_IMAGES", under_root("lib/prxdump"));
    read_variable(&e.models, "YOT_D_MODELS", under_root("lib/prxenv"));
    read_variable(&e.praxtel, "YOT_D_PRAXTEL", under_root("lib/prxlib"));
    read_variable(&e.maps, "YOT_D_MAPS", under_root("lib/prxmap"));
    read_variable(&e.pixmaps, "YOT_D_PIXMAPS", under_root("lib/prxpixmap"));

    // Has to follow set_project_paths, which fills the same members and would overwrite these
    // values. A later call of set_project_paths replaces them again. An override that is too long
    // leaves the project's own path in place.
    if (getenv("OLDYOTVARS") != nullptr)
        for (const subdir &s : subdirs)
            if (const char *value = getenv(s.oldvar))
                set_path(&(e.*s.path), value, s.oldvar);

    read_variable(&e.toolbin, "YOT_D_TOOLBIN", under_root("tools/bin"));
    read_variable(&e.toolutils, "YOT_D_TOOLUTILS", under_root("tools/utils"));
    read_variable(&e.cm, "CM", under_root("cmap"));
    read_variable(&e.id, "ID", under_root("images"));
    read_variable(&e.tn, "TN", under_root("tapedump/aim"));
    read_variable(&e.rb, "RB", under_root("lib/prxdump"));
}

const char *model_dir()
{
    // The pointer belongs to the shared record and can go stale when the paths are set again or
    // reset, so callers that keep it need their own copy.
    return env().model_dir.c_str();
}

const char *library_dir()
{
    return env().library_dir.c_str();
}

FILE *open_read(const char *path)
{
    return fopen(path, "r");
}

void print_errormsgarg(int32_t number, const char *name)
{
    // A name (or a command) may hold any byte but zero: quoted escaped.
    printf("errormsgarg( %d ) : name \"%s\"\n", number, escape_bytes(name != nullptr ? name : "").c_str());
    fflush(stdout);
}

FILE *open_read_reported(const char *path)
{
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        print_errormsgarg(164, path);
    return f;
}

FILE *open_write_reported(const char *path)
{
    // Opening for writing empties an existing file at once.
    FILE *f = fopen(path, "w");
    if (f == nullptr)
        print_errormsgarg(164, path);
    return f;
}

FILE *open_pipe_reported(const char *command)
{
    // The command goes through the shell, and the stream must be closed with pclose. A command the
    // shell cannot find still gives a stream, so null means that the pipe or the process could not
    // be made.
    FILE *f = popen(command, "r");
    if (f == nullptr)
        print_errormsgarg(958, command);
    return f;
}

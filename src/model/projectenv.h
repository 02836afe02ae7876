// The project environment: the directories of the product tree, read from
// the environment at start-up, and the current project with its directory
// "<projects>/<name>_prj" and seven subdirectories, of which the model
// directory holds the model files and the library directory the EPS
// drawings. Also the small file-opening routines with their error lines.
// Plain C library only; no X.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Every path of the environment fits a buffer of 256 characters: longer
// values are refused with a message.
inline constexpr size_t PROJECT_PATH_MAX = 255;

struct project_environment {
    // From the environment or their defaults.
    std::string root;       // YOT_D_ROOT
    std::string errors;     // YOT_F_ERRORS
    std::string projects;   // YOT_D_PROJECTS
    std::string curproj;    // YOT_F_CURPROJ: the current-project file
    std::string help;       // YOT_D_HELP
    std::string color;      // YOT_D_COLOR
    std::string fonts;      // YOT_D_FONTS
    std::string font_pattern;
    std::string images;     // YOT_D_IMAGES
    std::string models;     // YOT_D_MODELS
    std::string praxtel;    // YOT_D_PRAXTEL
    std::string maps;       // YOT_D_MAPS
    std::string pixmaps;    // YOT_D_PIXMAPS
    std::string toolbin;    // YOT_D_TOOLBIN
    std::string toolutils;  // YOT_D_TOOLUTILS
    std::string cm, id, tn, rb;
    // The current project.
    std::string project;
    std::string project_dir;
    std::string dump_dir;        // prxdump
    std::string model_dir;       // prxenv
    std::string library_dir;     // prxlib
    std::string map_dir;         // prxmap
    std::string rcrd_dir;        // rcrd
    std::string production_dir;  // production
    std::string pixmap_dir;      // prxpixmap
};

// The environment as read last (empty strings before read_environment).
const project_environment &project_env();
// Clears everything (tests start from scratch).
void reset_project_environment();

// The start-up sequence: the variables, the current project, its paths and
// its missing directories, the two-letter variables under OLDYOTVARS.
void read_environment();

// One word from the current-project file; when the file cannot be opened it
// is created holding "demo" and "demo" is the name. An empty file, a word
// longer than 255 characters or a name that project_name_ok refuses also
// give "demo" (with a message for the last two).
std::string read_current_project(const char *file);
// read_current_project of the current-project file.
std::string current_project_name();
// Writes the name and a newline into the file; 0 with "cannot open project
// file '%s' for writing" when it cannot be opened, else 1.
int32_t write_project_file(const char *file, const char *name);
// A project name is one path component: not empty, no '/', no "..".
int32_t project_name_ok(const char *name);
// Computes the project directory and its seven subdirectory paths for the
// name and writes the name into the current-project file. 0 (paths kept)
// with a message when the name is refused or a path would be too long.
int32_t set_project_paths(const char *name);
// Creates "<projects>/<name>_prj" (and the projects folder when it is
// missing) and its seven subdirectories with mode 01777; with only_missing
// only those that do not exist. 0 when the name is refused or the project's
// folder cannot be made; a folder that cannot be made is named on standard
// output with the reason.
int32_t make_project_tree(const char *name, int32_t only_missing);
// out := "<dir>/<name>", then creates it as make_project_tree does.
void make_project_subdir(std::string *out, const char *dir, const char *name,
                         int32_t only_missing);

// The model and library directories of the current project.
const char *model_dir();
const char *library_dir();

// fopen for reading, silent.
FILE *open_read(const char *path);
// fopen for reading or writing; on failure "errormsgarg( 164 ) : name
// \"<path>\"" on standard output and null.
FILE *open_read_reported(const char *path);
FILE *open_write_reported(const char *path);
// The error line of a file that cannot be opened (164) or a pipe (958).
void print_errormsgarg(int32_t number, const char *name);
// popen for reading; failure reported with 958.
FILE *open_pipe_reported(const char *command);

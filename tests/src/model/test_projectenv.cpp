// The project environment: the directories from the environment or their
// defaults, the current project from its file, the project tree created,
// and names and values that would leave the projects tree or the buffers
// refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/projectenv.h"

namespace fs = std::filesystem;

namespace {

// Runs read_environment and the path functions around it against a throwaway directory, and checks
// the text printed, the fields of project_env() and the files left on disk. The environment, the
// working directory and the project environment belong to the whole process, so the fixture clears
// them around each test. A test that reads a second time calls reset_project_environment() first.
// The fixture unsets the variables listed here; one missing from the list would let a setting of
// the calling shell into the tests.
const char *const variables[] = {
    "YOT_D_ROOT", "YOT_F_ERRORS", "YOT_D_PROJECTS", "YOT_F_CURPROJ", "YOT_D_HELP", "YOT_D_COLOR",
    "YOT_D_FONTS", "YOT_D_IMAGES", "YOT_D_MODELS", "YOT_D_PRAXTEL", "YOT_D_MAPS", "YOT_D_PIXMAPS",
    "YOT_D_TOOLBIN", "YOT_D_TOOLUTILS", "CM", "ID", "TN", "RB", "OLDYOTVARS",
    "DD", "ED", "LD", "MD", "RC", "TD", "PD"};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const fs::path &p)
{
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each test runs in a fresh directory D (also the working directory) with
// YOT_D_ROOT = D and D/projects present, every other variable unset.
class ProjectEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kurvo-project-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directory(root / "projects");
        // Saved before the change, because TearDown has to leave the directory again.
        old_cwd = fs::current_path();
        fs::current_path(root);
        for (const char *v : variables)
            unsetenv(v);
        // Set after the loop, which unsets YOT_D_ROOT along with the rest.
        setenv("YOT_D_ROOT", root.c_str(), 1);
        reset_project_environment();
    }
    void TearDown() override
    {
        for (const char *v : variables)
            unsetenv(v);
        // Leave the directory before it is removed: the next SetUp asks for the current path,
        // which fails once the working directory is gone.
        fs::current_path(old_cwd);
        fs::remove_all(root);
        reset_project_environment();
    }
    // read_environment, with what it printed.
    std::string read()
    {
        // Google Test allows one stdout capture at a time, so a test must not call read() while it
        // holds a capture of its own.
        testing::internal::CaptureStdout();
        read_environment();
        return testing::internal::GetCapturedStdout();
    }
    fs::path root, old_cwd;
};

// The directories expected below a project's "_prj" folder.
const char *const subdirs[] = {"prxdump", "prxenv", "prxlib", "prxmap", "rcrd", "production",
                               "prxpixmap"};

TEST_F(ProjectEnv, WithoutCurrentProjectFileTheProjectIsDemoAndItsTreeIsMade)
{
    EXPECT_EQ(read(), "");
    const project_environment &e = project_env();
    EXPECT_EQ(e.project, "demo");
    EXPECT_EQ(read_file(root / "curproject"), "demo\n");
    EXPECT_EQ(e.projects, root.string() + "/projects");
    EXPECT_EQ(e.project_dir, root.string() + "/projects/demo_prj");
    EXPECT_EQ(std::string(model_dir()), e.project_dir + "/prxenv");
    EXPECT_EQ(std::string(library_dir()), e.project_dir + "/prxlib");
    for (const char *s : subdirs)
        EXPECT_TRUE(fs::is_directory(root / "projects/demo_prj" / s)) << s;
    EXPECT_EQ(e.help, root.string() + "/lib/help");
    EXPECT_EQ(e.errors, root.string() + "/lib/prxlib/prxerr.dat");
    // Unlike the help and error paths, the font default does not lie below YOT_D_ROOT.
    EXPECT_EQ(e.fonts, "/usr/lib/DPS/outline/base");
    EXPECT_EQ(e.font_pattern, "^[A-Z].*");
    EXPECT_EQ(e.tn, root.string() + "/tapedump/aim");
}

// A root without its projects folder (a fresh YOT_D_ROOT): the folder is
// made with the project's tree. Where it cannot be made (a file stands at
// its name), the message says in words which folder is missing and why.
TEST_F(ProjectEnv, AMissingProjectsFolderIsMadeOrNamed)
{
    // fs::remove takes only an empty directory, which projects still is here; after the read it
    // holds a tree and needs remove_all.
    fs::remove(root / "projects");
    EXPECT_EQ(read(), "");
    EXPECT_TRUE(fs::is_directory(root / "projects/demo_prj/prxenv"));

    fs::remove_all(root / "projects");
    // With a regular file at this name no directory can be made below it, and the system's reason
    // is "Not a directory".
    std::ofstream(root / "projects") << "x";
    reset_project_environment();
    const std::string out = read();
    EXPECT_NE(out.find("cannot make the folder \"" + (root / "projects").string() + "\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Not a directory"), std::string::npos) << out;
}

TEST_F(ProjectEnv, VariablesReplaceTheDefaults)
{
    fs::create_directory(root / "elsewhere");
    setenv("YOT_D_PROJECTS", (root / "elsewhere").c_str(), 1);
    setenv("YOT_F_CURPROJ", (root / "cp").c_str(), 1);
    setenv("YOT_D_FONTS", "/fonts", 1);
    setenv("RB", "/rb", 1);
    // Leading blanks are skipped and only the first word counts: the project is "house", and the
    // file is rewritten with that name alone.
    std::ofstream(root / "cp") << "  house\nignored words\n";
    EXPECT_EQ(read(), "");
    const project_environment &e = project_env();
    EXPECT_EQ(e.project, "house");
    EXPECT_TRUE(fs::is_directory(root / "elsewhere/house_prj/prxenv"));
    EXPECT_EQ(read_file(root / "cp"), "house\n");
    EXPECT_EQ(e.fonts, "/fonts");
    EXPECT_EQ(e.rb, "/rb");
}

// Reads twice with the same ED and LD: the first time they are ignored, the second time they
// replace the model and library directories.
TEST_F(ProjectEnv, TwoLetterVariablesCountOnlyUnderOldYotVars)
{
    setenv("ED", "/models/here", 1);
    setenv("LD", "/library/here", 1);
    read();
    EXPECT_EQ(std::string(model_dir()), project_env().project_dir + "/prxenv");
    reset_project_environment();
    setenv("OLDYOTVARS", "", 1);
    read();
    EXPECT_EQ(std::string(model_dir()), "/models/here");
    EXPECT_EQ(std::string(library_dir()), "/library/here");
    // Only ED and LD were set, so the dump directory stays in the project tree even under
    // OLDYOTVARS.
    EXPECT_EQ(project_env().dump_dir, project_env().project_dir + "/prxdump");
}

TEST_F(ProjectEnv, UnwritableCurrentProjectFileIsReportedAndThePathsAreSet)
{
    // The parent directories do not exist, so the file can be neither read nor written; the
    // project still falls back to demo.
    const std::string file = (root / "no/such/dir/curproject").string();
    setenv("YOT_F_CURPROJ", file.c_str(), 1);
    const std::string out = read();
    EXPECT_NE(out.find("cannot open project file '" + file + "' for writing\n"), std::string::npos)
        << out;
    EXPECT_EQ(project_env().project, "demo");
    EXPECT_EQ(std::string(model_dir()), root.string() + "/projects/demo_prj/prxenv");
}

// Names that would reach outside the projects directory, or not fit.
TEST_F(ProjectEnv, BadProjectNamesAreRefused)
{
    const std::string long_name(300, 'a');
    const struct {
        const char *name;
        std::string content;
        const char *message;
    } cases[] = {
        {"slash", "../../evil\n", "refused"},
        {"dots", "..\n", "refused"},
        {"inner slash", "a/b\n", "refused"},
        {"too long", long_name + "\n", "longer than 255"},
        {"empty", "\n \n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_project_environment();
        // The temporary stream truncates the file left by the case before and closes at the end of
        // the statement, so the content is on disk before read().
        std::ofstream(root / "curproject") << c.content;
        const std::string out = read();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(project_env().project, "demo");
        EXPECT_TRUE(fs::is_directory(root / "projects/demo_prj/prxenv"));
    }
    // Nothing made beside the projects tree.
    for (auto &entry : fs::directory_iterator(root))
        EXPECT_TRUE(entry.path().filename() == "projects" || entry.path().filename() == "curproject")
            << entry.path();
    // The trees of refused names must not appear here either, not even in part.
    for (auto &entry : fs::directory_iterator(root / "projects"))
        EXPECT_EQ(entry.path().filename(), "demo_prj");

    // Called directly, both functions answer 0 for a bad name, and the current project stays as it
    // was.
    EXPECT_EQ(make_project_tree("x/y", 1), 0);
    EXPECT_EQ(set_project_paths(".."), 0);
    EXPECT_EQ(project_env().project, "demo");
    // A name whose paths would not fit 255 characters.
    testing::internal::CaptureStdout();
    // The name itself is below the limit, but the path is not: 25 characters of root, 10 for
    // "/projects/", 240 for the name and 4 for "_prj" make 279.
    EXPECT_EQ(set_project_paths(std::string(240, 'b').c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("longer than 255"), std::string::npos);
}

TEST_F(ProjectEnv, OverlongValuesAreRefusedWithAMessage)
{
    const std::string long_value = "/" + std::string(300, 'r');
    setenv("YOT_D_ROOT", long_value.c_str(), 1);
    // Given separately so that the projects directory does not depend on the refused root and the
    // demo tree can still be made.
    setenv("YOT_D_PROJECTS", (root / "projects").c_str(), 1);
    setenv("YOT_D_HELP", long_value.c_str(), 1);
    const std::string out = read();
    EXPECT_NE(out.find("YOT_D_ROOT longer than 255 characters refused"), std::string::npos) << out;
    EXPECT_NE(out.find("YOT_D_HELP longer than 255 characters refused"), std::string::npos) << out;
    EXPECT_EQ(project_env().root, "");
    // The refused help value gives way to the default, which is built on the root; with no root
    // kept, only "/lib/help" remains.
    EXPECT_EQ(project_env().help, "/lib/help");
    EXPECT_EQ(project_env().project, "demo");
}

TEST_F(ProjectEnv, ChangingTheProjectMakesItsTreeAndRecordsIt)
{
    // Starts the project at demo, so the checks below see a real change to second.
    read();
    EXPECT_EQ(make_project_tree("second", 1), 1);
    EXPECT_EQ(set_project_paths("second"), 1);
    EXPECT_EQ(read_file(root / "curproject"), "second\n");
    EXPECT_EQ(current_project_name(), "second");
    EXPECT_TRUE(fs::is_directory(root / "projects/second_prj/rcrd"));
    // Making it again with every directory tried fails quietly.
    EXPECT_EQ(make_project_tree("second", 0), 1);
}

TEST_F(ProjectEnv, ReportingOpenersPrintTheirLines)
{
    // One capture spans the three calls: the exact text expected has a line for each reporting
    // opener, in call order, and none for open_read.
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_read_reported("/no/such/file"), nullptr);
    EXPECT_EQ(open_write_reported("/no/such/dir/file"), nullptr);
    EXPECT_EQ(open_read("/no/such/file"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "errormsgarg( 164 ) : name \"/no/such/file\"\n"
              "errormsgarg( 164 ) : name \"/no/such/dir/file\"\n");
}

}  // namespace

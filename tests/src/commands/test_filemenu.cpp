// The file commands' helpers without X: the file-name check and the edit
// target query.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/filemenu.h"
#include "core/nurbs.h"
#include "framework/typedwindow.h"
#include "model_fixture.h"

namespace {

TEST(FileMenu, CheckFileName)
{
    char tmpl[] = "/tmp/kurvo-check-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::filesystem::create_directory(dir + "/sub.d");
    const std::string long_name(300, 'n');
    struct {
        std::string path;
        int keep;
        int result;
        std::string after;
    } const cases[] = {
        {"models/abc_p.dyn", 0, 1, "abc_p"},
        {"models/abc_p.dyn", 1, 1, "models/abc_p"},
        {"a.b/c", 0, 1, "c"},              // the dot belongs to a directory
        {"plain", 0, 1, "plain"},
        {"x.tar.gz", 1, 1, "x.tar"},       // only the last extension
        {dir, 0, 0, dir},                  // a directory
        {dir + "/sub.d", 1, 1, dir + "/sub"},  // without its extension it is none
        {dir + "/sub.d.x", 1, 0, dir + "/sub.d"},
        {"/" + long_name + "/" + long_name + ".eps", 0, 1, long_name},
        {"$(touch x);`id`'q'.eps", 0, 1, "$(touch x);`id`'q'"},
    };
    for (const auto &c : cases) {
        std::vector<char> buffer(c.path.begin(), c.path.end());
        buffer.push_back('\0');
        EXPECT_EQ(check_file_name(buffer.data(), c.keep), c.result) << c.path;
        EXPECT_EQ(std::string(buffer.data()), c.after) << c.path;
    }
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(FileMenu, EditTargetAndContourReset)
{
    modeltest::start_program_without_x();
    create_default_object(0); // the sphere: its profile is the active contour
    nurbs *profile = get_current_model()->Target;
    ASSERT_NE(profile, nullptr);
    nurbs *other = get_current_model()->Operator_nu;
    EXPECT_EQ(edit_target_is(1, nullptr), 1);
    EXPECT_EQ(edit_target_is(1, profile), 1);
    EXPECT_EQ(edit_target_is(1, other), 0);
    EXPECT_EQ(edit_target_is(3, nullptr), 0);
    // The reset brings the contour window back, only for the given target.
    enter_trim_edit(get_current_model());
    display_window *first = get_3D_window(0);
    ASSERT_STREQ(first->tw->name, "trim");
    reset_contour_if(1, other);
    EXPECT_STREQ(first->tw->name, "trim");
    reset_contour_if(1, profile);
    EXPECT_STREQ(first->tw->name, "contour");
    EXPECT_EQ(in_trim_edit(), 0);
}

} // namespace

// The file commands' helpers without X: the file-name check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/filemenu.h"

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

} // namespace

// The directory lister on small directories made for each case: stems of
// the patterns with their companions, sorting, long names, many files,
// directories that cannot be listed, and the list accessors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "x/dirlist.h"
#include "x/lasterror.h"

namespace {

namespace fs = std::filesystem;

// Owns one fresh directory for a test: the constructor creates it and the destructor removes it
// with everything inside, so each object needs to outlive the listings made from its path.
class TempDir {
  public:
    TempDir()
    {
        // mkdtemp overwrites the six X's in place with a unique suffix, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/kurvo-dirlist-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    void file(const std::string &name) const
    {
        const int fd = open((path_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        // A fatal assertion only leaves this helper; the calling test carries on with its next
        // statement.
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    void dir(const std::string &name) const { fs::create_directory(path_ + "/" + name); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Reads a list back through its accessors, in stored order. A count of -1, the answer for a bad
// list number, skips the loop and gives an empty vector.
std::vector<std::string> listed(int32_t list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < list_count(list); i++) {
        const char *name = nullptr;
        EXPECT_EQ(list_item_name(list, i, &name), 0);
        names.emplace_back(name);
    }
    return names;
}

// Passes the directory as the first argument and the patterns after it, so the count handed to
// lsyot is one more than the number of patterns. Every call fills the same list, list_first_free,
// replacing what the previous call left there.
std::vector<std::string> list_dir(const std::string &dir, std::vector<const char *> patterns,
                                  int32_t *result = nullptr)
{
    std::vector<const char *> args{dir.c_str()};
    args.insert(args.end(), patterns.begin(), patterns.end());
    const int32_t r = lsyot(list_first_free, int32_t(args.size()), args.data());
    if (result != nullptr)
        *result = r;
    return listed(list_first_free);
}

struct PatternCase {
    const char *what;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<const char *> patterns;
    std::vector<std::string> want;
};

TEST(DirList, StemsOfThePatterns)
{
    // In the regular expression case the dot matches the X of "m_pXdyn", but the name doesn't end
    // in the literal pattern, so nothing is cut off. In the ordering case '2' sorts before '_',
    // which puts the file sample2_p ahead of sample_p, while the bare stem "sample" is a prefix
    // and comes first.
    const std::vector<PatternCase> cases = {
        {"a pair needs both files; the patterns are sorted first",
         {"a_p.enn", "a_p.dyn", "b_p.dyn", "c_p.enn", "d_c.dyn"},
         {},
         {"_p.enn", "_p.dyn"},
         {"a"}},
        {"one pattern lists every file ending in it",
         {"y_p.dyn", "x_p.dyn", "x_c.dyn", "notes.txt"},
         {},
         {"_p.dyn"},
         {"x", "y"}},
        {"the pattern is a regular expression: its stem is the whole name",
         {"m_pXdyn", "n_p.dyn"},
         {},
         {"_p.dyn"},
         {"m_pXdyn", "n"}},
        {"the font-name pattern",
         {"Times-Roman", "Helvetica", "lower", ".hidden", "Z"},
         {},
         {"^[A-Z].*"},
         {"Helvetica", "Times-Roman", "Z"}},
        {"project directories",
         {},
         {"demo_prj", "work_prj", "plain"},
         {"_prj"},
         {"demo", "work"}},
        {"names with quotes, $(...), backquotes, semicolons and newlines are plain names",
         {"it's_p.dyn", "$(touch x)_p.dyn", "`id`_p.dyn", "a;b_p.dyn", "two\nlines_p.dyn"},
         {},
         {"_p.dyn"},
         {"$(touch x)", "`id`", "a;b", "it's", "two\\x0alines"}},
        {"stems in the order a user reads them, not their files' (\"sample2_p\" < \"sample_p\")",
         {"sample2_p.dyn", "sample_p.dyn", "sample10_p.dyn", "Sample_p.dyn"},
         {},
         {"_p.dyn"},
         {"Sample", "sample", "sample10", "sample2"}},
        {"a backslash shows doubled, a control character escaped: no two files show alike",
         {"a\\x09_p.dyn", "a\t_p.dyn", "a\\_p.dyn"},
         {},
         {"_p.dyn"},
         {"a\\\\", "a\\\\x09", "a\\x09"}},
    };
    for (const PatternCase &c : cases) {
        TempDir d;
        for (const std::string &f : c.files)
            d.file(f);
        for (const std::string &f : c.dirs)
            d.dir(f);
        // Starts at a value the check below rejects, so the 0 has to come from the call.
        int32_t result = -1;
        EXPECT_EQ(list_dir(d.path(), c.patterns, &result), c.want) << c.what;
        EXPECT_EQ(result, 0) << c.what;
    }
}

TEST(DirList, WithoutPatternsEveryEntrySorted)
{
    TempDir d;
    for (const char *f : {"b", "a", "C", "_x"})
        d.file(f);
    // Byte order: 'C' is 67, '_' is 95 and 'a' is 97. The directory's own "." and ".." entries
    // count as well.
    EXPECT_EQ(list_dir(d.path(), {}), (std::vector<std::string>{".", "..", "C", "_x", "a", "b"}));
}

TEST(DirList, LongNamesAndTheirCompanions)
{
    // Stems far longer than a small key buffer: 240 characters plus the
    // pattern, close to the longest name a directory holds.
    TempDir d;
    const std::string both(240, 'k');
    // Shares its first 240 characters with the other stem but has no .enn file. A comparison that
    // cut long names short would find the other stem's companion and list this one too.
    const std::string alone = std::string(240, 'k') + "z";
    d.file(both + "_p.dyn");
    d.file(both + "_p.enn");
    d.file(alone + "_p.dyn");
    EXPECT_EQ(list_dir(d.path(), {"_p.dyn", "_p.enn"}), std::vector<std::string>{both});
}

TEST(DirList, ManyFiles)
{
    // More names than one step of the item array and more characters than
    // one step of the pool.
    TempDir d;
    std::vector<std::string> want;
    for (int i = 0; i < 1500; i++) {
        char stem[64];
        // 7919 and 1500 have no common factor, so each number from 0 to 1499 turns up once, in
        // scrambled order: 0, 419, 838 and so on. Padding to four digits makes text order equal
        // numeric order.
        snprintf(stem, sizeof stem, "model-%04d-with-a-longer-name", (i * 7919) % 1500);
        d.file(std::string(stem) + "_p.dyn");
        want.emplace_back(stem);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_dir(d.path(), {"_p.dyn"}), want);
}

TEST(DirList, DirectoryThatCannotBeListed)
{
    TempDir d;
    d.file("a_p.dyn");
    d.file("plain");
    // Leaves one name in the list, so the empty results below show that a failed listing also
    // clears the old contents.
    ASSERT_EQ(list_dir(d.path(), {"_p.dyn"}).size(), 1u);
    for (const std::string &bad : {d.path() + "/missing", d.path() + "/plain"}) {
        // Cleared in each round, so the second directory can't pass on the error code left by the
        // first.
        clear_last_error();
        int32_t result = 0;
        EXPECT_TRUE(list_dir(bad, {"_p.dyn"}, &result).empty()) << bad;
        EXPECT_EQ(result, 1) << bad;
        EXPECT_EQ(last_error(), LIST_ERR_OPENDIR) << bad;
    }
}

TEST(DirList, ListNumbersAndItemsOutOfRange)
{
    TempDir d;
    d.file("a_p.dyn");
    list_dir(d.path(), {"_p.dyn"});
    const char *name = "unchanged";
    for (int32_t bad_list : {-1, 64, 1000}) {
        EXPECT_EQ(list_count(bad_list), -1);
        EXPECT_EQ(list_item_name(bad_list, 0, &name), -1);
        EXPECT_EQ(list_item_flags(bad_list, 0, 1, 0), 0);
        EXPECT_EQ(list_selected_count(bad_list), -1);
        // The temporary vector lives until the end of the full expression, which covers the call
        // that reads its data.
        EXPECT_EQ(lsyot(bad_list, 1, std::vector<const char *>{d.path().c_str()}.data()), 1);
    }
    // A bad item number answers -2, as against -1 for a bad list, and sets the name to null. The
    // list holds one item, so index 1 is the first past the end.
    EXPECT_EQ(list_item_name(list_first_free, -1, &name), -2);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(list_item_name(list_first_free, 1, &name), -2);
    EXPECT_EQ(list_item_name(list_first_free, 0, &name), 0);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(list_spare_flags(list_first_free, 4, 1, 0), 0);
    // The third argument sets bits and the fourth clears them, with the new value returned and
    // kept: 0 becomes 6, then clearing 2 leaves 4. Index 4 above is refused and answers 0 although
    // a bit was to be set.
    EXPECT_EQ(list_spare_flags(list_first_free, 3, 6, 0), 6);
    EXPECT_EQ(list_spare_flags(list_first_free, 3, 0, 2), 4);
}

TEST(DirList, GeneratedNamesKeepTheirFlagsThroughTheSort)
{
    static const char *const names[] = {"pear", nullptr, "apple", "fig"};
    static int next;
    // The static counter outlives the test body, so a repeated run in the same process needs it
    // set back.
    next = 0;
    // The last name comes with the call that says nothing follows.
    auto generator = [](const char **name) -> int32_t {
        *name = names[next++];
        // The counter has already moved on: pear, the null and apple return 1, and fig returns 0
        // yet still belongs to the list. The null name is skipped and takes no index, which makes
        // apple index 1 for the flags.
        return next < 4 ? 1 : 0;
    };
    // Flags by the order of generation: pear 1, apple 4, fig 0.
    auto flags = [](int32_t index, int32_t *f) { *f = index == 0 ? 1 : index == 1 ? 4 : 0; };
    EXPECT_EQ(lsyot_gen(5, generator, flags), 0);
    EXPECT_EQ(listed(5), (std::vector<std::string>{"apple", "fig", "pear"}));
    // With nothing to set or clear, the call just reads the flags.
    EXPECT_EQ(list_item_flags(5, 0, 0, 0), 4);
    EXPECT_EQ(list_item_flags(5, 1, 0, 0), 0);
    EXPECT_EQ(list_item_flags(5, 2, 0, 0), 1);
    EXPECT_EQ(list_selected_count(5), 2);
    EXPECT_EQ(list_item_flags(5, 1, 2, 0), 2);
    EXPECT_EQ(list_item_flags(5, 2, 0, 1), 0);
    // Still two, but different ones: fig gained flag 2 and pear lost its 1, while apple keeps 4.
    // An item counts as selected whichever of these bits it carries.
    EXPECT_EQ(list_selected_count(5), 2);
}

} // namespace

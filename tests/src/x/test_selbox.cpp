// The list dialog's behaviour with its widgets replaced by a recorder: the
// rows shown, scrolling, preselection, accepting with and without the
// overwrite question, cancelling, single and multiple selection.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "x/fileselector.h"
#include "x/infoline.h"
#include "x/selbox.h"

namespace {

// Fake widgets: rows 0x1000 + 16 i, parts 0x4000 + 16 tag.
Widget row_widget(int i)
{
    // These are numbers, not widgets, and must never be dereferenced. The index is part of the
    // value, so that a recorder can tell the rows apart; even row 32, at 0x1200, stays well below
    // the parts.
    return reinterpret_cast<Widget>(static_cast<uintptr_t>(0x1000 + 16 * i));
}
Widget part_widget(int tag)
{
    return reinterpret_cast<Widget>(static_cast<uintptr_t>(0x4000 + 16 * tag));
}
int row_index(Widget w)
{
    // The inverse of row_widget: 0x1030 gives (0x1030 - 0x1000) / 16 = 3. It is meaningful for row
    // widgets alone, not for parts.
    return int((reinterpret_cast<uintptr_t>(w) - 0x1000) / 16);
}

// What the dialog last put on display, together with the calls it made back to its user. As it is
// one value, SetUp can clear everything with a single assignment.
struct recorded {
    std::vector<std::string> rows;
    std::vector<int> selected;
    std::string title, prompt, question;
    std::string text;   // the text field
    std::string answer; // the answer field
    bool shown = false, question_shown = false, editing_text = false;
    // -1 means that the scroll bar was never set, which 0 could not show because it is a valid
    // position.
    int maximum = -1, value = -1, slider = -1, page = -1;
    struct done_call {
        int item;
        std::string text;
        int cancel;
    };
    std::vector<done_call> done;
    std::vector<int> toggled;
    // Counts the requests for a name outside the list. The dialog must stay within the count it
    // was given, even for empty rows.
    int bad_name_calls = 0;
};

recorded &rec()
{
    static recorded r;
    return r;
}

// The entries are matched by position. Several share a signature, so two in the wrong order would
// still compile and merely record the wrong thing.
const selbox_display fake_display = {
    [] { return int32_t(1); },
    [](Widget, const char *title) { rec().title = title; },
    [](Widget, int32_t maximum, int32_t value, int32_t slider, int32_t page) {
        rec().maximum = maximum;
        rec().value = value;
        rec().slider = slider;
        rec().page = page;
    },
    [](Widget row, const char *text, int32_t selected) {
        // The index is not checked here: rows() must have sized both vectors before the dialog
        // draws a row.
        rec().rows[size_t(row_index(row))] = text;
        rec().selected[size_t(row_index(row))] = selected;
    },
    [](Widget label, const char *text) {
        if (label == part_widget(3))
            rec().prompt = text;
        else if (label == part_widget(6))
            rec().question = text;
    },
    [](Widget) {},
    [](Widget field, const char *text) {
        // Part 4 is the text field. Setting it through this entry also marks it as being edited,
        // while the next entry changes the text alone. Other widgets count as the answer field.
        if (field == part_widget(4)) {
            rec().text = text;
            rec().editing_text = true;
        } else {
            rec().answer = text;
        }
    },
    [](Widget field, const char *text) {
        if (field == part_widget(4))
            rec().text = text;
    },
    [](Widget field) { return field == part_widget(4) ? rec().text : rec().answer; },
    [](Widget field) {
        if (field == part_widget(4))
            rec().editing_text = true;
    },
    [](Widget field) {
        if (field == part_widget(4))
            rec().editing_text = false;
    },
    [](Widget, int32_t on) { rec().shown = on != 0; },
    [](Widget area, int32_t on) {
        if (area == part_widget(9))
            rec().question_shown = on != 0;
    },
};

std::vector<std::string> &items()
{
    static std::vector<std::string> v;
    return v;
}

int32_t count_items()
{
    return int32_t(items().size());
}

const char *name_of(int32_t i)
{
    // A bad index is counted and answered with null instead of reading past the vector, so that a
    // test can report it.
    if (i < 0 || i >= int32_t(items().size())) {
        rec().bad_name_calls++;
        return nullptr;
    }
    return items()[size_t(i)].c_str();
}

void toggled(int32_t item, const char *)
{
    rec().toggled.push_back(item);
}

void done(int32_t item, const char *text, int32_t cancel)
{
    rec().done.push_back({item, text, cancel});
}

class SelBox : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_selbox();
        set_selbox_display(&fake_display);
        // Cleared after the reset and the change of display, so that nothing these two might still
        // draw is carried into the test.
        rec() = recorded{};
        items().clear();
    }
    void TearDown() override
    {
        reset_selbox();
        set_selbox_display(nullptr);
    }
    void rows(int n)
    {
        // Sized before the rows are registered, since the recorder writes by index. "unset" and -1
        // are values the dialog does not write, so a row it skipped stands out from one it drew
        // empty.
        rec().rows.assign(size_t(n), "unset");
        rec().selected.assign(size_t(n), -1);
        // Rows are registered with tag 0, in the order in which they are numbered, and the parts
        // after them with their own tags 1 to 10.
        for (int i = 0; i < n; i++) {
            int tag = 0;
            cb_sel_box(row_widget(i), &tag, nullptr);
        }
        for (int tag = 1; tag <= 10; tag++)
            cb_sel_box(part_widget(tag), &tag, nullptr);
    }
    void numbered(int n)
    {
        for (int i = 0; i < n; i++)
            items().push_back("item " + std::to_string(i));
    }
    // With must_exist 1 a name outside the list is not accepted. With 0 it is, and a name in the
    // list first brings up the question. The items are read through count_items and name_of, so
    // tests fill items() beforehand.
    void open(const char *initial, const char *question, int must_exist)
    {
        list_dialog("title", initial, "prompt", question, must_exist, count_items, name_of,
                    nullptr, toggled, done);
    }
    void type(const std::string &text)
    {
        // The text goes into the recorder first because the dialog reads the field back through
        // its display. The two calls then come from that same field, with reason 4 before reason
        // 1.
        rec().text = text;
        int reason = 4;
        cb_sel_sel_box(part_widget(4), &reason, nullptr);
        reason = 1;
        cb_sel_sel_box(part_widget(4), &reason, nullptr);
    }
    void click_row(int row)
    {
        int reason = 0;
        cb_sel_sel_box(row_widget(row), &reason, nullptr);
    }
};

TEST_F(SelBox, ShortListLeavesTheOtherRowsEmpty)
{
    rows(10);
    items() = {"x", "y", "z"};
    open("none of them", nullptr, 1);
    EXPECT_TRUE(rec().shown);
    EXPECT_EQ(selbox_offset(), 0);
    EXPECT_EQ(selbox_selected(), -1);
    EXPECT_EQ(rec().rows, (std::vector<std::string>{"x", "y", "z", "", "", "", "", "", "", ""}));
    EXPECT_EQ(rec().text, "");
    EXPECT_EQ(rec().title, "title");
    EXPECT_EQ(rec().prompt, "prompt");
    // Three items at 50 units each give 150. All of them fit into the ten rows, so the slider
    // fills the whole range.
    EXPECT_EQ(rec().maximum, 150);
    EXPECT_EQ(rec().slider, 150);
    EXPECT_EQ(rec().bad_name_calls, 0);
}

TEST_F(SelBox, InitialTextIsCentredAndHighlighted)
{
    rows(10);
    numbered(100);
    open("item 70", nullptr, 1);
    // The item is placed half a window down: 70 - 10 / 2 = 65, which puts it in row 5.
    EXPECT_EQ(selbox_offset(), 65);
    EXPECT_EQ(selbox_selected(), 70);
    EXPECT_EQ(rec().rows[0], "item 65");
    EXPECT_EQ(rec().rows[5], "item 70");
    EXPECT_EQ(rec().selected, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(rec().text, "item 70");
    // At 50 units an item, 100 items make 5000, offset 65 makes 3250 and ten rows make 500. A page
    // is one row less, 450, so one row stays in view when paging.
    EXPECT_EQ(rec().maximum, 5000);
    EXPECT_EQ(rec().value, 3250);
    EXPECT_EQ(rec().slider, 500);
    EXPECT_EQ(rec().page, 450);
}

TEST_F(SelBox, EmptyListAsksNoName)
{
    rows(12);
    open("", "Replace existing file? (y/n)", 0);
    EXPECT_EQ(rec().rows, std::vector<std::string>(12, ""));
    // An empty list still gets the range of one item, so the scroll bar never has a length of
    // zero.
    EXPECT_EQ(rec().maximum, 50);
    EXPECT_EQ(rec().slider, 50);
    // Neither scrolling nor clicking may ask for a name or toggle anything when there are no
    // items.
    selbox_scrolled(400);
    click_row(0);
    EXPECT_EQ(rec().bad_name_calls, 0);
    EXPECT_TRUE(rec().toggled.empty());
    type("new");
    ASSERT_EQ(rec().done.size(), 1u);
    EXPECT_EQ(rec().done[0].text, "new");
    EXPECT_EQ(rec().done[0].cancel, 0);
}

TEST_F(SelBox, ScrollingAndTypedNames)
{
    rows(10);
    numbered(40);
    open("", nullptr, 1);
    struct {
        int value;
        int offset;
    } const scrolls[] = {{1275, 26}, {1224, 24}, {100000, 39}, {-300, 0}};
    // Positions are rounded to the nearest item and then limited: 1275 / 50 = 25.5 gives 26, 1224
    // / 50 = 24.48 gives 24, 100000 stops at the last item, 39, and -300 at 0.
    for (const auto &s : scrolls) {
        selbox_scrolled(s.value);
        EXPECT_EQ(selbox_offset(), s.offset) << s.value;
        EXPECT_EQ(rec().rows[0], "item " + std::to_string(s.offset));
    }
    // The last item may stand in the top row, with the rows below it drawn empty.
    selbox_scrolled(39 * 50);
    EXPECT_EQ(rec().rows[1], "");
    // A typed name of the list is selected and centred; another name keeps
    // the offset and selects nothing.
    rec().text = "item 20";
    selbox_text_entered();
    EXPECT_EQ(selbox_selected(), 20);
    EXPECT_EQ(selbox_offset(), 15);
    EXPECT_EQ(rec().selected[5], 1);
    rec().text = "item 99";
    selbox_text_entered();
    EXPECT_EQ(selbox_selected(), -1);
    EXPECT_EQ(selbox_offset(), 15);
}

TEST_F(SelBox, OverwriteQuestion)
{
    rows(12);
    items() = {"abc", "def"};
    open("", "Replace existing file? (y/n)", 0);
    // An existing name asks; "n" goes back to the text field, reporting nothing.
    type("abc");
    EXPECT_TRUE(rec().question_shown);
    EXPECT_EQ(rec().question, "Replace existing file? (y/n)");
    EXPECT_TRUE(rec().done.empty());
    selbox_answer_entered("no");
    EXPECT_FALSE(rec().question_shown);
    EXPECT_TRUE(rec().editing_text);
    EXPECT_TRUE(rec().done.empty());
    EXPECT_TRUE(selbox_is_open());
    // "Y..." reports it.
    type("abc");
    selbox_answer_entered("Yes");
    ASSERT_EQ(rec().done.size(), 1u);
    // The item is the index in the list, here 0 for "abc".
    EXPECT_EQ(rec().done[0].item, 0);
    EXPECT_EQ(rec().done[0].text, "abc");
    EXPECT_EQ(rec().done[0].cancel, 0);
    EXPECT_FALSE(rec().shown);
    EXPECT_FALSE(selbox_is_open());
    // A new name is reported at once.
    open("", "Replace existing file? (y/n)", 0);
    type("ghi");
    ASSERT_EQ(rec().done.size(), 2u);
    EXPECT_EQ(rec().done[1].text, "ghi");
    // A name that is not in the list has no index, so callers have to go by the text.
    EXPECT_EQ(rec().done[1].item, -1);
}

TEST_F(SelBox, LoadAcceptsOnlyNamesOfTheList)
{
    rows(12);
    items() = {"abc", "def"};
    open("", nullptr, 1);
    // Cleared by hand because opening the dialog may have set it. The check below then shows that
    // the refusal itself put the user back into the text field.
    rec().editing_text = false;
    type("zzz");
    EXPECT_TRUE(rec().done.empty());
    EXPECT_TRUE(selbox_is_open());
    EXPECT_TRUE(rec().editing_text);
    type("def");
    ASSERT_EQ(rec().done.size(), 1u);
    EXPECT_EQ(rec().done[0].item, 1);
}

TEST_F(SelBox, CancelReportsTheSelectionAndNeverAsks)
{
    rows(12);
    items() = {"abc", "def"};
    for (const char *initial : {"def", "none"}) {
        open(initial, "Replace existing file? (y/n)", 0);
        // "abc" is in the list, so accepting it would bring up the question. Cancelling must not
        // ask, and it must report the selected item, not the one whose name was typed.
        rec().text = "abc";
        int reason = 2;
        cb_sel_sel_box(part_widget(2), &reason, nullptr);
        EXPECT_FALSE(rec().question_shown);
        ASSERT_FALSE(rec().done.empty());
        // "def" was preselected as item 1; "none" matched nothing, so the report is -1.
        EXPECT_EQ(rec().done.back().item, std::string(initial) == "def" ? 1 : -1);
        EXPECT_EQ(rec().done.back().cancel, 1);
        EXPECT_FALSE(selbox_is_open());
    }
}

TEST_F(SelBox, SecondClickOnTheClickedItemAccepts)
{
    rows(12);
    items() = {"abc", "def", "ghi"};
    open("def", nullptr, 1);
    // The preselected item was not clicked: a click selects it.
    click_row(1);
    EXPECT_TRUE(rec().done.empty());
    click_row(2);
    EXPECT_EQ(selbox_selected(), 2);
    EXPECT_EQ(rec().text, "ghi");
    EXPECT_EQ(rec().selected[2], 1);
    EXPECT_EQ(rec().selected[1], 0);
    // Row 2 was the last one clicked, so this click accepts it. The click on row 1 above did not,
    // although that row was already selected.
    click_row(2);
    ASSERT_EQ(rec().done.size(), 1u);
    EXPECT_EQ(rec().done[0].item, 2);
    EXPECT_EQ(rec().done[0].text, "ghi");
    // The toggle callback runs for the accepting click too, hence 2 twice.
    EXPECT_EQ(rec().toggled, (std::vector<int>{1, 2, 2}));
    // Rows past the end do nothing.
    open("", nullptr, 1);
    click_row(5);
    EXPECT_EQ(rec().toggled.size(), 3u);
}

TEST_F(SelBox, SeveralSelectedThroughTheGeneratorList)
{
    rows(12);
    static const char *const names[] = {"b", "a", "c"};
    static int next;
    // The lambda can use next without a capture because it is static. For the same reason it keeps
    // its value between runs of the test in one process and has to be set back.
    next = 0;
    gen_selector(
        "sets", "", 1,
        [](const char **name) -> int32_t {
            *name = names[next++];
            // The third call hands over "c" together with 0, so a caller that stops at 0 never
            // makes next run past the end of names.
            return next < 3 ? 1 : 0;
        },
        [](int32_t index, int32_t *flags) { *flags = index == 0 ? 1 : 0; }, nullptr,
        [](const char *, int32_t) {});
    EXPECT_EQ(rec().prompt, "sets");
    // The generator gave "b" first, but the rows are sorted. The flag set for index 0 follows "b"
    // to row 1, so an index here means the generator's order, not the row.
    EXPECT_EQ(rec().rows[0], "a");
    EXPECT_EQ(rec().selected[0], 0);
    EXPECT_EQ(rec().selected[1], 1); // b
    click_row(0);
    click_row(1);
    EXPECT_EQ(rec().selected[0], 1);
    EXPECT_EQ(rec().selected[1], 0);
    EXPECT_EQ(rec().selected[2], 0);
    // The clicks selected "a" and deselected "b", so one item is left.
    EXPECT_EQ(list_selected_count(list_first_free), 1);
}

TEST_F(SelBox, ThirtyThirdRowIsRefused)
{
    rows(32);
    testing::internal::CaptureStdout();
    int tag = 0;
    // Row 32 is the widget 0x1000 + 16 * 32 = 0x1200, which the message prints as 1200. The null
    // widget is refused in the same way, and the count stays at 32.
    cb_sel_box(row_widget(32), &tag, nullptr);
    cb_sel_box(nullptr, &tag, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(selbox_rows(), 32);
    EXPECT_NE(out.find("add_sel_box : w 1200 or num_sel_boxes 32 == MAX_SEL_BOXES 32\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("add_sel_box : w 0 or num_sel_boxes 32"), std::string::npos) << out;
}

std::vector<std::string> &info_shown()
{
    static std::vector<std::string> s;
    return s;
}

TEST_F(SelBox, ADirectoryThatCannotBeListedSaysWhyInTheInfoLine)
{
    rows(4);
    reset_info_records();
    info_shown().clear();
    set_info_show_func([](Widget, const char *text) { info_shown().push_back(text); });
    int zero = 0;
    // Tag 12 lies outside the parts 1 to 10 that rows() registers, so the info label is not
    // mistaken for a part of the dialog.
    cb_info(part_widget(12), &zero, nullptr);
    // A writable array, because mkstemp replaces the six X in place; the result is the name of a
    // real, plain file.
    char file_template[] = "/tmp/kurvo-plain-file-XXXXXX";
    const int fd = mkstemp(file_template);
    ASSERT_GE(fd, 0);
    close(fd);
    // Built on a name that was unique a moment ago, so this path should not exist.
    const std::string missing = std::string(file_template) + "-missing";
    const struct {
        std::string directory, reason;
    } cases[] = {
        {missing, "No such file or directory"},
        {file_template, "Not a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.directory);
        info_shown().clear();
        const char *pattern = "^[A-Z].*";
        testing::internal::CaptureStdout();
        const int32_t opened = file_selector("Font...", "", c.directory.c_str(), &pattern, 1, 0,
                                             [](const char *, int32_t) {});
        const std::string out = testing::internal::GetCapturedStdout();
        // A failed listing returns 0 without ever showing the dialog, and the reason goes to the
        // info line.
        EXPECT_EQ(opened, 0);
        EXPECT_FALSE(rec().shown);
        EXPECT_EQ(out, "file_selector : lsyot returns with error 1\n");
        EXPECT_EQ(info_shown(),
                  std::vector<std::string>{"cannot list \"" + c.directory + "\": " + c.reason});
    }
    // The text stays valid after later failures: a saved select set shows it again.
    const char *pattern = "x";
    testing::internal::CaptureStdout();
    file_selector("t", "", missing.c_str(), &pattern, 1, 0, [](const char *, int32_t) {});
    save_global_info("points");
    // The second failure puts up a different text. If the saved record merely pointed into a
    // buffer shared by both messages, restoring "points" would show this one instead of the first.
    file_selector("t", "", file_template, &pattern, 1, 0, [](const char *, int32_t) {});
    testing::internal::GetCapturedStdout();
    info_shown().clear();
    restore_global_info("points");
    EXPECT_EQ(info_shown(), std::vector<std::string>{"cannot list \"" + missing +
                                                     "\": No such file or directory"});
    unlink(file_template);
    reset_info_records();
    set_info_show_func(nullptr);
}

} // namespace

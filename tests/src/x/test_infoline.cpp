// The info line's records, the question box's series and the exit answer,
// with the widgets replaced by recorders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "x/appmsg.h"
#include "x/exitcommand.h"
#include "x/infoline.h"
#include "x/questionbox.h"

namespace {

// Drives the info line, the question box and the exit answer by direct calls and checks what
// reaches the display. Recorders installed with set_info_show_func and set_question_display append
// to function-local statics, which the tests then compare. The state behind the calls outlives a
// test, so the fixtures reset it and clear the recordings before a test runs, and take the
// recorders out afterwards. The exit test gives its answers through the same question box.
Widget fake(int i)
{
    return reinterpret_cast<Widget>(static_cast<uintptr_t>(0x2000 + 16 * i));
}

std::vector<std::string> &shown()
{
    static std::vector<std::string> s;
    return s;
}

class InfoLine : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_info_records();
        shown().clear();
        // The lambda captures nothing and reaches the recording through shown(), so it also fits
        // where a plain function pointer is expected.
        set_info_show_func([](Widget, const char *text) { shown().push_back(text); });
    }
    void TearDown() override
    {
        reset_info_records();
        set_info_show_func(nullptr);
    }
    // Texts reach the recorder only once cb_info has been given a label. SetUp leaves this call to
    // the tests, so that they can also check what happens before it.
    void make_label()
    {
        int zero = 0;
        cb_info(fake(1), &zero, nullptr);
    }
};

TEST_F(InfoLine, TextsBeforeTheLabelExistsAreIgnored)
{
    set_info_text("early");
    EXPECT_TRUE(shown().empty());
    make_label();
    set_info_text("now");
    // The early text is dropped, not kept back for the label: otherwise "early" would stand before
    // "now".
    EXPECT_EQ(shown(), std::vector<std::string>{"now"});
}

TEST_F(InfoLine, SavedStatesComeBackByName)
{
    make_label();
    set_info_text("points hint");
    save_global_info("points");
    set_info_text("other hint");
    save_global_info("points"); // a second save overwrites the first
    set_info_text("animation hint");
    save_global_info("animation");
    // Forgets the three hints shown while saving, so that the comparison below sees the restores
    // alone.
    shown().clear();
    restore_global_info("points");
    restore_global_info("never saved");
    // One entry for two restores: "points" brings back its second text, and the name that was
    // never saved shows nothing at all.
    EXPECT_EQ(shown(), std::vector<std::string>{"other hint"});
    // A restored record whose text was never set shows an empty line.
    info_record *empty = new_info_record("empty");
    ASSERT_NE(empty, nullptr);
    restore_global_info("empty");
    EXPECT_EQ(shown().back(), "");
}

TEST_F(InfoLine, StackLimits)
{
    info_record *r = new_info_record("stack");
    ASSERT_NE(r, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pop_ib(r), nullptr);
    // Slots for five texts: the first five pushes succeed silently and the sixth prints the
    // overflow line. The expected output thus holds exactly one line from the pop and one from the
    // pushes.
    for (int i = 0; i < 6; i++)
        push_ib(r, "t");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "pop_ib : stack underflow\npush_ib : stack overflow\n");
    // The refused push leaves top at 5, one past the last slot, and does not count on to 6.
    EXPECT_EQ(r->top, 5);
    // Five pushes leave no current slot: the text reads as none.
    EXPECT_EQ(info_record_text(r), nullptr);
}

TEST_F(InfoLine, NamesCompareOnThirtyOneCharacters)
{
    // The names differ in their 32nd character alone. The record keeps 31, so looking up b finds
    // the record made for a: longer names must differ earlier to get records of their own.
    const std::string a = std::string(31, 'n') + "a", b = std::string(31, 'n') + "b";
    info_record *r = new_info_record(a.c_str());
    EXPECT_EQ(find_info_record(b.c_str()), r);
    EXPECT_EQ(std::strlen(r->name), 31u);
}

// ---- Question box ---------------------------------------------------------------

struct question_log {
    std::vector<int> boxes;            // show (1) and hide (0)
    std::vector<std::string> questions;
    std::vector<std::vector<std::string>> answers;
};

question_log &qlog()
{
    static question_log l;
    return l;
}

// Stands in for the box. The first function notes showing and hiding, the second the question put
// up; push_back copies the characters, so a recorded question does not depend on how long the box
// keeps its text.
const question_display recorder = {
    [](int32_t on) { qlog().boxes.push_back(on); },
    [](Widget, Widget, const char *q) { qlog().questions.push_back(q); },
};

// Reads three answers, so a series that finishes with it needs three questions.
// ANewSeriesDropsTheRunningOne passes it with two, which works because that series is dropped
// before its callback could run.
void keep_answers3(char **a)
{
    qlog().answers.push_back({a[0], a[1], a[2]});
}

void keep_answer1(char **a)
{
    qlog().answers.push_back({a[0]});
}

class QuestionBox : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_question_box();
        // A fresh log for the test; otherwise the boxes and answers of an earlier one in the same
        // process would be compared too.
        qlog() = question_log{};
        set_question_display(&recorder);
    }
    void TearDown() override
    {
        reset_question_box();
        set_question_display(nullptr);
    }
};

TEST_F(QuestionBox, ThreeQuestionsOneCallbackWithTheAnswersInOrder)
{
    const char *labels[] = {"x ?", "y ?", "z ?"};
    ASSERT_EQ(ask_questions(3, labels, keep_answers3), 1);
    answer_received("1");
    // An empty text is a valid answer here, because ask_questions checks nothing: it is stored as
    // "" and the series moves on to "z ?".
    answer_received("");
    EXPECT_TRUE(qlog().answers.empty());
    answer_received("3");
    answer_received("late"); // after the series: ignored
    EXPECT_EQ(qlog().questions, (std::vector<std::string>{"x ?", "y ?", "z ?"}));
    EXPECT_EQ(qlog().answers, (std::vector<std::vector<std::string>>{{"1", "", "3"}}));
    // The box is shown once and hidden once for the whole series, not once per question.
    EXPECT_EQ(qlog().boxes, (std::vector<int>{1, 0}));
    EXPECT_EQ(question_pending(), 0);
}

TEST_F(QuestionBox, NothingIsAskedWithoutQuestions)
{
    const char *labels[] = {"x ?"};
    EXPECT_EQ(ask_questions(0, labels, keep_answer1), 0);
    // Missing labels are refused like a count of 0: the result is 0 and the box is never shown.
    EXPECT_EQ(ask_questions(1, nullptr, keep_answer1), 0);
    EXPECT_TRUE(qlog().boxes.empty());
    // With no series running, an answer has no callback to go to and must be ignored.
    answer_received("y");
    EXPECT_TRUE(qlog().answers.empty());
}

TEST_F(QuestionBox, ANewSeriesDropsTheRunningOne)
{
    const char *first[] = {"a ?", "b ?"}, *second[] = {"c ?"};
    ask_questions(2, first, keep_answers3);
    answer_received("1");
    ask_questions(1, second, keep_answer1);
    answer_received("2");
    // "1" had answered "a ?", but the second call discards it with its series. "2" then answers "c
    // ?", so keep_answer1 gets a list of one and keep_answers3 never runs.
    EXPECT_EQ(qlog().answers, (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_F(QuestionBox, LabelsAreCopiedAndLongAnswersKept)
{
    char label[16];
    std::strcpy(label, "frame ?");
    const char *labels[] = {label, label};
    ask_questions(2, labels, [](char **a) { qlog().answers.push_back({a[0], a[1]}); });
    // The second question has not been put up yet. That it still reads "frame ?" shows that
    // ask_questions copied the labels, so a caller may reuse its buffer at once.
    std::strcpy(label, "garbage");
    const std::string long_answer(4000, '7');
    answer_received(long_answer.c_str());
    answer_received("x");
    EXPECT_EQ(qlog().questions, (std::vector<std::string>{"frame ?", "frame ?"}));
    EXPECT_EQ(qlog().answers[0][0], long_answer);
}

// A callback that asks the next series while it still reads its answers.
void chain(char **a)
{
    static const char *next[] = {"next ?"};
    ask_questions(1, next, keep_answer1);
    qlog().answers.push_back({a[0]}); // read after the new series started
}

TEST_F(QuestionBox, ACallbackMayAskTheNextSeries)
{
    const char *labels[] = {"first ?"};
    ask_questions(1, labels, chain);
    answer_received("one");
    // The callback began a new series before the first had returned. Tidying up after a callback
    // must therefore leave that new series and its question pending.
    EXPECT_EQ(question_pending(), 1);
    answer_received("two");
    EXPECT_EQ(qlog().answers, (std::vector<std::vector<std::string>>{{"one"}, {"two"}}));
}

std::vector<double> &numbers()
{
    static std::vector<double> n;
    return n;
}

TEST_F(QuestionBox, AnswersThatAreNoNumberAreRefusedAndAskedAgain)
{
    numbers().clear();
    const char *labels[] = {"x ?", "y ?", "z ?"};
    // The callback gets the converted values, all three in one call at the end, so numbers() stays
    // empty while answers are still being refused.
    ask_number_questions(3, labels, [](const double *v, int32_t n) {
        numbers().assign(v, v + n);
    });
    testing::internal::CaptureStdout();
    // Each refused text leaves the series at its question, which is shown
    // again; the answers before it stay.
    const struct {
        const char *text;
        const char *question; // shown after it
    } typed[] = {{"2.5", "y ?"}, {"zz", "y ?"},   {"", "y ?"},  {"inf", "y ?"},
                 {"-1e400", "y ?"}, {"1.5x", "y ?"}, {"nan", "y ?"}, {" -4 ", "z ?"},
                 {"0x", "z ?"}};
    // "2.5" moves the series to "y ?", where six texts in a row are refused, among them "-1e400",
    // which lies beyond the range of a double. " -4 " passes with its blanks and leads to "z ?",
    // where "0x" is refused.
    for (const auto &t : typed) {
        answer_received(t.text);
        EXPECT_EQ(qlog().questions.back(), t.question) << t.text;
        EXPECT_TRUE(numbers().empty()) << t.text;
    }
    answer_received("1e-3");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(numbers(), (std::vector<double>{2.5, -4, 1e-3}));
    EXPECT_EQ(question_pending(), 0);
    for (const char *refused : {"\"zz\"", "\"\"", "\"inf\"", "\"-1e400\"", "\"1.5x\"", "\"0x\""})
        EXPECT_NE(out.find(std::string(refused) + " refused: type a number"), std::string::npos)
            << refused << "\n" << out;
    // The printed line carries the question as well as the text, so that in a longer series one
    // can tell which answer was refused.
    EXPECT_NE(out.find("ask_questions : y ? \"zz\" refused"), std::string::npos) << out;
}

TEST_F(QuestionBox, AnAnswerTakenTakesTheRefusalAway)
{
    // The QuestionBox fixture leaves the info line alone, so this test sets up its recorder and
    // label itself and must undo both at the end.
    reset_info_records();
    shown().clear();
    set_info_show_func([](Widget, const char *text) { shown().push_back(text); });
    int zero = 0;
    cb_info(fake(1), &zero, nullptr);
    const char *labels[] = {"x ?", "y ?"};
    ask_number_questions(2, labels, [](const double *, int32_t) {});
    testing::internal::CaptureStdout();
    answer_received("");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown().back(), "x ? \"\" refused: type a number");
    answer_received("1");
    // The accepted answer replaces the refusal with a single blank, the same text that other ended
    // messages leave behind.
    EXPECT_EQ(shown().back(), " ");
    reset_info_records();
    set_info_show_func(nullptr);
}

TEST_F(QuestionBox, AWholeNumberCheck)
{
    const char *labels[] = {"factor ?"};
    ask_checked_questions(1, labels, whole_number_answer, keep_answer1);
    testing::internal::CaptureStdout();
    for (const char *a : {"2.5", "3x", "1e3", "99999999999", ""})
        answer_received(a);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(qlog().answers.empty());
    // One question at the start and one more after each of the five refusals. "1e3" is refused
    // although its value is whole, and "99999999999" does not fit 32 bits.
    EXPECT_EQ(qlog().questions.size(), 6u);
    answer_received(" 7");
    // The check leaves the text as typed: " 7" arrives with its blank, and the callback has to
    // convert it itself.
    EXPECT_EQ(qlog().answers, (std::vector<std::vector<std::string>>{{" 7"}}));
    EXPECT_NE(out.find("\"3x\" refused: type a whole number"), std::string::npos) << out;
}

TEST_F(InfoLine, ARefusalShowsItsReasonAndAnEndedPromptGoes)
{
    // Before the label exists a refusal is only printed.
    testing::internal::CaptureStdout();
    refusal_message("here", "early %d\n", 1);
    make_label();
    refusal_message("here", "value \"%s\" refused\n", "abc");
    const std::string out = testing::internal::GetCapturedStdout();
    // The printed line has the "here : " prefix and the newline; the info line gets the bare
    // message without either.
    EXPECT_EQ(out, "here : early 1\nhere : value \"abc\" refused\n");
    EXPECT_EQ(shown(), (std::vector<std::string>{"value \"abc\" refused"}));
    // A prompt that another text replaced stays replaced; one still shown
    // goes blank when its command ends.
    end_info_text("pick a curve");
    EXPECT_EQ(shown().size(), 1u);
    set_info_text("pick a curve");
    end_info_text("pick a curve");
    EXPECT_EQ(shown().back(), " ");
}

TEST_F(InfoLine, ARefusalStaysUntilTheNextAcceptedActionOrText)
{
    make_label();
    // Writable arrays, because a string literal does not convert to the untyped non-const pointer
    // that a callback's client data is passed as.
    char refine[] = "refine: pick the second point", connect[] = "connect: pick an end";
    testing::internal::CaptureStdout();
    // With no command armed, the next accepted action leaves a blank line;
    // a second one changes nothing more.
    refusal_message("here", "value \"%s\" refused\n", "abc");
    action_accepted();
    EXPECT_EQ(shown().back(), " ");
    size_t n = shown().size();
    action_accepted();
    EXPECT_EQ(shown().size(), n);
    // Over a command's prompt (a menu entry's text), the prompt comes back.
    cb_info_string(nullptr, refine, nullptr);
    refusal_message("here", "frame \"%s\" refused\n", "12x");
    EXPECT_EQ(shown().back(), "frame \"12x\" refused");
    action_accepted();
    // The prompt was remembered when the menu entry set it, so accepting an action brings it back
    // instead of a blank.
    EXPECT_EQ(shown().back(), refine);
    // A text put up after the refusal replaced it already: it stays.
    refusal_message("here", "refused again\n");
    set_info_text("split: the point lies at an end");
    n = shown().size();
    action_accepted();
    EXPECT_EQ(shown().size(), n);
    // The prompt's command ended while the refusal showed: a blank line.
    cb_info_string(nullptr, connect, nullptr);
    refusal_message("here", "refused once more\n");
    // Ending the prompt leaves the refusal on show but forgets the prompt, so the accepted action
    // below must not bring the text of "connect" back.
    end_prompt();
    EXPECT_EQ(shown().back(), "refused once more");
    action_accepted();
    EXPECT_EQ(shown().back(), " ");
    testing::internal::GetCapturedStdout();
}

// ---- Exit -----------------------------------------------------------------------

std::vector<int> &exits()
{
    static std::vector<int> e;
    return e;
}

TEST_F(QuestionBox, ExitAsksAndEndsOnlyOnYes)
{
    // Records the status instead of ending the process, which would take the test run down with
    // it.
    set_exit_func([](int status) { exits().push_back(status); });
    struct exit_case {
        const char *answer;
        bool ends;
    };
    const std::string long_line(1000, 'n');
    // The first character decides: "Yes" ends the program, while " y" does not because it begins
    // with a blank. An empty or very long answer counts as no.
    const exit_case cases[] = {{"y", true},  {"Y", true},  {"Yes", true}, {"", false},
                               {"n", false}, {" y", false}, {long_line.c_str(), false}};
    for (const exit_case &c : cases) {
        SCOPED_TRACE(c.answer);
        exits().clear();
        qlog().questions.clear();
        cb_exit(nullptr, nullptr, nullptr);
        EXPECT_EQ(qlog().questions, std::vector<std::string>{"Are you sure?"});
        answer_received(c.answer);
        EXPECT_EQ(exits(), c.ends ? std::vector<int>{0} : std::vector<int>{});
        // Whatever the answer, the question is finished, so the next cb_exit starts from an idle
        // box.
        EXPECT_EQ(question_pending(), 0);
    }
    set_exit_func(nullptr);
}

} // namespace

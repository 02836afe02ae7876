// The animation commands without an X server: playback through a recording
// player (frames drawn, the stop on a key press, the lines read from the
// input), the frame lines of standard input, fixing key shapes through the
// fix question, removing an animation, and the key-shape operations of the
// time-curve window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "build/animation.h"
#include "commands/animationcommand.h"
#include "commands/timevalue.h"
#include "commands/transformcommand.h"
#include "core/nurbs.h"
#include "framework/displaywindow.h"
#include "model/currentmodel.h"
#include "model/undo.h"
#include "model/nurbsentity.h"
#include "model/windowcontext.h"
#include "model_testcase.h"
#include "pick/boxpick.h"
#include "view/picking.h"
#include "view/stream.h"
#include "view/wireframe.h"
#include "x/questionbox.h"
#include "x/runningcommands.h"
#include "x/yotbutton.h"

namespace {

using modeltest::captured_stdout;

// ---- A recording player -----------------------------------------------------------

struct play_log {
    std::vector<float> frames;     // the current frame at each draw
    // Negative means that no key press arrives; 2 means that key_pressed reports one as soon as
    // two frames have been drawn.
    int stop_after = -1;           // draws after which a key press arrives
    bool reenter = false;          // each draw starts another playback
    std::vector<int32_t> nested;   // what those nested starts returned
    // The stream made by fmemopen reads this string's own buffer, so the string must stay
    // unchanged for as long as the stream is open.
    std::string text;              // what in reads
    // Both streams belong to the log: input() opens them and TearDown closes whichever is not
    // null.
    FILE *in = nullptr;
    FILE *out = nullptr;
};

// The player's callbacks are plain functions without a data argument, so they and the tests meet
// in this one static log.
play_log &plog()
{
    static play_log l;
    return l;
}

void record_draw()
{
    // Recorded before the nested start, so the log keeps the outer playback's order and
    // key_pressed already counts this draw.
    plog().frames.push_back(get_current_frame());
    if (plog().reenter)
        plog().nested.push_back(play_animation(PLAY_RUN));
}

bool key_pressed()
{
    // Once the count is reached the answer stays true, so it does not matter how often the player
    // asks between two draws.
    return plog().stop_after >= 0 && int(plog().frames.size()) >= plog().stop_after;
}

FILE *log_input()
{
    return plog().in;
}

FILE *log_output()
{
    return plog().out;
}

const animation_player recording_player = {record_draw, key_pressed, log_input, log_output};

// The questions asked, answered by the test.
std::vector<std::string> &questions()
{
    static std::vector<std::string> q;
    return q;
}

void no_box(int32_t) {}
void keep_question(Widget, Widget, const char *q)
{
    // Stored as a string of its own, so the recorded text does not depend on how long the asker's
    // buffer lives.
    questions().push_back(q);
}
const question_display silent_questions = {no_box, keep_question};

// A curve of order 2 with three points lifted by h in y.
nurbs *curve(float h)
{
    nurbs *c = newnurbs(0, 0, 3, 0, 0, 2);
    // Only the middle point gets a height: h = 2 gives (0,0), (1,2), (2,0), and h = 0 a flat
    // curve. Different heights make the key shapes distinct.
    for (int i = 0; i < 3; i++)
        c->points[i] = {float(i), h * float(i % 2), 0, 1};
    nurbsflags(c, NU_MARK_ALL, 0);
    // The caller owns the reference: it either gives it back with nurbsdel or hands the curve over
    // to ask_fix_frame with 1 as second argument.
    return c;
}

// Three points and order 3 in both directions, which makes it a surface: the record that
// KeyShapesFromAFile expects to be refused as a key.
nurbs *patch()
{
    return newnurbs(0, 3, 3, 0, 3, 3);
}

int key_count(const nurbs *anim)
{
    int n = 0;
    // The keys hang on Target and are chained through Next2, not Next. A record without a Target
    // counts as zero keys.
    for (const nurbs *k = anim->Target; k != nullptr; k = k->Next2)
        n++;
    return n;
}

// Integer client data of the callbacks: a pointer to the integer.
int reason0 = 0;
// The code with which cb_animation takes the animation off the model.
int reason5 = 5;

class AnimationCommands : public modeltest::ModelCase {
  protected:
    void SetUp() override
    {
        // Only forgets the stream pointers of the test before; TearDown has closed them by then.
        plog() = play_log{};
        questions().clear();
        reset_animation_commands();
        reset_question_box();
        set_question_display(&silent_questions);
        set_animation_player(&recording_player);
        set_current_frame(0);
        // Gives each test a model that is no animation; the tests of playback and time-curve
        // editing without an animation rely on it.
        create_default_object(0);
        // Window 1 is current: the model window.
        set_current_display_window(get_3D_window(0));
    }

    void TearDown() override
    {
        // The pending shape and question are dropped while the silent display and the recording
        // player are still installed; only then are those taken away.
        reset_animation_commands();
        reset_question_box();
        set_question_display(nullptr);
        set_animation_player(nullptr);
        if (plog().in != nullptr)
            fclose(plog().in);
        if (plog().out != nullptr)
            fclose(plog().out);
        set_current_display_window(nullptr);
    }

    // An animated curve with keys at the frames, as the current model (the
    // model holds the only reference).
    static nurbs *animated(std::vector<float> frames)
    {
        // The first frame turns this flat curve itself into the animation, and the later frames
        // add separate curves as keys. For {1, 5, 9} the added curves have heights 2 and 3,
        // because the height also grows in the first round.
        nurbs *anim = curve(0);
        float h = 1;
        for (float f : frames) {
            nurbs *key = curve(h);
            if (anim->oper != Animation)
                fix_nurbs_shape(nullptr, anim, f);
            else
                fix_nurbs_shape(anim, key, f);
            // Gives back this function's reference in each round, including the first, where the
            // curve was made but not used.
            nurbsdel(key);
            h += 1;
        }
        set_current_model(anim);
        set_model_windows(anim, 0, 1);
        // The order matters: the model has to hold its reference before this one is given back, or
        // the record would be freed here.
        nurbsdel(anim);
        // The pointer is good only while this record stays the current model; a test that replaces
        // the model must fetch it again.
        return anim;
    }

    static void input(const std::string &text)
    {
        // Stored in the log first, because the stream opened below reads from that buffer and
        // outlives the argument.
        plog().text = text;
        // An empty text reads from /dev/null, since fmemopen may refuse a buffer of size zero.
        plog().in = plog().text.empty()
                        ? fopen("/dev/null", "r")
                        : fmemopen(plog().text.data(), plog().text.size(), "r");
        plog().out = tmpfile();
    }

    static std::string output()
    {
        std::string s;
        // Playback wrote to this same stream; going back to the start also makes the switch from
        // writing to reading legal.
        rewind(plog().out);
        // The character is held in an int, so that EOF stays distinct from a byte of value 255.
        for (int c; (c = fgetc(plog().out)) != EOF;)
            s += char(c);
        return s;
    }

    // Reads on from where playback stopped, through the same stream, so the result shows exactly
    // how much input the command used up.
    static std::string rest_of_input()
    {
        std::string s;
        for (int c; (c = fgetc(plog().in)) != EOF;)
            s += char(c);
        return s;
    }
};

// ---- Playback ----------------------------------------------------------------------

TEST_F(AnimationCommands, PlayDrawsEveryFrameOfTheRange)
{
    animated({3, 7});
    EXPECT_EQ(play_animation(PLAY_RUN), 1);
    // Both ends belong to the range and the step is one whole frame: keys at 3 and 7 give five
    // draws.
    EXPECT_EQ(plog().frames, (std::vector<float>{3, 4, 5, 6, 7}));
}

TEST_F(AnimationCommands, PlayStopsAtTheFirstKeyPress)
{
    animated({1, 9});
    // The key arrives with the second draw, so frames 3 to 9 must not appear.
    plog().stop_after = 2;
    play_animation(PLAY_RUN);
    EXPECT_EQ(plog().frames, (std::vector<float>{1, 2}));
}

TEST_F(AnimationCommands, PlayWithoutAnimationDrawsNothing)
{
    EXPECT_EQ(play_animation(PLAY_RUN), 0);
    // input() has not been called, so the player has no input stream here: stepping must return 0
    // without reading a line.
    EXPECT_EQ(play_animation(PLAY_STEP), 0);
    EXPECT_TRUE(plog().frames.empty());
}

TEST_F(AnimationCommands, PlayStartedDuringPlaybackIsRefused)
{
    animated({1, 3});
    plog().reenter = true;
    const std::string out = captured_stdout([] { play_animation(PLAY_RUN); });
    // A nested start that got through would add frames of its own between these three.
    EXPECT_EQ(plog().frames, (std::vector<float>{1, 2, 3}));
    // One refused start for each of the three draws.
    EXPECT_EQ(plog().nested, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_NE(out.find("playing already"), std::string::npos) << out;
    // Over: a new start plays again.
    plog().reenter = false;
    // The mark that a playback is running has to be cleared at the end, or this start would be
    // refused too.
    EXPECT_EQ(play_animation(PLAY_RUN), 1);
}

TEST_F(AnimationCommands, StepReadsOneLinePerFrame)
{
    animated({1, 3});
    // Three frames take three lines: the empty one counts as a line, and one is read after the
    // last frame as well. The fourth must stay in the stream.
    input("a\n\nthird line that is read\nleft over\n");
    play_animation(PLAY_STEP);
    EXPECT_EQ(plog().frames, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(rest_of_input(), "left over\n");
}

TEST_F(AnimationCommands, StepEndsCleanlyAtEndOfInput)
{
    animated({1, 5});
    // One line for five frames: after it the input is at its end, and the remaining frames are
    // drawn without waiting instead of the playback breaking off.
    input("\n");
    play_animation(PLAY_STEP);
    EXPECT_EQ(plog().frames, (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST_F(AnimationCommands, StepTakesALongLineAsOneLine)
{
    animated({1, 2});
    // The line is longer than the 100 characters that a frame line holds. Read in pieces of 100,
    // it would serve both frames and leave 50 sevens and "next" behind; taken whole, the two
    // frames use up both lines.
    input(std::string(250, '7') + "\nnext\n");
    play_animation(PLAY_STEP);
    EXPECT_EQ(plog().frames, (std::vector<float>{1, 2}));
    EXPECT_EQ(rest_of_input(), "");
}

TEST_F(AnimationCommands, GoToAFrameTypedOnTheInput)
{
    // A leading number is enough here and the words after it are ignored, while the fix question
    // refuses "3x". The range of the keys does not limit the frame: -3 and 400 are set as typed.
    const struct {
        std::string line;
        float frame;   // the frame afterwards (it starts at 4)
        bool drawn;
        const char *message;
    } cases[] = {
        {"7\n", 7, true, ""},
        {"  12 and more\n", 12, true, ""},
        {"-3\n", -3, true, ""},         // before the range: the first key shows
        {"400\n", 400, true, ""},       // beyond it: the last key shows
        {"seven\n", 4, false, "not a frame number"},
        {"\n", 4, false, "not a frame number"},
        {"99999999999999999999\n", 4, false, "not a frame number"},
        {std::string(101, '5') + "\n", 4, false, "longer than 100"},
        {"", 4, false, "end of input"},
    };
    animated({1, 9});
    for (const auto &c : cases) {
        plog().frames.clear();
        // No row types 4, so a frame of 4 afterwards means that the answer was refused and nothing
        // was changed.
        set_current_frame(4);
        input(c.line);
        const std::string out = captured_stdout([] { play_animation(PLAY_GOTO); });
        // The prompt goes to the player's output, whereas the messages checked below go to
        // standard output.
        EXPECT_EQ(output(), "frame ?\n") << c.line;
        EXPECT_EQ(get_current_frame(), c.frame) << c.line;
        EXPECT_EQ(plog().frames.size(), c.drawn ? 1u : 0u) << c.line;
        // For the accepted rows the message is empty and is found in any text, so only the refused
        // rows test the wording.
        EXPECT_NE(out.find(c.message), std::string::npos) << c.line << out;
        fclose(plog().in);
        fclose(plog().out);
        // Cleared because the streams are closed already; TearDown would otherwise close the last
        // pair a second time.
        plog().in = plog().out = nullptr;
    }
}

TEST_F(AnimationCommands, FrameLinesOfTheInput)
{
    const struct {
        std::string text;
        frame_line result;
        std::string line;
        // What is still unread afterwards. A line that is too long is read up to its newline, so
        // the next read starts on a fresh line: of 101 characters 100 are kept, one is dropped,
        // and "x" remains.
        std::string rest;
    } cases[] = {
        {"12\nx", frame_line::ok, "12", "x"},
        {"12", frame_line::ok, "12", ""},
        {"\n\n", frame_line::ok, "", "\n"},
        {"", frame_line::end_of_input, "", ""},
        {std::string(100, 'a') + "\nx", frame_line::ok, std::string(100, 'a'), "x"},
        {std::string(101, 'a') + "\nx", frame_line::too_long, std::string(100, 'a'), "x"},
        {std::string(5000, 'b'), frame_line::too_long, std::string(100, 'b'), ""},
    };
    for (const auto &c : cases) {
        // The cast only satisfies the signature; a stream opened with "r" does not write to the
        // buffer.
        FILE *f = fmemopen(const_cast<char *>(c.text.data()), c.text.size(), "r");
        if (c.text.empty())
            f = fopen("/dev/null", "r");
        // Room for the longest accepted line and its terminating zero.
        char buf[FRAME_LINE_SIZE + 1];
        EXPECT_EQ(read_frame_line(f, buf), c.result) << c.text.substr(0, 20);
        // The buffer has to be a terminated string for all three results, also at the end of the
        // input, where it is empty.
        EXPECT_EQ(std::string(buf), c.line);
        std::string rest;
        for (int ch; (ch = fgetc(f)) != EOF;)
            rest += char(ch);
        EXPECT_EQ(rest, c.rest);
        fclose(f);
    }
}

// ---- Fixing key shapes -------------------------------------------------------------

TEST_F(AnimationCommands, FixAsksWithTheWindowNameAndMakesAKey)
{
    nurbs *plain = curve(2);
    set_current_model(plain);
    set_model_windows(plain, 0, 1);
    nurbsdel(plain);
    // With 0 the shape is the one in the window, and no reference is handed over.
    ask_fix_frame(get_current_model(), 0);
    ASSERT_EQ(questions(), (std::vector<std::string>{"fix model on frame ?"}));
    answer_received("6");
    nurbs *anim = get_current_model();
    EXPECT_EQ(anim->oper, Animation);
    EXPECT_EQ(key_count(anim), 1);
    EXPECT_EQ(get_current_frame(), 6);
    EXPECT_EQ(pending_fix_shape(nullptr), nullptr);
    // A second fix at another frame adds the key at position 1.
    ask_fix_frame(anim, 0);
    answer_received("10");
    ASSERT_EQ(key_count(anim), 2);
    // Positions are shares of the frame range, not frame numbers: with keys at 6 and 10 the later
    // one lies at 1.
    EXPECT_DOUBLE_EQ(anim->Target->Next2->pos, 1.0);
}

TEST_F(AnimationCommands, AnAnswerThatIsNoFrameIsRefusedAndAskedAgain)
{
    nurbs *anim = animated({1, 5});
    // With 1 the command takes over the curve's reference, so the test does not delete it. Of the
    // texts below, "inf" and "1e9" could pass as numbers but are no usable frames.
    ask_fix_frame(curve(3), 1);
    // Each refused text: said why, the question asked again, the shape
    // still pending, no key added.
    for (const char *text : {"later", "abc", "", "3x", "inf", "1e9"}) {
        const size_t asked = questions().size();
        const std::string out = captured_stdout([&] { answer_received(text); });
        EXPECT_NE(out.find("refused"), std::string::npos) << text << ": " << out;
        EXPECT_EQ(questions().size(), asked + 1) << text;
        // Compared with the question before it, so the wording must not change from one refusal to
        // the next.
        EXPECT_EQ(questions().back(), questions()[asked - 1]) << text;
        EXPECT_NE(pending_fix_shape(nullptr), nullptr) << text;
        EXPECT_EQ(key_count(anim), 2) << text;
    }
    // The same pending shape is still accepted after six refusals, and it lands between the keys
    // at 1 and 5.
    answer_received("3");
    EXPECT_EQ(key_count(anim), 3);
    EXPECT_EQ(pending_fix_shape(nullptr), nullptr);
}

TEST_F(AnimationCommands, AFixQuestionDroppedForAnotherReleasesTheShape)
{
    animated({1, 5});
    // Counted before the new curve is made, so coming back to this number proves that the curve
    // was freed and not merely forgotten.
    const int64_t live = nurbs_live_count();
    ask_fix_frame(curve(3), 1);
    EXPECT_NE(pending_fix_shape(nullptr), nullptr);
    static const char *const other[] = {"other ?"};
    // Asking anything else drops the pending question, and its shape must go with it although no
    // answer came.
    ask_questions(1, other, [](char **) {});
    EXPECT_EQ(pending_fix_shape(nullptr), nullptr);
    EXPECT_EQ(nurbs_live_count(), live);
    cancel_questions();
}

TEST_F(AnimationCommands, AReplacedShapeFromAFileIsReleased)
{
    animated({1, 5});
    const int64_t live = nurbs_live_count();
    ask_fix_frame(curve(3), 1);
    ask_fix_frame(curve(4), 1);
    ask_fix_frame(curve(5), 1);
    // Three curves were made but only the last is pending; the two it replaced are gone.
    EXPECT_EQ(nurbs_live_count(), live + 1);
    answer_received("3");
    EXPECT_EQ(pending_fix_shape(nullptr), nullptr);
}

TEST_F(AnimationCommands, KeyShapesFromAFile)
{
    const struct {
        bool patch;
        int keys_after;
    } cases[] = {{false, 3}, {true, 2}};
    for (const auto &c : cases) {
        nurbs *anim = animated({1, 5});
        const int64_t live = nurbs_live_count();
        const std::string out = captured_stdout([&] {
            ask_fix_frame(c.patch ? patch() : curve(7), 1);
            answer_received("3");
        });
        EXPECT_EQ(key_count(anim), c.keys_after) << c.patch;
        if (c.patch) {
            EXPECT_NE(out.find("cannot be a key shape"), std::string::npos) << out;
            // The refused patch was handed over as well, so the command has to free it. For the
            // curve the count is not compared, as an accepted key adds records.
            EXPECT_EQ(nurbs_live_count(), live);
        }
    }
}

TEST_F(AnimationCommands, FixWithoutAShapeInTheWindow)
{
    set_current_display_window(nullptr);
    const std::string out = captured_stdout(
        [] { cb_fix_nurbs(nullptr, &reason0, nullptr); });
    EXPECT_TRUE(questions().empty());
    EXPECT_NE(out.find("no shape"), std::string::npos) << out;
    // The question pending while the window empties.
    set_current_display_window(get_3D_window(0));
    // Asked while the window shows a shape, answered after it shows none: the window has to be
    // looked at again when the answer arrives, not only when the question is put.
    ask_fix_frame(get_current_model(), 0);
    set_current_display_window(nullptr);
    const std::string out2 = captured_stdout([] { answer_received("4"); });
    EXPECT_NE(out2.find("no shape"), std::string::npos) << out2;
    EXPECT_NE(get_current_model()->oper, Animation);
}

// ---- Removing the animation and the key-shape operations ---------------------------

TEST_F(AnimationCommands, RemoveAnimationKeepsTheShownShape)
{
    nurbs *anim = animated({1, 5});
    cb_animation(nullptr, &reason5, nullptr);
    nurbs *model = get_current_model();
    // The record itself stays and only loses its keys and links, so pointers to the model remain
    // valid.
    EXPECT_EQ(model, anim);
    EXPECT_EQ(model->oper, Nonoperator);
    EXPECT_EQ(model->Target, nullptr);
    EXPECT_EQ(model->Operator_nu, nullptr);
    // Again: no animation left, only a message.
    const std::string out =
        captured_stdout([] { cb_animation(nullptr, &reason5, nullptr); });
    EXPECT_NE(out.find("no animation"), std::string::npos) << out;
}

TEST_F(AnimationCommands, ArmingTheSameCommandTwiceDisarms)
{
    const int32_t prop = property_id("animation_nondestro");
    EXPECT_EQ(arm_animation(3, "animation_nondestro"), 1);
    typed_window *tw = typed_window_by_index(TW_MODEL);
    EXPECT_EQ(tw->current.entries[1].key, prop);
    EXPECT_EQ(tw->current.entries[1].selected, animation_selected);
    // Arming returns 1 when the command is armed and 0 when the same one was armed already and is
    // switched off, which empties entry 1.
    EXPECT_EQ(arm_animation(3, "animation_nondestro"), 0);
    EXPECT_EQ(tw->current.entries[1].key, 0);
    EXPECT_EQ(arm_animation(3, "animation_nondestro"), 1);
    // A different command replaces the armed one at once; it does not need to be disarmed first.
    EXPECT_EQ(arm_animation(0, "animation"), 1);
    EXPECT_EQ(tw->current.entries[1].key, property_id("animation"));
}

TEST_F(AnimationCommands, KeyMarkOperations)
{
    nurbs *anim = animated({1, 5, 9});
    nurbs *second = anim->Target->Next2;
    // These cells stand for what a pick hands over: the record, the kind of thing picked and the
    // operation's code.
    opcell cells[6] = {};
    cells[NP_RECORD].p = second;
    cells[NP_KIND].i = SEL_KEYLINE;
    // Code 1 does nothing; code 4 deletes the key.
    cells[ANIMATION_CODE_CELL].i = 1;
    timevalue_animation(nullptr, cells);
    EXPECT_EQ(key_count(anim), 3);
    cells[ANIMATION_CODE_CELL].i = 4;
    timevalue_animation(nullptr, cells);
    EXPECT_EQ(key_count(anim), 2);
    // Code 0 moves the last key; in keyboard mode by the typed amount.
    nurbs *last = anim->Target->Next2;
    // The deleted key must not be used again, so the cell gets the remaining last key before the
    // next call.
    cells[NP_RECORD].p = last;
    cells[ANIMATION_CODE_CELL].i = 0;
    const double start = last->pos;
    set_transform_keyboard(1);
    timevalue_animation(nullptr, cells);
    // Switched off before the answer: the keyboard mode decides only how the move starts, and the
    // pending question still applies.
    set_transform_keyboard(0);
    ASSERT_EQ(questions(), (std::vector<std::string>{"move shape ?"}));
    // The number is an amount to add, not a new position: a key at 1 goes to 0.5.
    answer_received("-0.5");
    EXPECT_DOUBLE_EQ(last->pos, start - 0.5);
    EXPECT_EQ(key_being_moved(), nullptr);
    // The drag adds to the starting position, clamped; cancel gives the
    // start back.
    begin_move_key(last);
    ASSERT_EQ(key_being_moved(), last);
    const double start2 = last->pos;
    move_key_step(0, -0.25);
    EXPECT_DOUBLE_EQ(last->pos, start2 - 0.25);
    // Steps count from the position at the start of the drag, not from the last step. From 0.5
    // this one gives 3.5, which is clamped to 1; the step before gave 0.25.
    move_key_step(0, 3);
    EXPECT_DOUBLE_EQ(last->pos, 1.0);
    end_move_key(1);
    EXPECT_DOUBLE_EQ(last->pos, start2);
    EXPECT_EQ(key_being_moved(), nullptr);
}

TEST_F(AnimationCommands, FrameDragOverTheAnimationRange)
{
    animated({10, 30});
    set_current_frame(12);
    ASSERT_EQ(begin_frame_drag(), 1);
    frame_drag_step(0.25, 0); // a quarter of the pointer's width: 0.25 * 2 * 20 frames
    EXPECT_EQ(get_current_frame(), 22);
    // Again measured from frame 12: -0.1 * 2 * 20 = -4 gives 8. Adding to the 22 of the step
    // before would give 18.
    frame_drag_step(-0.1, 0);
    EXPECT_EQ(get_current_frame(), 8);
    // Each step rounds the starting frame plus the share of the range to
    // the nearest whole frame (halves go up).
    const struct {
        // One unit of dx is 40 frames here: 0.0125 is half a frame, -0.8 gives 12 - 32 = -20 and
        // 1.0 gives 52. The drag is not held within 10 to 30.
        double dx;
        float frame;
    } steps[] = {
        {0.0125, 13},   // 12.5
        {-0.0125, 12},  // 11.5
        {-0.0126, 11},  // 11.496
        {0.0124, 12},   // 12.496
        {-0.8, -20},    // beyond the range's start
        {1.0, 52},
    };
    for (const auto &step : steps) {
        frame_drag_step(step.dx, 0);
        EXPECT_EQ(get_current_frame(), step.frame) << step.dx;
    }
    // Ending with 1 cancels and brings back the starting frame; ending with 0, as below, keeps the
    // frame reached.
    end_frame_drag(1);
    EXPECT_EQ(get_current_frame(), 12);
    // A frame typed as 2.5 is the whole frame 3 before any drag starts.
    set_current_frame(2.5f);
    ASSERT_EQ(begin_frame_drag(), 1);
    frame_drag_step(0.0125, 0);
    EXPECT_EQ(get_current_frame(), 4); // 3 + 0.5
    end_frame_drag(0);
    EXPECT_EQ(get_current_frame(), 4);
}

// Edit > Undo (or any command that replaces the model) given halfway
// through a drag of the frame line ends the drag as button 3 does: the
// stream stops, the starting frame comes back, and a late motion changes
// nothing.
TEST_F(AnimationCommands, AnUndoHalfwayThroughAFrameDragEndsIt)
{
    animated({10, 30});
    set_current_frame(12);
    // Leaves cancel_stream as the only registered end, so it alone has to stop the drag when the
    // undo runs.
    reset_running_ends();
    add_running_end(cancel_stream);
    // Unlike begin_frame_drag, this also opens the pointer stream, which is what the undo has to
    // close.
    start_frame_drag();
    ASSERT_GT(current_stream().active, 0);
    frame_drag_step(0.25, 0);
    EXPECT_EQ(get_current_frame(), 22);
    last_undo(1);
    EXPECT_EQ(current_stream().active, 0);
    EXPECT_EQ(get_current_frame(), 12);
    frame_drag_step(0.25, 0);
    EXPECT_EQ(get_current_frame(), 12);
    // The list outlives the test, so the entry is taken out again for the tests that follow.
    reset_running_ends();
}

} // namespace

namespace {

// ---- Wire mode, facets and evaluation -------------------------------------------------

int reason_next = -1;
int reason_triangles = 2;
int reason_facets = 2;

TEST_F(AnimationCommands, WireModes)
{
    // Reason -1 steps on to the next mode, 2 asks for triangles directly. With evaluation on,
    // asking for triangles gives WIRE_CONT_POLYGON, and so does stepping on from the patch bounds.
    const struct {
        int32_t eval;
        int32_t from;
        int *reason;
        int32_t to;
    } cases[] = {
        {0, WIRE_CONT_POLYGON, &reason_next, WIRE_ISO_LINES},
        {0, WIRE_ISO_LINES, &reason_next, WIRE_PATCH_BOUNDS},
        {0, WIRE_ISO_LINES, &reason_triangles, WIRE_TRIANGLES},
        {1, WIRE_ISO_LINES, &reason_triangles, WIRE_CONT_POLYGON},
        {1, WIRE_PATCH_BOUNDS, &reason_next, WIRE_CONT_POLYGON},
    };
    for (const auto &c : cases) {
        set_eval_flag(c.eval);
        set_wire_mode(c.from);
        cb_nurbs_wire_mode(nullptr, c.reason, nullptr);
        EXPECT_EQ(get_wire_mode(), c.to) << c.eval << " " << c.from << " " << *c.reason;
    }
    // Evaluation and wire mode are global settings that SetUp does not set itself, so the test
    // leaves fixed values behind.
    set_eval_flag(1);
    set_wire_mode(WIRE_ISO_LINES);
}

TEST_F(AnimationCommands, EvaluationToggleReappliesTheWireMode)
{
    set_eval_flag(0);
    set_wire_mode(WIRE_TRIANGLES);
    int reason = 2;
    // The last field is the state of the toggle, which works in reverse: 1 turns evaluation off, 0
    // turns it on.
    yot_button_callback_struct on{2, nullptr, 1};
    cb_myeval(nullptr, &reason, &on); // the toggle on: evaluation off
    EXPECT_EQ(get_eval_flag(), 0);
    EXPECT_EQ(get_wire_mode(), WIRE_TRIANGLES);
    yot_button_callback_struct off{2, nullptr, 0};
    cb_myeval(nullptr, &reason, &off);
    EXPECT_EQ(get_eval_flag(), 1);
    // Triangles are not kept with evaluation on, so the toggle has to apply the mode again and
    // ends at WIRE_CONT_POLYGON.
    EXPECT_EQ(get_wire_mode(), WIRE_CONT_POLYGON);
    set_wire_mode(WIRE_ISO_LINES);
}

TEST_F(AnimationCommands, FacetsAnswers)
{
    const struct {
        const char *answer;
        int32_t facets;
    } cases[] = {{"20", 20}, {"0", 20},  {"-3", 20}, {"many", 20}, {"99999999999", 20},
                 {"7x", 20}, {"2.5", 20}, {"7", 7}};
    // Differs from all the answers, so the first row shows a real change to 20. The refused rows
    // keep that 20, and the last one shows that a good answer still works after them.
    set_facets(13);
    for (const auto &c : cases) {
        questions().clear();
        const int32_t before = get_facets();
        cb_facets(nullptr, &reason_facets, nullptr);
        // The question quotes the value in force, so it also shows what the row before left
        // behind.
        ASSERT_EQ(questions(), (std::vector<std::string>{"facets (" + std::to_string(before) + ") ?"}));
        captured_stdout([&] { answer_received(c.answer); });
        EXPECT_EQ(get_facets(), c.facets) << c.answer;
    }
    set_facets(13);
}

} // namespace

namespace {

int reason_toggle = 1;

TEST_F(AnimationCommands, TimeCurveEditingOnAndOff)
{
    // Without an animation nothing is entered, but entry 1 takes "framenr".
    cb_edit_timecurve(nullptr, &reason_toggle, nullptr);
    EXPECT_EQ(in_timecurve_edit(), 0);
    typed_window *tw = get_3D_window(0)->tw;
    // The entry is filled even though the editing was refused, because there is no animation to
    // edit.
    EXPECT_EQ(tw->current.entries[1].key, nurbs_entity_classes().framenr);
    EXPECT_EQ(tw->current.entries[1].handler, nullptr);
    EXPECT_EQ(timecurve_typed_window(), tw);

    animated({1, 5});
    cb_edit_timecurve(nullptr, &reason_toggle, nullptr);
    EXPECT_NE(in_timecurve_edit(), 0);
    // The same callback enters and leaves: a second call with the same reason ends the editing.
    cb_edit_timecurve(nullptr, &reason_toggle, nullptr);
    EXPECT_EQ(in_timecurve_edit(), 0);
    // Removing the animation while editing its time curve leaves the editing.
    cb_edit_timecurve(nullptr, &reason_toggle, nullptr);
    ASSERT_NE(in_timecurve_edit(), 0);
    // The time curve goes away with the animation, so the editing must end here without another
    // toggle.
    cb_animation(nullptr, &reason5, nullptr);
    EXPECT_EQ(in_timecurve_edit(), 0);
    EXPECT_EQ(get_current_model()->oper, Nonoperator);
}

} // namespace

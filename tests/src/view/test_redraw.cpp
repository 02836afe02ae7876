// Redraw scheduling without an X server: the work procedure, the kinds of
// request, what a window draws and in which order, the update mode, enabled
// windows and the select sets. A recording backend stands in for Xt and the
// 3D window slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "view/redraw.h"

namespace {

// Shared record of what happens during a test: the fake backend, the drawing callbacks and the
// hooks append one text line per call, and the tests compare whole lines in order. A changed
// wording in one of these functions therefore changes expected values further down. The list
// outlives a single test, so SetUp empties it.
std::vector<std::string> &log()
{
    static std::vector<std::string> l;
    return l;
}

// Switches and counters of the fake Xt side. SetUp assigns a fresh value, so slots count from 0 in
// each test and no widget is marked unmanaged.
struct fake_x {
    XtWorkProc proc = nullptr;
    int installs = 0;
    int removes = 0;
    int pending = 0;
    int next_slot = 0;
    bool open_fails = false;
    Widget unmanaged = nullptr;
};

fake_x &fx()
{
    static fake_x f;
    return f;
}

// Keeps the procedure without running it; a test makes the passes itself by calling fx().proc. The
// returned id is the install count, so the first one is 1.
XtWorkProcId fake_add(XtWorkProc proc, XtPointer)
{
    fx().proc = proc;
    fx().installs++;
    return XtWorkProcId(fx().installs);
}
// Counts the removal but leaves proc set, so a removed procedure can still be called through fx().
void fake_remove(XtWorkProcId)
{
    fx().removes++;
}
int fake_pending()
{
    return fx().pending;
}
// With unmanaged at its null default, each non-null widget counts as managed.
int fake_managed(Widget w)
{
    return w != nullptr && w != fx().unmanaged;
}
// A failed open logs nothing and uses up no slot number, so a test can expect an empty log and the
// next successful open gets the number that was due.
int32_t fake_open(Widget, int32_t *slot, int32_t)
{
    if (fx().open_fails) {
        *slot = -1;
        return 0;
    }
    *slot = fx().next_slot++;
    log().push_back("open " + std::to_string(*slot));
    return 1;
}
int32_t fake_buffer(int32_t slot, int32_t buf, int32_t clear)
{
    log().push_back("buffer " + std::to_string(slot) + " " + std::to_string(buf) + " " +
                    std::to_string(clear));
    return 1;
}
// The matrices are arrays, so the comparison is between addresses: " F" appears when the caller
// passes window_fixed_matrix itself, not a copy with equal elements.
void fake_camera(int32_t, const matrix4 m, int32_t square)
{
    log().push_back(std::string("camera ") + (square ? "square" : "fixed") +
                    (m == window_fixed_matrix ? " F" : ""));
}
int32_t fake_flush(int32_t slot, int32_t to, int32_t from)
{
    log().push_back("flush " + std::to_string(slot) + " " + std::to_string(to) + " " +
                    std::to_string(from));
    return 1;
}

// Initialised by position, so the order here has to follow the members of redraw_backend.
const redraw_backend fake_backend = {fake_add,  fake_remove, fake_pending, fake_managed,
                                     fake_open, fake_buffer, fake_camera,  fake_flush};

// A class whose instances record their drawing; data cell 0 is the label,
// cell 1 what must_be_displayed answers.
void rec_display(opdata *d)
{
    // The callback gets only its instance data; the window comes from the redraw state, and "?"
    // would show that drawing ran with no window set.
    display_window *dw = window_being_drawn();
    log().push_back(std::string("display ") + static_cast<const char *>(d->cell[0].p) + " in " +
                    (dw != nullptr ? dw->name : "?"));
}
int rec_must(opdata *d)
{
    return d->cell[1].i;
}
void rec_displayed(opdata *d)
{
    log().push_back(std::string("displayed ") + static_cast<const char *>(d->cell[0].p));
}

// One class object serves all tests and both typed windows. What differs per instance, label and
// answer, sits in the opdata cells.
entity *recording_class()
{
    static entity *e = make_entity("recorder", 0, rec_display, rec_must, rec_displayed, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    return e;
}

void hook_undo()
{
    log().push_back("force_prep_undo");
}
void hook_release(int32_t slot)
{
    log().push_back("release " + std::to_string(slot));
}

// Turns a small number into a distinct non-null pointer. The fakes compare it and do not look
// behind it, so no toolkit widget is needed.
Widget fake_widget(uintptr_t n)
{
    return reinterpret_cast<Widget>(n);
}

size_t count_of(const std::string &line)
{
    // Each comparison adds 0 or 1, so n is the number of exact matches; a longer line that merely
    // starts the same does not count.
    size_t n = 0;
    for (const auto &l : log())
        n += l == line;
    return n;
}

// Two typed windows: "model" shown in w1 and w2, "trim" in w3. Each world
// list holds one recording instance, each typed window a camera "xy".
class Redraw : public testing::Test {
public:
    typed_window *model = nullptr, *trim = nullptr;
    display_window *w1 = nullptr, *w2 = nullptr, *w3 = nullptr;

    void SetUp() override
    {
        // The fakes and the backend come first, because building and drawing the windows below
        // already goes through them.
        fx() = fake_x{};
        log().clear();
        set_redraw_backend(&fake_backend);
        reset_redraw_state();
        // Hooks not set here stay empty; a test that needs another one, such as last_undo, sets it
        // itself.
        redraw_hook_table() = redraw_hooks{};
        redraw_hook_table().force_prep_undo = hook_undo;
        redraw_hook_table().release_latched_button = hook_release;
        model = add_typed_window("model");
        trim = add_typed_window("trim");
        add_instance(model, "m", 0, false);
        add_instance(trim, "t", 0, false);
        // The last argument puts "mfix" in the list drawn with the fixed matrix, while "m" and "t"
        // go in the world lists.
        add_instance(model, "mfix", 0, true);
        for (typed_window *tw : {model, trim})
            add_camera(&tw->cameras, "xy", matrix4identity);
        // The last argument is the number of buffers: w1 has two, w2 draws on its single one, and
        // w3 draws into buffer 2 and is flushed onto buffer 0.
        w1 = add_display_window("w1", fake_widget(1), 2);
        w2 = add_display_window("w2", fake_widget(2), 1);
        w3 = add_display_window("w3", fake_widget(3), 3);
        for (display_window *dw : {w1, w2})
            connect_typed_window(dw, "model");
        connect_typed_window(w3, "trim");
        for (display_window *dw : {w1, w2, w3})
            connect_camera(dw, "xy");
        // Has to come last: it uses up the changed and forced marks of the setup and opens the
        // slots in window order, giving w1, w2 and w3 the slots 0, 1 and 2 that the expected lines
        // name.
        settle();
    }

    void TearDown() override
    {
        // Taken apart in the reverse direction: no window is current when it is deleted, and the
        // windows go before the typed windows they point to.
        set_current_display_window(nullptr);
        for (display_window *dw : {w1, w2, w3})
            del_display_window(dw);
        del_typed_window(model);
        del_typed_window(trim);
        reset_redraw_state();
        redraw_hook_table() = redraw_hooks{};
        set_redraw_backend(nullptr);
    }

    static void add_instance(typed_window *tw, const char *label, int32_t must, bool fixed)
    {
        opdata d{};
        // The labels are string literals, so the pointer stays valid for as long as the instance
        // lives; the cast is needed because the cell holds a non-const pointer, and rec_display
        // only reads through it.
        d.cell[0].p = const_cast<char *>(label);
        d.cell[1].i = must;
        if (fixed)
            add_fixed_display_callback(tw, recording_class(), &d);
        else
            add_display_callback(tw, recording_class(), &d);
    }

    // Draws everything once so that no window, camera or typed window is
    // marked changed or forced; then forgets what was recorded.
    void settle()
    {
        // Forced, so that unchanged windows are drawn too and windows without a slot get one.
        display_all_now(1);
        log().clear();
    }

    // Runs the work procedure as Xt would while idle; returns the number of
    // passes until it removed itself (0 when it is not installed).
    int run_idle(int limit = 100)
    {
        // Without this check a procedure left in fx() from an earlier redraw would be run although
        // nothing is installed.
        if (!current_redraw_request().installed)
            return 0;
        // A true result is how an Xt work procedure asks to be removed. The pass that returns it
        // is counted as well.
        for (int pass = 1; pass <= limit; pass++)
            if (fx().proc(nullptr))
                return pass;
        // Still installed after the limit; -1 cannot be mistaken for a number of passes and keeps
        // a procedure that never finishes from hanging the test.
        return -1;
    }

    // Filters the log down to drawing in order. The blank in the prefix matters: without it the
    // "displayed" lines would match too.
    std::vector<std::string> drawn() const
    {
        std::vector<std::string> d;
        for (const auto &l : log())
            if (l.rfind("display ", 0) == 0)
                d.push_back(l);
        return d;
    }
};

TEST_F(Redraw, BurstOfRequestsGivesOneRedrawOfAllWindows)
{
    // 300 requests of three kinds, and the first of them is enough to install the procedure; the
    // rest only add to the pending request.
    for (int i = 0; i < 100; i++) {
        request_all_display_forced();
        request_typed_window_display(trim);
        request_window_display(w2);
    }
    EXPECT_EQ(fx().installs, 1);
    EXPECT_EQ(current_redraw_request().num_waits, REDRAW_IDLE_PASSES);
    // The idle passes are waited out first and the draw happens in the pass after them, hence one
    // more.
    EXPECT_EQ(run_idle(), REDRAW_IDLE_PASSES + 1);
    // Windows come in the order they were added, and within a window the world list is drawn
    // before the fixed list.
    const std::vector<std::string> want = {
        "display m in w1", "display mfix in w1", "display m in w2", "display mfix in w2",
        "display t in w3"};
    EXPECT_EQ(drawn(), want);
    // The button is released once per redraw, not once per request or window.
    EXPECT_EQ(count_of("release 0"), 1u);
    EXPECT_EQ(current_redraw_request().installed, 0);
    EXPECT_EQ(current_redraw_request().all, 0);
    EXPECT_EQ(current_redraw_request().typed, 0);
    EXPECT_EQ(current_redraw_request().window, 0);
    // The next request installs the procedure again.
    request_all_display();
    EXPECT_EQ(fx().installs, 2);
}

TEST_F(Redraw, ThreeRequestKindsThenIdleRedrawAllOnce)
{
    // The sole reason to draw here, as none of the three requests forces.
    model->changed = 1;
    request_all_display();
    request_typed_window_display(trim);
    request_window_display(w1);
    EXPECT_EQ(run_idle(), REDRAW_IDLE_PASSES + 1);
    // Unforced: only the windows of the changed typed window draw, but
    // every window was visited once.
    const std::vector<std::string> want = {"display m in w1", "display mfix in w1",
                                           "display m in w2", "display mfix in w2"};
    EXPECT_EQ(drawn(), want);
    // The hook runs once per visited window, so w3 counts although it had nothing to draw.
    EXPECT_EQ(count_of("force_prep_undo"), 3u);
}

TEST_F(Redraw, QueuedEventsHoldTheRedrawThenFiveIdlePassesThenTheDraw)
{
    request_all_display_forced();
    // While events are queued, a pass neither draws nor counts as idle: after 20 of them the full
    // wait is still ahead.
    fx().pending = 2;
    for (int i = 0; i < 20; i++)
        EXPECT_FALSE(fx().proc(nullptr));
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(current_redraw_request().num_waits, REDRAW_IDLE_PASSES);
    fx().pending = 0;
    for (int i = 0; i < REDRAW_IDLE_PASSES; i++) {
        EXPECT_FALSE(fx().proc(nullptr)) << "pass " << i;
        EXPECT_TRUE(drawn().empty());
    }
    EXPECT_TRUE(fx().proc(nullptr));
    // Two instances in w1, two in w2 and one in w3 make the 5 used throughout for a complete
    // redraw.
    EXPECT_EQ(drawn().size(), 5u);
}

// The force flag is kept across requests: a later unforced request does not take back an earlier
// forced one. The redraw itself clears it, so the second round draws nothing.
TEST_F(Redraw, ForceOfAnyRequestSinceTheLastRedrawCounts)
{
    request_all_display_forced();
    request_all_display();
    EXPECT_EQ(current_redraw_request().pending_force, 1);
    run_idle();
    EXPECT_EQ(drawn().size(), 5u) << "forced: unchanged windows draw too";
    EXPECT_EQ(current_redraw_request().pending_force, 0);
    log().clear();
    request_all_display();
    run_idle();
    EXPECT_TRUE(drawn().empty()) << "nothing changed and nothing forced";
}

TEST_F(Redraw, RequestKindsChooseTheirWindows)
{
    // Each row pairs one request function with the windows it should reach. The lambdas capture
    // nothing, so they convert to plain function pointers and get the fixture as an argument.
    struct {
        const char *what;
        void (*request)(Redraw *);
        std::vector<std::string> want;
    } cases[] = {
        {"typed window", [](Redraw *t) { request_typed_window_display(t->trim); },
         {"display t in w3"}},
        {"window: all windows of its typed window",
         [](Redraw *t) { request_window_display(t->w2); },
         {"display m in w1", "display mfix in w1", "display m in w2", "display mfix in w2"}},
        {"current window", [](Redraw *) { request_current_window_display(); },
         {"display t in w3"}},
        {"current typed window", [](Redraw *) { request_current_typed_window_display(); },
         {"display t in w3"}},
    };
    // Makes w3 the current window, so both "current" rows end up at "trim", which is shown there
    // alone.
    set_current_display_window(w3);
    for (const auto &c : cases) {
        settle();
        c.request(this);
        // The requests above carry no force, and after settle() nothing is changed; this adds the
        // force without which no window would draw.
        display_request(1);
        run_idle();
        EXPECT_EQ(drawn(), c.want) << c.what;
    }
}

TEST_F(Redraw, OneWindowModeDrawsOnlyTheCurrentWindow)
{
    int32_t all = 0, one = 1;
    // The first argument 1 sets the mode from the two variables; 0 reads it back into them.
    display_update_mode(1, &all, &one);
    set_current_display_window(w2);
    request_all_display_forced();
    run_idle();
    const std::vector<std::string> want = {"display m in w2", "display mfix in w2"};
    EXPECT_EQ(drawn(), want);
    log().clear();
    // The request names the typed window of w3, yet w2 is drawn, because the mode picks the window
    // before the kind of request is looked at.
    request_typed_window_display(trim);
    display_request(1);
    run_idle();
    EXPECT_EQ(drawn(), want) << "one window wins over a typed-window request";
}

TEST_F(Redraw, UpdateAllTurnsEveryRequestIntoAllWindows)
{
    int32_t all = 1, one = 0;
    display_update_mode(1, &all, &one);
    // On its own this would draw one line, "t" in w3; the mode widens it to all five.
    request_typed_window_display(trim);
    display_request(1);
    run_idle();
    EXPECT_EQ(drawn().size(), 5u);
    // Start values the mode cannot have, so the checks fail if a variable is not written.
    int32_t got_all = -1, got_one = -1;
    display_update_mode(0, &got_all, &got_one);
    EXPECT_EQ(got_all, 1);
    EXPECT_EQ(got_one, 0);
}

TEST_F(Redraw, UnchangedWindowDrawsOnlyWhenForced)
{
    // Nothing at all may be logged: an unchanged window is not even cleared, or it would go blank.
    display_3D_window(w3, 0);
    EXPECT_TRUE(log().empty());
    display_3D_window(w3, 1);
    // Slot 2, last buffer 2, cleared. The world list is drawn under the square camera, then the
    // fixed matrix is set even though "trim" has no fixed instance, and the flush comes last so
    // that the finished picture appears at once.
    const std::vector<std::string> want = {
        "buffer 2 2 1", "camera square", "display t in w3", "camera fixed F", "flush 2 0 2"};
    EXPECT_EQ(log(), want) << "into the last buffer, flushed onto buffer 0";

    // Each row sets exactly one mark on a settled window and then draws unforced, so the drawing
    // can only come from that mark.
    struct {
        const char *what;
        void (*mark)(display_window *);
    } reasons[] = {
        {"window forced", [](display_window *dw) { dw->forced = 1; }},
        {"camera changed", [](display_window *dw) { camera_flags(dw->cam, CAMERA_CHANGED, 0); }},
        {"typed window changed", [](display_window *dw) { dw->tw->changed = 1; }},
        {"an instance must be drawn", [](display_window *dw) { dw->tw->world->data.cell[1].i = 1; }},
    };
    for (const auto &r : reasons) {
        settle();
        r.mark(w3);
        display_3D_window(w3, 0);
        EXPECT_EQ(drawn(), std::vector<std::string>{"display t in w3"}) << r.what;
        EXPECT_EQ(w3->forced, 0) << r.what;
        // The answer is instance data, which drawing does not clear, so it is put back by hand;
        // left at 1 it would make the window draw in any later unforced call.
        trim->world->data.cell[1].i = 0;
        end_display_3D_window(w3);
    }
}

TEST_F(Redraw, SingleBufferedWindowDrawsOnItselfWithoutFlush)
{
    display_3D_window(w2, 1);
    // Buffer 0 is both drawn into and visible, so there is nothing to flush. The fixed instance
    // follows the change to the fixed matrix.
    const std::vector<std::string> want = {"buffer 1 0 1", "camera square", "display m in w2",
                                           "camera fixed F", "display mfix in w2"};
    EXPECT_EQ(log(), want);
}

TEST_F(Redraw, ChangedTypedWindowIsClearedOnlyAfterAllItsWindowsDrew)
{
    // Asking for w1 draws w2 as well, since both show "model". If the mark were cleared after w1,
    // the unforced w2 would be skipped.
    model->changed = 1;
    request_window_display(w1);
    run_idle();
    // The "displayed" callbacks wait until both windows are done and run once per instance, not
    // once per window.
    const std::vector<std::string> want = {
        "display m in w1",  "display mfix in w1", "display m in w2", "display mfix in w2",
        "displayed m",      "displayed mfix",     "force_prep_undo", "force_prep_undo",
        "release 0"};
    // Leaves out the backend lines, whose order within a window other tests check.
    std::vector<std::string> seen;
    for (const auto &l : log())
        if (l.rfind("buffer", 0) != 0 && l.rfind("camera", 0) != 0 && l.rfind("flush", 0) != 0)
            seen.push_back(l);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(model->changed, 0);
}

TEST_F(Redraw, InstanceAskingToBeDrawnMarksItsTypedWindowChanged)
{
    // The fixed instance of "model" answers; both windows draw.
    model->window_fixed->data.cell[1].i = 1;
    // Unforced, with the answer of one instance as the only reason. Two instances in two windows
    // give 4 draws, and "m" is drawn although it did not ask.
    redisplay_typed_window(model, 0);
    EXPECT_EQ(drawn().size(), 4u);
    EXPECT_EQ(count_of("displayed m"), 1u);
    EXPECT_EQ(model->changed, 0);
}

TEST_F(Redraw, WindowsThatCannotDrawAreSkipped)
{
    // Two different obstacles: w1 has an unmanaged widget and w3 has no camera. Even a forced
    // redraw leaves just w2.
    fx().unmanaged = w1->widget;
    w3->cam = nullptr;
    display_all_now(1);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"display m in w2", "display mfix in w2"}));
    w3->tw = nullptr;
    display_3D_window(w3, 1);
    display_3D_window(nullptr, 1);
    redisplay_window(nullptr, 1);
    redisplay_typed_window(nullptr, 1);
    // The log was not cleared, so these are the two lines from above: the window without typed
    // window and the null calls added none.
    EXPECT_EQ(drawn().size(), 2u);
}

TEST_F(Redraw, SlotThatCannotOpenDrawsNothingAndIsTriedAgain)
{
    // Added after settle(), so its slot is not open yet and the first draw has to open it.
    display_window *fresh = add_display_window("w4", fake_widget(4), 2);
    connect_typed_window(fresh, "trim");
    connect_camera(fresh, "xy");
    fx().open_fails = true;
    display_3D_window(fresh, 1);
    // Without a slot the draw stops before the buffer is chosen, even though it is forced.
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(fresh->slot_open, 0);
    fx().open_fails = false;
    display_3D_window(fresh, 1);
    // Checked through drawn(), because the successful second try also logs "open 3".
    EXPECT_EQ(drawn(), std::vector<std::string>{"display t in w4"});
    EXPECT_EQ(fresh->slot_open, 1);
    // TearDown knows only w1 to w3, and this window has to go before "trim" does.
    del_display_window(fresh);
}

TEST_F(Redraw, DisabledWindowIsClearedAndEnablingDrawsAll)
{
    set_window_enabled(w3, 0);
    // Disabling clears buffer 0 directly, with no camera and no flush, so the window goes blank at
    // once.
    EXPECT_EQ(log(), std::vector<std::string>{"buffer 2 0 1"});
    log().clear();
    display_3D_window(w3, 1);
    EXPECT_EQ(log(), std::vector<std::string>{"buffer 2 0 1"}) << "blank, nothing drawn";
    log().clear();
    set_window_enabled(w3, 0);
    EXPECT_TRUE(log().empty()) << "already disabled";
    // The other windows are redrawn too, although their state did not change.
    set_window_enabled(w3, 1);
    EXPECT_EQ(drawn().size(), 5u) << "enabling draws every window at once, forced";
    EXPECT_EQ(fx().installs, 0) << "synchronously, without the work procedure";

    log().clear();
    fx().unmanaged = w2->widget;
    // An unmanaged widget makes the call a no-op: the window stays enabled and keeps that state
    // for when it is managed again.
    set_window_enabled(w2, 0);
    EXPECT_EQ(w2->enabled, 1) << "an unmanaged window keeps its state";
    set_window_enabled(nullptr, 0);
}

TEST_F(Redraw, SetWindowsEnabledGivesOneValueToOneWindow)
{
    // The first value goes to all windows except the named one, which gets the last value; this is
    // how a single window is left enabled.
    set_windows_enabled(0, w2, 1);
    EXPECT_EQ(w1->enabled, 0);
    EXPECT_EQ(w2->enabled, 1);
    EXPECT_EQ(w3->enabled, 0);
    // With no window named, the first value reaches all three, and the sum 1 + 1 + 1 shows it.
    set_windows_enabled(1, nullptr, 1);
    EXPECT_EQ(w1->enabled + w2->enabled + w3->enabled, 3);
}

void record_restore(const char *name)
{
    log().push_back(std::string("restore info ") + name);
}
void record_save(const char *name)
{
    log().push_back(std::string("save info ") + name);
}

TEST_F(Redraw, SelectSetsSaveUnderTheOldNameAndRestoreTheNew)
{
    // These two hooks make the order visible: the old set is saved before the new one is restored.
    redraw_hook_table().save_info_texts = record_save;
    redraw_hook_table().restore_info_texts = record_restore;
    auto handler = [](display_window *, int32_t, selected_callback_func, int32_t, int32_t) {
        return 0;
    };
    // From the empty start nothing is saved.
    set_proces_selection(model, 0, 5, handler, no_selected_callback);
    // 1 reports a real switch; 0 means that the set in force was kept.
    EXPECT_EQ(save_restore_select("points"), 1);
    EXPECT_EQ(log(), std::vector<std::string>{"restore info points"});
    EXPECT_EQ(find_proces_selection(model, ""), nullptr);
    EXPECT_STREQ(current_select_set(), "points");
    // Switching to the set in force changes nothing.
    log().clear();
    EXPECT_EQ(save_restore_select("points"), 0);
    EXPECT_TRUE(log().empty());
    // Away from "points": its entries are saved, "operator"'s restored.
    set_proces_selection(model, 1, 7, handler, no_selected_callback);
    EXPECT_EQ(save_restore_select("operator"), 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"save info points", "restore info operator"}));
    // The saved copy is found under the name of the set that was left, not of the one switched to.
    proces_selection *saved = find_proces_selection(model, "points");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->entries[1].key, 7);
    // Empties entry 1 while "operator" is in force, so the 7 found after switching back can only
    // come from the saved copy.
    set_proces_selection(model, 1, 0, nullptr, nullptr);
    save_restore_select("points");
    EXPECT_EQ(model->current.entries[1].key, 7) << "entries of \"points\" back in force";
    EXPECT_EQ(save_restore_select(nullptr), 0);
}

TEST_F(Redraw, SelectSetNamesAreComparedAndKeptOn199Characters)
{
    const std::string long_name(250, 'a');
    save_restore_select(long_name.c_str());
    // From 250 characters the first 199 are kept, which leaves room for the terminating zero.
    EXPECT_EQ(std::string(current_select_set()), long_name.substr(0, SELECT_SET_SIZE - 1));
    // Differs from the name in force only at character 200, beyond what is compared, so it counts
    // as the same set and nothing is switched.
    const std::string other = long_name.substr(0, 199) + "b";
    EXPECT_EQ(save_restore_select(other.c_str()), 0);
}

// The answer fake_last_undo gives. It is a global because the hook is a plain function pointer and
// cannot carry data.
int undo_steps_taken = 0;
int32_t fake_last_undo(int32_t steps)
{
    log().push_back("last_undo " + std::to_string(steps));
    return undo_steps_taken;
}
void fake_button_state(Widget, int32_t on)
{
    log().push_back("button " + std::to_string(on));
}

TEST_F(Redraw, UndoButtonIsSetOffWhenNothingWasUndone)
{
    redraw_hook_table().last_undo = fake_last_undo;
    redraw_hook_table().set_button_state = fake_button_state;
    // The callback receives the number of steps through its client data pointer, as Xt passes it.
    int steps = 3;
    undo_steps_taken = 2;
    cb_undo(nullptr, &steps, nullptr);
    // Two steps undone is fewer than the three asked for, but still not nothing, so the button is
    // left alone.
    EXPECT_EQ(log(), std::vector<std::string>{"last_undo 3"});
    log().clear();
    undo_steps_taken = 0;
    cb_undo(nullptr, &steps, nullptr);
    EXPECT_EQ(log(), (std::vector<std::string>{"last_undo 3", "button 0"}));
}

int continuous_calls = 0;
void count_continuous(opdata *d)
{
    // Adds the cell instead of 1, so the count also shows that the data given at the start reaches
    // the callback.
    continuous_calls += d->cell[0].i;
}

TEST_F(Redraw, ContinuousDisplayDrawsOnTheFirstAndEveryTwentyFirstPass)
{
    opdata d{};
    d.cell[0].i = 1;
    continuous_display(1, count_continuous, &d);
    testing::internal::CaptureStdout();
    // A second start is refused with a message and leaves the running one in place.
    continuous_display(1, count_continuous, &d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "continuous_display : already on\n");
    XtWorkProc proc = fx().proc;
    // 43 passes: the draws fall on passes 1, 22 and 43, which makes 3 calls. The procedure returns
    // false each time because it must stay installed until switched off.
    for (int i = 0; i < 1 + 21 * 2; i++)
        EXPECT_FALSE(proc(nullptr));
    EXPECT_EQ(continuous_calls, 3);
    continuous_display(0, nullptr, nullptr);
    EXPECT_EQ(fx().removes, 1);
}

} // namespace

#include "commands/animationcommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "build/animation.h"
#include "commands/filemenu.h"
#include "commands/transformcommand.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/property.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/wireframe.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/eventloop.h"
#include "x/infoline.h"
#include "x/questionbox.h"
#include "x/typednumber.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

namespace {

struct animation_state {
    Widget wire_button = nullptr;
    Widget eval_button = nullptr;
    Widget frame_field = nullptr;
    Widget timecurve_button = nullptr;
    Widget animation_button = nullptr;
    // The shape waiting for the answer of the fix question (one reference
    // held here) and whether it came from a file.
    nurbs *pending = nullptr;
    int32_t pending_from_file = 0;
    int32_t armed_code = -1;
    int32_t armed_property = 0;
    typed_window *timecurve_tw = nullptr;
    int32_t playing = 0;
    const animation_player *player = nullptr;
};

animation_state &state()
{
    static animation_state s;
    return s;
}

// ---- The X player ----------------------------------------------------------------

// Each frame of a play stays on screen for 1/25 s at least, so that the
// play can be watched however fast the drawing is.
constexpr std::chrono::milliseconds least_frame_time{40};
std::chrono::steady_clock::time_point frame_started;

void x_draw_now()
{
    frame_started = std::chrono::steady_clock::now();
    display_all_now(0);
}

// Events are dispatched while the frame is shown; a key or button press
// ends the play at once.
bool x_interrupted()
{
    return drain_events_until(frame_started + least_frame_time);
}

FILE *x_input()
{
    return stdin;
}

FILE *x_output()
{
    return stdout;
}

const animation_player x_player = {x_draw_now, x_interrupted, x_input, x_output};

const animation_player &player()
{
    return state().player != nullptr ? *state().player : x_player;
}

// ---- Helpers ---------------------------------------------------------------------

typed_window *current_typed_window()
{
    display_window *dw = current_display_window();
    return dw != nullptr ? dw->tw : nullptr;
}

nurbs *current_window_record()
{
    return get_typed_window_nurbs(current_typed_window());
}

// The Animation above record in the current model (null when none).
nurbs *animation_of(nurbs *record)
{
    nurbs *anim = nullptr;
    if (record == nullptr || !find_animation(get_current_model(), record, &anim))
        return nullptr;
    return anim;
}

void release_pending()
{
    animation_state &s = state();
    if (s.pending != nullptr)
        nurbsdel(s.pending);
    s.pending = nullptr;
    s.pending_from_file = 0;
}

void show_frame(float frame)
{
    set_current_frame(frame);
    refresh_frame_field();
    player().draw_now();
}

// The number of facets: a whole number from 1 to 10000; anything else is
// refused and asked again.
int32_t facets_check(const char *answer, const char *)
{
    int32_t n = 0;
    if (answer != nullptr && typed_whole_number(answer, &n) && n > 0 && n <= 10000)
        return 1;
    refusal_message("cb_facets", "facets unchanged (%d): give a whole number from 1 to 10000\n",
                    int(get_facets()));
    return 0;
}

void facets_answer(char **answers)
{
    int32_t n = 0;
    if (answers == nullptr || answers[0] == nullptr || !typed_whole_number(answers[0], &n))
        return;
    set_facets(n);
    display_all_now(1);
}

void show_wire_mode()
{
    animation_state &s = state();
    // The tool strip's button, until it has been pressed itself.
    if (s.wire_button == nullptr)
        lookup_widget_name("wire_button", &s.wire_button);
    const int32_t mode = get_wire_mode();
    if (mode >= 0 && mode < WIRE_MODE_COUNT)
        set_button_label(s.wire_button, wire_mode_names[mode]);
}

// The Animations below nu (nu itself left out), each once, in all; in
// selected those whose shown shape (the record or its blended Next and In
// records) holds a selected point. An Animation's key shapes and time curve
// are not shown and not searched.
struct animations_below {
    std::vector<nurbs *> all, selected;
};

void find_animations_below(nurbs *nu, nurbs *top, nurbs *nearest, animations_below &found,
                           int depth)
{
    constexpr int deepest = 10000;
    if (nu == nullptr || depth > deepest)
        return;
    const bool animation = nu->oper == Animation && nu != top;
    if (animation) {
        nearest = nu;
        if (std::find(found.all.begin(), found.all.end(), nu) == found.all.end())
            found.all.push_back(nu);
    }
    if (nearest != nullptr && nu->tags != nullptr && countnetag(nu->tags) > 0 &&
        std::find(found.selected.begin(), found.selected.end(), nearest) == found.selected.end())
        found.selected.push_back(nearest);
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++) {
        if (animation && (slot == SLOT_TARGET || slot == SLOT_OPERATOR_NU))
            continue;
        find_animations_below(*get_nurbs_pointer(nu, slot), top, nearest, found, depth + 1);
    }
}

// The record that a fix of record's shape gives a key. A record in no
// Animation would become one whose key holds its whole tree; an Animation
// nested in that tree would then be taken apart by the blend (its key
// shapes dropped with it). So when the tree holds Animations, the key goes
// to the one whose points are selected (the one the user edits); with none
// or several selected, nothing is fixed and the reason is given (null).
nurbs *fix_target(nurbs *record, const char *window)
{
    animations_below found;
    find_animations_below(record, record, nullptr, found, 0);
    if (found.all.empty())
        return record;
    if (found.selected.size() == 1)
        return found.selected.front();
    if (found.selected.empty())
        refusal_message("fix_answer",
                        "%s holds an animation: select a point of the animated record to fix "
                        "its shape\n",
                        window);
    else
        refusal_message("fix_answer",
                        "points of several animations are selected: select points of one\n");
    return nullptr;
}

// The key is applied at the frame in anim when the shape came from a file
// or belongs to anim, else in the Animation below record that the user
// edits, else the shape becomes an Animation of its own.
void fix_shape_at(nurbs *shape, int32_t from_file, nurbs *record, double frame)
{
    nurbs *anim = animation_of(record);
    if (!from_file && record != anim && !is_key_shape(anim, record)) {
        typed_window *tw = current_typed_window();
        nurbs *target = fix_target(record, tw != nullptr ? tw->name : "the window");
        if (target == nullptr)
            return;
        if (target != record) {
            anim = target;
            record = target;
            static char said[120];
            snprintf(said, sizeof said, "fix: a key added to the selected animation at frame %g",
                     frame);
            set_info_text(said);
        }
    }
    if (from_file) {
        if (anim == nullptr) {
            refusal_message("fix_answer", "the window's record is no animation: key shape not fixed\n");
            return;
        }
        if (shape->type != anim->type) {
            refusal_message("fix_answer", "a %s cannot be a key shape of a %s animation\n",
                            nurbstypename(shape->type), nurbstypename(anim->type));
            return;
        }
    }
    undo_current_model("primitive");
    set_current_frame(float(frame));
    refresh_frame_field();
    if (from_file)
        drop_animation(shape);
    else
        shape = record;
    if (from_file || shape == anim || is_key_shape(anim, shape))
        fix_nurbs_shape(anim, shape, frame);
    else
        fix_nurbs_shape(nullptr, shape, frame);
    if (shape->type == Patch)
        set_model_windows(get_current_model(), 0, 0);
}

// What an armed key-shape command (Animate > Move, Activate, Delete key
// shape) asks for: a key mark of the time curve.
void show_key_shape_prompt(int32_t code)
{
    const char *text = nullptr;
    switch (code) {
    case 0:
        text = transform_keyboard()
                   ? "move key shape: pick a key mark, then type the shift"
                   : "move key shape: pick a key mark of the time curve, drag with B2; B1 keeps, "
                     "B3 cancels";
        break;
    case 3: text = "activate key shape: pick a key mark of the time curve"; break;
    case 4: text = "delete key shape: pick a key mark of the time curve"; break;
    default: break;
    }
    if (text != nullptr)
        set_info_prompt(text);
}

} // namespace

// ---- Key shapes fixed at a frame -----------------------------------------------------

void ask_fix_frame(nurbs *shape, int from_file)
{
    animation_state &s = state();
    // The question waiting now (this one's, which lets its shape go, or
    // another command's) is dropped before the new shape is kept.
    cancel_questions();
    release_pending();
    if (shape == nullptr)
        return;
    if (!from_file)
        nurbsref(shape);
    s.pending = shape;
    s.pending_from_file = from_file != 0;
    typed_window *tw = current_typed_window();
    char label[80];
    snprintf(label, sizeof label, "fix %s on frame ?", tw != nullptr ? tw->name : "");
    const char *labels[] = {label};
    // Dropped for another command's question, the shape is let go.
    if (!ask_checked_questions(1, labels, fix_frame_check, fix_answer, release_pending))
        release_pending();
}

int32_t fix_frame_check(const char *answer, const char *question)
{
    double frame = 0;
    if (!number_answer(answer, question))
        return 0;
    typed_number(answer, &frame);
    if (std::fabs(frame) > double(FRAME_NUMBER_LIMIT)) {
        refusal_message("fix_answer", "frame %g refused: frames lie within -%ld to %ld\n", frame,
                        FRAME_NUMBER_LIMIT, FRAME_NUMBER_LIMIT);
        return 0;
    }
    return 1;
}

void fix_answer(char **answers)
{
    animation_state &s = state();
    nurbs *shape = s.pending;
    const int32_t from_file = s.pending_from_file;
    // The question is answered: the pending shape is ours to release below.
    s.pending = nullptr;
    s.pending_from_file = 0;
    // The window's record, held while the model changes under it.
    nurbs *record = current_window_record();
    if (record != nullptr)
        nurbsref(record);
    double frame = 0;
    // fix_frame_check took the answer: a number within the frame range.
    if (shape != nullptr && answers != nullptr && typed_number(answers[0], &frame)) {
        if (record == nullptr)
            refusal_message("fix_answer", "no shape in the current window\n");
        else
            fix_shape_at(shape, from_file, record, frame);
    }
    request_all_display();
    if (record != nullptr)
        nurbsdel(record);
    if (shape != nullptr)
        nurbsdel(shape);
}

nurbs *pending_fix_shape(int *from_file)
{
    if (from_file != nullptr)
        *from_file = state().pending_from_file;
    return state().pending;
}

// ---- Frames ------------------------------------------------------------------------

namespace {

// The frame as the field shows it: a whole number within the frames a user
// can set; beyond them (a model file may hold any key) in three significant
// digits, so that no frame needs more room than the lowest settable one.
std::string frame_text(double frame)
{
    char text[32];
    if (std::isfinite(frame) && std::fabs(frame) <= double(FRAME_NUMBER_LIMIT))
        snprintf(text, sizeof text, "%ld", std::lround(frame));
    else
        snprintf(text, sizeof text, "%.3g", frame);
    return text;
}

// The field is sized once, when it is made, for the widest text it can
// show: were it to widen with the frame's digits, every tool-strip button
// right of it would move under the pointer during a play.
void size_frame_field(Widget field)
{
    const std::string lowest = frame_text(-double(FRAME_NUMBER_LIMIT));
    const std::string beyond = frame_text(-8.88e38);
    const char *const texts[] = {lowest.c_str(), beyond.c_str()};
    size_button_for_labels(field, texts, 2);
}

} // namespace

void refresh_frame_field()
{
    Widget field = state().frame_field;
    if (field == nullptr)
        return;
    set_button_label(field, frame_text(get_current_frame()).c_str());
}

void set_animation_player(const animation_player *p)
{
    state().player = p;
}

int32_t animation_playing()
{
    return state().playing;
}

int32_t play_animation(int32_t mode)
{
    animation_state &s = state();
    if (s.playing) {
        // Events are dispatched between frames: a second start from a
        // callback would run a playback inside the first one.
        refusal_message("cb_play_animation", "an animation is playing already\n");
        return 0;
    }
    float first = 0, last = 0;
    if (!animation_frame_range(get_current_model(), &first, &last))
        return 0;
    const animation_player &p = player();
    s.playing = 1;
    char line[FRAME_LINE_SIZE + 1];
    if (mode == PLAY_RUN) {
        for (float f = first; f < last + 0.001f; f += 1) {
            show_frame(f);
            if (p.interrupted())
                break;
        }
    } else if (mode == PLAY_GOTO) {
        FILE *out = p.output();
        fputs("frame ?\n", out);
        fflush(out);
        const frame_line got = read_frame_line(p.input(), line);
        int32_t frame = 0;
        if (got == frame_line::end_of_input)
            refusal_message("cb_play_animation", "end of input: frame unchanged\n");
        else if (got == frame_line::too_long)
            refusal_message("cb_play_animation", "line longer than %d characters: frame unchanged\n",
                            FRAME_LINE_SIZE);
        else if (!parse_frame_number(line, &frame))
            refusal_message("cb_play_animation", "not a frame number: \"%s\"\n", line);
        else
            show_frame(float(frame));
    } else if (mode == PLAY_STEP) {
        FILE *in = p.input();
        bool input_ended = false;
        for (float f = first; f < last + 0.001f; f += 1) {
            show_frame(f);
            // End of input ends each wait as an empty line would.
            if (!input_ended && read_frame_line(in, line) == frame_line::end_of_input)
                input_ended = true;
        }
    }
    s.playing = 0;
    return 1;
}

// ---- The armed key-shape command ---------------------------------------------------------

int32_t arm_animation(int32_t code, const char *property)
{
    animation_state &s = state();
    int32_t id = property_id(property);
    if (id < 0)
        id = 0;
    if (s.armed_code == code && s.armed_property == id)
        id = 0; // the same command again: "none"
    s.armed_code = code;
    s.armed_property = id;
    if (id > 0)
        set_proces_selection_all(1, id, pick_3D_handler, animation_selected);
    else
        set_proces_selection_all(1, 0, nullptr, nullptr);
    return id > 0;
}

void armed_animation(int32_t *code, int32_t *property)
{
    if (code != nullptr)
        *code = state().armed_code;
    if (property != nullptr)
        *property = state().armed_property;
}

void animation_selected(pick_selection *candidates)
{
    animation_state &s = state();
    if (candidates == nullptr || candidates->instance == nullptr || s.armed_property <= 0)
        return;
    opcell data[OPDATA_CELLS + 1];
    for (int i = 0; i < OPDATA_CELLS; i++)
        data[i] = candidates->pick_data.cell[i];
    data[ANIMATION_CODE_CELL].l = 0;
    data[ANIMATION_CODE_CELL].i = s.armed_code;
    // The operation may change the candidate list (a redraw, a new pick):
    // the instance is taken first.
    display_callback *instance = candidates->instance;
    const int32_t property = s.armed_property;
    const auto all = int32_t(select_mode::all);
    do_property_phase(instance, property, all, 0, nullptr, 0);
    do_property_phase(instance, property, all, 1, data, 0);
    do_property_phase(instance, property, all, 2, nullptr, 0);
    request_all_display();
}

typed_window *timecurve_typed_window()
{
    return state().timecurve_tw;
}

// ---- Callbacks -------------------------------------------------------------------------

void cb_nurbs_wire_mode(Widget w, XtPointer client_data, XtPointer)
{
    animation_state &s = state();
    const int32_t reason = callback_tag(client_data);
    if (w != nullptr && XtIsSubclass(w, yotButtonWidgetClass))
        s.wire_button = w;
    set_wire_mode(reason >= 0 ? reason : get_wire_mode() + 1);
    show_wire_mode();
    display_all_now(1);
}

void cb_facets(Widget, XtPointer client_data, XtPointer)
{
    if (callback_tag(client_data) != 2)
        return;
    char label[40];
    snprintf(label, sizeof label, "facets (%d) ?", int(get_facets()));
    const char *labels[] = {label};
    ask_checked_questions(1, labels, facets_check, facets_answer);
}

void cb_myeval(Widget w, XtPointer client_data, XtPointer call_data)
{
    animation_state &s = state();
    const int32_t reason = callback_tag(client_data);
    if (reason == 0) {
        s.eval_button = w;
        set_button_state(w, !get_eval_flag());
        return;
    }
    if (reason != 2)
        return;
    // Toggles of both kinds hand {reason, event, set} as call data.
    const auto *cb = static_cast<const yot_button_callback_struct *>(call_data);
    const int on = cb != nullptr ? cb->set : !get_eval_flag();
    set_eval_flag(on ? 0 : 1);
    set_wire_mode(get_wire_mode());
    show_wire_mode();
    display_all_now(1);
}

void cb_frame_input(Widget w, XtPointer client_data, XtPointer)
{
    animation_state &s = state();
    switch (callback_tag(client_data)) {
    case 0:
        s.frame_field = w;
        size_frame_field(w);
        break;
    case 1: {
        request_all_display_forced();
        char *text = s.frame_field != nullptr ? get_button_label(s.frame_field) : nullptr;
        // The whole text must be one whole frame number within the frames a
        // user can set: "12x" or "2.5" are refused, not read as 12 or 2.
        int32_t frame = 0;
        if (text != nullptr && typed_whole_number(text, &frame) &&
            std::labs(long(frame)) <= FRAME_NUMBER_LIMIT) {
            set_current_frame(float(frame));
            action_accepted();
        } else if (text != nullptr) {
            refusal_message("cb_frame_input", "not a frame number: \"%s\"\n", text);
        }
        if (text != nullptr)
            XtFree(text);
        refresh_frame_field();
        break;
    }
    case 2:
        refresh_frame_field();
        break;
    default:
        break;
    }
}

void cb_fix_nurbs(Widget w, XtPointer client_data, XtPointer)
{
    const int32_t reason = callback_tag(client_data);
    typed_window *tw = current_typed_window();
    nurbs *record = get_typed_window_nurbs(tw);
    if (reason == 0) {
        if (tw != nullptr && same_name(tw->name, "defcurve")) {
            set_button_state(w, 0);
            return;
        }
        if (record == nullptr) {
            refusal_message("cb_fix_nurbs", "no shape in the current window\n");
            set_button_state(w, 0);
            return;
        }
        ask_fix_frame(record, 0);
        return;
    }
    if (record != nullptr && record->oper == Animation) {
        // Integer client data arrives as a pointer to the integer.
        static int kind;
        kind = (record->type == Patch ? FILE_MODEL_KEY : FILE_CURVE_KEY) | FILE_LOAD;
        cb_nurbs_file_bis(w, &kind, nullptr);
    } else {
        refusal_message("cb_fix_nurbs", "the current window shows no animation\n");
        set_button_state(w, 0);
    }
}

void cb_edit_timecurve(Widget w, XtPointer client_data, XtPointer)
{
    animation_state &s = state();
    switch (callback_tag(client_data)) {
    case 0:
        s.timecurve_button = w;
        break;
    case 1: {
        // Entering or leaving changes the windows' set-up: a step of its
        // own. Nothing is entered without an animation, and no step taken.
        typed_window *tw = current_typed_window();
        nurbs *anim = animation_of(get_typed_window_nurbs(tw));
        if (anim != nullptr || timecurve_edit_open())
            undo_current_model("primitive");
        if (leave_timecurve_edit()) {
            set_button_state(s.timecurve_button, 0);
            break;
        }
        s.timecurve_tw = tw;
        if (anim != nullptr) {
            set_button_state(s.timecurve_button, 1);
            enter_timecurve_edit(anim);
        } else {
            // The toggle went on when pressed; nothing is edited.
            set_button_state(s.timecurve_button, 0);
            refusal_message("cb_edit_timecurve",
                            "the window's record is no animation and lies in none: no time "
                            "curve to edit\n");
        }
        set_proces_selection_all(1, nurbs_entity_classes().framenr, nullptr, nullptr);
        break;
    }
    case 2:
        set_button_state(s.timecurve_button, 0);
        break;
    case 3:
        refresh_timecurve_button();
        break;
    default:
        break;
    }
}

void refresh_timecurve_button()
{
    set_button_state(state().timecurve_button, in_timecurve_edit());
}

// The remembered animation button: the previous one goes off, the same one
// again is forgotten.
void set_animation_button(Widget w)
{
    animation_state &s = state();
    if (s.animation_button != nullptr && s.animation_button != w)
        set_button_state(s.animation_button, 0);
    s.animation_button = s.animation_button == w ? nullptr : w;
}

void cb_animation(Widget w, XtPointer client_data, XtPointer)
{
    const int32_t reason = callback_tag(client_data);
    set_animation_button(w);
    animation_state &s = state();

    switch (reason) {
    case 0:
    case 1:
    case 4:
        if (arm_animation(reason, "animation"))
            show_key_shape_prompt(reason);
        break;
    case 3:
        if (arm_animation(3, "animation_nondestro")) {
            show_key_shape_prompt(reason);
        } else {
            nurbs *record = get_typed_window_nurbs(s.timecurve_tw);
            nurbs *anim = record != nullptr && record->oper != Animation ? animation_of(record)
                                                                         : nullptr;
            if (anim != nullptr) {
                activate_key_shape(anim, nullptr);
                set_current_model(nullptr);
            }
        }
        break;
    case 5: {
        nurbs *record = current_window_record();
        nurbs *anim = animation_of(record);
        if (anim != nullptr && is_key_shape(anim, record)) {
            undo_current_model("primitive");
            drop_animation(anim);
            if (leave_timecurve_edit()) {
                static int button_off = 2;
                cb_edit_timecurve(nullptr, &button_off, nullptr);
            }
            set_current_model(nullptr);
        } else {
            refusal_message("cb_animation", "the current window shows no animation\n");
            set_button_state(w, 0);
        }
        break;
    }
    default:
        break;
    }
}

void cb_play_animation(Widget w, XtPointer client_data, XtPointer)
{
    const int32_t reason = callback_tag(client_data);
    trace(DEBUG_TRACE, "cb_play_animation", "%d\n", int(reason));
    if (!play_animation(reason) && !animation_playing())
        trace(DEBUG_TRACE, "cb_play_animation", "no animation\n");
    set_button_state(w, 0);
}

void reset_animation_commands()
{
    release_pending();
    animation_state &s = state();
    s.wire_button = s.eval_button = s.frame_field = s.timecurve_button = s.animation_button =
        nullptr;
    s.armed_code = -1;
    s.armed_property = 0;
    s.timecurve_tw = nullptr;
    s.playing = 0;
}

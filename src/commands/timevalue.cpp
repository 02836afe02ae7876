#include "commands/timevalue.h"

#include <cmath>

#include "build/animation.h"
#include "commands/animationcommand.h"
#include "commands/operations.h"
#include "commands/transformcommand.h"
#include "core/nurbs.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/windowcontext.h"
#include "pick/boxpick.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "x/appmsg.h"
#include "x/questionbox.h"
#include "x/widgetnames.h"

namespace {

inline constexpr int32_t CODE_MOVE = 0;
inline constexpr int32_t CODE_ACTIVATE = 3;
inline constexpr int32_t CODE_DELETE = 4;

struct key_state {
    // Frame drag: the frame at its start and the animations' frame range.
    float start_frame = 0;
    float first = 0, last = 0;
    int32_t dragging_frame = 0;
    // Key move: the key (one reference held) and its starting position.
    nurbs *key = nullptr;
    double start_pos = 0;
};

key_state &state()
{
    static key_state s;
    return s;
}

Widget main_widget()
{
    Widget w = nullptr;
    lookup_widget_name("kurvo_main", &w);
    return w;
}

void set_frame(float frame)
{
    set_current_frame(frame);
    request_all_display();
    refresh_frame_field();
}

void set_key_pos(double pos)
{
    key_state &s = state();
    if (s.key == nullptr)
        return;
    shape_pos(s.key, pos, 1);
    request_all_display();
}

void forget_key()
{
    key_state &s = state();
    if (s.key != nullptr)
        nurbsdel(s.key);
    s.key = nullptr;
}

void move_shape_answer(const double *values, int32_t count)
{
    key_state &s = state();
    if (s.key != nullptr && count > 0)
        set_key_pos(s.start_pos + values[0]);
    forget_key();
}

void start_move_key(nurbs *key)
{
    // A question waiting now is dropped before the key is kept: the drop of
    // a move's own question lets its key go.
    if (transform_keyboard())
        cancel_questions();
    begin_move_key(key);
    if (transform_keyboard()) {
        const char *labels[] = {"move shape ?"};
        // Dropped for another command's question, the key is let go.
        if (!ask_number_questions(1, labels, move_shape_answer, forget_key))
            forget_key();
        return;
    }
    if (!start_stream(main_widget(), 2, move_key_step, end_move_key))
        forget_key();
}

const opcell *operation_cells(void *argument)
{
    return static_cast<const opcell *>(argument);
}

// 1 and the hit record when the pick hit a key shape's mark; the frame
// line starts the frame drag (1 with a null key).
int key_pick(void *argument, nurbs **key)
{
    const opcell *cells = operation_cells(argument);
    *key = nullptr;
    if (cells == nullptr)
        return 0;
    const int32_t kind = cells[NP_KIND].i;
    if (kind == SEL_FRAMELINE) {
        start_frame_drag();
        return 1;
    }
    if (kind != SEL_KEYLINE)
        return 0;
    *key = static_cast<nurbs *>(cells[NP_RECORD].p);
    return *key != nullptr;
}

void set_handlers(entity *e, const char *property, op_func op)
{
    const int32_t id = property_id(property);
    entity_property *ep = e != nullptr && id >= 0 ? find_entity_property(e, id) : nullptr;
    if (ep != nullptr)
        ep->op = op;
}

} // namespace

void frame_drag_selected(pick_selection *candidates)
{
    if (candidates != nullptr)
        start_frame_drag();
}

int32_t begin_frame_drag()
{
    key_state &s = state();
    s.start_frame = get_current_frame();
    s.dragging_frame = animation_frame_range(get_current_model(), &s.first, &s.last) != 0;
    return s.dragging_frame;
}

void start_frame_drag()
{
    if (begin_frame_drag() && !start_stream(main_widget(), 1, frame_drag_step, end_frame_drag))
        state().dragging_frame = 0;
}

int frame_drag_step(double dx, double)
{
    key_state &s = state();
    if (!s.dragging_frame)
        return 0;
    // The nearest whole frame to the starting frame plus the drag's share of
    // the animations' range (the whole pointer width spans it twice): the
    // sum is rounded once.
    const double frame = dx * 2 * double(s.last - s.first) + double(s.start_frame);
    set_frame(float(std::floor(frame + 0.5)));
    return 1;
}

void end_frame_drag(int cancel)
{
    key_state &s = state();
    if (!s.dragging_frame)
        return;
    s.dragging_frame = 0;
    if (cancel)
        set_frame(s.start_frame);
}

void activate_key_in_window(nurbs *key)
{
    if (key == nullptr)
        return;
    key->flags |= NU_REDISPLAY;
    activate_in_typed_window(timecurve_typed_window(), key);
}

void begin_move_key(nurbs *key)
{
    key_state &s = state();
    activate_key_in_window(key);
    forget_key();
    nurbsref(key);
    s.key = key;
    s.start_pos = shape_pos(key, 0, 0);
}

int move_key_step(double, double dy)
{
    key_state &s = state();
    if (s.key == nullptr)
        return 0;
    set_key_pos(s.start_pos + dy);
    return 1;
}

void end_move_key(int cancel)
{
    key_state &s = state();
    if (cancel)
        set_key_pos(s.start_pos);
    forget_key();
}

nurbs *key_being_moved()
{
    return state().key;
}

void timevalue_animation(opdata *, void *argument)
{
    nurbs *key = nullptr;
    if (!key_pick(argument, &key) || key == nullptr)
        return;
    switch (operation_cells(argument)[ANIMATION_CODE_CELL].i) {
    case CODE_MOVE:
        start_move_key(key);
        break;
    case CODE_DELETE:
        delete_from_model(key, 1);
        break;
    default:
        break;
    }
}

void timevalue_animation_nondestro(opdata *, void *argument)
{
    nurbs *key = nullptr;
    if (!key_pick(argument, &key) || key == nullptr)
        return;
    if (operation_cells(argument)[ANIMATION_CODE_CELL].i == CODE_ACTIVATE)
        activate_key_in_window(key);
}

void install_animation_key_handlers()
{
    const nurbs_classes &c = nurbs_entity_classes();
    set_handlers(c.timevalue, "animation", timevalue_animation);
    set_handlers(c.timevalue, "animation_nondestro", timevalue_animation_nondestro);
    // Entry 0 of the time-curve window picks frame numbers: the frame drag
    // takes the picked frame line, in the entries in force and in every
    // saved select set.
    typed_window *tw = typed_window_by_index(TW_TIMECURVE);
    if (tw == nullptr || c.framenr <= 0)
        return;
    for (proces_selection *sel = &tw->current; sel != nullptr; sel = sel->next) {
        proces_selection_entry &e = sel->entries[0];
        if (e.key == c.framenr)
            e.selected = frame_drag_selected;
    }
}

/*
 * Turns a freehand stroke into a curve of the model. In sketch mode a pick reaches
 * sketch_selected, which runs the sketch property; its operation, sketch_op, lends the shared
 * point buffer to the picked sketch and starts a pointer stream. The stream adds and shows points,
 * and at its end the stroke is fitted, lifted to 3D and added to the model, or dropped on cancel.
 * One static state holds the stroke in progress, so there is one at a time, and release_stroke
 * must take the buffer back when it ends.
 */
#include "entities/sketch.h"

#include <cstdio>
#include <new>

#include "base/errlog.h"
#include "core/nurbs.h"
#include "eval/nurbsdump.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "model/currentmodel.h"
#include "model/undo.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "view/win3d.h"
#include "x/appmsg.h"
#include "x/colours.h"
#include "x/widgetnames.h"

namespace {

// What a sketch pick hands from pick_sketch to sketch_op.
enum pick_cell { PICK_RECORD = 0, PICK_X = 1, PICK_Y = 2, PICK_MATRIX = 3 };

// Holds the class and mode for the whole program along with the current stroke. A property of -1
// means the name has not been registered yet, and a null drawing means no stroke is running.
struct sketch_state {
    entity *cls = nullptr;
    int32_t property = -1;
    int32_t mode = 0;
    // The stroke being drawn: its sketch, its instance and window.
    sketch *drawing = nullptr;
    display_callback *instance = nullptr;
    // The window may be closed during a stroke, so this pointer is used through stroke_window,
    // which first looks for it in the window list.
    display_window *window = nullptr;
    // The inverse pixel matrix of the last pick.
    matrix4 pick_inverse{};
};

sketch_state &state()
{
    static sketch_state s;
    return s;
}

sketch *record_of(opdata *data)
{
    return data != nullptr ? static_cast<sketch *>(data->cell[0].p) : nullptr;
}

// ---- Class slots ---------------------------------------------------------------------

void draw_sketch_stroke(opdata *data)
{
    sketch *s = record_of(data);
    // Only the sketch being drawn has points, so other sketches draw nothing.
    if (s == nullptr || s->points == nullptr)
        return;
    // The points are window coordinates with z = 0; traf, set by sketch_op from the pick, carries
    // them to world space.
    set_3D_modmat(s->traf);
    set_3D_coloridx(colour_pixel(colour::primactive));
    // The point list is shared by the drawing code, so it is emptied before use and again
    // afterwards.
    reset_points();
    const stroke_point_buffer *buf = s->points;
    for (int32_t i = 0; i < buf->count; i++) {
        const float p[3] = {float(buf->points[i][0]), float(buf->points[i][1]), 0.0f};
        add_point3(p);
    }
    draw_lines();
    reset_points();
}

int sketch_must_be_displayed(opdata *data)
{
    const sketch *s = record_of(data);
    return s != nullptr ? (s->flags & SKETCH_DISPLAY) : 0;
}

void sketch_displayed(opdata *data)
{
    if (sketch *s = record_of(data))
        s->flags &= ~SKETCH_DISPLAY;
}

int pick_a_sketch(opdata *data, opdata *, float pixel[2], float matrix[16], float *)
{
    trace(DEBUG_TRACE, "pick_a_sketch", "\n");
    sketch *s = record_of(data);
    // No distance is tested: any pixel in a window with a sketch counts as a hit, since a stroke
    // may begin anywhere.
    return s != nullptr ? pick_sketch(s, matrix, pixel) : 0;
}

void sketch_select(opdata *data, opdata *, int on)
{
    sketch *s = record_of(data);
    if (s == nullptr)
        return;
    // Only a real change of the selected bit marks the sketch changed, though the redraw is
    // requested every time.
    const int32_t before = s->flags;
    if (on)
        s->flags |= SKETCH_SELECTED;
    else
        s->flags &= ~SKETCH_SELECTED;
    if (s->flags != before)
        s->flags |= SKETCH_DISPLAY | SKETCH_CHANGED;
    request_current_window_display();
}

int sketch_selected_slot(opdata *data, opdata *)
{
    const sketch *s = record_of(data);
    return s != nullptr ? (s->flags & SKETCH_SELECTED) : 0;
}

void sketch_free_data(opdata *data)
{
    free_sketch(record_of(data));
    // With the cell null, a second call finds no record and frees nothing.
    if (data != nullptr)
        data->cell[0].p = nullptr;
}

void sketch_copy_data(opdata *dst, opdata *src, int)
{
    copy_opdata(dst, src);
    // The plain copy leaves both instances pointing at one record, which would be deleted twice,
    // so the destination gets a duplicate of its own.
    dst->cell[0].p = dup_sketch(record_of(src));
}

void sketch_print_data(opdata *data)
{
    print_sketch(record_of(data));
}

int sketch_save_undo(display_callback **instance, opdata *snapshot)
{
    if (instance == nullptr || *instance == nullptr || snapshot == nullptr)
        return 0;
    // The snapshot owns a separate duplicate, so later edits of the live sketch do not reach it.
    snapshot->cell[0].p = dup_sketch(record_of(&(*instance)->data));
    return 1;
}

void sketch_restore_undo(opdata *data, opdata *snapshot)
{
    if (data == nullptr || snapshot == nullptr)
        return;
    sketch *old = record_of(data);
    // If the record about to be freed is the one being drawn, the stroke forgets it first;
    // otherwise release_stroke would write through a dangling pointer. The stream functions then
    // find no drawing and stop.
    if (old == state().drawing)
        state().drawing = nullptr;
    free_sketch(old);
    // A duplicate is installed and the snapshot keeps its own record, so the two can be freed
    // independently.
    data->cell[0].p = dup_sketch(record_of(snapshot));
}

// ---- Lifting -------------------------------------------------------------------------

void lift_by_view(float px, float py, float out[3])
{
    view_origin(px, py, out);
}

// The stroke is over: the buffer goes back to this module.
void release_stroke()
{
    sketch_state &st = state();
    if (st.drawing != nullptr) {
        // Taking the pointer back makes the sketch draw nothing from now on, and the touch makes
        // it display once more, which removes the stroke from view.
        st.drawing->points = nullptr;
        sketch_flags(st.drawing, SKETCH_TOUCH, 0);
    }
    reset_point_buffer(current_stroke_buffer());
    // The window is deliberately not cleared: sketch_stream_end still needs it to redraw after a
    // cancel.
    st.drawing = nullptr;
    st.instance = nullptr;
}

// The window of the stroke, when it still exists and has a slot and camera.
display_window *stroke_window()
{
    display_window *w = state().window;
    // The stored pointer is only compared, never followed, until it turns up in the list, because
    // a closed window's memory may be gone. A window without a camera or with a negative slot
    // counts as missing too.
    for (display_window *dw = display_window_list(); dw != nullptr; dw = dw->next)
        if (dw == w)
            return dw->cam != nullptr && dw->slot >= 0 ? dw : nullptr;
    return nullptr;
}

// Fits and lifts the stroke and adds the curve to the model with one undo
// step.
void add_stroke_curve()
{
    // Reads the shared buffer, so it has to run before release_stroke empties it.
    stroke_point_buffer &buf = *current_stroke_buffer();
    display_window *dw = stroke_window();
    if (dw == nullptr) {
        refusal_message("sketch_stream_end", "the window of the stroke is gone: no curve\n");
        return;
    }
    // The fit may give no curve, for instance for too few points; the user is told the number and
    // the model is left alone.
    nurbs *curve = fit_stroke(&buf);
    if (curve == nullptr) {
        refusal_message("sketch_stream_end", "a stroke of %d point%s gives no curve\n", buf.count,
                        buf.count == 1 ? "" : "s");
        return;
    }
    // The pixel mapping of the stroke's window, as the pick found it.
    init_pixel_to_3D(dw->slot, dw->cam->view, 1);
    // lift_by_view is passed no window, so the pixel mapping set just above decides which view the
    // points are lifted from.
    lift_sketch_curve(curve, lift_by_view);
    // The undo step comes before the curve is added, so that undoing takes the curve out again.
    undo_current_model("transformation");
    add_nurbs_to_model(nullptr, curve, dw);
    // A model that took the curve holds a reference of its own, which makes the count at least 2.
    // A count of 1 means only this function still holds it.
    if (curve->refcnt <= 1)
        refusal_message("sketch_stream_end", "the model of \"%s\" takes no curve here\n",
                        dw->tw != nullptr ? dw->tw->name : "");
    else if (debug_flags() & DEBUG_DETAIL) {
        std::printf("%s : \n", "sketch_stream_end");
        print_point_buffer(&buf);
        nurbsprint(curve);
        std::fflush(stdout);
    }
    // Gives up this function's own reference in both cases: a curve the model took lives on, a
    // curve it refused is freed.
    nurbsdel(curve);
    request_all_display();
}

} // namespace

// ---- Records ---------------------------------------------------------------------

sketch *make_sketch()
{
    // With nothrow a failed allocation yields null instead of an exception, so callers have to
    // test the result.
    auto *s = new (std::nothrow) sketch{};
    if (s == nullptr) {
        app_message("make_sketch", "cannot allocate\n");
        return nullptr;
    }
    s->flags = 0;
    matrix4copy(s->traf, matrix4identity);
    matrix4copy(s->itraf, matrix4identity);
    matrix4copy(s->home, matrix4identity);
    // Not left undefined: a reset before any transformation finds the identity.
    matrix4copy(s->start, matrix4identity);
    // A new sketch starts out changed and due for display, and its inverse is computed on first
    // use.
    s->flags |= SKETCH_CHANGED | SKETCH_ITRAF_STALE | SKETCH_DISPLAY;
    s->points = nullptr;
    return s;
}

void free_sketch(sketch *s)
{
    // The points are not freed, because they belong to the shared stroke buffer. A null sketch is
    // fine, since delete ignores it.
    delete s;
}

sketch *dup_sketch(const sketch *s)
{
    if (s == nullptr)
        return nullptr;
    // Copies the flags and matrices by value, so the duplicate shares nothing once its points are
    // cleared.
    auto *d = new (std::nothrow) sketch(*s);
    if (d != nullptr)
        d->points = nullptr; // the stroke belongs to the sketch being drawn only
    return d;
}

void print_sketch(const sketch *s)
{
    if (s == nullptr)
        return;
    // The detour through uint32_t keeps a set top bit from spreading into the upper half of a
    // 64-bit long.
    std::printf("sketch flags %lx\n", static_cast<unsigned long>(static_cast<uint32_t>(s->flags)));
    std::printf("sketch traf\n");
    matrix4print(s->traf);
    std::printf("sketch itraf\n");
    // Printed as stored: the sketch is const here, so a stale inverse is not refreshed first.
    matrix4print(s->itraf);
    std::fflush(stdout);
}

int32_t sketch_flags(sketch *s, int32_t set, int32_t clear)
{
    if (s == nullptr)
        return 0;
    // Clear wins over set for a bit named in both.
    s->flags = (s->flags | set) & ~clear;
    // SKETCH_TOUCH in either mask raises the display and changed bits, and since this happens last
    // it overrides a request to clear them.
    if ((set | clear) & SKETCH_TOUCH)
        s->flags |= SKETCH_DISPLAY | SKETCH_CHANGED;
    return s->flags;
}

int32_t sketch_test_and_clear_changed(int32_t *flags)
{
    if (flags == nullptr)
        return 0;
    // Reports the bit and takes it down in one go, so a caller that asks twice in a row sees the
    // change once.
    const int32_t changed = *flags & SKETCH_CHANGED;
    *flags &= ~SKETCH_CHANGED;
    return changed;
}

void chk_itraf_sketch(sketch *s)
{
    if (s == nullptr || !(s->flags & SKETCH_ITRAF_STALE))
        return;
    // Cleared before the inversion, so a matrix that cannot be inverted is not tried again at
    // every read, only after traf is next written.
    s->flags &= ~SKETCH_ITRAF_STALE;
    matrix4itraf(s->itraf, s->traf, "chk_itraf_sketch");
}

float *sketch_matrix_slot(sketch *s, int32_t slot)
{
    if (s == nullptr)
        return nullptr;
    switch (slot) {
    case 1:
        // The inverse is brought up to date here, so whoever gets this pointer sees it match the
        // current traf.
        chk_itraf_sketch(s);
        return s->itraf;
    case 2:
        return s->start;
    case 3:
        return s->home;
    default:
        return s->traf;
    }
}

void sketch_matrix_io(sketch *s, int32_t write, int32_t slot, matrix4 m)
{
    float *slot_matrix = sketch_matrix_slot(s, slot);
    if (slot_matrix == nullptr || m == nullptr)
        return;
    if (!write) {
        matrix4copy(m, slot_matrix);
        return;
    }
    matrix4copy(slot_matrix, m);
    // Writing slot 0 outdates the inverse. A write to any slot marks the sketch changed and due
    // for display.
    if (slot == 0)
        s->flags |= SKETCH_ITRAF_STALE;
    s->flags |= SKETCH_DISPLAY | SKETCH_CHANGED;
}

// ---- Instances ---------------------------------------------------------------------

int32_t init_sketch(typed_window *tw)
{
    if (tw == nullptr)
        return 0;
    sketch *s = make_sketch();
    if (s == nullptr)
        return 0;
    opdata data;
    clear_opdata(&data);
    data.cell[0].p = s;
    // Asking for the class here creates it if this is the first sketch.
    const int32_t id = add_display_callback(tw, make_sketch_entity(), &data);
    if (id < 0) {
        // A negative id means the window did not take the record, so it still belongs to this
        // function and is freed here. After success the instance owns it, and sketch_free_data
        // releases it.
        free_sketch(s);
        return 0;
    }
    return id;
}

display_callback *find_sketch_instance(typed_window *tw)
{
    display_callback *dc = nullptr;
    // Looks the class up without creating it: before the first sketch there is no class and so no
    // instance to find.
    if (tw != nullptr && state().cls != nullptr && find_display_callback(tw, state().cls, &dc))
        return dc;
    return nullptr;
}

sketch *get_typed_window_sketch(typed_window *tw)
{
    display_callback *dc = find_sketch_instance(tw);
    return dc != nullptr ? record_of(&dc->data) : nullptr;
}

// ---- Sketch mode ---------------------------------------------------------------------

void set_sketch_mode(int32_t off, int32_t keep)
{
    sketch_state &st = state();
    const int32_t id = sketch_property_id();
    // With off set the mode ends. Otherwise keep decides: calls with (0, 0) switch it on and off
    // by turns, while (0, 1) turns it on or leaves it on.
    if (off || (st.mode && !keep)) {
        st.mode = 0;
        // Null handlers take the sketch property out of selection again; in the other branch a
        // pick is routed to sketch_selected.
        set_proces_selection_all(1, id, nullptr, nullptr);
    } else {
        st.mode = 1;
        set_proces_selection_all(1, id, pick_3D_handler, sketch_selected);
    }
}

int32_t sketch_mode()
{
    return state().mode;
}

// ---- The class, the pick and the stream ----------------------------------------------

entity *make_sketch_entity()
{
    sketch_state &st = state();
    // The class is made once and shared by all sketches, so repeated calls are cheap.
    if (st.cls != nullptr)
        return st.cls;
    st.property = add_property("sketch");
    st.cls = make_entity("sketch", 6, draw_sketch_stroke, sketch_must_be_displayed,
                         sketch_displayed, pick_a_sketch, sketch_select, sketch_selected_slot,
                         dummy_options_func, sketch_free_data, sketch_copy_data,
                         sketch_print_data, sketch_save_undo, sketch_restore_undo);
    if (st.cls != nullptr) {
        opdata defaults;
        clear_opdata(&defaults);
        // The work is in sketch_op alone, with dummies before and after it. The final 0 makes the
        // property not undoable: the undo step is taken later, when the curve goes into the model.
        add_entity_property(st.cls, st.property, dummy_preop_func, sketch_op, dummy_postop_func,
                            &defaults, 0);
    }
    return st.cls;
}

int32_t sketch_property_id()
{
    sketch_state &st = state();
    // Allows the mode to be set before any sketch, and thus the class, exists.
    if (st.property < 0)
        st.property = add_property("sketch");
    return st.property;
}

int pick_sketch(sketch *s, float matrix[16], float pixel[2])
{
    sketch_state &st = state();
    // Without a matrix the inverse of the previous pick stays in use.
    if (matrix != nullptr)
        matrix4itraf(st.pick_inverse, matrix, "pick_sketch");
    opdata pick;
    clear_opdata(&pick);
    pick.cell[PICK_RECORD].p = s;
    pick.cell[PICK_X].d = pixel != nullptr ? pixel[0] : 0;
    pick.cell[PICK_Y].d = pixel != nullptr ? pixel[1] : 0;
    // The pick carries a pointer into the shared state, not a copy, so the matrix is good only
    // until the next pick overwrites it. sketch_op copies it into traf at the start of the stroke.
    pick.cell[PICK_MATRIX].p = st.pick_inverse;
    enter_pick_selection(5, 1000.0f, &pick);
    return 1;
}

void sketch_selected(pick_selection *candidates)
{
    if (candidates == nullptr || candidates->instance == nullptr) {
        // A click in a window that shows no sketch (the model window): the
        // stroke has nowhere to go, and the user is told where it has.
        display_window *dw = current_display_window();
        if (dw != nullptr && dw->tw != nullptr && find_sketch_instance(dw->tw) == nullptr)
            refusal_message("sketch_selected",
                            "no stroke in the %s window: sketch in a contour, spine or trim "
                            "window\n",
                            dw->tw->name);
        return;
    }
    opdata pick;
    // The phases work on a local copy of the pick data, so they do not depend on the candidate
    // list staying intact.
    copy_opdata(&pick, &candidates->pick_data);
    display_callback *instance = candidates->instance;
    const int32_t id = sketch_property_id();
    for (int32_t phase = 0; phase < 3; phase++)
        do_property_phase(instance, id, int32_t(select_mode::all), phase, &pick, 0);
}

void sketch_op(opdata *data, void *argument)
{
    sketch_state &st = state();
    sketch *s = record_of(data);
    const auto *pick = static_cast<const opdata *>(argument);
    display_window *dw = current_display_window();
    // Everything is checked before the state is touched, so a refused call leaves a running stroke
    // as it was.
    if (s == nullptr || pick == nullptr || dw == nullptr || dw->cam == nullptr || dw->slot < 0)
        return;
    // A stroke still lent (its stream ended without us) is given back first.
    if (st.drawing != nullptr)
        release_stroke();
    st.drawing = s;
    // From here until release_stroke the sketch points at the shared buffer, and drawing it shows
    // the stroke.
    s->points = stroke_buffer();
    // Stroke pixels to world: the inverse pixel matrix of the pick, at a
    // scale of 1/1.0.
    matrix4 scale, traf;
    matrix4scale(scale, 1.0f, 1.0f, 1.0f);
    const auto *inverse = static_cast<const float *>(pick->cell[PICK_MATRIX].p);
    // A pick without a matrix falls back to the identity, which leaves the points in window
    // coordinates.
    matrix4mult(traf, inverse != nullptr ? inverse : matrix4identity, scale);
    sketch_matrix_io(s, 1, 0, traf);
    set_stream_axes(3, 0);
    st.window = dw;
    // Kept so that sketch_stream_point can draw the sketch without searching for it at every
    // point.
    st.instance = find_sketch_instance(dw->tw);
    Widget main = nullptr;
    lookup_widget_name("kurvo_main", &main);
    // The drawing, window and instance are set before this call because the stream's callbacks
    // read them. If the stream cannot start, no end callback will come, so the buffer is given
    // back here.
    if (!start_stream(main, 3, sketch_stream_point, sketch_stream_end)) {
        release_stroke();
        return;
    }
    set_3D_buffer(dw->slot, 0, 0);
    init_pixel_to_3D(dw->slot, dw->cam->view, 1);
}

int sketch_stream_point(double, double)
{
    sketch_state &st = state();
    sketch *s = st.drawing;
    display_window *dw = stroke_window();
    // Zero is returned when the sketch or its window has gone; a point that was handled returns 1.
    if (s == nullptr || dw == nullptr)
        return 0;
    sketch_flags(s, SKETCH_DISPLAY | SKETCH_CHANGED, 0);
    double x = 0, y = 0;
    // The position comes from the stroke's own window slot; the two coordinates passed in are
    // ignored.
    get_stream_window_pointer(dw->slot, 1, &x, &y);
    stroke_point_buffer &buf = *current_stroke_buffer();
    // The fourth argument is true just for a stroke's first point, which has no earlier point to
    // be measured against. Later ones are subject to SKETCH_MIN_DISTANCE.
    push_stroke_point(&buf, x * 1.0, y * 1.0, buf.count == 0, SKETCH_MIN_DISTANCE);
    // Shown at once, in the window itself.
    if (st.instance != nullptr && st.instance->entity != nullptr) {
        // Buffer and camera are set again at every point, because other drawing may have changed
        // them since the last one.
        set_3D_buffer(dw->slot, 0, 0);
        set_3D_camera(dw->slot, dw->cam->view, 1);
        st.instance->entity->display(&st.instance->data);
    }
    return 1;
}

void sketch_stream_end(int cancel)
{
    sketch_state &st = state();
    // Nothing is left to finish when the stroke was already released or an undo replaced its
    // sketch.
    if (st.drawing == nullptr)
        return;
    if (cancel) {
        release_stroke();
        // Looked up after the release, since the window may have closed; in that case there is
        // nothing to redraw.
        if (display_window *dw = stroke_window())
            request_typed_window_display(dw->tw);
        return;
    }
    // The curve is made first, while the buffer still holds the points. The release follows
    // whether or not a curve came of it.
    add_stroke_curve();
    release_stroke();
}

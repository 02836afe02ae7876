/*
 * Provides the axis entity, a placed frame shown as three unit lines that can also serve as a
 * coordinate system. The entity callbacks reach their axis through cell 0 of the operation data,
 * and copying or saving for undo puts a separate duplicate there, so that each holder can free its
 * own. Flags and matrix slots are kept in the embedded frame and mostly handled by the shared
 * placed_ functions. Drawing and picking both go through axis_matrix, so the lines tested are the
 * lines shown. The class is created by the first make_axis_entity call, and window lookups find
 * nothing before that.
 */
#include "entities/axis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/errlog.h"
#include "entities/grid.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "view/win3d.h"
#include "x/appmsg.h"

namespace {

constexpr const char *CHK_NAME = "chk_itraf_axis";

// Returns a reference so that make_axis_entity can store the class through it; the pointer is null
// until then.
entity *&axis_class()
{
    static entity *cls = nullptr;
    return cls;
}

placed_record *frame_of(axis *a)
{
    return a != nullptr ? &a->frame : nullptr;
}

axis *axis_of(const opdata *data)
{
    return data != nullptr ? static_cast<axis *>(data->cell[0].p) : nullptr;
}

void axis_display(opdata *data)
{
    draw_axis(axis_of(data));
}

int axis_pick_select(opdata *data, opdata *, float pixel[2], float matrix[16], float ray[9])
{
    trace(DEBUG_TRACE, "pick_a_axis", "\n");
    return pick_axis(axis_of(data), matrix, ray, pixel);
}

// The cell is cleared after the release, so a second call on the same data frees null, which does
// nothing.
void axis_free_data(opdata *data)
{
    if (data == nullptr)
        return;
    free_axis(axis_of(data));
    data->cell[0].p = nullptr;
}

// Whatever copy_opdata left in cell 0 is replaced by a duplicate; with a shared pointer, freeing
// both operation data would release one axis twice.
void axis_copy_data(opdata *dst, opdata *src, int)
{
    copy_opdata(dst, src);
    if (dst != nullptr)
        dst->cell[0].p = dup_axis(axis_of(src));
}

void axis_print_data(opdata *data)
{
    print_axis(axis_of(data));
}

// The snapshot arrives holding the live axis and leaves holding a duplicate, so later edits do not
// reach it. The result is 0 when there was no axis or the duplicate could not be allocated.
int axis_save_undo(display_callback **, opdata *snapshot)
{
    if (snapshot == nullptr)
        return 0;
    axis *copy = dup_axis(axis_of(snapshot));
    snapshot->cell[0].p = copy;
    return copy != nullptr;
}

// The snapshot is only read and keeps its own axis, so it can be restored again. One without an
// axis leaves the data as it is.
void axis_restore_undo(opdata *data, opdata *snapshot)
{
    if (data == nullptr || snapshot == nullptr || axis_of(snapshot) == nullptr)
        return;
    // Restored in place, so that whoever holds the axis keeps a valid one.
    if (axis *a = axis_of(data)) {
        *a = *axis_of(snapshot);
        return;
    }
    data->cell[0].p = dup_axis(axis_of(snapshot));
}

// "get_snap": traf into the operation data's matrix; an axis never snaps
// (kind 3, a frame).
void axis_get_snap(opdata *data, void *argument)
{
    axis *a = axis_of(data);
    auto *cells = static_cast<opcell *>(argument);
    if (a == nullptr || cells == nullptr)
        return;
    // Both destinations are optional. The matrix is handed over as stored, with any scale, unlike
    // the normalised one used for drawing.
    if (cells[OP_ARG].p != nullptr)
        matrix4copy(static_cast<float *>(cells[OP_ARG].p), a->frame.traf);
    if (cells[OP_ARG + 1].p != nullptr)
        *static_cast<int32_t *>(cells[OP_ARG + 1].p) = 3;
}

} // namespace

axis *make_axis()
{
    auto *a = static_cast<axis *>(std::calloc(1, sizeof(axis)));
    if (a == nullptr) {
        app_message("make_axis", "cannot allocate\n");
        return nullptr;
    }
    matrix4 id;
    matrix4copy(id, matrix4identity);
    axis_matrix_io(a, SLOT_TRAF, 1, id);
    // Written in place: reading the inverse's slot would bring it up to
    // date, and a new axis keeps it marked stale.
    matrix4copy(a->frame.itraf, id);
    matrix4copy(a->frame.home, id);
    matrix4copy(a->frame.start, id);
    return a;
}

void free_axis(axis *a)
{
    std::free(a);
}

// This is a flat copy that includes the flags, so a pointer member added to axis would end up
// shared between the copies.
axis *dup_axis(const axis *a)
{
    if (a == nullptr)
        return nullptr;
    auto *copy = static_cast<axis *>(std::malloc(sizeof(axis)));
    if (copy != nullptr)
        *copy = *a;
    return copy;
}

void print_axis(axis *a)
{
    if (a == nullptr)
        return;
    std::printf("axis flags %lx\n", static_cast<unsigned long>(a->frame.flags));
    std::printf("axis traf\n");
    matrix4print(a->frame.traf);
    std::printf("axis itraf\n");
    // The inverse is printed as stored, without being brought up to date first, so it may not
    // match the traf above it.
    matrix4print(a->frame.itraf);
    std::fflush(stdout);
}

uint32_t axis_flags(axis *a, uint32_t set, uint32_t clear)
{
    if (a == nullptr)
        return 0;
    placed_flags(&a->frame, set, clear);
    // The letters beside the lines depend on this flag, so touching it marks the display as
    // changed.
    if ((set | clear) & AXIS_COORD_SYSTEM)
        a->frame.flags |= PLACED_CHANGED_DISPLAY;
    return a->frame.flags;
}

// The result is the masked bits from before the clearing, so compare it with 0 and not with 1.
int axis_test_and_clear_changed(uint32_t *flags)
{
    if (flags == nullptr)
        return 0;
    const int changed = int(*flags & PLACED_CHANGED);
    *flags &= ~PLACED_CHANGED;
    return changed;
}

void chk_itraf_axis(axis *a)
{
    placed_chk_itraf(frame_of(a), CHK_NAME);
}

float *axis_matrix_slot(axis *a, int32_t slot)
{
    return placed_matrix_slot(frame_of(a), slot, CHK_NAME);
}

void axis_matrix_io(axis *a, int32_t slot, int32_t write, matrix4 m)
{
    placed_matrix_io(frame_of(a), slot, write, m, CHK_NAME);
}

int axis_is_coord_system(axis *a)
{
    return a != nullptr ? int(a->frame.flags & AXIS_COORD_SYSTEM) : 0;
}

// ---- Drawing and picking ---------------------------------------------------------

void axis_matrix(axis *a, matrix4 out)
{
    if (a == nullptr) {
        matrix4copy(out, matrix4identity);
        return;
    }
    matrix4copy(out, a->frame.traf);
    // Each column is an axis direction and is brought to length 1, so a scaled frame is still
    // drawn at unit size: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The translation column
    // is kept.
    for (int c = 0; c < 3; c++) {
        const double x = out[c], y = out[c + 4], z = out[c + 8];
        const double len = std::sqrt(x * x + y * y + z * z);
        // Written as a negation so that a NaN length is skipped too; such a column, or one of
        // length 0, stays as it was.
        if (!(len > 0.0) || !std::isfinite(len))
            continue;
        out[c] = float(x / len);
        out[c + 4] = float(y / len);
        out[c + 8] = float(z / len);
    }
}

// The line runs along coordinate i, and the label sits at 0.8 of it, moved aside by 0.06 along j.
// For i = 0, j = 1 that is (0.8, 0.06, 0), so j must differ from i.
void draw_axis_line(int32_t i, int32_t with_label, int32_t j, const char *label, Pixel colour)
{
    set_3D_coloridx(colour);
    float end[3] = {0, 0, 0};
    end[i] = 1.0f;
    const float origin[3] = {0, 0, 0};
    reset_points();
    add_point3(origin);
    add_point3(end);
    draw_lines();
    if (with_label && label != nullptr) {
        float at[3] = {0, 0, 0};
        at[i] += 0.8f;
        at[j] += 0.06f;
        move_to_point(at[0], at[1], at[2]);
        draw_text(label);
    }
    reset_points();
}

void draw_axis(axis *a)
{
    if (a == nullptr || (a->frame.flags & AXIS_VISIBLE) == 0)
        return;
    matrix4 m;
    axis_matrix(a, m);
    set_3D_modmat(m);
    const int32_t selected = (a->frame.flags & PLACED_SELECTED) != 0;
    const int32_t labels = (a->frame.flags & AXIS_COORD_SYSTEM) != 0;
    draw_axis_line(0, labels, 1, "x", axis_colour(selected, 0));
    draw_axis_line(1, labels, 0, "y", axis_colour(selected, 1));
    draw_axis_line(2, labels, 0, "z", axis_colour(selected, 2));
}

int pick_axis(axis *a, const matrix4 pixel_matrix, const float[9], const float pixel[2])
{
    if (a == nullptr || (a->frame.flags & AXIS_VISIBLE) == 0 || pixel_matrix == nullptr)
        return 0;
    matrix4 am, m;
    axis_matrix(a, am);
    // The combined matrix takes the unit lines straight to pixels, so they can be compared with
    // the pointer position. The first hit ends the search, and the result does not tell which line
    // it was.
    matrix4mult(m, pixel_matrix, am);
    const float origin[3] = {0, 0, 0}, none[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        float end[3] = {0, 0, 0};
        end[i] = 1.0f;
        if (pick_parallel_lines(m, origin, end, none, 1, pixel))
            return 1;
    }
    return 0;
}

// ---- The entity ------------------------------------------------------------------

entity *make_axis_entity()
{
    entity *&cls = axis_class();
    if (cls != nullptr)
        return cls;
    cls = make_entity("axis", 6, axis_display, placed_must_be_displayed, placed_displayed,
                      axis_pick_select, placed_select, placed_selected, dummy_options_func,
                      axis_free_data, axis_copy_data, axis_print_data, axis_save_undo,
                      axis_restore_undo);
    // After a failure the stored pointer is still null, so the next call tries again.
    if (cls == nullptr)
        return nullptr;
    add_placed_properties(cls, {axis_get_snap});
    return cls;
}

// The class is created before the window is checked, so a call with a null window still makes it.
// Every successful call adds a new axis, even when the window already has one.
void init_axis(typed_window *tw)
{
    trace(DEBUG_TRACE, "init_axis", "\n");
    entity *cls = make_axis_entity();
    if (tw == nullptr || cls == nullptr)
        return;
    axis *a = make_axis();
    if (a == nullptr)
        return;
    if (debug_flags() & DEBUG_DETAIL)
        print_axis(a);
    opdata data;
    clear_opdata(&data);
    data.cell[0].p = a;
    add_display_callback(tw, cls, &data);
}

display_callback *find_axis_instance(typed_window *tw)
{
    display_callback *dc = nullptr;
    if (axis_class() == nullptr || !find_display_callback(tw, axis_class(), &dc))
        return nullptr;
    return dc;
}

// The axis returned still belongs to the display callback's data: callers must not free it, and
// axis_free_data on that data makes the pointer invalid.
axis *get_typed_window_axis(typed_window *tw)
{
    display_callback *dc = find_axis_instance(tw);
    return dc != nullptr ? axis_of(&dc->data) : nullptr;
}

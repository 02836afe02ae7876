/*
 * Keeps the grid record of a typed window, snaps points to it, draws and picks its lines, and
 * plugs these jobs into the entity framework. Grid coordinates are the common ground: the frame's
 * traf takes them to the world, its inverse brings world points back for snapping, and the unit
 * steps are rescaled to match. Drawing and pointer picking both start from grid_line_families, so
 * they agree on which lines exist. The entity slots near the top are thin adapters that fetch the
 * record from cell 0 of the operation data and call the public functions. The class pointer and
 * two dialog hooks are shared through module().
 */
#include "entities/grid.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/errlog.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "view/picking.h"
#include "view/win3d.h"
#include "x/colours.h"

namespace {

// One string for the matrix wrappers below, so the placed-record helpers get the same name from
// each of them.
constexpr const char *CHK_NAME = "chk_itraf_grid";

// State shared by the whole module. The hooks stay null until someone registers them, so callers
// test them before the call.
struct grid_module {
    entity *cls = nullptr;
    grid_options_func options = nullptr;
    grid_options_func restored = nullptr;
};

// A function-local static is built on first use, so a hook may be registered from another file's
// static initialiser without depending on initialisation order.
grid_module &module()
{
    static grid_module m;
    return m;
}

// Hands a null grid on as a null frame instead of forming an address from it.
placed_record *frame_of(grid *g)
{
    return g != nullptr ? &g->frame : nullptr;
}

// Cell 0 holds the pointer to the record. Null data and an empty cell both come out as null, so
// the slots need one test for either case.
grid *grid_of(const opdata *data)
{
    return data != nullptr ? static_cast<grid *>(data->cell[0].p) : nullptr;
}

// A trace line's continuation, printed as it is (no name before it) under
// any of the bits, and flushed.
__attribute__((format(printf, 2, 3))) void trace_text(int32_t bits, const char *format, ...)
{
    if ((debug_flags() & bits) == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// A label and a vector on one line under any of the bits.
template <class T>
void trace_vector(int32_t bits, const char *label, const T v[3])
{
    // The template takes both the float inputs and the double intermediate results; printing
    // narrows them to float.
    if ((debug_flags() & bits) == 0)
        return;
    std::fputs(label, stdout);
    printvec3(float(v[0]), float(v[1]), float(v[2]));
}

// Length of column i of m (its images of the grid's axis i).
double column_length(const matrix4 m, int i)
{
    // Matrices are stored row by row, so a column is reached in strides of 4. With a traf that
    // doubles x, column 0 is (2, 0, 0) and its length is 2.
    const double x = m[i], y = m[i + 4], z = m[i + 8];
    return std::sqrt(x * x + y * y + z * z);
}

// Affine image of p through rows 0..2 of m, in double.
void affine(const matrix4 m, const double p[3], double out[3])
{
    // The fourth element of each row is the translation. Row 3 is ignored and there is no division
    // by w, so this suits placements but not projections.
    for (int r = 0; r < 3; r++) {
        const float *row = m + 4 * r;
        out[r] = double(row[0]) * p[0] + double(row[1]) * p[1] + double(row[2]) * p[2] +
                 double(row[3]);
    }
}

// Spacing of the drawn lines along axis i.
double line_spacing(grid *g, int i)
{
    float s[3];
    get_grid_steps(g, s);
    return double(s[i]) * double(g->drawmod[i]);
}

bool draws_anything(const grid *g)
{
    return g->drawon != 0 && (g->draw[0] != 0 || g->draw[1] != 0 || g->draw[2] != 0);
}

// Reads the switches, so it must run after they are stored. A hidden grid has no line families and
// pick_grid cannot hit it, so the selected flag is dropped along with the lines.
void clear_selected_when_hidden(grid *g)
{
    if (!draws_anything(g))
        g->frame.flags &= ~PLACED_SELECTED;
}

// ---- Entity slots --------------------------------------------------------------

void grid_display(opdata *data)
{
    grid *g = grid_of(data);
    if (g == nullptr)
        return;
    draw_grid(g, colour_pixel((g->frame.flags & PLACED_SELECTED) ? colour::primactive
                                                                    : colour::priminactive));
}

// Reorders the slot's arguments for pick_grid. The ray goes along, but the hit test itself works
// from the matrix and the pixel.
int grid_pick_select(opdata *data, opdata *, float pixel[2], float matrix[16], float ray[9])
{
    return pick_grid(grid_of(data), matrix, ray, pixel);
}

void grid_options(opdata *data)
{
    // Does nothing until an opener has been registered. The opener may be handed null when the
    // instance has no record.
    if (module().options != nullptr)
        module().options(grid_of(data));
}

void grid_free_data(opdata *data)
{
    if (data == nullptr)
        return;
    free_grid(grid_of(data));
    // With the cell emptied, a second call frees null, which is harmless.
    data->cell[0].p = nullptr;
}

void grid_copy_data(opdata *dst, opdata *src, int)
{
    // The order matters: copy_opdata brings over the source's cells, then dup_grid replaces cell 0
    // with a record of dst's own. Reversed, both instances would point at one record and releasing
    // both would free it twice.
    copy_opdata(dst, src);
    dup_grid(grid_of(src), dst);
}

void grid_print_data(opdata *data)
{
    print_grid(grid_of(data));
}

// The snapshot comes in pointing at the live record. grid_of reads that pointer before dup_grid
// empties the cell, so the source is not lost, and on success the snapshot owns a separate copy.
int grid_save_undo(display_callback **, opdata *snapshot)
{
    if (snapshot == nullptr)
        return 0;
    // Without a copy there is no snapshot (the byte copy still points to
    // the live record, which must not be released with the undo record).
    return dup_grid(grid_of(snapshot), snapshot);
}

void grid_restore_undo(opdata *data, opdata *snapshot)
{
    if (data == nullptr || snapshot == nullptr || grid_of(snapshot) == nullptr)
        return;
    // Restored in place: the grid dialog and the transformation keep the
    // record's address, which must stay valid after an undo.
    if (grid *g = grid_of(data)) {
        *g = *grid_of(snapshot);
        // Runs after the record has been overwritten, so the hook sees the restored values.
        if (module().restored != nullptr)
            module().restored(g);
        return;
    }
    // The instance has no record to overwrite, so it gets a new duplicate. The snapshot keeps its
    // own copy and the two can be released separately. If memory runs out, the instance stays
    // without a record.
    opdata copy;
    clear_opdata(&copy);
    if (dup_grid(grid_of(snapshot), &copy))
        data->cell[0].p = copy.cell[0].p;
}

// "setaxis": traf into the operation data's matrix.
void grid_setaxis(opdata *data, void *argument)
{
    grid *g = grid_of(data);
    auto *cells = static_cast<opcell *>(argument);
    if (g == nullptr || cells == nullptr || cells[OP_ARG].p == nullptr)
        return;
    matrix4copy(static_cast<float *>(cells[OP_ARG].p), g->frame.traf);
}

// "get_snap": traf, the grid and the snap kind (4 when the grid snaps, else
// 3) into the places the operation data points to.
void grid_get_snap(opdata *data, void *argument)
{
    grid *g = grid_of(data);
    auto *cells = static_cast<opcell *>(argument);
    if (g == nullptr || cells == nullptr)
        return;
    // Each destination is optional; a null cell means that the caller does not want that value.
    if (cells[OP_ARG].p != nullptr)
        matrix4copy(static_cast<float *>(cells[OP_ARG].p), g->frame.traf);
    const int active = grid_snap_active(g);
    if (cells[OP_ARG + 1].p != nullptr)
        *static_cast<int32_t *>(cells[OP_ARG + 1].p) = active ? 4 : 3;
    // Hands out the live record, not a copy, so the pointer is good only as long as the instance
    // keeps that record.
    if (cells[OP_ARG + 2].p != nullptr)
        *static_cast<grid **>(cells[OP_ARG + 2].p) = g;
}

} // namespace

// ---- The record ------------------------------------------------------------------

grid *new_grid()
{
    // The zeroed memory is what turns the switches off and clears the flags and start, since
    // reset_grid leaves those switches and start alone. Plain malloc would leave them undefined.
    auto *g = static_cast<grid *>(std::calloc(1, sizeof(grid)));
    if (g == nullptr)
        return nullptr;
    reset_grid(g);
    return g;
}

int reset_grid(grid *g)
{
    if (g == nullptr)
        return 0;
    g->frame.flags |= PLACED_CHANGED_DISPLAY;
    // The identity is its own inverse, so writing both matrices directly keeps traf and itraf
    // consistent.
    matrix4copy(g->frame.traf, matrix4identity);
    matrix4copy(g->frame.itraf, matrix4identity);
    matrix4copy(g->frame.home, matrix4identity);
    for (int i = 0; i < 3; i++) {
        // Units of 0.25 with every second step drawn give spacing 0.5, hence five lines at -1,
        // -0.5, 0, 0.5 and 1. The box of -1 to 1 is what the identity traf covers.
        g->units[i] = 0.25f;
        g->drawmod[i] = 2;
        g->box_min[i] = -1.0f;
        g->box_max[i] = 1.0f;
    }
    return 1;
}

int clear_grid(grid *g)
{
    // Doubles as the null check for the setters that follow.
    if (!reset_grid(g))
        return 0;
    const int32_t off[3] = {0, 0, 0};
    set_grid_snap(g, off);
    set_grid_snapon(g, 0);
    // Going through the setters, not writing the fields, also drops the selected flag once nothing
    // is drawn.
    set_grid_draw(g, off);
    set_grid_drawon(g, 0);
    return 1;
}

int free_grid(grid *g)
{
    // free accepts null, so this reports success for a null grid too.
    std::free(g);
    return 1;
}

int dup_grid(grid *g, opdata *data)
{
    if (data == nullptr)
        return 0;
    // Emptied first so that each later failure leaves null, not a stale pointer. The old pointer
    // is dropped without being freed: a caller whose cell owns a record must release it
    // beforehand.
    data->cell[0].p = nullptr;
    if (g == nullptr)
        return 0;
    auto *copy = static_cast<grid *>(std::malloc(sizeof(grid)));
    if (copy == nullptr)
        return 0;
    *copy = *g;
    data->cell[0].p = copy;
    return 1;
}

int copy_grid(grid *dst, const grid *src)
{
    if (dst == nullptr || src == nullptr)
        return 0;
    *dst = *src;
    // The assignment also brought over the flags of src, so the change mark is set afterwards; set
    // earlier, it would be overwritten.
    dst->frame.flags |= PLACED_CHANGED_DISPLAY;
    return 1;
}

int set_grid_units(grid *g, const float units[3])
{
    if (g == nullptr)
        return 0;
    for (int i = 0; i < 3; i++) {
        // NaN compares false with the minimum and would slip through the clamp below, then spread
        // into the steps and snapped points. The other axes are still updated.
        if (!std::isfinite(units[i]))
            continue;
        g->units[i] = units[i] < GRID_MIN_UNIT ? GRID_MIN_UNIT : units[i];
    }
    g->frame.flags |= PLACED_CHANGED_DISPLAY;
    return 1;
}

int get_grid_units(grid *g, float units[3])
{
    if (g == nullptr)
        return 0;
    for (int i = 0; i < 3; i++)
        units[i] = g->units[i];
    return 1;
}

int get_grid_steps(grid *g, float steps[3])
{
    if (g == nullptr)
        return 0;
    for (int i = 0; i < 3; i++) {
        // Units are world lengths while snapping happens in grid coordinates, so the scale of traf
        // is divided out. A unit of 0.25 under a traf that doubles the axis gives step 0.125,
        // which is again 0.25 in the world.
        double len = column_length(g->frame.traf, i);
        // Written as a negated comparison so that a NaN length also falls back to 1. The fallback
        // keeps a collapsed axis from producing a huge or infinite step.
        if (!(len >= GRID_MIN_UNIT))
            len = 1.0;
        steps[i] = float(double(g->units[i]) / len);
    }
    return 1;
}

int set_grid_snap(grid *g, const int32_t snap[3])
{
    if (g == nullptr)
        return 0;
    // Any nonzero value counts as on. No change mark is set, because snapping alters nothing that
    // is drawn.
    for (int i = 0; i < 3; i++)
        g->snap[i] = snap[i];
    return 1;
}

int get_grid_snap(grid *g, int32_t snap[3])
{
    if (g == nullptr)
        return 0;
    for (int i = 0; i < 3; i++)
        snap[i] = g->snap[i];
    return 1;
}

int set_grid_snapon(grid *g, int32_t on)
{
    if (g == nullptr)
        return 0;
    g->snapon = on;
    return 1;
}

int get_grid_snapon(grid *g, int32_t *on)
{
    if (g == nullptr)
        return 0;
    *on = g->snapon;
    return 1;
}

int set_grid_draw(grid *g, const int32_t draw[3])
{
    if (g == nullptr)
        return 0;
    for (int i = 0; i < 3; i++)
        g->draw[i] = draw[i];
    // Must follow the loop, as it judges by the new plane switches.
    clear_selected_when_hidden(g);
    g->frame.flags |= PLACED_CHANGED_DISPLAY;
    return 1;
}

int get_grid_draw(grid *g, int32_t draw[3])
{
    if (g == nullptr)
        return 0;
    for (int i = 0; i < 3; i++)
        draw[i] = g->draw[i];
    return 1;
}

int set_grid_drawon(grid *g, int32_t on)
{
    if (g == nullptr)
        return 0;
    // The plane switches are left alone, so turning the master on again brings back the same
    // planes. A selection cleared while hidden does not come back.
    g->drawon = on;
    clear_selected_when_hidden(g);
    g->frame.flags |= PLACED_CHANGED_DISPLAY;
    return 1;
}

int get_grid_drawon(grid *g, int32_t *on)
{
    if (g == nullptr)
        return 0;
    *on = g->drawon;
    return 1;
}

int set_grid_drawmod(grid *g, const int32_t drawmod[3])
{
    if (g == nullptr)
        return 0;
    int all = 1;
    for (int i = 0; i < 3; i++) {
        // Axes are handled one by one: {4, 0, 2} stores 4 and 2, keeps the old y value and returns
        // 0. Keeping values positive means line_spacing is not multiplied by zero.
        if (drawmod[i] > 0)
            g->drawmod[i] = drawmod[i];
        else
            all = 0;
    }
    g->frame.flags |= PLACED_CHANGED_DISPLAY;
    return all;
}

int get_grid_drawmod(grid *g, int32_t drawmod[3])
{
    if (g == nullptr)
        return 0;
    for (int i = 0; i < 3; i++)
        drawmod[i] = g->drawmod[i];
    return 1;
}

int set_grid_box(grid *g, const float a[3], const float b[3])
{
    if (g == nullptr)
        return 0;
    matrix4 m;
    matrix4copy(m, matrix4identity);
    for (int i = 0; i < 3; i++) {
        // The two corners may come in any order; they are sorted per axis.
        g->box_min[i] = std::fmin(a[i], b[i]);
        g->box_max[i] = std::fmax(a[i], b[i]);
        // The grid box runs from -1 to 1, so the scale is half the extent and the translation is
        // the centre. Corners (0, 0, 0) and (4, 2, 0) give scales 2, 1 and GRID_MIN_UNIT with
        // centre (2, 1, 0). The lower bound keeps a flat box invertible; box_min and box_max still
        // hold the flat extent.
        const double half = (double(g->box_max[i]) - double(g->box_min[i])) * 0.5;
        m[5 * i] = float(half < GRID_MIN_UNIT ? GRID_MIN_UNIT : half);
        m[4 * i + 3] = float((double(g->box_max[i]) + double(g->box_min[i])) * 0.5);
    }
    // Replaces the whole placement, including any earlier rotation. The inverse is refreshed
    // straight afterwards.
    grid_matrix_io(g, SLOT_TRAF, 1, m);
    chk_itraf_grid(g);
    return 1;
}

uint32_t grid_flags(grid *g, uint32_t set, uint32_t clear)
{
    return placed_flags(frame_of(g), set, clear);
}

int grid_test_and_clear_changed(uint32_t *flags)
{
    if (flags == nullptr)
        return 0;
    // Gives back the masked bits, so test the result for nonzero, not for equality with 1. The
    // argument is the flag word itself, not the grid.
    const int changed = int(*flags & PLACED_CHANGED);
    *flags &= ~PLACED_CHANGED;
    return changed;
}

float *grid_matrix(grid *g, int32_t slot)
{
    // Returns a pointer into the record, so writing through it bypasses grid_matrix_io and
    // whatever marking that does.
    return placed_matrix_slot(frame_of(g), slot, CHK_NAME);
}

void grid_matrix_io(grid *g, int32_t slot, int32_t write, matrix4 m)
{
    placed_matrix_io(frame_of(g), slot, write, m, CHK_NAME);
}

void chk_itraf_grid(grid *g)
{
    placed_chk_itraf(frame_of(g), CHK_NAME);
}

// ---- Snapping --------------------------------------------------------------------

int grid_snap_active(grid *g)
{
    return g != nullptr && g->snapon != 0 && (g->snap[0] != 0 || g->snap[1] != 0 || g->snap[2] != 0);
}

void snap_point_to_grid(grid *g, float p[3])
{
    if (!grid_snap_active(g) || p == nullptr)
        return;
    // Must come before itraf is read: after a move, a stale inverse would place the point in the
    // old frame while the steps and the way back use the new one.
    chk_itraf_grid(g);
    const double world[3] = {p[0], p[1], p[2]};
    double q[3];
    affine(g->frame.itraf, world, q);
    float s[3];
    get_grid_steps(g, s);
    for (int i = 0; i < 3; i++) {
        // An axis that does not snap keeps its grid coordinate, so the point slides only along the
        // snapping grid axes, which may be oblique to the world axes.
        if (g->snap[i] == 0)
            continue;
        // Rounded in double: a far point has no integer step count.
        const double k = std::floor(q[i] / double(s[i]) + 0.5);
        // With unit 0.25 and a traf that doubles x, the step is 0.125. World x 0.9 becomes 0.45,
        // which is 3.6 steps, rounds to 4, gives 0.5 and returns as world 1.0.
        q[i] = double(s[i]) * k;
    }
    double out[3];
    affine(g->frame.traf, q, out);
    for (int i = 0; i < 3; i++)
        p[i] = float(out[i]);
}

void snap_dpoint_to_grid(grid *g, double p[3])
{
    if (!grid_snap_active(g) || p == nullptr)
        return;
    // The early return above keeps a double point exact when nothing snaps. Otherwise the three
    // coordinates all take the trip through float, including those of axes that do not snap.
    float f[3] = {float(p[0]), float(p[1]), float(p[2])};
    snap_point_to_grid(g, f);
    for (int i = 0; i < 3; i++)
        p[i] = f[i];
}

// ---- Prints ------------------------------------------------------------------------

void print_grid(grid *g)
{
    if (g == nullptr)
        return;
    std::printf("grid : flags 0x%x drawon %d snapon %d\n", g->frame.flags, g->drawon, g->snapon);
    std::printf("     : snap x  %d y  %d z  %d\n", g->snap[0], g->snap[1], g->snap[2]);
    std::printf("     : draw xy %d xz %d yx %d\n", g->draw[0], g->draw[1], g->draw[2]);
    std::printf("     : units x  %7.5lf y  %7.5lf z  %7.5lf\n", double(g->units[0]),
                double(g->units[1]), double(g->units[2]));
    matrix4print(g->frame.traf);
    std::fflush(stdout);
}

void print_grid_detail(grid *g, const char *text)
{
    // The text is printed only here, to say which grid was missing.
    if (g == nullptr) {
        std::printf("grid NULL : %s\n", text != nullptr ? text : "");
        std::fflush(stdout);
        return;
    }
    std::printf("\tunits %lf %lf %lf\n", double(g->units[0]), double(g->units[1]),
                double(g->units[2]));
    std::printf("\tsnap %d %d %d\n", g->snap[0], g->snap[1], g->snap[2]);
    std::printf("\tdraw %d %d %d\n", g->draw[0], g->draw[1], g->draw[2]);
    std::printf("\tbox_min %lf %lf %lf\n", double(g->box_min[0]), double(g->box_min[1]),
                double(g->box_min[2]));
    std::printf("\tbox_max %lf %lf %lf\n", double(g->box_max[0]), double(g->box_max[1]),
                double(g->box_max[2]));
    std::printf("\tdrawmod %d %d %d\n", g->drawmod[0], g->drawmod[1], g->drawmod[2]);
    std::fflush(stdout);
}

// ---- Lines -------------------------------------------------------------------------

int32_t grid_line_count(double d)
{
    // The negated test catches NaN as well as zero and negative spacings.
    if (!(d > 0.0) || !std::isfinite(d))
        return 1;
    // Decided in double before any conversion: a tiny spacing has more
    // lines than an integer holds.
    const double n = std::floor(2.0 / d + 0.5);
    if (!(n >= 0.0) || n > GRID_MAX_LINES)
        return 1;
    int32_t count = int32_t(n);
    // An odd count puts a line on the centre, with equal numbers on both sides. Spacing 0.5 gives
    // 4, made 5. Spacing 0.002 gives 1000, made 1001, which is over the limit and so becomes 1;
    // that is why the limit is tested again below.
    if (count % 2 == 0)
        count++;
    return count > GRID_MAX_LINES ? 1 : count;
}

int grid_line_families(grid *g, grid_line_family out[6])
{
    if (g == nullptr || !draws_anything(g))
        return 0;
    double d[3], e[3];
    int32_t n[3];
    for (int i = 0; i < 3; i++) {
        d[i] = line_spacing(g, i);
        n[i] = grid_line_count(d[i]);
        if (n[i] == 1)
            d[i] = 0.0; // one line through the centre
        e[i] = d[i] * (n[i] - 1) / 2.0;
    }
    // Planes xy, xz, yz: the stepping axis of the first family, then the
    // second's (each family's lines run along the other axis).
    constexpr int planes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    int count = 0;
    for (int p = 0; p < 3; p++) {
        if (g->draw[p] == 0)
            continue;
        for (int f = 0; f < 2; f++) {
            const int step = planes[p][f];
            const int along = planes[p][1 - f];
            // The count grows by two per enabled plane, so out needs room for six entries when
            // three planes are on.
            grid_line_family &fam = out[count++];
            for (int i = 0; i < 3; i++)
                fam.a[i] = fam.b[i] = fam.offset[i] = 0.0f;
            // Both ends start at the lowest position on the stepping axis, and offset moves them
            // together. The ends differ only along the other axis.
            fam.a[step] = fam.b[step] = float(-e[step]);
            fam.a[along] = float(-e[along]);
            fam.b[along] = float(e[along]);
            fam.offset[step] = float(d[step]);
            fam.count = n[step];
        }
    }
    return count;
}

void draw_grid_line(const float a[3], const float b[3])
{
    reset_points();
    add_point3(a);
    add_point3(b);
    draw_lines();
}

void draw_grid(grid *g, Pixel colour)
{
    grid_line_family fams[6];
    // Zero families also covers a null grid, so g is not dereferenced below in that case.
    const int n = grid_line_families(g, fams);
    if (n == 0)
        return;
    set_3D_coloridx(colour);
    // The line ends are in grid coordinates; this matrix places them in the world.
    set_3D_modmat(g->frame.traf);
    for (int f = 0; f < n; f++) {
        const grid_line_family &fam = fams[f];
        for (int32_t j = 0; j < fam.count; j++) {
            float a[3], b[3];
            for (int i = 0; i < 3; i++) {
                // Computed from j each time, not by repeated addition, so rounding errors do not
                // build up across many lines.
                a[i] = float(double(fam.a[i]) + double(j) * fam.offset[i]);
                b[i] = float(double(fam.b[i]) + double(j) * fam.offset[i]);
            }
            draw_grid_line(a, b);
        }
    }
    reset_points();
}

// ---- Picking -----------------------------------------------------------------------

int pick_line_segment(const matrix4 m, const float a[3], const float b[3], const float pixel[2])
{
    float pa[4], pb[4];
    matrix4pointh(pa, m, a);
    matrix4pointh(pb, m, b);
    // Behind the eye (or at infinity) a segment has no place on the screen.
    if (!(pa[3] > 0.0f) || !(pb[3] > 0.0f))
        return 0;
    const double ax = double(pa[0]) / pa[3], ay = double(pa[1]) / pa[3];
    const double bx = double(pb[0]) / pb[3], by = double(pb[1]) / pb[3];
    const double vx = bx - ax, vy = by - ay;
    const double len2 = vx * vx + vy * vy;
    const double e = (pixel[0] - ax) * vx + (pixel[1] - ay) * vy;
    // e is the pointer's projection on the segment, scaled by the segment's length, so the foot
    // lies inside when 0 <= e < len2. A segment seen end-on has len2 0 and is rejected here,
    // before the division. For (0, 0) to (10, 0) and pixel (4, 3), e is 40 of 100, the foot is (4,
    // 0) and the squared distance 9 is within the tolerance.
    if (!(e >= 0.0) || !(e < len2))
        return 0;
    const double fx = ax + vx * e / len2, fy = ay + vy * e / len2;
    const double dx = fx - pixel[0], dy = fy - pixel[1];
    const double d2 = dx * dx + dy * dy;
    if (!(d2 < GRID_PICK_PIXELS * GRID_PICK_PIXELS))
        return 0;
    opdata empty;
    clear_opdata(&empty);
    enter_pick_selection(0, float(d2 * d2), &empty);
    return 1;
}

int pick_parallel_lines(const matrix4 m, const float a[3], const float b[3],
                        const float offset[3], int32_t n, const float pixel[2])
{
    int hit = 0;
    for (int32_t j = 0; j < n; j++) {
        float aj[3], bj[3];
        for (int i = 0; i < 3; i++) {
            aj[i] = float(double(a[i]) + double(j) * offset[i]);
            bj[i] = float(double(b[i]) + double(j) * offset[i]);
        }
        // No stop at the first hit: each line near the pointer enters its own candidate.
        hit |= pick_line_segment(m, aj, bj, pixel);
    }
    return hit;
}

int pick_grid(grid *g, const matrix4 pixel_matrix, const float[9], const float pixel[2])
{
    trace(DEBUG_TRACE, "pick_grid", "\n");
    grid_line_family fams[6];
    const int n = grid_line_families(g, fams);
    if (n == 0 || pixel_matrix == nullptr || pixel == nullptr)
        return 0;
    matrix4 m;
    // One product takes grid coordinates straight to pixels, so the line ends need no separate
    // step through the world.
    matrix4mult(m, pixel_matrix, g->frame.traf);
    int hit = 0;
    for (int f = 0; f < n; f++)
        hit |= pick_parallel_lines(m, fams[f].a, fams[f].b, fams[f].offset, fams[f].count, pixel);
    return hit;
}

int dist_line_bounded_line(const float p[3], const float d[3], const float s[3], const float e[3],
                           float p1[3], float p2[3], float diff[3], float *len2)
{
    double seg[3], w[3];
    for (int i = 0; i < 3; i++) {
        seg[i] = double(e[i]) - s[i];
        w[i] = double(p[i]) - s[i];
    }
    const double len = std::sqrt(seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2]);
    double u[3] = {0, 0, 0};
    if (len > 0.0)
        for (int i = 0; i < 3; i++)
            u[i] = seg[i] / len;
    // h is the cosine between the ray and the segment, given that d has unit length. It decides
    // below whether the two count as parallel.
    const double h = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    const double wd = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
    trace_text(DEBUG_MATRIX, "len %f rbl  : ", len);
    trace_vector(DEBUG_MATRIX, "", u);
    trace_vector(DEBUG_MATRIX, "bdiff  : ", w);
    trace_text(DEBUG_MATRIX, "in  : %f\n", h);
    double q1[3], q2[3];
    // Parallel, or a segment of zero length (which is its start point): the
    // foot of the segment's start on the ray.
    if (!(len > 0.0) || std::fabs(std::fabs(h) - 1.0) < 0.00001) {
        for (int i = 0; i < 3; i++) {
            q1[i] = p[i] - d[i] * wd;
            q2[i] = s[i];
        }
    } else {
        const double a12 = wd;
        const double a21 = -(w[0] * u[0] + w[1] * u[1] + w[2] * u[2]);
        // Solves the two conditions that the connecting line is perpendicular to both directions.
        // The divisor is not zero because near-parallel lines were taken out above. A ray from (0,
        // 0, 5) along -z and a segment from (-1, 1, 0) to (1, 1, 0) give h 0, r1 5 and r2 1, so
        // the nearest points are (0, 0, 0) and (0, 1, 0), with squared length 1.
        const double r1 = (a12 + h * a21) / (h * h - 1.0);
        const double r2 = (a21 + h * a12) / (h * h - 1.0);
        trace_text(DEBUG_MATRIX, "a12 %f a21 %f r1 %f r2 %f\n", a12, a21, r1, r2);
        if (r1 < 0.0 || r2 < 0.0 || r2 > len) {
            trace(DEBUG_EVENTS, "dist_line_bounded_line", "r1 %f r2 %f len %f\n", r1, r2, len);
            // The outputs are untouched on this path, so callers must check the result before
            // reading them.
            return 0;
        }
        for (int i = 0; i < 3; i++) {
            q1[i] = p[i] + r1 * d[i];
            q2[i] = s[i] + r2 * u[i];
        }
    }
    double l2 = 0.0;
    for (int i = 0; i < 3; i++) {
        p1[i] = float(q1[i]);
        p2[i] = float(q2[i]);
        diff[i] = float(q1[i] - q2[i]);
        l2 += (q1[i] - q2[i]) * (q1[i] - q2[i]);
    }
    if (len2 != nullptr)
        *len2 = float(l2);
    trace_vector(DEBUG_MATRIX, "p1  : ", q1);
    trace_vector(DEBUG_MATRIX, "p2  : ", q2);
    return 1;
}

int pick_group_of_parallel_lines(const matrix4 traf, const matrix4 pixel_matrix,
                                 const float ray[9], const float a[3], const float b[3],
                                 const float offset[3], int32_t n)
{
    trace(DEBUG_DETAIL, "pick_group_of_parallel_lines", "start\n");
    if (ray == nullptr || n < 1)
        return 0;
    trace_vector(DEBUG_DETAIL, "pl  : ", ray);
    trace_vector(DEBUG_DETAIL, "rl  : ", ray + 6);
    float wa[3], wb[3], wo[3];
    matrix4point(wa, traf, a);
    matrix4point(wb, traf, b);
    // The offset is a direction, so it is transformed as a vector, without the translation the end
    // points get.
    matrix4vector(wo, traf, offset);
    trace_vector(DEBUG_DETAIL, "bl  : ", wa);
    trace_vector(DEBUG_DETAIL, "el  : ", wb);
    float p1[3], p2[3], diff[3], len2 = 0;
    if (!dist_line_bounded_line(ray, ray + 6, wa, wb, p1, p2, diff, &len2))
        return 0;
    const double olen2 = double(wo[0]) * wo[0] + double(wo[1]) * wo[1] + double(wo[2]) * wo[2];
    trace(DEBUG_EVENTS, "pick_g", "len2 %f distv %f %f %f plen %f\n", double(len2),
          double(diff[0]), double(diff[1]), double(diff[2]), olen2);
    double index = 0.0;
    if (n > 1) {
        // Several lines with a zero offset would make the index a division by zero.
        if (!(olen2 > 0.0))
            return 0;
        const double in =
            double(diff[0]) * wo[0] + double(diff[1]) * wo[1] + double(diff[2]) * wo[2];
        trace_text(DEBUG_EVENTS, "numlines %d in %f dist %f\n", n, in, std::sqrt(double(len2)));
        trace_vector(DEBUG_EVENTS, "offset : ", wo);
        index = std::floor(in / olen2 + 0.5);
        // Converting a double beyond the range of int is undefined, so a huge index is traced as
        // -1.
        trace_text(DEBUG_EVENTS, "in %f idist %d\n", in / olen2,
                   std::fabs(index) < 1e9 ? int(index) : -1);
        if (index < 0.0 || index >= n)
            return 0;
        for (int i = 0; i < 3; i++) {
            wa[i] = float(wa[i] + index * wo[i]);
            wb[i] = float(wb[i] + index * wo[i]);
        }
        if (!dist_line_bounded_line(ray, ray + 6, wa, wb, p1, p2, diff, &len2))
            return 0;
    }
    const float h1[4] = {p1[0], p1[1], p1[2], 1.0f};
    const float h2[4] = {p2[0], p2[1], p2[2], 1.0f};
    // The tolerance is in pixels, so the two nearest world points are compared on the screen and
    // not by len2.
    const float dist = matrix4screendist(pixel_matrix, h1, h2);
    trace_vector(DEBUG_EVENTS, "p1     : ", p1);
    trace_vector(DEBUG_EVENTS, "p2     : ", p2);
    trace_text(DEBUG_EVENTS, "dist %f\n", double(dist));
    if (!(dist < GRID_PICK_PIXELS))
        return 0;
    opdata empty;
    clear_opdata(&empty);
    enter_pick_selection(0, dist * dist, &empty);
    return 1;
}

// ---- The entity ------------------------------------------------------------------

entity *make_grid_entity()
{
    grid_module &m = module();
    // After a failed attempt cls is still null, so a later call tries again.
    if (m.cls != nullptr)
        return m.cls;
    m.cls = make_entity("grid", 6, grid_display, placed_must_be_displayed, placed_displayed,
                        grid_pick_select, placed_select, placed_selected, grid_options,
                        grid_free_data, grid_copy_data, grid_print_data, grid_save_undo,
                        grid_restore_undo);
    if (m.cls == nullptr)
        return nullptr;
    add_placed_properties(m.cls, {grid_get_snap, grid_setaxis, true});
    return m.cls;
}

void init_grid(typed_window *tw)
{
    trace(DEBUG_TRACE, "init_grid", "\n");
    // The class comes before the record, so a failure here leaves no grid to release.
    entity *cls = make_grid_entity();
    if (tw == nullptr || cls == nullptr)
        return;
    grid *g = new_grid();
    if (g == nullptr)
        return;
    opdata data;
    clear_opdata(&data);
    // The record now belongs to the instance's data; grid_free_data is the slot that releases it.
    data.cell[0].p = g;
    add_display_callback(tw, cls, &data);
}

display_callback *find_grid_instance(typed_window *tw)
{
    display_callback *dc = nullptr;
    // Without a class there can be no instance, so the window's list is not searched. Looking up a
    // grid does not create the class.
    if (module().cls == nullptr || !find_display_callback(tw, module().cls, &dc))
        return nullptr;
    return dc;
}

grid *get_typed_window_grid(typed_window *tw)
{
    display_callback *dc = find_grid_instance(tw);
    return dc != nullptr ? grid_of(&dc->data) : nullptr;
}

void set_grid_options_opener(grid_options_func f)
{
    module().options = f;
}

void set_grid_restored_hook(grid_options_func f)
{
    module().restored = f;
}

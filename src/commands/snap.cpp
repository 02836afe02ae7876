/*
 * Takes a snap target from one pick and applies it to the picks that follow. arm_snap starts the
 * cycle: while getting is 1, snap_selected runs the "get_snap" operation with pointers into the
 * shared state, so the operation fills in matrix, kind and grid. Once a kind has been written,
 * snap_selected arms itself again under "set_snap" and from then on passes the stored values
 * instead. nurbs_get_snap and nurbs_set_snap are these two operations for NURBS records; they see
 * only the cells of the block, never the state itself.
 */
#include "commands/snap.h"

#include <cmath>

#include "commands/keyposition.h"
#include "commands/pickoperation.h"
#include "commands/transformcommand.h"
#include "commands/transformhandlers.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "entities/grid.h"
#include "entities/placedrecord.h"
#include "eval/evaluate.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/nurbsentity.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "x/infoline.h"

namespace {

struct snap_state {
    int32_t getting = 0;
    matrix4 matrix{};
    // Held in 64 bits because the "get_snap" operation writes it through an int64_t pointer; 0
    // means nothing has been taken yet.
    int64_t kind = 0;
    grid *snap_grid = nullptr;
};

snap_state &state()
{
    static snap_state s;
    return s;
}

// The Euclidean position of a homogeneous point; 0 when w is 0.
int euclidean(const hpoint &p, double out[3])
{
    // Without a finite, non-zero weight there is no position to compute, and out is left
    // unwritten.
    if (p.w == 0.0f || !std::isfinite(p.w))
        return 0;
    out[0] = double(p.wx) / p.w;
    out[1] = double(p.wy) / p.w;
    out[2] = double(p.wz) / p.w;
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// Coordinates are stored multiplied by w, so the shift is too. With w = 2 and wx = 6 the point is
// at x = 3; a shift of 1 adds 2, and 8 / 2 gives x = 4. The weight itself stays as it was.
void move_point(hpoint &p, const double d[3])
{
    p.wx = float(p.wx + d[0] * p.w);
    p.wy = float(p.wy + d[1] * p.w);
    p.wz = float(p.wz + d[2] * p.w);
}

int32_t counted_tags(const nurbs *nu)
{
    return nu->tags != nullptr ? countnetag(nu->tags) : 0;
}

int point_tagged(const nurbs *nu, int64_t i)
{
    return nu->tags != nullptr && nu->tags->data != nullptr && i >= 0 && i < nu->tags->size &&
           (nu->tags->data[i] & NETAG_TAGGED) != 0;
}

// The snapping happens in Euclidean space and the result is multiplied by w again, which keeps the
// weight. A point with no Euclidean position is left alone.
void snap_point_in_place(hpoint &p, grid *g)
{
    double q[3];
    if (!euclidean(p, q))
        return;
    snap_dpoint_to_grid(g, q);
    p.wx = float(q[0] * p.w);
    p.wy = float(q[1] * p.w);
    p.wz = float(q[2] * p.w);
}

} // namespace

int32_t snap_getting()
{
    return state().getting;
}

int32_t snap_kind()
{
    return int32_t(state().kind);
}

// Points into the shared state, so the values behind it change with the next "get_snap" pick.
const float *snap_matrix()
{
    return state().matrix;
}

void arm_snap()
{
    state().getting = 1;
    set_proces_selection_all(1, property_id("get_snap"), pick_3D_handler, snap_selected);
}

void snap_selected(pick_selection *candidates)
{
    snap_state &s = state();
    if (candidates == nullptr)
        return;
    const int32_t priority = candidates->priority;
    // Only the leading candidates that share the first one's priority are tried.
    for (pick_selection *c = candidates; c != nullptr && c->priority == priority; c = c->next) {
        pick_operation block = make_pick_operation(c);
        block.cell[PO_CODE].p = s.matrix;
        // The same two cells carry addresses to fill while getting, and the stored values while
        // setting. Clearing the kind for each candidate makes a non-zero kind afterwards proof
        // that this candidate supplied it.
        if (s.getting) {
            s.kind = 0;
            s.snap_grid = nullptr;
            block.cell[PO_PROPERTY].p = &s.kind;
            block.cell[PO_MODE].p = &s.snap_grid;
        } else {
            block.cell[PO_PROPERTY].l = s.kind;
            block.cell[PO_MODE].p = s.snap_grid;
        }
        const int32_t getting = s.getting;
        run_pick_operation(c, property_id(getting ? "get_snap" : "set_snap"), &block);
        request_all_display();
        show_key_position(c);
        // A candidate that supplies nothing leaves the first pick awaited and the next one is
        // tried. The first that does ends the loop, so a later candidate cannot overwrite the
        // target.
        if (getting && s.kind != 0) {
            s.getting = 0;
            set_proces_selection_all(1, property_id("set_snap"), pick_3D_handler, snap_selected);
            if (info_label() != nullptr)
                set_info_string("SNAP_SECOND_INFO_STR");
            break;
        }
    }
}

void apply_snap_to_matrix(void *argument, matrix4 m)
{
    if (argument != nullptr)
        apply_snap_to_matrix(operation_cells(argument), m);
}

void nurbs_get_snap(opdata *, void *argument)
{
    if (argument == nullptr)
        return;
    opcell *cell = operation_cells(argument);
    nurbs *nu = static_cast<nurbs *>(cell[NP_RECORD].p);
    float *m = static_cast<float *>(cell[PO_CODE].p);
    int64_t *kind = static_cast<int64_t *>(cell[PO_PROPERTY].p);
    if (nu == nullptr || m == nullptr || kind == nullptr)
        return;
    // The matrix starts as identity, so a picked point gives a pure translation. The returns below
    // leave the kind unwritten, which the caller reads as nothing taken.
    matrix4copy(m, matrix4identity);
    switch (cell[NP_KIND].i) {
    case PICK_KIND_POINT: {
        const int64_t i = cell[NP_A].i;
        double q[3];
        if (i < 0 || i >= nurbspointcount(nu) || !euclidean(nu->points[i], q))
            return;
        // Elements 3, 7 and 11 are the translation, the last column of a matrix stored by rows.
        m[3] = float(q[0]);
        m[7] = float(q[1]);
        m[11] = float(q[2]);
        *kind = SNAP_POSITION;
        break;
    }
    case PICK_KIND_CURVE_POSITION: {
        if (!turned_curve_frame(nu, cell[NP_B].d, cell[NP_C].d, m))
            return;
        *kind = SNAP_FRAME;
        break;
    }
    default:
        break;
    }
}

void nurbs_set_snap(opdata *, void *argument)
{
    if (argument == nullptr)
        return;
    const opcell *cell = operation_cells(argument);
    nurbs *nu = static_cast<nurbs *>(cell[NP_RECORD].p);
    const float *m = static_cast<const float *>(cell[PO_CODE].p);
    const int32_t kind = cell[PO_PROPERTY].i;
    if (nu == nullptr || nu->points == nullptr)
        return;
    const int32_t count = nurbspointcount(nu);
    const int32_t hit = cell[NP_KIND].i;
    // Kind 3 contains this bit as well, so a frame taken from a curve acts here through its
    // translation alone.
    if ((kind & SNAP_POSITION) && m != nullptr) {
        const double t[3] = {m[3], m[7], m[11]};
        double at[3];
        if (hit == PICK_KIND_POINT) {
            const int64_t i = cell[NP_A].i;
            if (i < 0 || i >= count || !euclidean(nu->points[i], at))
                return;
            // Worked out once, before any point moves. With the picked point at (1, 0, 0) and the
            // target at (4, 2, 0), d is (3, 2, 0) for the whole tagged set.
            const double d[3] = {t[0] - at[0], t[1] - at[1], t[2] - at[2]};
            if (counted_tags(nu) == 0) {
                move_point(nu->points[i], d);
            } else {
                // The tagged points move with the picked one, so that a
                // tagged set keeps its shape and the picked point lands on
                // the snap position.
                for (int32_t j = 0; j < count; j++)
                    if (j == i || point_tagged(nu, j))
                        move_point(nu->points[j], d);
            }
            nurbsflags(nu, NU_MARK_ALL, 0);
        } else if (hit == PICK_KIND_CURVE_POSITION && nu->type == Curve) {
            // Shifting all control points by d shifts the evaluated curve point by d too, so the
            // picked spot lands on the target and the curve keeps its shape.
            hpoint c;
            curveeval(nu, cell[NP_C].d, &c, nullptr, nullptr);
            if (!euclidean(c, at))
                return;
            const double d[3] = {t[0] - at[0], t[1] - at[1], t[2] - at[2]};
            for (int32_t j = 0; j < count; j++)
                move_point(nu->points[j], d);
            nurbsflags(nu, NU_MARK_ALL, 0);
        }
    }
    if (kind & SNAP_GRID) {
        grid *g = static_cast<grid *>(cell[PO_MODE].p);
        if (hit == PICK_KIND_POINT) {
            const int64_t i = cell[NP_A].i;
            if (i >= 0 && i < count)
                snap_point_in_place(nu->points[i], g);
        } else if (hit == PICK_KIND_CURVE) {
            // Each control point goes to the grid on its own, so the curve's shape can change,
            // unlike the common shift above.
            for (int32_t j = 0; j < count; j++)
                snap_point_in_place(nu->points[j], g);
        }
        nurbsflags(nu, NU_MARK_ALL, 0);
    }
}

void reset_snap()
{
    state() = snap_state{};
}

/*
 * Applies the matrix of an interactive transformation to NURBS records, in three phases: a
 * pre-operation saves the starting state, each step sets the shape for the matrix it is given, and
 * a post-operation keeps the result or puts the saved state back. Control points, a dragged curve
 * point and the display matrix of a multiply copy each have such a trio. Placing the axis is a
 * single operation that writes into a matrix supplied by the caller. The last function enters the
 * handlers in the entity classes' property slots, through which the transformation commands reach
 * them.
 */
#include "commands/transformhandlers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "core/tmppoint.h"
#include "eval/evaluate.h"
#include "eval/frames.h"
#include "eval/nurbsdump.h"
#include "framework/entity.h"
#include "linalg/dmatrix.h"
#include "linalg/matrix4.h"
#include "model/nurbsentity.h"
#include "view/redraw.h"
#include "x/appmsg.h"

namespace {

// Set while a curve-point drag has not yet evaluated its point.
constexpr uint32_t NU_EDIT_STALE = 0x8000;
constexpr uint32_t NU_MUST_DISPLAY = 0x2000;
// During a curve-point drag this bit marks the points that move; the tags shown before the drag
// wait in NETAG_SAVED meanwhile.
constexpr uint8_t TAG_ON = 0x01;

// Largest order of a curve that the drag handles: the basis values live on
// the stack.
constexpr int32_t MAX_DRAG_ORDER = 64;

const transform_data *as_transform(void *argument)
{
    return static_cast<const transform_data *>(argument);
}

// The world matrix of the operation data in double precision; 0 when there
// is none or when it holds a value that is not finite (points moved by it
// would be lost).
int world_matrix(const transform_data *td, const char *name, dmatrix4 out)
{
    if (td == nullptr || td->cell[TD_MATRIX].p == nullptr)
        return 0;
    const float *m = static_cast<const float *>(td->cell[TD_MATRIX].p);
    // All sixteen values are checked before out is written, so after a 0 the caller must not use
    // out.
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(m[i])) {
            refusal_message(name, "matrix is not finite, points left as they were\n");
            return 0;
        }
    matrix4todouble(out, m);
    return 1;
}

int32_t mark_edit_stale(nurbs *nu, void *)
{
    nurbsflags(nu, NU_EDIT_STALE, 0);
    return 0;
}

int32_t park_tags(nurbs *nu, void *)
{
    if (nu->tags != nullptr)
        savenetagbits(nu->tags, 1, TAG_ON);
    return 0;
}

int32_t bring_back_tags(nurbs *nu, void *)
{
    // The drag's own marks are cleared before the parked bits return, so that points marked only
    // to move with the drag do not end up tagged.
    if (nu->tags != nullptr) {
        setnetagall(nu->tags, 0, TAG_ON);
        savenetagbits(nu->tags, 0, TAG_ON);
    }
    nurbsflags(nu, NU_MUST_DISPLAY, 0);
    return 0;
}

// The drag's control point i of p: 1 when its tag has bit 0x01.
int tagged(const nurbs *p, int32_t i)
{
    // A missing tag net or an index past its end counts as untagged.
    return p->tags != nullptr && p->tags->data != nullptr && i < p->tags->size &&
           (p->tags->data[i] & TAG_ON) != 0;
}

} // namespace

// ---- Control points by the world matrix -------------------------------------

void nurbs_pre_transf(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu != nullptr)
        startnutransf(nu);
}

void nurbs_transf(opdata *data, void *argument)
{
    nurbs *nu = opdata_nurbs(data);
    const transform_data *td = as_transform(argument);
    dmatrix4 m;
    if (nu == nullptr || !world_matrix(td, "nurbs_transf", m))
        return;
    if (nu->oper == NurbsTimecurve) {
        // A time curve's points live in the frame of its display matrix D:
        // the matrix used is D^-1 M D.
        dmatrix4 d, dinv;
        // Example: D shifts x by 5 and M scales by 2. A stored x of 1 shows at 6 and must go to
        // 12, so it becomes 7, which is what D^-1 M D gives; M alone would give 2, shown at 7.
        dmatrix34to4(d, nu->displaymatrix);
        dmatrix34to4(dinv, nu->displaymatrix);
        if (dmatrix4invert(dinv)) {
            dmatrix4mult(m, d);    // d := M D
            dmatrix4mult(dinv, d); // d := D^-1 M D
            dmatrix4copy(m, d);
        } else {
            std::printf("nurbs_transf: display matrix singular\n");
            std::fflush(stdout);
        }
    }
    nutransf(nu, m, td->cell[TD_GRID].p);
}

void nurbs_post_transf(opdata *data, int cancel)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    // The points are settled first, kept or put back, so that defcurve_changed is called on their
    // final state.
    endnutransf(nu, cancel);
    defcurve_changed(data, cancel);
    if (debug_flags() & DEBUG_DETAIL) {
        nurbsprint(nu);
        std::fflush(stdout);
    }
}

// Lets end_transform turn a transformation that left the points as they were into a cancel, so
// that no empty undo step remains. Data without a record counts as unchanged.
int nurbs_transf_changed(const opdata *data)
{
    const nurbs *nu = opdata_nurbs(data);
    return nu != nullptr && nutransf_changed(nu);
}

// ---- Dragging a point of a curve ----------------------------------------------

void nurbs_pre_trans_edit(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr || nu->type != Curve)
        return;
    // The mark goes on the records the walk reaches and not just on nu, because the step works on
    // the curve named in the pick cells, which need not be the instance's own record.
    nurbswalk(nu, mark_edit_stale, nullptr);
    startnutransf(nu);
}

// Moves the control points that shape the curve at parameter t. The displacement d of the picked
// curve point under the matrix is shared out among the marked points of the span in proportion to
// their basis values. The first step also stores the starting curve point and chooses the marked
// points; later steps rely on both.
void nurbs_trans_edit(opdata *data, void *argument)
{
    const transform_data *td = as_transform(argument);
    nurbs *tree = opdata_nurbs(data);
    if (td == nullptr)
        return;
    nurbs *p = static_cast<nurbs *>(td->cell[TD_PICK].p);
    if (p == nullptr || p->type != Curve || p->points == nullptr)
        return;
    const knotvector *kv = &p->knotv[KNOT_U];
    const int32_t k = kv->order;
    if (k < 1 || k > MAX_DRAG_ORDER || kv->knots == nullptr)
        return;
    dmatrix4 m;
    if (!world_matrix(td, "nurbs_trans_edit", m))
        return;
    const double t = double(float(td->cell[TD_PICK + 4].d));

    // The curve point before the drag, evaluated on the first step.
    const bool first = (p->flags & NU_EDIT_STALE) != 0;
    // The point is stored because later steps find the control points already moved, and
    // evaluating again would measure from the wrong place. The four auxmat cells merely hold wx,
    // wy, wz and w here, whatever their names say. do_transform sends an identity step right after
    // the start, so this runs before the pointer has moved anything.
    if (first) {
        hpoint c;
        curveeval(p, t, &c, nullptr, nullptr);
        p->auxmat[AUX_FRAME] = c.wx;
        p->auxmat[AUX_TIME] = c.wy;
        p->auxmat[AUX_TOLERANCE] = c.wz;
        p->auxmat[AUX_TANGENT] = c.w;
        nurbsflags(p, 0, NU_EDIT_STALE);
    }
    const double c[4] = {p->auxmat[AUX_FRAME], p->auxmat[AUX_TIME], p->auxmat[AUX_TOLERANCE],
                         p->auxmat[AUX_TANGENT]};
    float dv[4];
    // Computes d = M c - c in homogeneous coordinates, with the matrix stored row by row. Example:
    // for c = (4, 0, 0, 2), which is x = 2 at weight 2, and a shift of 3 in x, the first row gives
    // 4 + 3 * 2 = 10, so d = (6, 0, 0, 0).
    for (int r = 0; r < 4; r++) {
        double moved = 0;
        for (int j = 0; j < 4; j++)
            moved += m[4 * r + j] * c[j];
        dv[r] = float(moved - c[r]);
    }
    const hpoint d = {dv[0], dv[1], dv[2], dv[3]};

    float basis[MAX_DRAG_ORDER];
    int32_t f = 0;
    // f receives the index of the first control point of the span, and basis[i] belongs to point f
    // + i.
    nubasis(basis, &f, kv, t);
    const int32_t count = nurbspointcount(p);

    if (first) {
        // The shown tags are parked; the points that move are those of the
        // span that were tagged, or all of them when none was.
        nurbswalk(tree != nullptr ? tree : p, park_tags, nullptr);
        if (p->tags == nullptr)
            nurbsnewtags(p);
        if (p->tags != nullptr && p->tags->data != nullptr) {
            // Only tags inside the span count. Example: with k = 4 and f = 2 the span is points 2
            // to 5; a parked tag on 3 makes 3 alone move, while one on 9 is ignored and all four
            // move.
            int any = 0;
            for (int32_t i = 0; i < k; i++)
                if (f + i < p->tags->size && (p->tags->data[f + i] & NETAG_SAVED))
                    any = 1;
            for (int32_t i = 0; i < k; i++)
                if (f + i < p->tags->size && (!any || (p->tags->data[f + i] & NETAG_SAVED)))
                    p->tags->data[f + i] |= TAG_ON;
        }
    }
    double total = 0, sum = 0;
    for (int32_t i = 0; i < k; i++) {
        total += basis[i];
        if (tagged(p, f + i))
            sum += basis[i];
    }
    // The marked points can all have basis value 0, as when only the second point is marked and t
    // is at the start of a clamped curve. Dividing by total then gives them a share of 0 instead
    // of dividing by zero.
    if (sum == 0)
        sum = total;
    if (sum == 0)
        return;
    for (int32_t i = 0; i < k; i++) {
        const int32_t j = f + i;
        if (j < 0 || j >= count || !tagged(p, j))
            continue;
        // The blend starts from the snapshot when there is one, since the matrix holds the whole
        // movement since the start; starting from the current points would add the steps up.
        // Example: basis values 0.25, 0.5, 0.25 with all marked give shares of the same size; with
        // only the middle one marked its share is 0.5 / 0.5 = 1, the full d.
        const hpoint *from = p->tmppoint != nullptr ? &p->tmppoint[j] : &p->points[j];
        hpointblend(&p->points[j], from, 1.0f, &d, float(basis[i] / sum));
    }
    nurbsflags(p, NU_MARK_ALL, 0);
}

void nurbs_post_trans_edit(opdata *data, int cancel)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    // Patches and operator objects were left alone by the pre-operation.
    if (nu->tmppoint != nullptr)
        endnutransf(nu, cancel);
    // Needed after a keep as well as a cancel, since the tags were only borrowed for the drag.
    nurbswalk(nu, bring_back_tags, nullptr);
    request_current_typed_window_display();
}

// ---- Moving a multiply copy ---------------------------------------------------

void numult_pre_transf(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    // A matrix left by an earlier start is released before anything can return, so the cell never
    // points to freed memory. The cell owns the new copy until the post-operation frees it; while
    // it is null, the step and the post-operation do nothing.
    std::free(data->cell[NI_NUMULT_MATRIX].p);
    data->cell[NI_NUMULT_MATRIX].p = nullptr;
    if (nu == nullptr)
        return;
    double *saved = static_cast<double *>(std::malloc(16 * sizeof(double)));
    if (saved == nullptr) {
        app_message("numult_pre_transf", "cannot allocate\n");
        return;
    }
    dmatrix34to4(saved, nu->displaymatrix);
    data->cell[NI_NUMULT_MATRIX].p = saved;
}

void numult_transf(opdata *data, void *argument)
{
    nurbs *nu = opdata_nurbs(data);
    double *saved = static_cast<double *>(data->cell[NI_NUMULT_MATRIX].p);
    dmatrix4 m;
    if (nu == nullptr || saved == nullptr || !world_matrix(as_transform(argument), "numult_transf", m))
        return;
    dmatrix4 moved;
    dmatrix4copy(moved, saved);
    // Starts from the saved matrix each time. Example: a copy placed at x = 5 goes to 8 for a
    // shift of 3, and to 9 when the next step brings a shift of 4, not to 12.
    dmatrix4mult(m, moved); // moved := M saved
    dmatrix4to34(nu->displaymatrix, moved);
    nurbsflags(nu, NU_MARK_ALL, 0);
}

void numult_post_transf(opdata *data, int cancel)
{
    nurbs *nu = opdata_nurbs(data);
    double *saved = static_cast<double *>(data->cell[NI_NUMULT_MATRIX].p);
    if (nu == nullptr || saved == nullptr)
        return;
    // When the move is kept, the display matrix of the last step simply stands and only the saved
    // copy is freed.
    if (cancel) {
        dmatrix4to34(nu->displaymatrix, saved);
        nurbsflags(nu, NU_MARK_ALL, 0);
    }
    std::free(saved);
    data->cell[NI_NUMULT_MATRIX].p = nullptr;
}

// ---- Placing the axis -------------------------------------------------------------

void nurbs_setaxis(opdata *data, void *argument)
{
    // The argument holds the pick cells followed by the caller's axis matrix, which is changed in
    // place. Each refusal returns before writing to it, so the axis stays whole.
    auto *cells = static_cast<opcell *>(argument);
    if (data == nullptr || cells == nullptr || cells[SETAXIS_MATRIX].p == nullptr)
        return;
    auto *nu = static_cast<nurbs *>(cells[NP_RECORD].p);
    auto *m = static_cast<float *>(cells[SETAXIS_MATRIX].p);
    if (nu == nullptr)
        return;
    switch (cells[NP_KIND].i) {
    case 1: {
        // A control point: the axis moves onto it, keeping its directions.
        int32_t w = 0, v = 0, u = 0;
        hpoint p;
        nurbsindex3(nu, cells[NP_A].i, &w, &v, &u);
        if (!nurbspoint(nu, w, v, u, &p, 0))
            return;
        // Dividing before the weight test does no harm, as a zero weight yields an infinity or NaN
        // that the test below rejects. Example: (4, 2, 0, 2) lies at (2, 1, 0).
        const double x = double(p.wx) / p.w, y = double(p.wy) / p.w, z = double(p.wz) / p.w;
        // A point of weight 0 lies at infinity: no place for an axis.
        if (p.w == 0.0f || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            refusal_message("nurbs_setaxis", "the point has no position (weight %g), axis kept\n",
                            double(p.w));
            return;
        }
        // Elements 3, 7 and 11 are the translation column; the others, which hold the directions,
        // are left alone.
        m[3] = float(x);
        m[7] = float(y);
        m[11] = float(z);
        break;
    }
    case PICK_KIND_CURVE_POSITION: {
        // A point of a curve: its frame there, turned so that the axis's z
        // follows the curve.
        if (!turned_curve_frame(nu, cells[NP_B].d, cells[NP_C].d, m)) {
            refusal_message("nurbs_setaxis", "the curve has no frame there, axis kept\n");
            return;
        }
        break;
    }
    default:
        break;
    }
}

bool turned_curve_frame(const nurbs *nu, double v, double u, matrix4 m)
{
    dmatrix34 frame;
    dmatrix4 frame4;
    nurbsframe(nu, v, u, frame);
    dmatrix34to4(frame4, frame);
    matrix4 f, rx;
    matrix4fromdouble(f, frame4);
    // The test is made on the single-precision values, so a double too large for a float is caught
    // too. m is written only after it passes.
    for (float e : f)
        if (!std::isfinite(e))
            return false;
    matrix4rotatex(rx, 1.5707964f);
    // The quarter turn stands on the right, so it is about the frame's own x axis: origin and x
    // direction stay, and the new z lies along the line of the frame's y.
    matrix4mult(m, f, rx);
    return true;
}

// ---- Installation ---------------------------------------------------------------

void set_property_handlers(entity *e, const char *property, preop_func pre, op_func op,
                           postop_func post)
{
    // An unknown property, a null class or a class without a slot for the property is passed over
    // silently, so the properties must be registered before the handlers are installed.
    const int32_t id = property_id(property);
    entity_property *ep = e != nullptr && id >= 0 ? find_entity_property(e, id) : nullptr;
    if (ep == nullptr)
        return;
    ep->preop = pre;
    ep->op = op;
    ep->postop = post;
}

void install_transform_handlers()
{
    const nurbs_classes &c = nurbs_entity_classes();
    for (entity *e : {c.nurbs, c.sweep_contour, c.timecurve}) {
        // end_transform compares the slot's pre-operation with nurbs_pre_transf to decide whether
        // it can ask nurbs_transf_changed; with another function here, any step other than the
        // identity would count as a change.
        set_property_handlers(e, "transformation", nurbs_pre_transf, nurbs_transf,
                              nurbs_post_transf);
        set_property_handlers(e, "weight", nurbs_pre_transf, nurbs_transf, nurbs_post_transf);
    }
    for (entity *e : {c.nurbs, c.sweep_contour})
        set_property_handlers(e, "trans_edit", nurbs_pre_trans_edit, nurbs_trans_edit,
                              nurbs_post_trans_edit);
    set_property_handlers(c.numult, "transformation", numult_pre_transf, numult_transf,
                          numult_post_transf);
    for (entity *e : {c.nurbs, c.sweep_contour, c.timecurve})
        set_property_handlers(e, "setaxis", dummy_preop_func, nurbs_setaxis, dummy_postop_func);
}

/*
 * Adds or deletes control points of a picked record. The pick fills an operation block, and its
 * property id, then its pick kind, choose between adding an end point, inserting into the polygon,
 * inserting a knot and deleting. Both handlers at the end share one routine and differ only in a
 * flag that redirects a PICK_KIND_OBJECT add to the time curve's value.
 */
#include "commands/pointedit.h"

#include <cmath>

#include "build/timecurve.h"
#include "commands/pickoperation.h"
#include "commands/snap.h"
#include "commands/transformcommand.h"
#include "commands/transformhandlers.h"
#include "core/nurbs.h"
#include "entities/grid.h"
#include "edit/pointinsert.h"
#include "framework/displaywindow.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "view/redraw.h"
#include "x/appmsg.h"

// The pick kind decides which member of cells NP_A to NP_C is valid: floats for an object pick,
// ints for a control point, doubles for the curve kinds. Reading another member would give a
// meaningless number.
void nurbs_add_or_delete_point(opdata *, void *argument, int32_t timecurve)
{
    if (argument == nullptr)
        return;
    const opcell *cell = operation_cells(argument);
    nurbs *p = static_cast<nurbs *>(cell[NP_RECORD].p);
    if (p == nullptr)
        return;
    const int32_t kind = cell[NP_KIND].i;
    const int32_t property = cell[PO_PROPERTY].i;
    const int32_t mode = cell[PO_MODE].i;

    if (property == property_id("addpoint")) {
        switch (kind) {
        case PICK_KIND_OBJECT: {
            float end[3] = {cell[NP_A].f, cell[NP_B].f, cell[NP_C].f};
            // Tested before snapping, so a NaN or infinite coordinate never reaches the grid or
            // the record.
            if (!std::isfinite(end[0]) || !std::isfinite(end[1]) || !std::isfinite(end[2])) {
                refusal_message("nurbs_addpoint", "the click gives no point, nothing added\n");
                return;
            }
            double q[3] = {end[0], end[1], end[2]};
            snap_dpoint_to_grid(current_snap_grid(), q);
            if (timecurve) {
                // Only the first two coordinates count here; the third and the add/change mode are
                // ignored.
                set_timecurve_value(p, q[0], q[1]);
            } else {
                const point3 pt = {q[0], q[1], q[2]};
                int32_t which = 1;
                nurbs_add(p, &pt, 1, &which, mode);
            }
            request_all_display();
            break;
        }
        case PICK_KIND_CURVE:
            select_all_in_window(current_display_window(), 0);
            nurbs_insert_poly(p, cell[NP_A].d, cell[NP_B].d, cell[NP_C].d, 0, mode);
            break;
        case PICK_KIND_CURVE_POSITION:
            nuinsertknot(p, 2, float(cell[NP_C].d));
            request_all_display();
            break;
        default:
            break;
        }
    } else if (property == property_id("delpoint")) {
        // Taken before the delete calls, whose outcome is judged only by comparing counts
        // afterwards; a pick kind that matches neither branch also ends as a refusal.
        const int32_t count = nurbspointcount(p);
        if (kind == PICK_KIND_POINT && p->type == Curve) {
            const int64_t n_u = p->knotv[KNOT_U].n, n_v = p->knotv[KNOT_V].n;
            const int64_t w = cell[NP_B].i, v = cell[NP_C].i;
            // NP_A holds a flat index running fastest in u, so the full v and w rows are taken
            // off. With n_u = 5, n_v = 4, v = 2, w = 1, index 33 gives 33 - 5 * (2 + 4) = 3.
            const int64_t u = cell[NP_A].i - n_u * (v + w * n_v);
            nurbs_delete_ctp(p, double(w), double(v), double(u));
        } else if (kind == PICK_KIND_CURVE && p->type != Curve) {
            nurbs_delete_ctp(p, cell[NP_A].d, cell[NP_B].d, cell[NP_C].d);
        }
        // A point that cannot go (the curve would fall below its order, or
        // the pick was no point) leaves the record as it was: no step.
        if (nurbspointcount(p) == count) {
            drop_prepared_undo();
            refusal_message("delete point", "no point deleted: pick a control point of a curve "
                                            "that has more points than its order\n");
        }
        request_all_display();
    }
}

void nurbs_addpoint(opdata *data, void *argument)
{
    nurbs_add_or_delete_point(data, argument, 0);
}

void timecurve_addpoint(opdata *data, void *argument)
{
    // The flag changes nothing for deletion or for picks on the curve or polygon.
    nurbs_add_or_delete_point(data, argument, 1);
}

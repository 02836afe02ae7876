#include "core/tmppoint.h"

#include <cstdlib>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/netag.h"
#include "core/nurbs.h"

namespace {

// Visits nu and its In, Link2 and Next subtrees in that order; visit returns
// false to leave out the record's subtrees. The Next chain is followed in a
// loop so that long chains (font outlines) do not deepen the stack.
template <class Visit>
void walk(nurbs *nu, Visit &visit)
{
    for (; nu; nu = nu->Next) {
        if (!visit(nu))
            continue;
        walk(nu->In, visit);
        walk(nu->Link2, visit);
    }
}

}  // namespace

int32_t nutransf_moves(const nurbs *nu, int32_t i)
{
    // Without a main tag array every point moves (constructions placing a
    // new record); with one, only the tagged points. startnutransf gives
    // every record an array first, so during a transformation a record none
    // of whose points is tagged keeps its points.
    const netag *main = nu->tags;
    if (!main || !main->data || main->size <= 0)
        return 1;
    if (i < 0 || i >= main->size)
        return 0;
    const uint8_t b = main->data[i];
    return (b & NETAG_TAGGED) && !(b & NETAG_EXCLUDED);
}

void startnutransf(nurbs *nu)
{
    auto start = [](nurbs *rec) {
        if (rec->tmppoint) {
            // Left over from a transformation never ended: its copy stays
            // (moves are totals from it), but the record still needs its tag
            // array, or every one of its points would move.
            debug_message(1, "startnutransf", "tmppoint already exists");
            if (!rec->tags)
                nurbsnewtags(rec);
            return false;
        }
        const int32_t count = nurbspointcount(rec);
        if (rec->points && count > 0)
            rec->tmppoint = hpointdup(rec->points, count);
        if (!rec->tags)
            nurbsnewtags(rec);
        return true;
    };
    walk(nu, start);
}

void nutransf(nurbs *nu, const dmatrix4 M, void *grid)
{
    auto transform = [&](nurbs *rec) {
        const int32_t count = nurbspointcount(rec);
        if (!rec->points)
            return true;
        bool moved = false;
        for (int32_t i = 0; i < count; i++) {
            if (!nutransf_moves(rec, i))
                continue;
            hpoint p = rec->tmppoint ? rec->tmppoint[i] : rec->points[i];
            hpointtransf(M, &p);
            if (grid)
                hpointsnap(grid, &p);
            rec->points[i] = p;
            moved = true;
        }
        if (moved)
            nurbsflags(rec, NU_MARK_POINTS, 0);
        return true;
    };
    walk(nu, transform);
}

int32_t nutransf_changed(const nurbs *nu)
{
    bool changed = false;
    auto compare = [&changed](nurbs *rec) {
        const int32_t count = nurbspointcount(rec);
        if (changed || !rec->points || count <= 0)
            return !changed;
        if (!rec->tmppoint) {
            changed = true;
            return false;
        }
        for (int32_t i = 0; i < count && !changed; i++) {
            const hpoint &a = rec->points[i], &b = rec->tmppoint[i];
            changed = a.wx != b.wx || a.wy != b.wy || a.wz != b.wz || a.w != b.w;
        }
        return !changed;
    };
    walk(const_cast<nurbs *>(nu), compare);
    return changed ? 1 : 0;
}

void endnutransf(nurbs *nu, int32_t restore)
{
    auto end = [restore](nurbs *rec) {
        if (!rec->tmppoint) {
            debug_message(1, "endnutransf", "tmppoint does not exist");
            return true;
        }
        if (restore && rec->points) {
            hpointcopyn(rec->points, rec->tmppoint, nurbspointcount(rec));
            nurbsflags(rec, NU_MARK_POINTS, 0);
        }
        free(rec->tmppoint);
        rec->tmppoint = nullptr;
        return true;
    };
    walk(nu, end);
}

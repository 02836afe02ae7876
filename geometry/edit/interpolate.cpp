/*
 * Sets up and solves the linear system that turns sampled points into control points, and
 * separately rotates control points along a direction. makeinterpolsystem fills one matrix row per
 * sample with basis values, factors the matrix and leaves it in interpol_system.
 * solveinterpolsystem applies that one factoring to each row or column of the record in place,
 * then drops it and lets chkclose rewrite the wrapped copies. Because the system is shared state
 * of this unit, a second make call discards the first system.
 */
#include "edit/interpolate.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/errlog.h"
#include "base/sizecheck.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "eval/evaluate.h"
#include "linalg/bandmatrix.h"

namespace {

// The one stored system, from makeinterpolsystem to solveinterpolsystem.
matrixtyp *interpol_system = nullptr;

void drop_system()
{
    // Resetting the pointer keeps interpolsystemstored truthful and prevents a second release.
    matrixfree(interpol_system);
    interpol_system = nullptr;
}

// Number of distinct control points of a direction (wrapped copies of a
// closed direction left out).
int32_t distinct_points(const knotvector &kv)
{
    return (kv.flags & KNOT_CLOSED) ? kv.n - (kv.order - 1) : kv.n;
}

bool direction_of(const nurbs *nu, int32_t d)
{
    return (nu->type == Curve && d == KNOT_U) || (nu->type == Patch && (d == KNOT_U || d == KNOT_V));
}

}  // namespace

int32_t makeinterpolsystem(const knotvector *kv, const float *params, int32_t n)
{
    // Dropped before any check, so a call that fails leaves no older system for
    // solveinterpolsystem to pick up.
    drop_system();
    if (!kv)
        return 0;
    const int32_t k = kv->order;
    if (k <= 2)
        return 1;
    // The order limit also protects the fixed-size values array below.
    if (!kv->knots || !params || k > KNOT_MAXORDER) {
        debug_message(1, "makeinterpolsystem", "no knot vector or samples");
        return 0;
    }
    if (n < k) {
        debug_message(1, "makeinterpolsystem", "%d samples fewer than order %d", n, k);
        return 0;
    }
    if (n != distinct_points(*kv)) {
        debug_message(1, "makeinterpolsystem", "%d samples do not fit %d control points", n,
                      distinct_points(*kv));
        return 0;
    }
    matrixtyp *M = matrixalloc(n, k);
    if (!M)
        return 0;
    // The cells are summed into with += and those outside the band are not written at all, so the
    // matrix has to start at zero.
    matrixclear(M);
    float values[KNOT_MAXORDER];
    for (int32_t i = 0; i < n; i++) {
        int32_t f = 0;
        nubasis(values, &f, kv, params[i]);
        for (int32_t j = 0; j < k; j++) {
            int32_t col = f + j;
            // In a closed direction, point f + j at or beyond n is a wrapped copy of point f + j -
            // n, so its weight belongs in that column. With n = 4, k = 4 and f = 2 the columns are
            // 2, 3, 0, 1.
            while (col >= n)
                col -= n;
            M->rows[i][col] += values[j];
        }
    }
    if (!matrixLUdecompose(M)) {
        matrixfree(M);
        return 0;
    }
    interpol_system = M;
    return 1;
}

int32_t interpolsystemstored()
{
    return interpol_system ? 1 : 0;
}

int32_t solveinterpolsystem(nurbs *nu, int32_t d)
{
    if (!nu || !direction_of(nu, d) || !nu->points) {
        drop_system();
        return 0;
    }
    const knotvector &kv = nu->knotv[d];
    int32_t solved = kv.order <= 2 ? 1 : 0;
    if (kv.order > 2 && interpol_system) {
        const int32_t n = distinct_points(kv);
        if (interpol_system->dim != n) {
            debug_message(1, "solveinterpolsystem", "system of %d samples does not fit %d points",
                          interpol_system->dim, n);
        } else {
            const int32_t n_u = nu->knotv[KNOT_U].n;
            const int32_t n_v = nu->type == Curve ? 1 : nu->knotv[KNOT_V].n;
            // Lines across the other direction include its wrapped copies, so these are solved
            // too.
            const int32_t lines = d == KNOT_U ? n_v : n_u;
            const int32_t step = d == KNOT_U ? n_u : 1;   // start of one line to the next
            const int32_t stride = d == KNOT_U ? 1 : n_u;  // points within a line
            std::vector<hpoint> line(static_cast<size_t>(n));
            for (int32_t r = 0; r < lines; r++) {
                hpoint *first = nu->points + int64_t(r) * step;
                // Solved in place: the samples are the right-hand sides and are overwritten. The
                // four floats of an hpoint are the components, and the step of 4 * stride floats
                // leads to the next point of the line.
                float *b = &first->wx;
                const int32_t shift = matrixsolve(interpol_system, b, b, 4, 4 * stride);
                // The solution comes in the factoring's column order: after
                // a rotation of a columns the value at position j belongs to
                // control point (j + a) mod n.
                const int32_t a = ((-shift) % n + n) % n;
                if (a == 0)
                    continue;
                for (int32_t j = 0; j < n; j++)
                    line[size_t((j + a) % n)] = first[int64_t(j) * stride];
                for (int32_t j = 0; j < n; j++)
                    first[int64_t(j) * stride] = line[size_t(j)];
            }
            nurbsflags(nu, NU_MARK_POINTS, 0);
            solved = 1;
        }
    }
    drop_system();
    // The solution covers just the n distinct points, so the copies are rewritten from them. The
    // knot ends are left alone because the knots have not changed.
    chkclose(nu, 1, 0);
    return solved;
}

void nu_shift_patch(nurbs *nu, int32_t d, int32_t count)
{
    if (!nu || !direction_of(nu, d) || !nu->points)
        return;
    if (count < 0) {
        debug_message(1, "nu_shift_patch", "shift negative : not implemented");
        return;
    }
    const int32_t n_u = nu->knotv[KNOT_U].n;
    const int32_t n_v = nu->type == Curve ? 1 : nu->knotv[KNOT_V].n;
    // The full length counts, wrapped copies included.
    const int32_t len = d == KNOT_U ? n_u : n_v;
    if (len < 1 || count % len == 0)
        return;
    const int32_t a = count % len;
    if (sizeproduct(n_u, n_v, nurbspointcount(nu)) < 0)
        return;
    const int32_t total = n_u * n_v;
    // A copy is needed because the loop reads points that it has already overwritten.
    hpoint *tmp = hpointdup(nu->points, total);
    if (!tmp) {
        debug_message(1, "nu_shift_patch", "cannot allocate temporary points");
        return;
    }
    for (int32_t v = 0; v < n_v; v++)
        for (int32_t u = 0; u < n_u; u++) {
            // Each place fetches the point a further on: with n_u = 5 and count 2, points 0 1 2 3
            // 4 become 2 3 4 0 1. A count of 7 gives the same result.
            const int32_t su = d == KNOT_U ? (u + a) % n_u : u;
            const int32_t sv = d == KNOT_V ? (v + a) % n_v : v;
            nu->points[v * n_u + u] = tmp[sv * n_u + su];
        }
    free(tmp);
    nurbsflags(nu, NU_MARK_POINTS, 0);
}

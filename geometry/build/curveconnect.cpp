/*
 * Joins two curves, or closes one onto itself, by writing one knot vector and point list that run
 * through the first curve, a bridge and the second. connectcurves reverses and raises the
 * operands, measures their polygons to divide the range [0, 1], collects the result in local
 * vectors and changes the records' geometry last. Until that commit give_up can undo the
 * reversals, so a new failure exit belongs before it. Reversals go through one registered routine
 * shared by all callers.
 */
#include "build/curveconnect.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/errlog.h"
#include "bezier/trim.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "edit/orderraise.h"

namespace {

// Reverses this curve alone; the default reversal.
void reverse_curve_only(nurbs *nu)
{
    reversecurveordering(nu, 0);
}

curve_reverse_function reverse_fn = reverse_curve_only;

bool open_curve(const nurbs *nu)
{
    // The non-empty range keeps the division in mapped_knot defined, and n >= 2 provides the
    // neighbour points that a smooth bridge mirrors.
    const knotvector &kv = nu->knotv[KNOT_U];
    return nu->type == Curve && nu->points && kv.knots && !(kv.flags & KNOT_CLOSED) && kv.n >= 2 &&
           kv.order >= 2 && kv.n >= kv.order && kv.knots[kv.n] > kv.knots[kv.order - 1];
}

// Centripetal length of a curve's control polygon; -1 when it cannot be had.
double polygon_length(const nurbs *nu)
{
    float total = 0;
    float *parms = centripetalparms(nu->knotv[KNOT_U].n, nullptr, nu->points, 1, 0, &total);
    if (!parms)
        return -1;
    free(parms);
    return total;
}

// The point at fraction f of the straight segment from p to q: Euclidean
// position and weight both interpolated linearly.
hpoint on_segment(const hpoint &p, const hpoint &q, double f)
{
    point3 a, b;
    hpointto3d(&p, &a);
    hpointto3d(&q, &b);
    // With weights 1 and 3 and x at 0 and 4, f = 0.5 gives weight 2 and x = 2; interpolating the
    // homogeneous coordinates directly would give x = 3.
    const double w = (1 - f) * p.w + f * q.w;
    return hpoint{float(((1 - f) * a.x + f * b.x) * w), float(((1 - f) * a.y + f * b.y) * w),
                  float(((1 - f) * a.z + f * b.z) * w), float(w)};
}

// Knot i of nu mapped affinely from its range onto [lo, hi].
float mapped_knot(const nurbs *nu, int32_t i, double lo, double hi)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    const double a = kv.knots[kv.order - 1], b = kv.knots[kv.n];
    return float(lo + (double(kv.knots[i]) - a) / (b - a) * (hi - lo));
}

// Exchanging the arrays keeps one owner for each: deleting src afterwards releases what dst held
// before.
void swap_geometry(nurbs *dst, nurbs *src)
{
    std::swap(dst->knotv[KNOT_U], src->knotv[KNOT_U]);
    std::swap(dst->points, src->points);
    std::swap(dst->maxpoints, src->maxpoints);
}

}  // namespace

curve_reverse_function set_curve_reverse_function(curve_reverse_function fn)
{
    curve_reverse_function old = reverse_fn;
    reverse_fn = fn;
    return old;
}

void hpointmirror(hpoint *out, const hpoint *a, const hpoint *b)
{
    if (!out || !a || !b)
        return;
    if (a->w == 0 || b->w == 0) {
        // Outside the data model: keep the reflection, at weight 1.
        const hpoint pa = *a, pb = *b;
        *out = hpoint{2 * pa.wx - pb.wx, 2 * pa.wy - pb.wy, 2 * pa.wz - pb.wz, 1};
        return;
    }
    point3 A, B;
    hpointto3d(a, &A);
    hpointto3d(b, &B);
    // For a at x = 3 with weight 1 and b at x = 1 with weight 2, the result has weight 2 and x =
    // 5, stored as wx = 10.
    const double w = double(b->w) / a->w;
    *out = hpoint{float((2 * A.x - B.x) * w), float((2 * A.y - B.y) * w), float((2 * A.z - B.z) * w),
                  float(w)};
}

int32_t connectcurves(nurbs *a, int32_t reverse_a, nurbs *b, int32_t keep_b, int32_t type)
{
    if (!a || !b || (type != CONNECT_STRAIGHT && type != CONNECT_SMOOTH) || !open_curve(a) ||
        !open_curve(b))
        return 0;
    const bool closing = a == b;
    if (closing && hpointequal(&a->points[0], &a->points[a->knotv[KNOT_U].n - 1], 0))
        return 0;
    const bool rev_a = reverse_a != 0, rev_b = !closing && !keep_b;
    if ((rev_a || rev_b) && !reverse_fn) {
        debug_message(1, "connectcurves", "cannot reverse a curve");
        return 0;
    }
    if (rev_a)
        reverse_fn(a);
    if (rev_b)
        reverse_fn(b);
    nurbs *raised_a = nullptr, *raised_b = nullptr;
    // Runs the reversals again in the opposite order, which restores the curves as long as the
    // registered routine is its own inverse. Raised copies are separate records, so dropping them
    // leaves a and b untouched.
    auto give_up = [&]() {
        nurbsdel(raised_a);
        nurbsdel(raised_b);
        if (rev_b)
            reverse_fn(b);
        if (rev_a)
            reverse_fn(a);
        return 0;
    };

    // A common order: the lower one is raised exactly.
    const int32_t order_a = a->knotv[KNOT_U].order, order_b = b->knotv[KNOT_U].order;
    if (!closing && order_a < order_b && !(raised_a = curveraiseorderto(a, order_b)))
        return give_up();
    if (!closing && order_b < order_a && !(raised_b = curveraiseorderto(b, order_a)))
        return give_up();
    const nurbs *A = raised_a ? raised_a : a;
    const nurbs *B = closing ? A : (raised_b ? raised_b : b);
    const int32_t k = A->knotv[KNOT_U].order, c = k - 1;
    const int32_t n_a = A->knotv[KNOT_U].n, n_b = B->knotv[KNOT_U].n;
    const hpoint &a_last = A->points[n_a - 1];
    const hpoint &b_first = B->points[0];

    const double L_a = polygon_length(A);
    const double L_b = closing ? 0 : polygon_length(B);
    if (L_a < 0 || L_b < 0)
        return give_up();
    const bool meet = !closing && hpointequal(&a_last, &b_first, 0);
    point3 p, q;
    hpointto3d(&a_last, &p);
    hpointto3d(&b_first, &q);
    // Ends that meet leave no gap: b then keeps its own parametrisation.
    const double d = meet ? 0.0 : std::sqrt(std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                                     (p.z - q.z) * (p.z - q.z)));
    const double T = L_a + L_b + d;
    // The negated comparison also catches a NaN total.
    if (!(T > 1e-12) || !std::isfinite(T))
        return give_up();
    // Order-2 polygons have no end tangents to continue.
    if (meet || k == 2)
        type = CONNECT_STRAIGHT;

    // With L_a = 3, ends 4 apart (d = 2) and L_b = 5, T is 10: a takes [0, 0.3], the bridge [0.3,
    // 0.5] with kmid = 0.4, and b [0.5, 1].
    const double ka = L_a / T, kd = (L_a + d) / T, kmid = (0.5 * d + L_a) / T;
    // For k = 4, n_a = 5 and n_b = 6 a straight bridge gives 5 + 2 + 6 = 13 points, ends that meet
    // give 10 because the shared point is stored once, and a smooth bridge gives 13 with its two
    // mirrored points.
    int32_t n_new;
    if (type == CONNECT_STRAIGHT)
        n_new = closing ? n_a + k - 1 : (meet ? n_a + n_b - 1 : n_a + n_b + k - 2);
    else
        n_new = closing ? n_a + 3 : n_a + n_b + 2;
    std::vector<float> K;
    std::vector<hpoint> P;
    K.reserve(size_t(n_new + k));
    P.reserve(size_t(n_new));
    // Only the first n_a knots are taken: the k end knots are left out because ka now lies inside
    // the curve, and each case below adds it with its own multiplicity.
    for (int32_t i = 0; i < n_a; i++) {
        K.push_back(mapped_knot(A, i, 0, ka));
        P.push_back(A->points[i]);
    }
    auto knots = [&](int32_t count, double value) { K.insert(K.end(), size_t(count), float(value)); };
    // B's first k knots are skipped because the knots at its start are already in place when this
    // runs.
    auto b_rest = [&](int32_t from_point) {
        for (int32_t i = k; i < n_b + k; i++)
            K.push_back(mapped_knot(B, i, kd, 1.0));
        for (int32_t i = from_point; i < n_b; i++)
            P.push_back(B->points[i]);
    };
    hpoint m;
    if (type == CONNECT_STRAIGHT) {
        knots(c, ka);
        if (closing) {
            knots(c, kd);
            for (int32_t i = 1; i < k - 1; i++)
                P.push_back(on_segment(a_last, A->points[0], double(i) / (k - 1)));
            P.push_back(A->points[0]);
        } else if (meet) {
            b_rest(1);
        } else {
            knots(c, kd);
            for (int32_t i = 1; i <= k - 2; i++)
                P.push_back(on_segment(a_last, b_first, double(i) / (k - 1)));
            b_rest(0);
        }
    } else {
        knots(2, ka);
        hpointmirror(&m, &a_last, &A->points[n_a - 2]);
        P.push_back(m);
        if (closing) {
            knots(1, kmid);
            knots(1, kd);
            hpointmirror(&m, &A->points[0], &A->points[1]);
            P.push_back(m);
            P.push_back(A->points[0]);
        } else {
            knots(k - 2, kmid);
            knots(2, kd);
            hpointmirror(&m, &b_first, &B->points[1]);
            P.push_back(m);
            b_rest(0);
        }
    }
    // Only a closed curve is short here: L_b = 0 makes kd 1, and one more knot (straight) or k - 1
    // more (smooth) give the end its k equal knots.
    K.resize(size_t(n_new + k), 1.0f);
    if (int32_t(P.size()) != n_new)
        return give_up();

    float *new_knots = knotdup(K.data(), n_new + k);
    hpoint *new_points = hpointdup(P.data(), n_new);
    if (!new_knots || !new_points) {
        free(new_knots);
        free(new_points);
        return give_up();
    }

    // Commit: b first (it may be raised), then a.
    if (!closing) {
        if (raised_b)
            swap_geometry(b, raised_b);
        knotscale(&b->knotv[KNOT_U], L_b / T, (L_a + d) / T);
        nurbsflags(b, NU_MARK_ALL, 0);
    }
    // Without a raised copy, A and a_last refer to a's own arrays, so neither may be read from
    // here on.
    knotvector &kv = a->knotv[KNOT_U];
    knotfree(&kv);
    kv.knots = new_knots;
    kv.flags = 0;
    kv.order = k;
    kv.n = n_new;
    knotends(&kv);
    nurbsallocpoints(a, n_new, new_points);
    free(a->tmppoint);
    a->tmppoint = nullptr;
    freenetag(a->tags, 1);
    a->tags = nullptr;
    nurbsflags(a, NU_MARK_ALL, 0);
    nurbsdel(raised_a);
    nurbsdel(raised_b);
    return 1;
}

#include "build/bezierpath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "base/errlog.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "linalg/bandmatrix.h"

namespace {

// Handles shorter than this in a coordinate do not decide a joint's ratio;
// joint points closer than this to a line through them count as on it.
constexpr double JOINT_EPS = 0.0001;
// A segment continues the sub-path when its start lies closer than this
// (squared distance) to the previous end.
constexpr double CONTINUE_SQDIST = 1e-8;
// Segments shorter than this in x and in y are ignored.
constexpr double SEGMENT_EPS = 0.0001;

// The path builder: one path at a time for the whole program.
struct path_builder {
    hpoint *buffer = nullptr;  // points of the current sub-path
    int32_t capacity = 0;
    int32_t count = 0;
    // End of the last stored segment as given (the buffer holds it rounded
    // to single precision, which is too coarse for the continuation test of
    // large coordinates).
    double lastx = 0, lasty = 0;
    nurbs *result = nullptr;  // first curve of the path
};

path_builder &builder()
{
    static path_builder b;
    return b;
}

bool ensure_buffer(path_builder &b)
{
    if (b.buffer)
        return true;
    b.buffer = static_cast<hpoint *>(malloc(sizeof(hpoint) * BEZIER_BUFFER_START));
    if (!b.buffer) {
        debug_message(1, "begin_bezier_path", "cannot allocate point buffer");
        return false;
    }
    b.capacity = BEZIER_BUFFER_START;
    return true;
}

// Converts the current sub-path and adds its curve to the path.
void finish_subpath(path_builder &b)
{
    if (b.count >= 4) {
        nurbs *nu = bezier_to_nurbs_bis(b.buffer, b.count, 3);
        if (nu) {
            if (!b.result) {
                b.result = nu;
            } else {
                nurbslink(b.result, SLOT_NEXT, nu, 1, 1);
                nurbsdel(nu);
            }
        }
    }
    b.count = 0;
}

void store(path_builder &b, double x, double y)
{
    b.buffer[b.count++] = hpoint{float(x), float(y), 0.0f, 1.0f};
}

// Decides whether inner joint e is smooth: the handles on both sides point
// the same way along one line. A smooth joint carries the ratio |out| / |in|
// of its handles.
void classify_joint(const hpoint *P, int32_t e, uint8_t *smooth, double *ratio)
{
    const hpoint &J = P[3 * e], &A = P[3 * e - 1], &B = P[3 * e + 1];
    const double in[3] = {double(J.wx) - A.wx, double(J.wy) - A.wy, double(J.wz) - A.wz};
    const double out[3] = {double(B.wx) - J.wx, double(B.wy) - J.wy, double(B.wz) - J.wz};
    // The ratio comes from the longest coordinate of the outgoing handle (for
    // collinear handles every coordinate gives the same ratio, and the
    // longest one suffers least from the single-precision storage).
    double s = 1;
    int longest = -1;
    for (int i = 0; i < 3; i++)
        if (std::fabs(out[i]) >= JOINT_EPS && (longest < 0 || std::fabs(out[i]) > std::fabs(out[longest])))
            longest = i;
    if (longest >= 0)
        s = in[longest] / out[longest];
    // Handles that point back at each other (a cusp, s < 0) make a corner:
    // a negative ratio would make the parameters decrease.
    bool ok = s >= JOINT_EPS;
    // Far from the origin the stored points are rounded by more than the
    // tolerance; collinearity is then judged within that rounding, which
    // still keeps the dropped joint point within a few units of the last
    // place of its coordinates.
    double magnitude = 0;
    for (const hpoint *p : {&J, &A, &B})
        magnitude = std::max({magnitude, double(std::fabs(p->wx)), double(std::fabs(p->wy)),
                              double(std::fabs(p->wz))});
    const double tolerance = std::max(JOINT_EPS, 4 * FLT_EPSILON * magnitude * (1 + std::fabs(s)));
    for (int i = 0; i < 3 && ok; i++)
        ok = std::fabs(s * out[i] - in[i]) < tolerance;
    smooth[e] = ok ? 1 : 0;
    ratio[e] = ok ? 1.0 / s : 0.0;
}

// Solves the breakpoint system: u_0 = 0, u_k = 1, a corner joint at e / k,
// a smooth joint with u_(e+1) - u_e = r_e (u_e - u_(e-1)). False when the
// matrix cannot be made or is singular (logged).
bool solve_breakpoints(int32_t k, const uint8_t *smooth, const double *ratio, double *u)
{
    const int32_t dim = k + 1;
    matrixtyp *M = matrixalloc(dim, 3);
    if (!M) {
        debug_message(1, "bezier_to_nurbs_bis", "cannot allocated a");
        return false;
    }
    matrixclear(M);
    std::vector<double> rhs(static_cast<size_t>(dim), 0.0);
    auto coefficient = [&](int32_t e, int32_t j) -> double {
        if (e == 0 || e == k || !smooth[e])
            return j == e ? 1.0 : 0.0;
        if (j == e - 1)
            return -ratio[e];
        if (j == e)
            return ratio[e] + 1.0;
        return j == e + 1 ? -1.0 : 0.0;
    };
    for (int32_t e = 0; e < dim; e++) {
        for (int32_t j = std::max(e - 1, 0); j <= std::min(e + 1, k); j++)
            M->rows[e][j] = float(coefficient(e, j));
        rhs[size_t(e)] = (e == 0 || e == k || !smooth[e]) ? double(e) / k : 0.0;
    }
    if (!matrixLUdecompose(M)) {
        debug_message(1, "bezier_to_nurbs_bis", "a_matrix singular");
        matrixprint(M);
        matrixfree(M);
        return false;
    }
    // Factoring may rotate the columns: position j of a solution then holds
    // unknown (j + a) mod dim.
    const int32_t a = ((-M->shift) % dim + dim) % dim;
    auto solve = [&](const std::vector<double> &b, std::vector<double> &x) {
        std::vector<float> bf(b.begin(), b.end());
        std::vector<float> xf(static_cast<size_t>(dim));
        matrixsolve1(M, xf.data(), bf.data(), 1);
        for (int32_t j = 0; j < dim; j++)
            x[size_t((j + a) % dim)] = xf[size_t(j)];
    };
    const size_t n = static_cast<size_t>(dim);
    std::vector<double> x(n), d(n), res(n);
    solve(rhs, x);
    // One step of refinement in double precision: the factors are single
    // precision, and the knot ratios must match the handle ratios closely.
    for (int32_t e = 0; e < dim; e++) {
        double sum = rhs[size_t(e)];
        for (int32_t j = std::max(e - 1, 0); j <= std::min(e + 1, k); j++)
            sum -= coefficient(e, j) * x[size_t(j)];
        res[size_t(e)] = sum;
    }
    solve(res, d);
    for (int32_t e = 0; e < dim; e++)
        u[e] = x[size_t(e)] + d[size_t(e)];
    u[0] = 0;
    u[k] = 1;
    matrixfree(M);
    return true;
}

// The plain conversion: every joint a corner at evenly spaced breakpoints.
nurbs *plain_conversion(const hpoint *points, int32_t k)
{
    const int32_t n = 3 * k + 1;
    knotvector uniform{0, 0, 1, 0, nullptr}, kv{0, 0, 1, 0, nullptr};
    if (!knotuniform(&uniform, k + 3, 4)) {
        debug_message(1, "bezier_to_nurbs_bis", "cannot allocate knotvector v");
        return nullptr;
    }
    knotbezier(&kv, &uniform);
    knotfree(&uniform);
    if (!kv.knots || kv.n != n) {
        knotfree(&kv);
        debug_message(1, "bezier_to_nurbs_bis", "cannot allocate knotvector v");
        return nullptr;
    }
    nurbs *nu = makenurbs(nullptr, nullptr, &kv, points);
    knotfree(&kv);
    return nu;
}

}  // namespace

// ---- Conversion ---------------------------------------------------------------------

nurbs *bezier_to_nurbs_bis(const hpoint *points, int32_t count, int32_t degree)
{
    if (!points || count < 4)
        return nullptr;
    const int32_t k = (count - 1) / 3;
    if (k > BEZIER_MAXSEGMENTS) {
        debug_message(1, "bezier_to_nurbs_bis", "too many segments %d", k);
        return nullptr;
    }
    for (int32_t i = 0; i <= 3 * k; i++) {
        const hpoint &p = points[i];
        if (!std::isfinite(p.wx) || !std::isfinite(p.wy) || !std::isfinite(p.wz) ||
            !std::isfinite(p.w)) {
            debug_message(1, "bezier_to_nurbs_bis", "point %d not finite", i);
            return nullptr;
        }
    }
    if (degree != 3)
        return plain_conversion(points, k);

    std::unique_ptr<double[]> u(new (std::nothrow) double[size_t(k) + 1]);
    std::unique_ptr<double[]> ratio(new (std::nothrow) double[size_t(k) + 1]);
    std::unique_ptr<uint8_t[]> smooth(new (std::nothrow) uint8_t[size_t(k) + 1]);
    if (!u || !ratio || !smooth) {
        debug_message(1, "bezier_to_nurbs_bis", "cannot allocated a");
        return nullptr;
    }
    smooth[0] = smooth[k] = 0;
    ratio[0] = ratio[k] = 0;
    for (int32_t e = 1; e < k; e++)
        classify_joint(points, e, smooth.get(), ratio.get());

    // Extreme handle ratios can squeeze a span below the kernel's knot
    // resolution, where knots count as equal; the smooth joints beside such a
    // span become corners (which keep the shape) and the system is solved
    // again. Every round turns at least one joint into a corner.
    for (;;) {
        if (!solve_breakpoints(k, smooth.get(), ratio.get(), u.get()))
            return nullptr;
        bool changed = false;
        for (int32_t o = 0; o < k; o++) {
            if (float(u[o + 1]) - float(u[o]) >= KNOT_EPS)
                continue;
            for (int32_t e : {o, o + 1})
                if (smooth[e]) {
                    smooth[e] = 0;
                    changed = true;
                }
        }
        if (!changed)
            break;
    }

    std::vector<float> knots;
    std::vector<hpoint> kept;
    knots.reserve(size_t(3 * k + 8));
    kept.reserve(size_t(3 * k + 1));
    knots.push_back(float(u[0]));
    kept.push_back(points[0]);
    for (int32_t o = 0; o < k; o++) {
        const float uo = float(u[o]);
        knots.push_back(uo);
        knots.push_back(uo);
        if (!smooth[o])
            knots.push_back(uo);
        kept.push_back(points[3 * o + 1]);
        kept.push_back(points[3 * o + 2]);
        if (!smooth[o + 1])
            kept.push_back(points[3 * o + 3]);
    }
    for (int i = 0; i < 4; i++)
        knots.push_back(float(u[k]));

    knotvector kv{0, 4, int32_t(kept.size()), 0, knotalloc(int32_t(knots.size()))};
    if (!kv.knots) {
        debug_message(1, "bezier_to_nurbs_bis", "cannot allocate knotvector v");
        return nullptr;
    }
    std::copy(knots.begin(), knots.end(), kv.knots);
    nurbs *nu = makenurbs(nullptr, nullptr, &kv, kept.data());
    knotfree(&kv);
    return nu;
}

// ---- The path builder ----------------------------------------------------------

void begin_bezier_path()
{
    path_builder &b = builder();
    ensure_buffer(b);
    b.count = 0;
    // A path begun and never ended would otherwise be lost with its curves.
    nurbsdel(b.result);
    b.result = nullptr;
}

void add_bezier_segment(double x0, double y0, double x1, double y1, double x2, double y2,
                        double x3, double y3, int32_t new_subpath)
{
    const double c[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    // The buffer stores single precision: a value beyond its range is as
    // unusable as a NaN.
    for (double v : c)
        if (!std::isfinite(float(v))) {
            debug_message(1, "add_bezier_segment", "coordinates not finite");
            return;
        }
    bool degenerate = true;
    for (int i = 2; i < 8; i += 2)
        degenerate = degenerate && std::fabs(c[i] - x0) < SEGMENT_EPS &&
                     std::fabs(c[i + 1] - y0) < SEGMENT_EPS;
    if (degenerate)
        return;
    path_builder &b = builder();
    if (!ensure_buffer(b))
        return;

    const double dx = x0 - b.lastx, dy = y0 - b.lasty;
    bool start = new_subpath || b.count == 0 || dx * dx + dy * dy >= CONTINUE_SQDIST;
    if (!start && (b.count - 1) / 3 >= BEZIER_MAXSEGMENTS) {
        // The sub-path is as long as a conversion takes: it ends here and
        // the segment starts the next one, so nothing of the path is lost.
        debug_message(1, "add_bezier_segment", "sub-path of %d segments split", BEZIER_MAXSEGMENTS);
        start = true;
    }
    if (!start && b.count + 3 >= b.capacity) {
        hpoint *grown = static_cast<hpoint *>(
            realloc(b.buffer, sizeof(hpoint) * size_t(b.capacity + BEZIER_BUFFER_STEP)));
        if (grown) {
            b.buffer = grown;
            b.capacity += BEZIER_BUFFER_STEP;
        } else {
            debug_message(1, "add_bezier_segment", "cannot grow point buffer");
            start = true;
        }
    }
    if (start) {
        finish_subpath(b);
        store(b, x0, y0);
    }
    store(b, x1, y1);
    store(b, x2, y2);
    store(b, x3, y3);
    b.lastx = x3;
    b.lasty = y3;
}

void add_bezier_line(double x0, double y0, double x1, double y1, int32_t new_subpath)
{
    if (std::fabs(x1 - x0) < SEGMENT_EPS && std::fabs(y1 - y0) < SEGMENT_EPS)
        return;
    add_bezier_segment(x0, y0, 2 * x0 / 3 + x1 / 3, 2 * y0 / 3 + y1 / 3, x0 / 3 + 2 * x1 / 3,
                       y0 / 3 + 2 * y1 / 3, x1, y1, new_subpath);
}

nurbs *end_bezier_path()
{
    path_builder &b = builder();
    finish_subpath(b);
    nurbs *result = b.result;
    b.result = nullptr;
    return result;
}

int32_t bezier_path_capacity()
{
    return builder().capacity;
}

int32_t bezier_path_pointcount()
{
    return builder().count;
}

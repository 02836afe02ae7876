// Conic arcs as rational quadratic NURBS curves (see arc.h).
#include "build/arc.h"

#include <array>
#include <cmath>

#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/tmppoint.h"
#include "linalg/dmatrix.h"

namespace {

constexpr float PI_F = 3.14159265358979f;
constexpr float HALF_PI_F = 1.57079632679490f;
constexpr float TWO_PI_F = 6.2831855f;
// A sweep at or below this (radians) wraps to a full turn.
constexpr float WRAP_SWEEP = 1e-6f;
// Thresholds of the half-circle and quarter-circle pieces (pi - 0.00001 and
// pi/2 - 0.00001), and the smallest remainder that still gets a piece.
constexpr double HALF_LIMIT = 3.141582653589793;
constexpr double QUARTER_LIMIT = 1.5707863267948965;
constexpr float MIN_PIECE = 0.00001f;

// Pieces of the unit circle that follow its start point (1, 0, 0, 1).
constexpr hpoint UNIT_START = {1, 0, 0, 1};
constexpr hpoint HALF_CIRCLE[3] = {
    {0.5f, 0.5f, 0, 0.5f}, {-0.5f, 0.5f, 0, 0.5f}, {-1, 0, 0, 1}};
constexpr hpoint QUARTER_CIRCLE[2] = {{0.70710677f, 0.70710677f, 0, 0.70710677f}, {0, 1, 0, 1}};

// Bounded buffers of the unit arc before it is placed.
struct arc_builder {
    std::array<hpoint, ARC_MAXPOINTS> points{};
    std::array<float, ARC_MAXPOINTS + 3> knots{};
    int32_t npoints = 0;
    int32_t nknots = 0;

    void point(const hpoint &p, float angle)
    {
        if (npoints < ARC_MAXPOINTS)
            points[npoints++] = rotate_z(p, angle);
    }
    void knot(float k)
    {
        if (nknots < static_cast<int32_t>(knots.size()))
            knots[nknots++] = k;
    }
    // p rotated about the z axis by angle (z and w unchanged).
    static hpoint rotate_z(const hpoint &p, float angle)
    {
        const double c = std::cos(static_cast<double>(angle));
        const double s = std::sin(static_cast<double>(angle));
        return {static_cast<float>(c * p.wx - s * p.wy), static_cast<float>(s * p.wx + c * p.wy),
                p.wz, p.w};
    }
};

// Euclidean length of a float 3-vector, summed in double and rounded once.
float length3(float x, float y, float z)
{
    const double dx = x, dy = y, dz = z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

}  // namespace

nurbs *makearc(const point3 *centre, const point3 *start, const point3 *end)
{
    if (!centre || !start || !end)
        return nullptr;

    const float ux = static_cast<float>(start->x - centre->x);
    const float uy = static_cast<float>(start->y - centre->y);
    const float uz = static_cast<float>(start->z - centre->z);
    const float vx = static_cast<float>(end->x - centre->x);
    const float vy = static_cast<float>(end->y - centre->y);
    const float r = length3(ux, uy, uz);
    const float alpha = static_cast<float>(std::atan2(static_cast<double>(uy), static_cast<double>(ux)));
    const float beta = static_cast<float>(std::atan2(static_cast<double>(vy), static_cast<double>(vx)));
    float e = beta - alpha;
    if (e <= WRAP_SWEEP)
        e = e + TWO_PI_F;

    // The arc on the unit circle from angle 0; knots counted in quarter turns.
    arc_builder arc;
    arc.point(UNIT_START, 0);
    arc.knot(0);
    arc.knot(0);
    arc.knot(0);
    float k = 0;
    float t = 0;

    for (int half = 0; half < 2; half++) {
        if (e >= HALF_LIMIT) {
            for (const hpoint &p : HALF_CIRCLE)
                arc.point(p, t);
            arc.knot(k + 1);
            arc.knot(k + 2);
            arc.knot(k + 2);
            k = k + 2;
            t = t + PI_F;
            e = e - PI_F;
        }
    }
    if (e >= QUARTER_LIMIT) {
        for (const hpoint &p : QUARTER_CIRCLE)
            arc.point(p, t);
        arc.knot(k + 1);
        arc.knot(k + 1);
        k = k + 1;
        t = t + HALF_PI_F;
        e = e - HALF_PI_F;
    }
    if (e > MIN_PIECE) {
        // End point P at angle e; middle point M where the end tangents meet,
        // weighted by half the chord over the tangent length (cos(e/2)).
        const float px = std::cos(e);
        const float py = std::sin(e);
        const float mx = (1 + px) / 2;
        const float my = py / 2 / mx;
        const float h = length3(px - 1, py, 0) / 2;
        const float l = length3(px - 1, py - my, 0);
        const float w = h / l;
        arc.point(hpoint{w, w * my, 0, w}, t);
        arc.point(hpoint{px, py, 0, 1}, t);
        const float step = e / HALF_PI_F;
        arc.knot(k + step);
        arc.knot(k + step);
        k = k + step;
    }
    if (arc.npoints < 3)
        return nullptr;

    arc.knot(k);
    for (int32_t i = 0; i < arc.nknots; i++)
        arc.knots[i] = arc.knots[i] / k;
    knotvector kv{0, 3, arc.npoints, 0, arc.knots.data()};
    nurbs *nu = makenurbs(nullptr, nullptr, &kv, arc.points.data());
    if (!nu)
        return nullptr;
    if (!nu->points || !nu->knotv[KNOT_U].knots) {
        nurbsdel(nu);
        return nullptr;
    }

    // Place it: translate(centre) * scale(r) * rotate_z(alpha).
    dmatrix4 m, step;
    dmatrix4rotate(m, alpha, 2);
    dmatrix4identity(step);
    step[0] = step[5] = step[10] = r;
    dmatrix4mult(step, m);
    dmatrix4identity(step);
    step[3] = centre->x;
    step[7] = centre->y;
    step[11] = centre->z;
    dmatrix4mult(step, m);
    nutransf(nu, m, nullptr);
    return nu;
}

namespace {

// The conic a x^2 + b xy + c y^2 + d x + e y + f as a symmetric form on
// points (x, y, 1).
struct conic {
    float a, b, c, d, e, f;

    // Symmetric bilinear (polar) form of two points.
    double polar(double x0, double y0, double x1, double y1) const
    {
        return a * x0 * x1 + b * 0.5 * (x0 * y1 + y0 * x1) + c * y0 * y1 + d * 0.5 * (x0 + x1) +
               e * 0.5 * (y0 + y1) + f;
    }
    // Gradient at (x, y).
    void gradient(float x, float y, float g[2]) const
    {
        g[0] = static_cast<float>(2.0 * a * x + static_cast<double>(b) * y + d);
        g[1] = static_cast<float>(static_cast<double>(b) * x + 2.0 * c * y + e);
    }
    // Determinant of the 3x3 symmetric matrix of the conic.
    double det() const
    {
        const double m[3][3] = {{a, b / 2.0, d / 2.0}, {b / 2.0, c, e / 2.0}, {d / 2.0, e / 2.0, f}};
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
};

constexpr float CONIC_EPS = 0.00001f;

// Angle of (x, y) about (cx, cy) in [0, 2 pi).
float angle_about(double cx, double cy, double x, double y)
{
    float a = static_cast<float>(std::atan2(y - cy, x - cx));
    if (a < 0)
        a += TWO_PI_F;
    return a;
}

}  // namespace

nurbs *makeconicarc(float a, float b, float c, float d, float e, float f, const point3 *p0,
                    const point3 *p2)
{
    if (!p0 || !p2)
        return nullptr;
    const conic q{a, b, c, d, e, f};
    const float x0 = static_cast<float>(p0->x), y0 = static_cast<float>(p0->y);
    const float x2 = static_cast<float>(p2->x), y2 = static_cast<float>(p2->y);
    float g0[2], g2[2];
    q.gradient(x0, y0, g0);
    q.gradient(x2, y2, g2);

    // Middle control point: the tangent at p0 runs along (g0.y, -g0.x); it
    // meets the tangent at p2. Parallel (or undefined) tangents give none.
    float qx, qy;
    if (std::fabs(g2[1]) > CONIC_EPS) {
        const float r2 = g2[0] / g2[1];
        const float den = g0[1] * r2 - g0[0];
        if (!(std::fabs(den) > CONIC_EPS))
            return nullptr;
        const float s = ((x2 - x0) * r2 + y2 - y0) / den;
        qx = x0 + s * g0[1];
        qy = y0 - s * g0[0];
    } else {
        if (!(std::fabs(g0[1]) > CONIC_EPS))
            return nullptr;
        const float r0 = g0[0] / g0[1];
        const float den = r0 * g2[1] - g2[0];
        if (!(std::fabs(den) > CONIC_EPS))
            return nullptr;
        const float s = ((x0 - x2) * r0 + y0 - y2) / den;
        qx = x2 + s * g2[1];
        qy = y2 - s * g2[0];
    }
    if (!std::isfinite(qx) || !std::isfinite(qy))
        return nullptr;

    // Weight of the middle point so that the curve point at the middle
    // parameter, (m + w Q) / (1 + w), lies on the conic: A w^2 + B w + C = 0.
    const double mx = (static_cast<double>(x0) + x2) / 2, my = (static_cast<double>(y0) + y2) / 2;
    const double A = q.polar(qx, qy, qx, qy);
    const double B = 2 * q.polar(qx, qy, mx, my);
    const double C = q.polar(mx, my, mx, my);
    const double disc = B * B - 4 * A * C;
    // Q on the conic (a degenerate conic) or no real root: no arc.
    if (std::fabs(A) < 1e-12 || disc < 0)
        return nullptr;
    const float wplus = static_cast<float>((-B + std::sqrt(disc)) / (2 * A));
    const float wminus = static_cast<float>((-B - std::sqrt(disc)) / (2 * A));

    float w;
    bool split = false;
    const double quad = static_cast<double>(a) * c - static_cast<double>(b) * b / 4;
    if (quad > 0 && (static_cast<double>(a) + c) * q.det() < 0) {
        // Real ellipse: the root is chosen by the angles of the end points
        // about the centre (the point where the gradient vanishes); this does
        // not make every arc counter-clockwise (see arc.h).
        const double den = 4.0 * a * c - static_cast<double>(b) * b;
        const double cx = (static_cast<double>(b) * e - 2.0 * c * d) / den;
        const double cy = (static_cast<double>(b) * d - 2.0 * a * e) / den;
        if (angle_about(cx, cy, x2, y2) < angle_about(cx, cy, x0, y0)) {
            w = wminus;
            split = true;
        } else {
            w = wplus;
        }
    } else {
        w = wplus > wminus ? wplus : wminus;
    }
    // A weight of -1 or below would take the curve through infinity.
    if (!std::isfinite(w) || w <= -1)
        return nullptr;

    nurbs *nu = newnurbs(0, 0, 3, 0, 0, 3);
    if (!nu)
        return nullptr;
    const hpoint start{x0, y0, static_cast<float>(p0->z), 1};
    const hpoint middle{w * qx, w * qy, w * static_cast<float>(p0->z), w};
    const hpoint last{x2, y2, static_cast<float>(p2->z), 1};
    if (!split) {
        nu->points[0] = start;
        nu->points[1] = middle;
        nu->points[2] = last;
        nurbsflags(nu, NU_MARK_POINTS, 0);
        return nu;
    }

    // Split at the middle knot: inserting 0.5 into the quadratic Bezier
    // replaces the middle point by the two midpoints of its legs.
    if (knotresize(&nu->knotv[KNOT_U], 4, 3) == 0 || nurbsallocpoints(nu, 4, nullptr) != 4) {
        nurbsdel(nu);
        return nullptr;
    }
    constexpr float SPLIT_KNOTS[7] = {0, 0, 0, 0.5f, 1, 1, 1};
    for (int i = 0; i < 7; i++)
        nu->knotv[KNOT_U].knots[i] = SPLIT_KNOTS[i];
    nu->knotv[KNOT_U].flags = 0;
    nu->points[0] = start;
    hpointblend(&nu->points[1], &start, 0.5f, &middle, 0.5f);
    hpointblend(&nu->points[2], &middle, 0.5f, &last, 0.5f);
    nu->points[3] = last;
    nurbsflags(nu, NU_MARK_POINTS_KNOTS, 0);
    return nu;
}

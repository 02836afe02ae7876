// Moving frames along curves and on patches (see frames.h).
#include "eval/frames.h"

#include <cmath>
#include <cstdint>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "linalg/dmatrix.h"

namespace {

constexpr float TINY = 0.00001f;
constexpr double NUDGE = 0.00001;
// Parameter moves tried before a degenerate frame falls back.
constexpr int MAX_NUDGES = 2;

// The curve-frame state, set up by init_curve_frame for one curve.
struct curveframe_state {
    float plane[4] = {0, 0, 1, 0};
    bool planar = true;
    bool carry_normal = false;
    bool track = false;
    bool first = true;
    bool normal_flip = false;
    bool tangent_flip = false;
    float last_normal[3] = {0, 0, 0};
    float last_tangent[3] = {0, 0, 0};
};
curveframe_state cf;

inline float dot3(const float a[3], const float b[3])
{
    return float(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
}

inline void cross3(float out[3], const float a[3], const float b[3])
{
    float r[3] = {float(double(a[1]) * b[2] - double(a[2]) * b[1]),
                  float(double(a[2]) * b[0] - double(a[0]) * b[2]),
                  float(double(a[0]) * b[1] - double(a[1]) * b[0])};
    vec3copy(out, r);
}

inline void negate3(float v[3])
{
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

// out := the unit vector along cand with its component along the unit T
// removed; false when too little of cand is left.
bool perpendicular_to(float out[3], const float cand[3], const float T[3])
{
    float d = dot3(cand, T);
    float r[3] = {cand[0] - d * T[0], cand[1] - d * T[1], cand[2] - d * T[2]};
    if (vec3normalize(r) <= 0.001f)
        return false;
    vec3copy(out, r);
    return true;
}

// A unit vector perpendicular to the unit T: along preferred when given and
// usable, else along the coordinate axis least parallel to T.
void fallback_axis(float out[3], const float *preferred, const float T[3])
{
    if (preferred && perpendicular_to(out, preferred, T))
        return;
    int axis = 0;
    for (int i = 1; i < 3; i++)
        if (std::fabs(T[i]) < std::fabs(T[axis]))
            axis = i;
    float e[3] = {0, 0, 0};
    e[axis] = 1;
    if (!perpendicular_to(out, e, T)) {
        out[0] = out[1] = out[2] = 0;
        out[axis] = 1;
    }
}

// The curve's normal where T x D2 gives none: the last normal made
// perpendicular to T, else the polygon plane's normal, else an axis.
void fallback_normal(float N[3], const float T[3])
{
    if (!cf.first && perpendicular_to(N, cf.last_normal, T))
        return;
    fallback_axis(N, cf.plane, T);
}

// M := the frame with axes X, Y, Z (unit vectors, scaled by P's weight) at
// the homogeneous point P. Float and double axes and points alike: each
// element is formed in double.
template <typename Real, typename Point>
void set_columns(dmatrix4 M, const Real *X, const Real *Y, const Real *Z, const Point &P)
{
    const double w = P.w;
    const Real *cols[3] = {X, Y, Z};
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++)
            M[r * 4 + c] = w * cols[c][r];
        M[12 + c] = 0;
    }
    M[3] = P.wx;
    M[7] = P.wy;
    M[11] = P.wz;
    M[15] = w;
}

double nudged(double t, const knotvector &kv)
{
    float lo, hi;
    knotrange(&kv, &lo, &hi);
    return t >= double(hi) - 0.00002 ? t - NUDGE : t + NUDGE;
}

void curve_frame_at(dmatrix4 M, const nurbs *nu, double t, int nudges)
{
    const bool want_d2 = !cf.planar && (cf.first || !cf.carry_normal);
    hpoint P{0, 0, 0, 1}, D1{0, 0, 0, 0}, D2{0, 0, 0, 0};
    curveeval(nu, t, &P, &D1, want_d2 ? &D2 : nullptr);
    const bool may_nudge = nudges < MAX_NUDGES;

    float T[3] = {D1.wx, D1.wy, D1.wz};
    if (vec3normalize(T) < TINY) {
        if (may_nudge) {
            curve_frame_at(M, nu, nudged(t, nu->knotv[KNOT_U]), nudges + 1);
            return;
        }
        // Still no tangent: keep the last one, else any direction in the plane.
        if (dot3(cf.last_tangent, cf.last_tangent) > 0.5f)
            vec3copy(T, cf.last_tangent);
        else
            fallback_axis(T, nullptr, cf.plane);
    }

    float N[3];
    if (cf.planar) {
        if (dot3(T, cf.last_tangent) < -0.9999f)
            cf.tangent_flip = !cf.tangent_flip;
        vec3copy(cf.last_tangent, T);
        if (cf.tangent_flip)
            negate3(T);
        vec3copy(N, cf.plane);
        if (std::fabs(dot3(N, T)) > 0.999f)
            fallback_axis(N, nullptr, T);
    } else {
        float dd[3] = {D2.wx, D2.wy, D2.wz};
        if (!cf.carry_normal || cf.first) {
            if (!cf.carry_normal && vec3normalize(dd) < TINY && may_nudge) {
                curve_frame_at(M, nu, nudged(t, nu->knotv[KNOT_U]), nudges + 1);
                return;
            }
            cross3(N, T, dd);
            if (vec3normalize(N) < TINY)
                fallback_normal(N, T);
        } else if (!perpendicular_to(N, cf.last_normal, T)) {
            fallback_normal(N, T);
        }
        if (cf.carry_normal) {
            cf.track = false;
        } else if (cf.track) {
            // Compare with the last normal as it was shown: flip when the new
            // one would point against it.
            if (cf.normal_flip)
                negate3(N);
            if (dot3(N, cf.last_normal) < 0) {
                cf.normal_flip = !cf.normal_flip;
                negate3(N);
            }
        }
        vec3copy(cf.last_normal, N);
        vec3copy(cf.last_tangent, T);
    }
    float B[3];
    cross3(B, N, T);
    set_columns(M, B, N, T, P);
    cf.first = false;
}

}  // namespace

void polygonplane(float plane[4], const hpoint *points, int32_t n)
{
    if (!points || n < 1)
        return;
    point3 P0, P1, P2;
    hpointto3d(&points[0], &P0);
    int32_t i1 = 1;
    for (; i1 < n; i1++) {
        hpointto3d(&points[i1], &P1);
        if (P1.x != P0.x || P1.y != P0.y || P1.z != P0.z)
            break;
    }
    bool found = false;
    if (i1 >= n) {
        // All points coincide: the plane x = x0 through them.
        plane[0] = -1;
        plane[1] = plane[2] = 0;
        plane[3] = float(P0.x);
        found = true;
    } else {
        for (int32_t i2 = i1 + 1; i2 < n && !found; i2++) {
            hpointto3d(&points[i2], &P2);
            found = hpointplane(plane, &P0, &P1, &P2) != 0;
        }
        if (!found) {
            const point3 ex{-1, 0, 0}, ey{0, 1, 0};
            found = hpointplane(plane, &ex, &P0, &P1) || hpointplane(plane, &ey, &P0, &P1);
        }
        if (!found) {
            // The line runs through both helper points: the plane z = z0 holds it.
            plane[0] = plane[1] = 0;
            plane[2] = 1;
            plane[3] = float(-P0.z);
        }
    }
    int negative = 0;
    for (int i = 0; i < 3; i++)
        negative += plane[i] < -0.0001f;
    if (negative % 2)
        for (int i = 0; i < 4; i++)
            plane[i] = -plane[i];
}

int32_t curve_frame_mode(nurbs *nu, int32_t *mode, int32_t set)
{
    if (!nu || nu->type != Curve)
        return 1;
    if (set && mode) {
        nu->auxmat[AUX_FRAMEMODE] = *mode == 0 ? 1.0 : 0.0;
        nurbsflags(nu, NU_MARK_ALL, 0);
    }
    return nu->auxmat[AUX_FRAMEMODE] != 0.0 ? 0 : 1;
}

namespace {

// The plane of nu's control polygon, and whether every point from the fourth
// on lies in it (within 0.00001, homogeneous distance).  False for a record
// without usable points (plane untouched).
bool polygon_is_planar(const nurbs *nu, float plane[4])
{
    if (!nu || !nu->points)
        return true;
    const int32_t n = nu->knotv[KNOT_U].n;
    if (n < 1 || nurbspointcount(nu) < n)
        return true;
    polygonplane(plane, nu->points, n);
    for (int32_t i = 3; i < n; i++) {
        const hpoint &p = nu->points[i];
        double dist = double(plane[0]) * p.wx + double(plane[1]) * p.wy + double(plane[2]) * p.wz +
                      double(plane[3]) * p.w;
        if (std::fabs(dist) > 0.00001)
            return false;
    }
    return true;
}

inline double dotd(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void crossd(double out[3], const double a[3], const double b[3])
{
    const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

inline double normalized(double v[3])
{
    const double len = std::sqrt(dotd(v, v));
    if (len > 0)
        v[0] /= len, v[1] /= len, v[2] /= len;
    return len;
}

// v made perpendicular to the unit T and normalised; false when too little
// of it is left.
bool perpendicular_d(double v[3], const double T[3])
{
    const double d = dotd(v, T);
    for (int i = 0; i < 3; i++)
        v[i] -= d * T[i];
    return normalized(v) > 1e-9;
}

}  // namespace

void init_curve_frame(const nurbs *nu, int32_t track)
{
    cf = curveframe_state{};
    if (!nu || !nu->points)
        return;
    const int32_t n = nu->knotv[KNOT_U].n;
    if (n < 1 || nurbspointcount(nu) < n)
        return;
    cf.planar = polygon_is_planar(nu, cf.plane);
    cf.carry_normal = curve_frame_mode(const_cast<nurbs *>(nu), nullptr, 0) == 0;
    cf.track = !cf.planar && track != 0;
}

void curve_frame_near(dmatrix4 M, const nurbs *nu, double t, const dmatrix4 ref)
{
    dmatrix4copy(M, ref);
    if (!nu || nu->type != Curve || ref[15] == 0)
        return;
    float plane[4] = {0, 0, 1, 0};
    const bool planar = polygon_is_planar(nu, plane);
    const bool carry = curve_frame_mode(const_cast<nurbs *>(nu), nullptr, 0) == 0;
    dhpoint P{0, 0, 0, 1}, D1{0, 0, 0, 0}, D2{0, 0, 0, 0};
    curveevald(nu, t, &P, &D1, &D2);
    if (!(P.w != 0))
        return;
    // The reference axes, Euclidean.
    double refN[3], refT[3];
    for (int r = 0; r < 3; r++) {
        refN[r] = ref[r * 4 + 1] / ref[15];
        refT[r] = ref[r * 4 + 2] / ref[15];
    }
    double T[3] = {D1.wx, D1.wy, D1.wz};
    if (normalized(T) < 1e-12)
        T[0] = refT[0], T[1] = refT[1], T[2] = refT[2];
    else if (dotd(T, refT) < 0)
        T[0] = -T[0], T[1] = -T[1], T[2] = -T[2];
    // The normal by the curve's rule: the second vector's side for a curve
    // that is not planar in that mode, else the reference normal carried over
    // (the polygon plane's normal for a planar curve).
    double N[3] = {refN[0], refN[1], refN[2]};
    bool have = false;
    if (!planar && !carry) {
        const double dd[3] = {D2.wx, D2.wy, D2.wz};
        crossd(N, T, dd);
        have = normalized(N) > 1e-12;
        if (have && dotd(N, refN) < 0)
            N[0] = -N[0], N[1] = -N[1], N[2] = -N[2];
    }
    if (!have) {
        N[0] = refN[0], N[1] = refN[1], N[2] = refN[2];
        if (!perpendicular_d(N, T))
            return;
    }
    double B[3];
    crossd(B, N, T);
    set_columns(M, B, N, T, P);
}

void curve_frame(dmatrix4 M, const nurbs *nu, double t)
{
    dmatrix4identity(M);
    if (!nu || nu->type != Curve) {
        debug_message(1, "curve_frame", "%lx only defined for curves",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(nu)));
        return;
    }
    curve_frame_at(M, nu, t, 0);
}

namespace {

void patchframe_at(dmatrix4 M, const nurbs *nu, double v, double u, int nudges)
{
    hpoint P{0, 0, 0, 1}, Dv{0, 0, 0, 0}, Du{0, 0, 0, 0};
    patcheval(nu, v, u, &P, &Dv, &Du);
    float dv[3] = {Dv.wx, Dv.wy, Dv.wz}, du[3] = {Du.wx, Du.wy, Du.wz};
    const bool dv_ok = vec3normalize(dv) >= 1e-10f, du_ok = vec3normalize(du) >= 1e-10f;
    if (!dv_ok || !du_ok) {
        if (nudges < MAX_NUDGES) {
            float lo, hi;
            knotrange(&nu->knotv[KNOT_U], &lo, &hi);
            double u2 = u - NUDGE > double(lo) ? u - NUDGE : u + NUDGE;
            knotrange(&nu->knotv[KNOT_V], &lo, &hi);
            double v2 = v - NUDGE > double(lo) ? v - NUDGE : v + NUDGE;
            patchframe_at(M, nu, v2, u2, nudges + 1);
            return;
        }
        // Still degenerate: make up what is missing.
        static const float ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
        if (!dv_ok && !du_ok) {
            vec3copy(dv, ex);
            vec3copy(du, ey);
        } else if (!dv_ok) {
            fallback_axis(dv, nullptr, du);
        } else {
            fallback_axis(du, nullptr, dv);
        }
    }
    float n[3];
    cross3(n, du, dv);
    set_columns(M, dv, du, n, P);
}

}  // namespace

void patchframe(dmatrix4 M, const nurbs *nu, double v, double u)
{
    dmatrix4identity(M);
    if (!nu || nu->type != Patch)
        return;
    patchframe_at(M, nu, v, u, 0);
}

void nurbsframe(const nurbs *nu, double v, double u, dmatrix34 out)
{
    dmatrix34copy(out, dmatrix34identity);
    if (!nu)
        return;
    dmatrix4 M;
    dmatrix4identity(M);
    if (nu->type == Curve) {
        init_curve_frame(nu, 0);
        curve_frame(M, nu, u);
    } else if (nu->type == Patch) {
        patchframe(M, nu, v, u);
    } else {
        debug_message(1, "nurbsframe", "unsupported type for frame %d", nu->type);
        return;
    }
    dmatrix4to34norm(M, out);
}

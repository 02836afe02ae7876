#include "bezier/rationalbezier.h"

#include <cmath>
#include <cstdio>

#include "base/errlog.h"
#include "bezier/bezierhull.h"

int32_t classify_depth = 0;
int32_t classify_fixed_ray = 1;
int32_t bezboxes_trace = 0;

namespace {

constexpr float WIDEN = 0.99f;          // keeps the clipped piece a little wider than the hull says
constexpr float ON_CURVE_SIZE = 0.0001f;  // width plus height of a piece that counts as a point
// A point this close to the box of such a piece lies on it: a point on the
// curve can miss the box of a tiny piece by the rounding of subdivision.
constexpr float ON_CURVE_MARGIN = 0.00001f;

// Raises the classification depth for the lifetime of one call.
class DepthGuard {
  public:
    DepthGuard() { classify_depth++; }
    ~DepthGuard() { classify_depth--; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

// Euclidean coordinate a (0 = x, 1 = y) of point i.
float euclid(const float *span, int32_t i, int a)
{
    return float(double(span[3 * i + a]) / span[3 * i + 2]);
}

// Direction of the ray: along axis k, forward or backward.
void raydirection(const float p[2], int &k, bool &forward)
{
    k = 0;
    forward = true;
    if (classify_fixed_ray)
        return;
    const float x = p[0], y = p[1];
    if (x < 0.5f && y < 0.5f) {
        forward = false;
        k = y <= x ? 0 : 1;
    } else if (x < 0.5f) {
        if (x < 1 - y) {
            k = 0, forward = false;
        } else {
            k = 1, forward = true;
        }
    } else if (y < 0.5f) {
        if (1 - x < y) {
            k = 0, forward = true;
        } else {
            k = 1, forward = false;
        }
    } else {
        k = 1 - x < 1 - y ? 1 : 0;
        forward = true;
    }
}

// 1 when exactly one end point lies strictly below the ray's line (axis j).
int32_t endcount(const float *S, int32_t n, const float p[2], int j)
{
    return (euclid(S, 0, j) < p[j]) != (euclid(S, n, j) < p[j]) ? 1 : 0;
}

// Offsets of the control points from the line through p across axis a.
void offsets(const float *S, int32_t n, const float p[2], int a, float *g)
{
    for (int32_t i = 0; i <= n; i++)
        g[i] = float(double(S[3 * i + a]) - double(S[3 * i + 2]) * p[a]);
}

int32_t classifypiece(const float *S, int32_t n, const float p[2], int32_t *on)
{
    float box[4];
    bezbox(S, n, box);
    return bez2fhclassify(S, box, n, p, on);
}

}  // namespace

void bezminmax(const float *span, int32_t n, float min[3], float max[3])
{
    for (int32_t i = 0; i <= n; i++) {
        const float r = float(1.0 / double(span[3 * i + 2]));
        const float x = span[3 * i] * r, y = span[3 * i + 1] * r;
        if (i == 0) {
            min[0] = max[0] = x;
            min[1] = max[1] = y;
            continue;
        }
        if (x < min[0])
            min[0] = x;
        if (x > max[0])
            max[0] = x;
        if (y < min[1])
            min[1] = y;
        if (y > max[1])
            max[1] = y;
    }
    min[2] = max[2] = 1;
}

void bezbox(const float *span, int32_t n, float box[4])
{
    float lo[3], hi[3];
    bezminmax(span, n, lo, hi);
    box[0] = lo[0], box[1] = lo[1], box[2] = hi[0], box[3] = hi[1];
}

void bezboxes(const float *points, int32_t p, int32_t m, float box[4], float *boxes)
{
    box[0] = box[1] = 1e20f;
    box[2] = box[3] = -1e20f;
    for (int32_t j = 0; j < m; j++) {
        float *b = boxes + 4 * j;
        bezbox(points + 3 * size_t(j) * size_t(p), p, b);
        if (bezboxes_trace)
            printbox(b);
        if (b[0] < box[0])
            box[0] = b[0];
        if (b[1] < box[1])
            box[1] = b[1];
        if (b[2] > box[2])
            box[2] = b[2];
        if (b[3] > box[3])
            box[3] = b[3];
    }
}

void bezsubdivide(const float *span, int32_t n, float t, float *left, float *right)
{
    bezsplit3(span, n, t, nullptr, left, right);
}

int32_t bez2fhclassify(const float *S, const float B[4], int32_t n, const float p[2], int32_t *on)
{
    if (classify_depth > CLASSIFY_MAXDEPTH) {
        debug_message(1, "bez2fhclassify", "depth > 7");
        return 0;
    }
    if (n < 0 || n > RATBEZ_MAXDEGREE) {
        debug_message(1, "bez2fhclassify", "degree %d out of range", n);
        return 0;
    }
    DepthGuard guard;
    *on = 0;

    int k;
    bool forward;
    raydirection(p, k, forward);
    const int j = 1 - k;
    const float *bmin = B, *bmax = B + 2;

    // A piece shrunk to a point: p is on it when within rounding of its box.
    if ((bmax[j] - bmin[j]) + (bmax[k] - bmin[k]) < ON_CURVE_SIZE && p[j] >= bmin[j] - ON_CURVE_MARGIN &&
        p[j] <= bmax[j] + ON_CURVE_MARGIN && p[k] >= bmin[k] - ON_CURVE_MARGIN && p[k] <= bmax[k] + ON_CURVE_MARGIN) {
        *on = 1;
        return 0;
    }
    // Where the point lies with respect to the box.
    if (p[j] < bmin[j] || p[j] > bmax[j])
        return 0;
    int cls = 2;
    if (p[k] > bmax[k])
        cls = forward ? 0 : 1;
    else if (p[k] < bmin[k])
        cls = forward ? 1 : 0;
    if (cls == 0)
        return 0;
    if (cls == 1)
        return endcount(S, n, p, j);

    // The point lies within the box's extent along the ray; a piece smaller
    // than ON_CURVE_SIZE has been taken as on the curve above.
    const float x0j = euclid(S, 0, j), xnj = euclid(S, n, j);
    const float x0k = euclid(S, 0, k), xnk = euclid(S, n, k);
    const double Aj = std::fabs(double(x0j) - p[j]) + std::fabs(double(xnj) - p[j]);
    const double Ak = std::fabs(double(x0k) - p[k]) + std::fabs(double(xnk) - p[k]);

    float g[RATBEZ_MAXDEGREE + 1];
    float t0, t1;
    int32_t flags;
    offsets(S, n, p, Ak <= Aj ? j : k, g);
    const int32_t change = bezrootinterval(n, g, &t0, &t1, &flags);
    if (!change) {
        if (Ak <= Aj)
            return 0;  // the span does not meet the ray's line
        // The span lies on one side of the line across the ray through p.
        const bool behind = forward ? x0k <= p[k] : x0k > p[k];
        return behind ? 0 : endcount(S, n, p, j);
    }
    // Only [t0, t1] can meet the line; cut it out, a little widened.
    t0 = WIDEN * t0;
    t1 = WIDEN * t1 + (1 - WIDEN);
    float L[3 * (RATBEZ_MAXDEGREE + 1)], rest[3 * (RATBEZ_MAXDEGREE + 1)];
    float M[3 * (RATBEZ_MAXDEGREE + 1)], R[3 * (RATBEZ_MAXDEGREE + 1)];
    bezsubdivide(S, n, t0, L, rest);
    bezsubdivide(rest, n, float((double(t1) - t0) / (1.0 - t0)), M, R);

    int32_t onM = 0;
    int32_t count = classifypiece(M, n, p, &onM);
    if (Ak <= Aj || onM) {
        *on = onM;
        return count;
    }
    // The pieces before and after may still cross the ray.
    int32_t onL = 0, onR = 0;
    count += classifypiece(L, n, p, &onL);
    count += classifypiece(R, n, p, &onR);
    *on = onL || onR;
    return count;
}

void printbox(const float box[4])
{
    printf("min u %7.5g v %7.5g\n", double(box[1]), double(box[0]));
    printf("max u %7.5g v %7.5g\n", double(box[3]), double(box[2]));
    fflush(stdout);
}

void printbezpoints(const float *span, int32_t n)
{
    for (int32_t i = 0; i <= n; i++) {
        const double X = span[3 * i], Y = span[3 * i + 1], W = span[3 * i + 2];
        printf("i %2d : %7.5f %7.5f %7.5f %7.5f %7.5f\n", i, Y, X, W, Y / W, X / W);
    }
    fflush(stdout);
}

/*
 * Builds, combines, inverts and applies single-precision 4x4 transforms stored row by row and
 * acting on column vectors, so translation sits in elements 3, 7 and 11 and the projective row in
 * 12 to 15. Products are summed in double and rounded to float once per element, and inversion
 * goes through a dmatrix4. Rotation about a free line is composed from the simple builders and a
 * change of frame, and the standard camera from a translation and a perspective. The persp_
 * globals steer the two camera routines, and the registered snap function is shared state that
 * matrix4snap reads.
 */
#include "linalg/matrix4.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/errlog.h"
#include "linalg/dmatrix.h"

const matrix4 matrix4identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Non-zero selects distance 10 in the standard camera; 0 selects distance 6 and lets the two flags
// below take effect.
int32_t persp_mode = 1;
// In mode 0, clears element 15 of the perspective and makes the standard camera negate its z
// translation and put w back to 1.
int32_t persp_flip_z = 0;
int32_t persp_zero_w = 1;
int32_t matrix4rotatel_trace = 0;

namespace {

// The grid snap registered by the application.
snap_point_func snap_point_to_grid = nullptr;

// Prints "name : " + message on standard output and flushes: the way these
// routines report failures, whatever the debug word.
void report(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));

void report(const char *name, const char *format, ...)
{
    std::printf("%s : ", name);
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}

// Row i of m times the column (x, y, z, w), summed in double.
double row_times(const matrix4 m, int i, double x, double y, double z, double w)
{
    const float *r = m + 4 * i;
    return double(r[0]) * x + double(r[1]) * y + double(r[2]) * z + double(r[3]) * w;
}

// Identity with a right-handed rotation by angle in the plane of axes a and
// b (a turns towards b): elements aa = c, ab = -s, ba = s, bb = c.
void plane_rotation(matrix4 m, float angle, int a, int b)
{
    const float c = float(std::cos(double(angle))), s = float(std::sin(double(angle)));
    std::memcpy(m, matrix4identity, sizeof(matrix4));
    // 5 * a is the diagonal element of axis a. For a = 2, b = 0 (rotation about y) this writes
    // m[10] = c, m[8] = -s, m[2] = s and m[0] = c.
    m[5 * a] = c;
    m[4 * a + b] = -s;
    m[4 * b + a] = s;
    m[5 * b] = c;
}

// dst[i] = row i of m times (src[0], src[1], src[2], w) for the first rows
// rows; src is read completely before dst is written (they may be one array).
void rows_times(float *dst, int rows, const matrix4 m, const float src[3], double w)
{
    const double x = src[0], y = src[1], z = src[2];
    for (int i = 0; i < rows; i++)
        dst[i] = float(row_times(m, i, x, y, z, w));
}

}  // namespace

// Null is accepted and turns snapping off, since matrix4snap tests for it.
void set_snap_point_to_grid(snap_point_func f)
{
    snap_point_to_grid = f;
}

void matrix4copy(matrix4 dst, const matrix4 src)
{
    std::memmove(dst, src, sizeof(matrix4));
}

void matrix4copy3x3(matrix4 dst, const matrix4 src)
{
    // All four rows are copied, so the projective elements 12 to 14 come along with the 3x3 part.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
            dst[4 * r + c] = src[4 * r + c];
}

void matrix4copytranslation(matrix4 dst, const matrix4 src)
{
    // Row 3 is included: w (element 15) travels with the translation.
    for (int r = 0; r < 4; r++)
        dst[4 * r + 3] = src[4 * r + 3];
}

void matrix4fromdouble(matrix4 dst, const dmatrix4 src)
{
    for (int k = 0; k < 16; k++)
        dst[k] = float(src[k]);
}

void matrix4todouble(dmatrix4 dst, const matrix4 src)
{
    for (int k = 0; k < 16; k++)
        dst[k] = double(src[k]);
}

void matrix4mult(matrix4 out, const matrix4 a, const matrix4 b)
{
    // Formed in a temporary so that out may be a or b.
    matrix4 t;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            t[4 * i + j] = float(row_times(a, i, b[j], b[4 + j], b[8 + j], b[12 + j]));
    matrix4copy(out, t);
}

int matrix4invert(matrix4 dst, const matrix4 src)
{
    dmatrix4 d;
    matrix4todouble(d, src);
    // A singular matrix leaves dst untouched, because dst is written after the inversion has
    // succeeded; dst may therefore also be src.
    if (!dmatrix4invert(d))
        return 0;
    matrix4fromdouble(dst, d);
    return 1;
}

int matrix4itraf(matrix4 dst, const matrix4 src, const char *name)
{
    if (matrix4invert(dst, src))
        return 1;
    report(name, "traf is singular\n");
    matrix4print(src);
    return 0;
}

void matrix4snap(matrix4 m, grid *g)
{
    if (!g || !snap_point_to_grid)
        return;
    // The translation is spread over three rows, so it is gathered into a contiguous point for the
    // callback and scattered back afterwards.
    float p[3] = {m[3], m[7], m[11]};
    snap_point_to_grid(g, p);
    m[3] = p[0];
    m[7] = p[1];
    m[11] = p[2];
}

void matrix4normalaxes(matrix4 dst, const matrix4 src)
{
    matrix4copy(dst, src);
    dst[12] = dst[13] = dst[14] = 0;
    // With w = 2 a translation of 6 becomes 3. The axes need no such division, as their lengths
    // are normalised below.
    if (dst[15] != 0.0f) {
        dst[3] /= dst[15];
        dst[7] /= dst[15];
        dst[11] /= dst[15];
    } else {
        report("matrix4normalaxes", "w is zero, translation kept\n");
    }
    dst[15] = 1;
    for (int c = 0; c < 3; c++) {
        const double x = dst[c], y = dst[4 + c], z = dst[8 + c];
        const double len = std::sqrt(x * x + y * y + z * z);
        const float f = float(1.0 / len);
        // Catches a zero or NaN length, and one so small that its reciprocal exceeds the float
        // range, such as 1e-40.
        if (!(len > 0) || !std::isfinite(f)) {
            report("matrix4normalaxes", "axis %d has no length, kept\n", c);
            continue;
        }
        dst[c] *= f;
        dst[4 + c] *= f;
        dst[8 + c] *= f;
    }
}

void matrix4hpoint(float dst[4], const matrix4 m, const float src[4])
{
    rows_times(dst, 4, m, src, src[3]);
}

void matrix4pointh(float dst[4], const matrix4 m, const float src[3])
{
    rows_times(dst, 4, m, src, 1.0);
}

void matrix4hvector(float dst[4], const matrix4 m, const float src[4])
{
    // Row 3 uses the real src[3] while the other rows take w as 0, which drops the translation. It
    // is computed before dst is written, so dst may be src.
    const float w = float(row_times(m, 3, src[0], src[1], src[2], src[3]));
    rows_times(dst, 3, m, src, 0.0);
    dst[3] = w;
}

void matrix4point(float dst[3], const matrix4 m, const float src[3])
{
    // The projective row is not evaluated, so there is no division by w; matrix4pointh returns w
    // as well.
    rows_times(dst, 3, m, src, 1.0);
}

void matrix4vector(float dst[3], const matrix4 m, const float src[3])
{
    rows_times(dst, 3, m, src, 0.0);
}

float matrix4screendist(const matrix4 m, const float a[4], const float b[4])
{
    float pa[4], pb[4];
    matrix4hpoint(pa, m, a);
    matrix4hpoint(pb, m, b);
    // A point with w = 0 has no screen position, so the distance counts as the largest float.
    // Otherwise x and y are divided by w: (2, 0, 0, 2) and (9, 0, 0, 3) lie at x = 1 and x = 3,
    // distance 2.
    if (pa[3] == 0.0f || pb[3] == 0.0f)
        return FLT_MAX;
    const double dx = double(pa[0]) / pa[3] - double(pb[0]) / pb[3];
    const double dy = double(pa[1]) / pa[3] - double(pb[1]) / pb[3];
    const double d = std::sqrt(dx * dx + dy * dy);
    // The comparison is also false for NaN, so that too yields FLT_MAX.
    return d < FLT_MAX ? float(d) : FLT_MAX;
}

void matrix4translate(matrix4 m, float x, float y, float z)
{
    matrix4copy(m, matrix4identity);
    m[3] = x;
    m[7] = y;
    m[11] = z;
}

void matrix4scale(matrix4 m, float sx, float sy, float sz)
{
    matrix4copy(m, matrix4identity);
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

void matrix4rotatex(matrix4 m, float angle)
{
    plane_rotation(m, angle, 1, 2);
}

void matrix4rotatey(matrix4 m, float angle)
{
    // The order z, x (not x, z) keeps the rotation right-handed: +z turns towards +x.
    plane_rotation(m, angle, 2, 0);
}

void matrix4rotatez(matrix4 m, float angle)
{
    plane_rotation(m, angle, 0, 1);
}

void matrix4rotatel(matrix4 m, const float p[3], const float r[3], float phi)
{
    if (matrix4rotatel_trace) {
        std::printf("matrix4rotatel: phi %7.5lf\n", double(phi));
        std::printf("p : ");
        printvec3(p[0], p[1], p[2]);
        std::printf("r : ");
        printvec3(r[0], r[1], r[2]);
    }

    const double len = std::sqrt(double(r[0]) * r[0] + double(r[1]) * r[1] + double(r[2]) * r[2]);
    const float f = float(1.0 / len);
    if (!(len > 0) || !std::isfinite(f)) {
        report("matrix4rotatel", "direction %g %g %g has no length\n", double(r[0]), double(r[1]), double(r[2]));
        matrix4copy(m, matrix4identity);
        return;
    }

    // Frame q: p to the origin, then r onto the +x axis.
    matrix4 t, q, rot;
    matrix4translate(t, -p[0], -p[1], -p[2]);
    const float n[3] = {r[0] * f, r[1] * f, r[2] * f};
    float a = 0;
    // For a direction along y, x and z are rounding noise and their angle would be arbitrary; a
    // stays 0 and the z rotation alone brings the axis onto x.
    if (!(std::fabs(n[0]) < 0.00001f && std::fabs(n[2]) < 0.00001f))
        a = float(std::atan2(double(n[2]), double(n[0])));
    // n[1] may exceed 1 by a rounding step; asin would give NaN.
    const double ny = std::clamp(double(n[1]), -1.0, 1.0);
    // This turns n into the xy plane with x >= 0, and the z rotation then removes its y part. For
    // r = (0, 0, 5), a is 90 degrees and the second angle is 0.
    matrix4rotatey(rot, a);
    matrix4mult(q, rot, t);
    matrix4rotatez(rot, float(-std::asin(ny)));
    matrix4mult(q, rot, q);

    matrix4rotatex(rot, phi);
    matrix4colinear(m, q, rot);

    if (matrix4rotatel_trace)
        matrix4print(m);
}

// out = q^-1 r q: go into frame q, apply r, come back. If q is singular, out is plain r. The
// product is built in locals, so out may be q or r.
void matrix4colinear(matrix4 out, const matrix4 q, const matrix4 r)
{
    matrix4 qi, t;
    if (!matrix4itraf(qi, q, "matrix4colinear")) {
        matrix4copy(out, r);
        return;
    }
    matrix4mult(t, r, q);
    matrix4mult(out, qi, t);
}

void matrix4perspective(matrix4 m, float distance)
{
    matrix4copy(m, matrix4identity);
    if (std::fabs(double(distance)) > 0.000001) {
        // Gives w = z / distance + m[15]. At distance 6 a point with z = 12 gets w = 3, or 2 when
        // element 15 is cleared below.
        m[14] = float(1.0 / double(distance));
        if (persp_mode == 0 && (persp_zero_w || persp_flip_z))
            m[15] = 0;
    } else {
        report("matrix4perspective", "dist %f almost zero\n", double(distance));
    }
}

void standard_camera_matrix4(matrix4 m)
{
    matrix4 t, p;
    matrix4translate(t, 0, 0, 10);
    matrix4perspective(p, persp_mode ? 10.0f : 6.0f);
    const bool tracing = debug_flags() & DEBUG_TRACE;
    if (tracing) {
        std::printf("perspectief matrix\n");
        matrix4print(p);
    }
    // The translation acts first. In non-zero mode the last row becomes 0, 0, 0.1, 2, as 10 / 10
    // is added to 1.
    matrix4mult(m, p, t);
    if (persp_mode == 0 && persp_flip_z) {
        // Must follow the product, which has put 10 in element 11 and 10 / 6 in element 15; they
        // become -10 and 1.
        m[11] = -m[11];
        m[15] = 1;
    }
    if (tracing) {
        std::printf("standard_camera_matrix4\n");
        matrix4print(m);
    }
}

int matrix4isperspective(const matrix4 m, int *index)
{
    for (int i = 0; i < 3; i++) {
        // Element 15 is not looked at, so a matrix that merely scales w is not perspective. *index
        // is set to the first axis found and left alone when 0 is returned.
        if (std::fabs(double(m[12 + i])) > 1e-7) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

void matrix4print(const matrix4 m)
{
    for (int i = 0; i < 4; i++)
        std::printf("%d : %7.5lf %7.5lf %7.5lf %7.5lf\n", i, double(m[4 * i]), double(m[4 * i + 1]),
                    double(m[4 * i + 2]), double(m[4 * i + 3]));
    std::fflush(stdout);
}

void printvec4(float a, float b, float c, float d)
{
    std::printf("%7.5lf %7.5lf %7.5lf %7.5lf\n", double(a), double(b), double(c), double(d));
    std::fflush(stdout);
}

void printvec3(float a, float b, float c)
{
    std::printf("%7.5lf %7.5lf %7.5lf\n", double(a), double(b), double(c));
    std::fflush(stdout);
}

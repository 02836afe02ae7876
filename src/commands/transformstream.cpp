/*
 * Turns pointer movement or typed answers into a 4x4 matrix P, then carries P from the window's
 * own axes into the world. stream_transform_matrix and typed_transform_matrix are the two ways to
 * P, and both end in the same test for finite elements and a bounded determinant. Independently,
 * get_coord_system derives the axes and their inverses from the camera and an optional axis
 * matrix. world_transform_matrices needs both results and wraps P between a system and its
 * inverse. P is built for column vectors, with the translation in elements 3, 7 and 11.
 */
#include "commands/transformstream.h"

#include <cmath>

#include "linalg/dmatrix.h"
#include "linalg/matrix4.h"
#include "view/view.h"
#include "x/appmsg.h"

namespace {

const char *const xyz_questions[] = {"x ?", "y ?", "z ?"};
const char *const scale_question[] = {"scale ?"};
const char *const rotate_z_question[] = {"z ?"};
const char *const shear_questions[] = {"xy ?", "xz ?", "yx ?", "yz ?", "zx ?", "zy ?"};
const char *const weight_question[] = {"weight ?"};

// Elements of the shear set by the six answers, in question order.
const int shear_elements[] = {1, 2, 4, 6, 8, 9};

// A factor of 0 would flatten the object onto a plane or a point, which no
// later step can undo: it is taken as 1, and the user is told so.
double one_for_zero(double v, const char *question)
{
    if (v != 0)
        return v;
    refusal_message("typed_transform_matrix",
                    "%s 0 refused: a factor of 0 flattens the object, 1 taken\n", question);
    return 1.0;
}

// Bounds of the determinant of a usable matrix: a uniform scale between
// 1e-6 and 1e6. Beyond them float points collapse onto each other or
// overflow, and the step cannot be taken back by its inverse.
constexpr double MIN_DETERMINANT = 1e-18;
constexpr double MAX_DETERMINANT = 1e18;

// 1 when every element is finite and the determinant lies within bounds.
int usable(const matrix4 p)
{
    dmatrix4 d;
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(p[i]))
            return 0;
    matrix4todouble(d, p);
    const double det = dmatrix4det(d);
    // The bounds apply to the size only, because mirroring an odd number of axes gives a
    // determinant of -1.
    return std::isfinite(det) && std::fabs(det) >= MIN_DETERMINANT &&
           std::fabs(det) <= MAX_DETERMINANT;
}

// The product is Rz Ry Rx, so a point is turned about x first and about z last. Changing the order
// changes the result whenever two or more angles are non-zero.
void degrees_rotation(matrix4 p, double x, double y, double z)
{
    const double r = TRANSFORM_PI / 180.0;
    matrix4 rx, ry, rz;
    matrix4rotatex(rx, float(x * r));
    matrix4rotatey(ry, float(y * r));
    matrix4rotatez(rz, float(z * r));
    matrix4mult(p, ry, rx);
    matrix4mult(p, rz, p);
}

} // namespace

int is_mirror_type(int32_t type)
{
    return type >= TRANSFORM_MIRROR_XYZ && type <= TRANSFORM_MIRROR_Z;
}

// The table is indexed by type - 16, so its order must follow the enum and the range test must
// come first. TRANSFORM_MIRROR_XZ is 18, index 2, giving 5: bits x and z.
int32_t mirror_flags(int32_t type)
{
    static const int32_t flags[] = {7, 6, 5, 3, 1, 2, 4};
    return is_mirror_type(type) ? flags[type - TRANSFORM_MIRROR_XYZ] : 0;
}

void mirror_matrix(int32_t type, matrix4 p)
{
    const int32_t f = mirror_flags(type);
    matrix4scale(p, (f & 1) ? -1.0f : 1.0f, (f & 2) ? -1.0f : 1.0f, (f & 4) ? -1.0f : 1.0f);
}

void stream_translate(double dx, double dy, double g, matrix4 p)
{
    matrix4translate(p, float(dx * g), float(dy * g), 0.0f);
}

// The exponential keeps the factor positive and makes opposite movements cancel. At gain 1, dx = 1
// gives about 1.284 and dx = -1 about 0.779, whose product is 1; dx = 0 gives the identity.
void stream_scale(double dx, double, double g, matrix4 p)
{
    const float s = float(std::exp(0.25 * g * dx));
    matrix4scale(p, s, s, s);
}

void stream_scale_xy(double dx, double dy, double g, matrix4 p)
{
    matrix4scale(p, float(std::exp(0.25 * g * dx)), float(std::exp(0.25 * g * dy)), 1.0f);
}

void rotate_stream_matrix(double dx, double dy, double g, matrix4 p)
{
    matrix4 rx, ry;
    matrix4rotatex(rx, float(0.25 * g * dy * TRANSFORM_PI));
    matrix4rotatey(ry, float(0.25 * g * dx * TRANSFORM_PI));
    matrix4mult(p, rx, ry);
}

void stream_rotate_z(double dx, double, double g, matrix4 p)
{
    matrix4rotatez(p, float(0.25 * g * dx * TRANSFORM_PI));
}

void stream_stretch(double dx, double, double g, matrix4 p)
{
    const double s = std::exp(0.25 * g * dx);
    matrix4scale(p, float(s), float(1.0 / s), 1.0f);
}

// Two elementary shears are multiplied instead of setting both elements in one matrix. The product
// has 1 + dx dy, dx, dy, 1 in its upper left corner, so its determinant stays 1; a single matrix
// would be singular at dx = dy = 1. The gain is not applied.
void stream_shear(double dx, double dy, double, matrix4 p)
{
    matrix4 a, b;
    matrix4copy(a, matrix4identity);
    matrix4copy(b, matrix4identity);
    a[1] = float(dx);
    b[4] = float(dy);
    matrix4mult(p, a, b);
}

void stream_weight(double dx, double, double g, matrix4 p)
{
    const float w = float(std::exp(0.5 * g * dx));
    matrix4copy(p, matrix4identity);
    p[0] = p[5] = p[10] = p[15] = w;
}

// A type without a stream function here still writes null to *fn, so a caller's earlier pointer
// does not survive. For a view type the call also selects the view's stream, even when fn is null.
int32_t select_stream_function(int32_t type, stream_matrix_function *fn)
{
    stream_matrix_function f = nullptr;
    int32_t axes = 3;
    switch (type) {
    case TRANSFORM_TRANSLATE:
        f = stream_translate;
        break;
    case TRANSFORM_SCALE:
        f = stream_scale;
        axes = 1;
        break;
    case TRANSFORM_SCALE_XY:
        f = stream_scale_xy;
        break;
    case TRANSFORM_ROTATE:
        f = rotate_stream_matrix;
        break;
    case TRANSFORM_ROTATE_Z:
        f = stream_rotate_z;
        axes = 1;
        break;
    case TRANSFORM_STRETCH:
        f = stream_stretch;
        axes = 1;
        break;
    case TRANSFORM_SHEAR:
        f = stream_shear;
        break;
    case TRANSFORM_WEIGHT:
        f = stream_weight;
        axes = 1;
        break;
    case VIEW_ZOOM:
    case VIEW_PAN:
    case VIEW_ROTATE:
        // The view transformations stream through the view's own functions,
        // which build the camera's matrix rather than a P.
        axes = select_view_stream_function(type);
        break;
    default:
        break;
    }
    if (fn != nullptr)
        *fn = f;
    return axes;
}

// P is written before it is tested, so after a 0 it may hold the rejected matrix and must not be
// used.
int stream_transform_matrix(int32_t type, double dx, double dy, float gain, matrix4 p)
{
    stream_matrix_function fn = nullptr;
    select_stream_function(type, &fn);
    if (fn != nullptr)
        fn(dx, dy, gain, p);
    else if (is_mirror_type(type))
        mirror_matrix(type, p);
    else
        return 0;
    return usable(p);
}

const char *const *transform_questions(int32_t type, int *count)
{
    switch (type) {
    case TRANSFORM_TRANSLATE:
    case TRANSFORM_SCALE_XY:
    case TRANSFORM_ROTATE:
    case TRANSFORM_STRETCH:
        *count = 3;
        return xyz_questions;
    case TRANSFORM_SCALE:
        *count = 1;
        return scale_question;
    case TRANSFORM_ROTATE_Z:
        *count = 1;
        return rotate_z_question;
    case TRANSFORM_SHEAR:
        *count = 6;
        return shear_questions;
    case TRANSFORM_WEIGHT:
        *count = 1;
        return weight_question;
    default:
        *count = 0;
        return nullptr;
    }
}

int typed_transform_matrix(int32_t type, const double *values, int count, matrix4 p)
{
    const char *name = "typed_transform_matrix";
    int wanted = 0;
    transform_questions(type, &wanted);
    if (wanted == 0 || count < wanted)
        return 0;
    // This runs before any factor is replaced, because a NaN differs from 0 and would pass through
    // one_for_zero unchanged.
    for (int i = 0; i < wanted; i++)
        if (!std::isfinite(values[i])) {
            refusal_message(name, "value %d is not a number, nothing transformed\n", i + 1);
            return 0;
        }
    const double *v = values;
    switch (type) {
    case TRANSFORM_TRANSLATE:
        matrix4translate(p, float(v[0]), float(v[1]), float(v[2]));
        break;
    case TRANSFORM_SCALE: {
        const float s = float(one_for_zero(v[0], scale_question[0]));
        matrix4scale(p, s, s, s);
        break;
    }
    case TRANSFORM_SCALE_XY:
        matrix4scale(p, float(one_for_zero(v[0], xyz_questions[0])),
                     float(one_for_zero(v[1], xyz_questions[1])),
                     float(one_for_zero(v[2], xyz_questions[2])));
        break;
    case TRANSFORM_ROTATE:
        degrees_rotation(p, v[0], v[1], v[2]);
        break;
    case TRANSFORM_ROTATE_Z:
        matrix4rotatez(p, float(v[0] * TRANSFORM_PI / 180.0));
        break;
    case TRANSFORM_STRETCH: {
        // Keeps the volume: the three factors times d, d^3 a b c = 1.
        const double a = one_for_zero(v[0], xyz_questions[0]),
                     b = one_for_zero(v[1], xyz_questions[1]),
                     c = one_for_zero(v[2], xyz_questions[2]);
        // For 2, 1, 1 the product is 2 and d about 0.794, which gives factors of about 1.587,
        // 0.794 and 0.794.
        const double d = std::cbrt(1.0 / (a * b * c));
        matrix4scale(p, float(a * d), float(b * d), float(c * d));
        break;
    }
    case TRANSFORM_SHEAR:
        matrix4copy(p, matrix4identity);
        // The answers fill the off-diagonal elements of the upper 3x3 block, row by row. They can
        // cancel out: xy = 1 and yx = 1 with the rest 0 give determinant 0, refused below.
        for (int i = 0; i < 6; i++)
            p[shear_elements[i]] = float(v[i]);
        break;
    case TRANSFORM_WEIGHT: {
        const double w = one_for_zero(v[0], weight_question[0]);
        // The determinant cannot reveal a negative factor, since it is the fourth power: -2 gives
        // 16. That power also narrows the usable range, so a factor of 1e-5 gives 1e-20 and is
        // refused.
        if (w < 0) {
            refusal_message(name, "weight factor %g would make weights negative, nothing changed\n",
                            w);
            return 0;
        }
        matrix4copy(p, matrix4identity);
        p[0] = p[5] = p[10] = p[15] = float(w);
        break;
    }
    default:
        return 0;
    }
    // Values that passed the checks as doubles can still fail as floats: a scale of 1e-300 is not
    // 0 until it is converted.
    if (!usable(p)) {
        refusal_message(name, "the values give a singular or overflowing matrix, nothing transformed\n");
        return 0;
    }
    return 1;
}

// Only the camera loses its translation here, so its system supplies directions alone. The
// inverses are preset to the identity so that they are defined even if the inversion leaves them
// unwritten.
int get_coord_system(const matrix4 camera_traf, const float *axis, coord_system *cs)
{
    matrix4 cam;
    matrix4copy(cam, camera_traf);
    cam[3] = cam[7] = cam[11] = 0.0f;
    cam[15] = 1.0f;
    matrix4normalaxes(cs->k, cam);
    matrix4copy(cs->k_inv, matrix4identity);
    matrix4itraf(cs->k_inv, cs->k, "get_coord_system");
    cs->from_axis = axis != nullptr;
    if (axis != nullptr) {
        matrix4normalaxes(cs->a, axis);
        matrix4copy(cs->a_inv, matrix4identity);
        matrix4itraf(cs->a_inv, cs->a, "get_coord_system");
    } else {
        matrix4copy(cs->a, cs->k);
        matrix4copy(cs->a_inv, cs->k_inv);
    }
    return cs->from_axis;
}

// Read from the right, the product takes a point into the system, applies P there and brings it
// back. With a system shifted by 1 along x and P a scale by 2, x becomes 2(x - 1) + 1, so the
// point at 1 stays fixed.
void world_transform_matrices(const coord_system *cs, const matrix4 p, matrix4 m, matrix4 m2)
{
    matrix4 t;
    matrix4mult(t, p, cs->a_inv);
    matrix4mult(m, cs->a, t);
    if (cs->from_axis) {
        matrix4mult(t, p, cs->k_inv);
        matrix4mult(m2, cs->k, t);
    } else {
        matrix4copy(m2, m);
    }
}

/*
 * Gathers pointer positions into one program-wide stroke buffer, has them fitted as a cubic curve
 * and moves that curve from pixels into 3D. A stroke starts from an emptied buffer; each point
 * pushed is measured against the last one kept, then the fit reads the buffer and the lift
 * rewrites the fitted points in place. The last kept position is shared by all buffers and
 * survives a reset, so the first point of a stroke has to be forced.
 */
#include "entities/strokepoints.h"

#include <cmath>
#include <cstdio>

#include "build/bezierpath.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"

namespace {

// The last kept stroke point.
double last_kept[2] = {0, 0};

// The one stroke buffer of the program (about 300 KB, so not on the stack).
stroke_point_buffer &the_buffer()
{
    // Built on the first call and kept until the program ends. The reset sets the count, capacity
    // and fill pointer that push_stroke_point relies on.
    static stroke_point_buffer *b = [] {
        auto *p = new stroke_point_buffer;
        reset_point_buffer(p);
        return p;
    }();
    return *b;
}

// ---- Lifting -------------------------------------------------------------------------

struct lift_context {
    sketch_lift_func lift;
};

// Callback for nurbswalk, run on each record it visits; a record without points returns 0 and
// stays unflagged.
int32_t sketch_point_to_3d(nurbs *nu, void *data)
{
    const auto *ctx = static_cast<const lift_context *>(data);
    if (nu->points == nullptr)
        return 0;
    const int32_t n = nurbspointcount(nu);
    for (int32_t i = 0; i < n; i++) {
        hpoint &p = nu->points[i];
        // The fitted curves carry weights of 1; a weight is kept, and the
        // lifted point multiplied by it again.
        const float w = p.w != 0 ? p.w : 1.0f;
        // Dividing by the weight gives the Euclidean pixel, cut toward zero: wx 25.8 with w 2
        // gives 12.9, hence pixel 12.
        const float px = std::trunc(p.wx / w), py = std::trunc(p.wy / w);
        float out[3];
        ctx->lift(px, py, out);
        p.wx = out[0] * w;
        p.wy = out[1] * w;
        p.wz = out[2] * w;
    }
    nu->flags |= 0x200F;
    return 1;
}

} // namespace

// ---- Stroke points ---------------------------------------------------------------------

int32_t push_stroke_point(stroke_point_buffer *buf, double x, double y, int32_t force,
                          double min_distance)
{
    if (buf == nullptr)
        return 0;
    if (buf->count >= buf->capacity || buf->count >= STROKE_CAPACITY)
        return 0;
    // Measured from the last kept point, not the last offered, so slow movement adds up. With a
    // minimum of 7.5 and (0,0) kept, (3,4) at distance 5 is ignored and (6,8) at 10 is kept;
    // exactly 7.5 is ignored.
    if (!force && std::hypot(x - last_kept[0], y - last_kept[1]) <= min_distance) {
        buf->ignored++;
        return buf->count;
    }
    buf->points[buf->count][0] = x;
    buf->points[buf->count][1] = y;
    buf->count++;
    // The next free pair; none once the buffer is full.
    buf->fill = buf->count < STROKE_CAPACITY ? buf->points[buf->count] : nullptr;
    last_kept[0] = x;
    last_kept[1] = y;
    return buf->count;
}

void reset_point_buffer(stroke_point_buffer *buf)
{
    if (buf == nullptr)
        return;
    // Old coordinates stay in the array; count alone tells which pairs are valid.
    buf->count = 0;
    buf->capacity = STROKE_CAPACITY;
    buf->ignored = 0;
    buf->fill = buf->points[0];
}

stroke_point_buffer *stroke_buffer()
{
    reset_point_buffer(&the_buffer());
    return &the_buffer();
}

stroke_point_buffer *current_stroke_buffer()
{
    return &the_buffer();
}

void print_point_buffer(const stroke_point_buffer *buf)
{
    if (buf == nullptr)
        return;
    std::printf("point count %d ignored %d\n", buf->count, buf->ignored);
    std::fflush(stdout);
}

void read_point_file(const char *path, stroke_point_buffer *buf, double min_distance)
{
    if (buf == nullptr)
        return;
    // Emptied before the open, so a file that cannot be read leaves no earlier stroke behind.
    reset_point_buffer(buf);
    FILE *f = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "cannot read point file %s\n", path != nullptr ? path : "(null)");
        return;
    }
    read_point_stream(f, buf, min_distance);
    std::fclose(f);
}

void read_point_stream(FILE *f, stroke_point_buffer *buf, double min_distance)
{
    if (f == nullptr || buf == nullptr)
        return;
    reset_point_buffer(buf);
    // Stops at the first text that is not a pair of numbers, too (it would
    // never be consumed).
    double x, y;
    // The first pair is forced because last_kept may still hold a point of another stroke. Once
    // the buffer is full, further pairs are read but dropped.
    while (std::fscanf(f, "%lf %lf", &x, &y) == 2)
        push_stroke_point(buf, x, y, buf->count == 0, min_distance);
}

void write_point_file(const char *path, const stroke_point_buffer *buf)
{
    if (buf == nullptr)
        return;
    FILE *f = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write point file %s\n", path != nullptr ? path : "(null)");
        return;
    }
    bool ok = true;
    for (int32_t i = 0; i < buf->count && ok; i++)
        ok = std::fprintf(f, "%8f %8f\n", buf->points[i][0], buf->points[i][1]) > 0;
    // Buffered output may fail only when the file is closed, so that result counts too. Closing
    // comes first in the test so that it also happens after a failed write.
    if (std::fclose(f) != 0 || !ok)
        std::fprintf(stderr, "cannot write point file %s\n", path);
}

// ---- From stroke to curve ------------------------------------------------------------

nurbs *fit_stroke(stroke_point_buffer *buf)
{
    if (buf == nullptr || buf->count < 2)
        return nullptr;
    // The path has to be open before the fit runs, since the curve is handed back by
    // end_bezier_path and not by fitcurve.
    begin_bezier_path();
    fitcurve(buf, SKETCH_FIT_ERROR, SKETCH_FIT_ITERATION_ERROR);
    return end_bezier_path();
}

void lift_sketch_curve(nurbs *curve, sketch_lift_func lift)
{
    if (curve == nullptr || lift == nullptr)
        return;
    // Lives on this stack frame, so the callback may use it only during the walk.
    lift_context ctx{lift};
    nurbswalk(curve, sketch_point_to_3d, &ctx);
}


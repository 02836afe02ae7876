// The sketch records, the stroke buffer, the point files, the fit of a
// stroke and the lifting of its curve, without an X server. (A stroke drawn
// with the pointer is test_sketch_x.py.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/nurbs.h"
#include "entities/sketch.h"
#include "eval/evaluate.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "nurbs_testutil.h"

using nurbstest::curve_ptr;

namespace {

struct buffer_ptr {
    std::unique_ptr<stroke_point_buffer> buf = std::make_unique<stroke_point_buffer>();
    buffer_ptr() { reset_point_buffer(buf.get()); }
    stroke_point_buffer *operator->() { return buf.get(); }
    stroke_point_buffer *get() { return buf.get(); }
};

TEST(StrokeBuffer, KeepsPointsFartherThanTheMinimumDistance)
{
    struct step {
        double x, y;
        int32_t force;
        int32_t count;    // after the push
        int32_t ignored;  // after the push
    };
    const std::vector<step> steps = {
        {10, 10, 1, 1, 0},            // the first point is forced
        {15, 10, 0, 1, 1},            // 5 pixels: ignored
        {17.5, 10, 0, 1, 2},          // exactly 7.5: ignored too
        {17.5001, 10, 0, 2, 2},       // just beyond: kept
        {17.5001, 10, 1, 3, 2},       // forced: kept although it lies on the last one
    };
    buffer_ptr b;
    for (size_t i = 0; i < steps.size(); i++) {
        const step &s = steps[i];
        EXPECT_EQ(push_stroke_point(b.get(), s.x, s.y, s.force, SKETCH_MIN_DISTANCE), s.count) << i;
        EXPECT_EQ(b->count, s.count) << i;
        EXPECT_EQ(b->ignored, s.ignored) << i;
    }
    // Distances count in the plane: 6 along x and 6 along y make 8.49.
    EXPECT_EQ(push_stroke_point(b.get(), 23.5001, 16, 0, SKETCH_MIN_DISTANCE), 4);
    EXPECT_EQ(b->points[3][0], 23.5001);
    EXPECT_EQ(b->points[3][1], 16.0);
    EXPECT_EQ(b->fill, b->points[4]);
}

TEST(StrokeBuffer, AFullBufferDropsFurtherPoints)
{
    buffer_ptr b;
    for (int32_t i = 0; i < STROKE_CAPACITY; i++)
        ASSERT_EQ(push_stroke_point(b.get(), 8.0 * i, 0, i == 0, SKETCH_MIN_DISTANCE), i + 1);
    EXPECT_EQ(b->fill, nullptr);
    // Kept points, forced ones too, no longer fit: 0 and nothing written.
    EXPECT_EQ(push_stroke_point(b.get(), 1e6, 1e6, 0, SKETCH_MIN_DISTANCE), 0);
    EXPECT_EQ(push_stroke_point(b.get(), 1e6, 1e6, 1, SKETCH_MIN_DISTANCE), 0);
    EXPECT_EQ(b->count, STROKE_CAPACITY);
    EXPECT_EQ(b->points[STROKE_CAPACITY - 1][0], 8.0 * (STROKE_CAPACITY - 1));
    // The full stroke still fits into a curve that follows it.
    curve_ptr c(fit_stroke(b.get()));
    ASSERT_NE(c.nu, nullptr);
    point3 first, last;
    nurbseval(c.nu, 0, c.nu->knotv[2].knots[c.nu->knotv[2].order - 1], &first);
    nurbseval(c.nu, 0, c.nu->knotv[2].knots[c.nu->knotv[2].n], &last);
    EXPECT_NEAR(first.x, 0, 1e-3);
    EXPECT_NEAR(last.x, 8.0 * (STROKE_CAPACITY - 1), 1e-1);
    reset_point_buffer(b.get());
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(b->fill, b->points[0]);
}

// The largest distance from the stroke points to the curve (sampled densely).
double farthest_point(nurbs *c, const stroke_point_buffer *b)
{
    const knotvector &kv = c->knotv[2];
    const double lo = kv.knots[kv.order - 1], hi = kv.knots[kv.n];
    std::vector<point3> samples;
    for (int i = 0; i <= 20000; i++) {
        point3 q;
        nurbseval(c, 0, lo + (hi - lo) * i / 20000.0, &q);
        samples.push_back(q);
    }
    double worst = 0;
    for (int32_t i = 0; i < b->count; i++) {
        double best = 1e30;
        for (const point3 &q : samples)
            best = std::min(best, std::hypot(q.x - b->points[i][0], q.y - b->points[i][1]));
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(FitStroke, CurvesFollowTheirStrokes)
{
    struct path {
        const char *name;
        std::vector<std::pair<double, double>> points;
    };
    std::vector<path> paths;
    path wave{"a wave", {}};
    for (int i = 0; i <= 60; i++)
        wave.points.push_back({10.0 * i, 80 * std::sin(i / 6.0)});
    paths.push_back(wave);
    path loop{"a loop", {}};
    for (int i = 0; i <= 70; i++)
        loop.points.push_back({150 * std::cos(i / 10.0), 100 * std::sin(i / 10.0)});
    paths.push_back(loop);
    path corner{"an L", {}};
    for (int i = 0; i <= 20; i++)
        corner.points.push_back({0.0, 200.0 - 10 * i});
    for (int i = 1; i <= 20; i++)
        corner.points.push_back({10.0 * i, 0.0});
    paths.push_back(corner);
    for (const path &p : paths) {
        buffer_ptr b;
        for (auto [x, y] : p.points)
            push_stroke_point(b.get(), x, y, b->count == 0, SKETCH_MIN_DISTANCE);
        curve_ptr c(fit_stroke(b.get()));
        ASSERT_NE(c.nu, nullptr) << p.name;
        EXPECT_EQ(c.nu->type, Curve) << p.name;
        // Accepted when the squared distance at each point's parameter is
        // below the tolerance: the nearest point is no farther.
        EXPECT_LT(farthest_point(c.nu, b.get()), std::sqrt(SKETCH_FIT_ERROR)) << p.name;
    }
}

TEST(FitStroke, NoCurveFromFewerThanTwoPoints)
{
    buffer_ptr b;
    EXPECT_EQ(fit_stroke(b.get()), nullptr);
    push_stroke_point(b.get(), 3, 4, 1, SKETCH_MIN_DISTANCE);
    EXPECT_EQ(fit_stroke(b.get()), nullptr);
    EXPECT_EQ(fit_stroke(nullptr), nullptr);
    // Two points: a straight curve between them.
    push_stroke_point(b.get(), 30, 44, 0, SKETCH_MIN_DISTANCE);
    curve_ptr c(fit_stroke(b.get()));
    ASSERT_NE(c.nu, nullptr);
    EXPECT_LT(farthest_point(c.nu, b.get()), 1e-4);
}

void test_lift(float px, float py, float out[3])
{
    out[0] = 2 * px + 1;
    out[1] = 3 * py;
    out[2] = 7;
}

TEST(LiftSketchCurve, WholePixelsOfEveryLinkedRecordAreMapped)
{
    // Two records on a Next chain; the second is rational (weight 2).
    std::vector<float> knots{0, 0, 1, 1};
    knotvector kv{0, 2, 2, 0, knots.data()};
    const hpoint a[2] = {{10.7f, -3.2f, 0, 1}, {4.0f, 5.9f, 0, 1}};
    const hpoint b[2] = {{2 * 6.5f, 2 * 1.5f, 0, 2}, {-2 * 2.5f, 0, 0, 2}};
    nurbs *first = makenurbs(nullptr, nullptr, &kv, a);
    nurbs *second = makenurbs(nullptr, nullptr, &kv, b);
    nurbslink(first, SLOT_NEXT, second, 1, 0);
    nurbsdel(second);
    curve_ptr c(first);
    lift_sketch_curve(c.nu, test_lift);
    struct want {
        const hpoint &got;
        float x, y, z, w;
    };
    // Euclidean x and y truncated toward zero, then mapped; times the weight.
    const std::vector<want> table = {
        {first->points[0], 21, -9, 7, 1},
        {first->points[1], 9, 15, 7, 1},
        {first->Next->points[0], 2 * 13, 2 * 3, 2 * 7, 2},
        {first->Next->points[1], 2 * -3, 0, 2 * 7, 2},
    };
    for (size_t i = 0; i < table.size(); i++) {
        EXPECT_FLOAT_EQ(table[i].got.wx, table[i].x) << i;
        EXPECT_FLOAT_EQ(table[i].got.wy, table[i].y) << i;
        EXPECT_FLOAT_EQ(table[i].got.wz, table[i].z) << i;
        EXPECT_FLOAT_EQ(table[i].got.w, table[i].w) << i;
    }
}

TEST(SketchRecord, NewCopiedAndChanged)
{
    std::unique_ptr<sketch, void (*)(sketch *)> s(make_sketch(), free_sketch);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, 0x1003);
    for (const float *m : {s->traf, s->itraf, s->start, s->home})
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(m[i], matrix4identity[i]) << i;
    EXPECT_EQ(s->points, nullptr);

    // The touch bit marks the sketch changed whichever mask holds it.
    s->flags = 0;
    EXPECT_EQ(sketch_flags(s.get(), 0x0010, 0), 0x0010);
    EXPECT_EQ(sketch_flags(s.get(), SKETCH_TOUCH, 0), 0x0010 | SKETCH_TOUCH | 0x1001);
    EXPECT_EQ(sketch_flags(s.get(), 0, SKETCH_TOUCH | 0x1001), 0x0010 | 0x1001);
    int32_t word = 0x1003;
    EXPECT_EQ(sketch_test_and_clear_changed(&word), 1);
    EXPECT_EQ(word, 0x1002);

    // Writing traf makes itraf stale; reading slot 1 brings it up to date.
    s->flags = 0;
    matrix4 t, inv, prod;
    matrix4translate(t, 3, -4, 5);
    sketch_matrix_io(s.get(), 1, 0, t);
    EXPECT_EQ(s->flags, 0x1003);
    sketch_matrix_io(s.get(), 0, 1, inv);
    EXPECT_EQ(s->flags & SKETCH_ITRAF_STALE, 0);
    matrix4mult(prod, t, inv);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(prod[i], matrix4identity[i], 1e-6) << i;
    // Other slots do not make itraf stale.
    s->flags = 0;
    sketch_matrix_io(s.get(), 1, 3, t);
    EXPECT_EQ(s->flags, 0x1001);
    EXPECT_EQ(sketch_matrix_slot(s.get(), 3)[3], 3.0f);

    // A copy never holds the stroke that the original is lent.
    stroke_point_buffer *lent = stroke_buffer();
    s->points = lent;
    std::unique_ptr<sketch, void (*)(sketch *)> d(dup_sketch(s.get()), free_sketch);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->points, nullptr);
    EXPECT_EQ(d->home[3], 3.0f);
    s->points = nullptr;
    EXPECT_EQ(dup_sketch(nullptr), nullptr);
    EXPECT_EQ(sketch_flags(nullptr, 1, 0), 0);
}

TEST(SketchMode, OnOffAndKeep)
{
    typed_window *tw = add_typed_window("sketchmode");
    ASSERT_NE(tw, nullptr);
    make_sketch_entity();
    struct row {
        int32_t off, keep, before, after;
    };
    // Off switches off; keep holds the mode on; otherwise the mode toggles.
    const std::vector<row> rows = {
        {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}, {0, 1, 0, 1},
        {0, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 0},
    };
    for (const row &r : rows) {
        set_sketch_mode(r.before ? 0 : 1, r.before);
        ASSERT_EQ(sketch_mode(), r.before);
        set_sketch_mode(r.off, r.keep);
        EXPECT_EQ(sketch_mode(), r.after) << r.off << r.keep << r.before;
        const proces_selection_entry &e = tw->current.entries[1];
        EXPECT_EQ(e.key, sketch_property_id());
        EXPECT_EQ(e.handler != nullptr, r.after == 1);
        EXPECT_EQ(e.selected == sketch_selected, r.after == 1);
    }
    set_sketch_mode(1, 0);
    del_typed_window(tw);
}

struct temp_file {
    std::string path;
    explicit temp_file(const char *text)
    {
        char name[] = "/tmp/sketch-points-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (text != nullptr && write(fd, text, strlen(text)) < 0)
                path.clear();
            close(fd);
        }
    }
    ~temp_file() { unlink(path.c_str()); }
};

TEST(PointFiles, ReadStopsAtTextThatIsNoPairAndRoundTrips)
{
    struct file_case {
        const char *name;
        const char *text;
        std::vector<std::pair<double, double>> want;
    };
    const std::vector<file_case> cases = {
        {"pairs", "1 2\n20 2\n 20.5 2.5\n40 2\n", {{1, 2}, {20, 2}, {40, 2}}},
        {"a word in the middle", "1 2\n20 2\nabc 7\n40 2\n", {{1, 2}, {20, 2}}},
        {"a number alone at the end", "1 2\n20 2\n40", {{1, 2}, {20, 2}}},
        {"nothing", "", {}},
    };
    for (const file_case &fc : cases) {
        temp_file f(fc.text);
        buffer_ptr b;
        push_stroke_point(b.get(), 99, 99, 1, 0);  // emptied by the read
        read_point_file(f.path.c_str(), b.get(), SKETCH_MIN_DISTANCE);
        ASSERT_EQ(b->count, int32_t(fc.want.size())) << fc.name;
        for (size_t i = 0; i < fc.want.size(); i++) {
            EXPECT_EQ(b->points[i][0], fc.want[i].first) << fc.name;
            EXPECT_EQ(b->points[i][1], fc.want[i].second) << fc.name;
        }
    }
    // Written and read again: the same points (printed with 6 decimals).
    buffer_ptr b;
    for (int i = 0; i < 5; i++)
        push_stroke_point(b.get(), 10.25 * i, -3.5 * i * i, i == 0, 0);
    temp_file out(nullptr);
    write_point_file(out.path.c_str(), b.get());
    buffer_ptr back;
    read_point_file(out.path.c_str(), back.get(), 0);
    ASSERT_EQ(back->count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(back->points[i][0], b->points[i][0]);
        EXPECT_EQ(back->points[i][1], b->points[i][1]);
    }
}

TEST(PointFiles, FilesThatCannotBeOpenedAreReported)
{
    buffer_ptr b;
    push_stroke_point(b.get(), 1, 1, 1, 0);
    testing::internal::CaptureStderr();
    read_point_file("/nonexistent/dir/points", b.get(), 0);
    write_point_file("/nonexistent/dir/points", b.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "cannot read point file /nonexistent/dir/points\n"
                   "cannot write point file /nonexistent/dir/points\n");
    EXPECT_EQ(b->count, 0);
}

}  // namespace

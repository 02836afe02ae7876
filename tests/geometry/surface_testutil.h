// Helpers shared by the tests of arcs, ruled and swing surfaces.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "build/arc.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/evaluate.h"

namespace surfacetest {

// Euclidean point of a curve at t, of a patch at (v, u).
inline point3 curve_at(const nurbs *nu, double t)
{
    hpoint p{};
    curveeval(nu, t, &p, nullptr, nullptr);
    return {p.wx / p.w, p.wy / p.w, p.wz / p.w};
}

inline point3 patch_at(const nurbs *nu, double v, double u)
{
    hpoint p{};
    patcheval(nu, v, u, &p, nullptr, nullptr);
    return {p.wx / p.w, p.wy / p.w, p.wz / p.w};
}

inline double dist(const point3 &a, const point3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Largest distance between two curves at samples + 1 parameters spread
// evenly over [0, 1].
inline double curve_gap(const nurbs *a, const nurbs *b, int samples = 200)
{
    double worst = 0;
    for (int i = 0; i <= samples; i++)
        worst = std::max(worst, dist(curve_at(a, double(i) / samples), curve_at(b, double(i) / samples)));
    return worst;
}

inline nurbs *arc(point3 centre, point3 start, point3 end)
{
    return makearc(&centre, &start, &end);
}

// Moves control point index of a curve by dy in y (keeping its weight),
// through the point accessor, which marks the curve changed.
inline void move_point(nurbs *nu, int index, float dy)
{
    hpoint p = nu->points[index];
    p.wy += dy * p.w;
    nurbspoint(nu, 0, 0, index, &p, 1);
}

// Scribbles on the built points of an operator record, runs the dispatch and
// tells whether the record was rebuilt (the scribble gone and the record
// marked 0x2000).
inline bool rebuilt_by_check(nurbs *op)
{
    const hpoint scribble{1234, 1234, 1234, 1};
    op->points[0] = scribble;
    op->flags &= ~NU_REDISPLAY;
    chknurbs(op);
    const bool rebuilt = op->points[0].wx != scribble.wx;
    EXPECT_EQ(rebuilt, (op->flags & NU_REDISPLAY) != 0);
    return rebuilt;
}

// How many of checks runs of the dispatch rebuilt the record.
inline int rebuilds_in(nurbs *op, int checks)
{
    int count = 0;
    for (int i = 0; i < checks; i++)
        count += rebuilt_by_check(op);
    return count;
}

// Every record a test makes is gone when it ends.
class NoLostRecords : public ::testing::Test {
  protected:
    void SetUp() override { live_ = nurbs_live_count(); }
    void TearDown() override { EXPECT_EQ(nurbs_live_count(), live_) << "records leaked or lost"; }

  private:
    int64_t live_ = 0;
};

}  // namespace surfacetest

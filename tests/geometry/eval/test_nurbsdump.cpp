#include <gtest/gtest.h>

#include <string>

#include "core/nurbs.h"
#include "eval/nurbsdump.h"
#include "nurbs_testutil.h"

using nurbstest::make_curve;

// A sweep with a spine (tagged) and a deformation record of an unknown
// operator code: headings, depth prefixes, name tables (an unknown code reads
// "unknown"), knots, tags and points, links in their order.
TEST(NurbsDump, PrintsTheTreeWithHeadingsAndDepth)
{
    nurbs *op = nurbsalloc(Patch, Sweep);
    nurbs *spine = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0.5f, 0, 1}});
    nurbslink(op, SLOT_OPERATOR_NU, spine, 1, 0);
    nurbs *def = nurbsalloc(Curve, 12);
    nurbslink(op, SLOT_DEFCURVES, def, 1, 0);
    nurbs *hidden = nurbsalloc(Curve, Nonoperator);
    nurbslink(op, SLOT_LINK2, hidden, 1, 0);
    nurbsnewtags(spine);
    op->pos = 0.5;
    testing::internal::CaptureStdout();
    nurbsprint(op);
    nurbsprint(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "type Patch operator Sweep flags 220f refereces 1 pos 0.5000\n"
              "points: 1\n"
              "\nOperator_nu:\n"
              " 1 type Curve operator Nonoperator flags 220f refereces 2 pos 0.0000\n"
              "tag name \"\" flags 0\n"
              "0 0 \n"
              "order 2 knots 4 flags 0\n"
              "0 0 1 1 \n"
              "points: 2\n"
              "  0   0   0: 0.00000 0.00000 0.00000 1.00000\n"
              "  0   0   1: 1.00000 0.50000 0.00000 1.00000\n"
              "\nDefcurves:\n"
              " 1 type Curve operator unknown flags 200 refereces 2 pos 0.0000\n"
              "points: 1\n");
    for (nurbs *r : {spine, def, hidden, op})
        nurbsdel(r);
}

// Sizes that no array can hold (a record read from a damaged file) are
// printed without reading points: a product that would wrap, an n that makes
// order + n overflow, an array smaller than the sizes promise.
TEST(NurbsDump, SizesBeyondTheArraysReadNoPoints)
{
    struct Case {
        int32_t n[3];
        int32_t order_u;
        const char *points_line;
        const char *knot_line;
    } cases[] = {
        {{3549513, 3207291, 1620364}, 2, "points: 3549513 x 3207291 x 1620364 is too many\n", "order 2 knots 1620366"},
        {{0, 0, 0x7FFFFFFF}, 2, "points: 0 x 0 x 2147483647 is too many\n", "order 2 knots 2147483649"},
        {{0, 0, 9}, 4, "points: 9\n", "order 4 knots 13"},
    };
    for (const Case &c : cases) {
        // Four points; the knot array is put aside (a reader gives a vector
        // exactly order + n knots or none).
        nurbs *nu = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}});
        float *knots = nu->knotv[KNOT_U].knots;
        nu->knotv[KNOT_U].knots = nullptr;
        for (int d = 0; d < 3; d++)
            nu->knotv[d].n = c.n[d];
        nu->knotv[KNOT_U].order = c.order_u;
        testing::internal::CaptureStdout();
        nurbsprint(nu);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.points_line), std::string::npos) << out;
        EXPECT_NE(out.find(c.knot_line), std::string::npos) << out;
        EXPECT_EQ(out.find("  0   0   0:"), std::string::npos) << out;
        EXPECT_EQ(nurbspointcount(nu), c.n[2] == 9 ? 9 : 0);
        nu->knotv[KNOT_U] = knotvector{0, 4, 4, 0, knots};
        nurbsdel(nu);
    }
}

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

/*
 * Exercises edits of NURBS records: knot and control point insertion, adding end points, deletion,
 * local refinement, re-expression on another knot vector, and the index ranges for opening and
 * closing array gaps. A typical test builds a record, samples its shape or takes a snapshot,
 * applies one edit and compares counts, knots, points and tags. Edits meant to keep the shape are
 * judged by sampled deviation, refused ones by an unchanged snapshot and often by the logged
 * message. Records are reference counted, so each test must release what it made, including
 * references returned by an edit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/tmppoint.h"
#include "edit/closing.h"
#include "edit/pointinsert.h"
#include "nurbs_testutil.h"
#include "pointinsert_testutil.h"

using namespace pointtest;
using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

// Counts, knots, points and tags of a record, to see that a refused call
// changed nothing.
struct snapshot {
    std::vector<int32_t> n;
    std::vector<float> knots;
    std::vector<float> points;
    std::vector<uint8_t> tags;
    // Record flags and reference counts are left out, so a snapshot still matches after a mark is
    // set; a test that cares about marks has to compare the flags itself.
    explicit snapshot(const nurbs *nu)
    {
        // A direction with no knot array adds its count but no knots, so curves, patches and
        // hyperpatches can all be captured the same way.
        for (int d = 0; d < 3; d++) {
            n.push_back(nu->knotv[d].n);
            if (nu->knotv[d].knots) {
                std::vector<float> k = knots_of(nu, d);
                knots.insert(knots.end(), k.begin(), k.end());
            }
        }
        // Points are read as a flat run of four floats each, weight included, and the defaulted
        // comparison is exact. Even a rounding-sized change therefore counts as a change.
        const float *p = reinterpret_cast<const float *>(nu->points);
        points.assign(p, p + 4 * nurbspointcount(nu));
        tags = tag_bytes(nu->tags);
    }
    bool operator==(const snapshot &) const = default;
};

// A single cubic span over 0 to 1: four points plus order 4 give the eight knots. With no interior
// knot, an inserted one is easy to follow by hand.
nurbs *bezier_cubic()
{
    return make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}});
}

// On a closed curve the last order - 1 points repeat the first ones. With order 4 and 9 points,
// points 6, 7 and 8 must match 0, 1 and 2. Open curves return at once, so callers need no check of
// their own.
void expect_wrapped(const nurbs *nu)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    if (!(kv.flags & KNOT_CLOSED))
        return;
    const int c = kv.order - 1;
    for (int i = 0; i < c; i++)
        EXPECT_LT(dist(euclid(nu->points[kv.n - c + i]), euclid(nu->points[i])), 1e-5) << "copy " << i;
}

}  // namespace

// ---- knot insertion keeps the shape ---------------------------------------------------

TEST(KnotInsertion, CurvesOfEveryKindKeepTheirShape)
{
    std::mt19937 rng(107);
    for (int k = 2; k <= 6; k++)
        for (bool closed : {false, true})
            for (bool rational : {false, true}) {
                SCOPED_TRACE("order " + std::to_string(k) + (closed ? " closed" : " open") +
                             (rational ? " rational" : ""));
                // The closed count includes the order - 1 wrapped copies: order 4 gives 10 points,
                // of which 7 are distinct. An open curve always gets four interior knots, since n
                // - k is 4.
                const int n = closed ? 2 * k + 2 : k + 4;
                nurbs *nu = random_curve(rng, k, n, closed, rational);
                const std::vector<point3> before = curve_samples(nu);
                for (int round = 0; round < 3; round++) {
                    const float t = inner_parameter(rng, nu->knotv[KNOT_U]);
                    const int32_t n0 = nu->knotv[KNOT_U].n;
                    // Old marks are cleared in every round. Otherwise marks left by the first
                    // insertion would satisfy the flag check for the later ones.
                    nu->flags &= ~NU_MARK_ALL;
                    ASSERT_EQ(nuinsertknot(nu, KNOT_U, t), 1);
                    EXPECT_EQ(nu->knotv[KNOT_U].n, n0 + 1);
                    EXPECT_EQ(knotmult(&nu->knotv[KNOT_U], t), 1);
                    EXPECT_EQ(nu->flags & NU_MARK_POINTS_KNOTS, NU_MARK_POINTS_KNOTS);
                    EXPECT_EQ(bool(nu->knotv[KNOT_U].flags & KNOT_CLOSED), closed);
                    EXPECT_LT(max_deviation(before, curve_samples(nu)), SHAPE_TOL);
                    expect_wrapped(nu);
                }
                nurbsdel(nu);
            }
}

TEST(KnotInsertion, PatchesKeepTheirShapeInBothDirections)
{
    std::mt19937 rng(1107);
    struct patch_case {
        int kv, nv, ku, nu;
        bool rational, close_v, close_u;
    };
    // The fields run v before u, as in random_patch. Orders 2 to 6 appear, with closing in
    // neither, one or both directions, and each patch is refined once along v and once along u.
    const patch_case cases[] = {
        {2, 3, 2, 4, false, false, false}, {3, 5, 4, 6, true, false, false},
        {4, 6, 3, 5, false, false, true},  {5, 7, 2, 4, true, true, false},
        {6, 8, 6, 8, true, false, false},  {3, 5, 4, 7, true, true, true},
    };
    for (const patch_case &pc : cases)
        for (int d : {KNOT_V, KNOT_U}) {
            SCOPED_TRACE("orders " + std::to_string(pc.kv) + "x" + std::to_string(pc.ku) + " direction " +
                         std::to_string(d));
            nurbs *p = random_patch(rng, pc.kv, pc.nv, pc.ku, pc.nu, pc.rational, pc.close_v, pc.close_u);
            const std::vector<point3> before = patch_samples(p);
            const int32_t nv = p->knotv[KNOT_V].n, nu_ = p->knotv[KNOT_U].n;
            for (int round = 0; round < 2; round++)
                ASSERT_EQ(nuinsertknot(p, d, inner_parameter(rng, p->knotv[d])), 1);
            // Two rounds add two rows or two columns, and only in the chosen direction. The other
            // count must stay, or the row stride and the point array would no longer agree.
            EXPECT_EQ(p->knotv[KNOT_V].n, nv + (d == KNOT_V ? 2 : 0));
            EXPECT_EQ(p->knotv[KNOT_U].n, nu_ + (d == KNOT_U ? 2 : 0));
            EXPECT_LT(max_deviation(before, patch_samples(p)), SHAPE_TOL);
            nurbsdel(p);
        }
}

TEST(KnotInsertion, HalfIntoTheBezierCubicGivesFivePoints)
{
    nurbs *nu = bezier_cubic();
    const std::vector<point3> before = curve_samples(nu);
    // All three blend factors are 0.5, because each one divides 0.5 - 0 by the knot distance 1 -
    // 0. Points (0,0) and (1,2) therefore give (0.5,1), (1,2) and (3,2) give (2,2), and (3,2) and
    // (4,0) give (3.5,1).
    ASSERT_EQ(nuinsertknot(nu, KNOT_U, 0.5f), 1);
    EXPECT_EQ(knots_of(nu, KNOT_U), (std::vector<float>{0, 0, 0, 0, 0.5f, 1, 1, 1, 1}));
    // Boehm's insertion by hand: the ends stay, the middle points blend.
    const float expect[5][2] = {{0, 0}, {0.5f, 1}, {2, 2}, {3.5f, 1}, {4, 0}};
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(nu->points[i].wx, expect[i][0], 1e-6);
        EXPECT_NEAR(nu->points[i].wy, expect[i][1], 1e-6);
    }
    EXPECT_LT(max_deviation(before, curve_samples(nu)), 1e-6);
    nurbsdel(nu);
}

TEST(KnotInsertion, RefusalsChangeNothing)
{
    struct refusal {
        const char *what;
        float t;
        int direction;
    };
    const refusal cases[] = {
        {"range start", 0.0f, KNOT_U},      {"within 0.0001 of the end", 0.99995f, KNOT_U},
        {"outside", 1.5f, KNOT_U},          {"fourth copy of a cubic knot", 0.5f, KNOT_U},
        {"curve direction v", 0.3f, KNOT_V}, {"curve direction w", 0.3f, KNOT_W},
    };
    // Each case gets its own record, so a refusal that did alter something could not disturb the
    // cases after it.
    for (const refusal &r : cases) {
        SCOPED_TRACE(r.what);
        // 0.5 three times: a fourth copy would reach the order.
        nurbs *nu = make_curve(4, {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1},
                               {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}, {4, 1, 0, 1}, {5, 0, 0, 1},
                                {6, 1, 0, 1}});
        number_tags(nu);
        const snapshot before(nu);
        // Starting from zero flags shows that a refused call leaves no mark either, which the
        // snapshot would not notice.
        nu->flags = 0;
        EXPECT_EQ(nuinsertknot(nu, r.direction, r.t), 0);
        EXPECT_TRUE(snapshot(nu) == before);
        EXPECT_EQ(nu->flags, 0u);
        nurbsdel(nu);
    }
}

TEST(KnotInsertion, HyperpatchIsRefusedWithItsMessage)
{
    nurbs *h = newnurbs(4, 4, 4, 2, 2, 2);
    ASSERT_NE(h, nullptr);
    const snapshot before(h);
    LogCapture log;
    EXPECT_EQ(nuinsertknot(h, KNOT_W, 0.5f), 0);
    EXPECT_EQ(log.text(), "nuinsertknot: dim == 3 not yet implemented\n");
    EXPECT_TRUE(snapshot(h) == before);
    nurbsdel(h);
}

// ---- tags and transformation copies follow -----------------------------------------------

TEST(KnotInsertion, TagsOpenAtTheNewPointInEveryArrayAndRow)
{
    // Curve: 0.3 lies in span 4 of this cubic, so the gap is at 4 + 2 - 4.
    std::mt19937 rng(3);
    nurbs *nu = make_curve(4, {0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1}, random_points(rng, 7, false));
    number_tags(nu);
    // A second tag array is chained behind the first to show that the whole list is widened. Its
    // last byte differs from the others, so a lost or misplaced tail would be seen.
    netag *named = newnetag(7);
    std::memset(named->data, 0x02, 7);
    named->data[6] = 0x03;
    insertnetag(nu->tags, named);
    ASSERT_EQ(nuinsertknot(nu, KNOT_U, 0.3f), 1);
    EXPECT_EQ(tag_bytes(nu->tags), (std::vector<uint8_t>{1, 2, 0, 3, 4, 5, 6, 7}));
    EXPECT_EQ(tag_bytes(nu->tags->next), (std::vector<uint8_t>{2, 2, 0, 2, 2, 2, 2, 3}));
    nurbsdel(nu);

    // Patch of 3 rows (order 2 in v) by 4 columns (cubic in u): a column at
    // 1 in every row, then a row at 1.
    nurbs *p = nurbstest::make_patch(2, {0, 0, 0.5f, 1, 1}, 3, 4, {0, 0, 0, 0, 1, 1, 1, 1}, 4,
                                     random_points(rng, 12, true));
    number_tags(p);
    // With the knots 0 0 0 0 1 1 1 1, 0.5 lies in span 3 and the column opens at 3 + 2 - 4 = 1.
    // The later 0.25 in v lies in span 1 with order 2, so the row opens at 1 + 2 - 2 = 1, by then
    // five entries wide.
    ASSERT_EQ(nuinsertknot(p, KNOT_U, 0.5f), 1);
    EXPECT_EQ(tag_bytes(p->tags), (std::vector<uint8_t>{1, 0, 2, 3, 4, 5, 0, 6, 7, 8, 9, 0, 10, 11, 12}));
    ASSERT_EQ(nuinsertknot(p, KNOT_V, 0.25f), 1);
    EXPECT_EQ(tag_bytes(p->tags), (std::vector<uint8_t>{1, 0, 2, 3, 4, 0, 0, 0, 0, 0, 5, 0, 6, 7, 8, 9, 0,
                                                          10, 11, 12}));
    nurbsdel(p);
}

TEST(KnotInsertion, WrappedTagsOfAClosedCurveFollowTheirOriginals)
{
    std::mt19937 rng(8);
    nurbs *nu = random_curve(rng, 3, 8, true, false);
    nurbsnewtags(nu);
    nu->tags->data[0] = 0x01;
    nu->tags->data[6] = 0x01;  // the wrapped copy of point 0
    // A knot in the first span shifts every point after it.
    ASSERT_EQ(nuinsertknot(nu, KNOT_U, 0.5f * (nu->knotv[KNOT_U].knots[2] + nu->knotv[KNOT_U].knots[3])), 1);
    const std::vector<uint8_t> t = tag_bytes(nu->tags);
    // Order 3 keeps two copies. With 8 points they sat at 6 and 7, and with 9 they sit at 7 and 8.
    // The new entry opens at 2 + 2 - 3 = 1, so byte 8 must repeat the new point's byte and not
    // that of the old point 1.
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[7], t[0]);
    EXPECT_EQ(t[8], t[1]);
    nurbsdel(nu);
}

namespace {

// Edits whose effect on the points must be the same on the saved
// transformation copy.
struct point_edit {
    const char *what;
    // Returns true only if the edit really took place. A silently refused edit would leave both
    // records alike and make the comparison below meaningless.
    bool (*apply)(nurbs *nu);
};

const point_edit point_edits[] = {
    {"knot insertion", [](nurbs *nu) { return nuinsertknot(nu, KNOT_U, 0.4f) == 1; }},
    {"control point", [](nurbs *nu) { return nurbs_insert_ctp(nu, KNOT_U, 3, 0.55f, 0.25f) == 3; }},
    {"polygon point", [](nurbs *nu) { return nurbs_insert_poly(nu, 0, 0, 2.5, 0, 1) == 1; }},
    {"deletion", [](nurbs *nu) {
         // nurbs_delete_ctp returns 0 whether or not a point went, so success is read from the
         // point count.
         const int32_t n = nu->knotv[KNOT_U].n;
         nurbs_delete_ctp(nu, 0, 0, 2);
         return nu->knotv[KNOT_U].n == n - 1;
     }},
    {"localized", [](nurbs *nu) {
         // Success is again read from the point count, which must grow because localizing adds
         // knots.
         const int32_t n = nu->knotv[KNOT_U].n;
         nurbslocalize(nu, 0.1, 0.2);
         return nu->knotv[KNOT_U].n > n;
     }},
};

}  // namespace

TEST(PointEdits, TheSavedTransformationCopyFollows)
{
    std::mt19937 rng(11);
    for (const point_edit &e : point_edits)
        for (bool closed : {false, true}) {
            SCOPED_TRACE(std::string(e.what) + (closed ? " closed" : " open"));
            nurbs *orig = random_curve(rng, 4, 9, closed, true);
            // The same edit runs on two copies of one random curve, one at rest and one in
            // mid-transformation. Whatever the edit does, the cancelled record must end up equal
            // to the one at rest.
            nurbs *plain = nurbscopy(orig, 0);
            ASSERT_TRUE(e.apply(plain));

            // Moved during a transformation, edited, then cancelled: the
            // points come back as the edit made them from the start points.
            nurbs *moved = nurbscopy(orig, 0);
            startnutransf(moved);
            // A pure translation by (3, -1, 2), held in the last column. It moves the live points
            // well away from the saved ones, so an edit that mixed the two sets would exceed the
            // tolerance.
            const dmatrix4 shift = {1, 0, 0, 3, 0, 1, 0, -1, 0, 0, 1, 2, 0, 0, 0, 1};
            nutransf(moved, shift, nullptr);
            ASSERT_TRUE(e.apply(moved));
            endnutransf(moved, 1);
            // The count is asserted before the loop, since the loop indexes both point arrays with
            // the plain record's count.
            ASSERT_EQ(moved->knotv[KNOT_U].n, plain->knotv[KNOT_U].n);
            EXPECT_EQ(knots_of(moved, KNOT_U), knots_of(plain, KNOT_U));
            for (int i = 0; i < plain->knotv[KNOT_U].n; i++)
                EXPECT_LT(dist(euclid(moved->points[i]), euclid(plain->points[i])), 1e-5) << "point " << i;
            nurbsdel(orig);
            nurbsdel(plain);
            nurbsdel(moved);
        }
}

// ---- control point on the polygon ----------------------------------------------------

TEST(PolygonInsertion, MidpointOfALegWithItsTagAndParameter)
{
    nurbs *nu = bezier_cubic();
    nurbsnewtags(nu);
    // Every old byte must stay with its point: the new point sits between
    // points 1 and 2 and gets a fresh byte.
    nu->tags->data[1] = NETAG_EXCLUDED;
    nu->tags->data[2] = 0x04;
    nu->tags->data[3] = NETAG_TAGGED;
    ASSERT_EQ(nurbs_insert_poly(nu, 0, 0, 1.5, 1, 1), 1);
    // Greville abscissae 0, 1/3, 2/3, 1: halfway between the second and third.
    EXPECT_EQ(knots_of(nu, KNOT_U), (std::vector<float>{0, 0, 0, 0, 0.5f, 1, 1, 1, 1}));
    // Mode 1 leaves the old points where they are and puts the new one on the leg: (2,2) is
    // halfway between (1,2) and (3,2). The knot is the same as in mode 0, but there the neighbours
    // would move to (0.5,1) and (3.5,1) to hold the shape.
    const float expect[5][2] = {{0, 0}, {1, 2}, {2, 2}, {3, 2}, {4, 0}};
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(nu->points[i].wx, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(nu->points[i].wy, expect[i][1]) << i;
    }
    // The new point ends up as the only tagged one. Old point 3 carried NETAG_TAGGED and comes out
    // as 0, while NETAG_EXCLUDED and 0x04 travel with their points.
    EXPECT_EQ(tag_bytes(nu->tags), (std::vector<uint8_t>{0, NETAG_EXCLUDED, NETAG_TAGGED, 0x04, 0}));
    nurbsdel(nu);
}

TEST(PolygonInsertion, ModeZeroInsertsAKnotAndKeepsTheShape)
{
    nurbs *nu = bezier_cubic();
    const std::vector<point3> before = curve_samples(nu);
    ASSERT_EQ(nurbs_insert_poly(nu, 0, 0, 1.5, 0, 0), 1);
    EXPECT_EQ(knots_of(nu, KNOT_U), (std::vector<float>{0, 0, 0, 0, 0.5f, 1, 1, 1, 1}));
    EXPECT_LT(max_deviation(before, curve_samples(nu)), 1e-6);
    nurbsdel(nu);
}

TEST(PolygonInsertion, PatchRowOrColumnByTheWholeIndex)
{
    std::mt19937 rng(21);
    for (int d : {KNOT_V, KNOT_U}) {
        SCOPED_TRACE(d);
        nurbs *p = random_patch(rng, 3, 4, 3, 5, false);
        // The old grid is kept as 4 rows in v of 5 columns in u, so entry (v, u) sits at v * 5 +
        // u. The checks below read old points with this stride.
        const std::vector<hpoint> old(p->points, p->points + 20);
        // v = 1.5 with u whole picks v; u = 2.5 with v whole picks u.
        ASSERT_EQ(nurbs_insert_poly(p, 0, d == KNOT_V ? 1.5 : 2, d == KNOT_V ? 3 : 2.5, 1, 1), 1);
        const int n_u = p->knotv[KNOT_U].n;
        EXPECT_EQ(n_u, d == KNOT_U ? 6 : 5);
        EXPECT_EQ(p->knotv[KNOT_V].n, d == KNOT_V ? 5 : 4);
        // The new row 2 is the mean of old rows 1 and 2, which begin at 5 and 10. The patch is not
        // rational, so averaging the stored coordinates is enough.
        if (d == KNOT_V) {
            for (int u = 0; u < 5; u++) {
                EXPECT_FLOAT_EQ(p->points[2 * 5 + u].wx, 0.5f * (old[5 + u].wx + old[10 + u].wx));
                EXPECT_EQ(p->tags->data[2 * 5 + u], NETAG_TAGGED);
                EXPECT_EQ(p->tags->data[1 * 5 + u], 0);
            }
        } else {
            // Rows are now six wide, so entry (v, u) sits at v * 6 + u. New column 3 is the mean
            // of old columns 2 and 3, and old column 3 has moved to 4.
            for (int v = 0; v < 4; v++) {
                EXPECT_FLOAT_EQ(p->points[v * 6 + 3].wy, 0.5f * (old[v * 5 + 2].wy + old[v * 5 + 3].wy));
                EXPECT_EQ(p->tags->data[v * 6 + 3], NETAG_TAGGED);
                EXPECT_EQ(p->points[v * 6 + 4].wz, old[v * 5 + 3].wz);
            }
        }
        nurbsdel(p);
    }
}

TEST(PolygonInsertion, RefusedPositions)
{
    std::mt19937 rng(31);
    struct refusal {
        const char *what;
        // A maker function and not a finished record, so each case builds and releases its own.
        // The lambdas below capture nothing and therefore convert to this pointer type.
        nurbs *(*make)(std::mt19937 &);
        double v, u;
        int mode;
    };
    auto cubic = [](std::mt19937 &r) { return random_curve(r, 4, 6, false, false); };
    // Order 4 with 9 points means 6 distinct points and copies at 6, 7 and 8. Positions 6.5 and
    // 7.5 in the table thus lie between two copies, where no new point may go.
    auto closed = [](std::mt19937 &r) { return random_curve(r, 4, 9, true, false); };
    auto patch = [](std::mt19937 &r) { return random_patch(r, 3, 4, 3, 4, false); };
    const refusal cases[] = {
        {"last point has no leg", cubic, 0, 5.5, 1},
        {"before the first point", cubic, 0, -0.5, 1},
        {"beyond the last point", cubic, 0, 6.25, 0},
        {"wrapped part of a closed curve", closed, 0, 6.5, 1},
        {"wrapped part, knot mode", closed, 0, 7.5, 0},
        {"both patch indices fractional", patch, 1.5, 1.5, 1},
    };
    for (const refusal &r : cases) {
        SCOPED_TRACE(r.what);
        nurbs *nu = r.make(rng);
        const snapshot before(nu);
        EXPECT_EQ(nurbs_insert_poly(nu, 0, r.v, r.u, 1, r.mode), 0);
        EXPECT_TRUE(snapshot(nu) == before);
        nurbsdel(nu);
    }
}

TEST(ControlPointInsertion, BadPositionsAndTypesAreRefused)
{
    nurbs *nu = bezier_cubic();
    const snapshot before(nu);
    // A new point must go between two existing ones, so a curve of four points accepts positions 1
    // to 3. Position 0 lies before the first point, 4 after the last, and 7 outside the array.
    for (int pos : {0, 4, 7})
        EXPECT_EQ(nurbs_insert_ctp(nu, KNOT_U, pos, 0.5f, 0.5f), -1) << pos;
    EXPECT_EQ(nurbs_insert_ctp(nu, KNOT_U, 2, 1.0f, 0.5f), -1);
    EXPECT_TRUE(snapshot(nu) == before);
    // A negative position means span - order + 2 for the span of t.
    EXPECT_EQ(nurbs_insert_ctp(nu, KNOT_U, -1, 0.5f, 0.5f), 1);
    nurbsdel(nu);

    nurbs *h = newnurbs(3, 3, 3, 2, 2, 2);
    // The two functions share the message text but refuse with different values, -1 and 0. The log
    // is captured anew for each, so neither text can leak into the other's check.
    for (const char *fn : {"nurbs_insert_ctp", "nurbs_insert_poly"}) {
        LogCapture log;
        if (std::string(fn) == "nurbs_insert_ctp")
            EXPECT_EQ(nurbs_insert_ctp(h, KNOT_U, 1, 0.5f, 0.5f), -1);
        else
            EXPECT_EQ(nurbs_insert_poly(h, 0, 0, 0.5, 0, 1), 0);
        EXPECT_EQ(log.text(), std::string(fn) + ": hpatch not done\n");
    }
    nurbsdel(h);
}

namespace {

// The hook receives only the record and the position, with no room for a context, so its calls are
// collected here. The list outlives a test and has to be cleared before use.
std::vector<std::pair<nurbs *, int32_t>> hook_calls;

void record_hook(nurbs *nu, int32_t pos)
{
    hook_calls.emplace_back(nu, pos);
}

}  // namespace

TEST(ControlPointInsertion, TimeCurvesHearOfEveryInsertedPoint)
{
    hook_calls.clear();
    const point_insert_hook old = set_point_insert_hook(record_hook);
    nurbs *tc = bezier_cubic();
    tc->oper = NurbsTimecurve;
    nurbs *plain = bezier_cubic();
    EXPECT_EQ(nurbs_insert_ctp(tc, KNOT_U, -1, 0.5f, 0.5f), 1);
    // After the first insertion the knots are 0 0 0 0 0.5 1 1 1 1. The value 0.25 lies in span 3
    // again, which gives position 3 + 2 - 4 = 1, the same as for the first call.
    EXPECT_EQ(nuinsertknot(tc, KNOT_U, 0.25f), 1);
    EXPECT_EQ(nuinsertknot(plain, KNOT_U, 0.25f), 1);
    // The effective position, also when the default was asked for.
    EXPECT_EQ(hook_calls, (std::vector<std::pair<nurbs *, int32_t>>{{tc, 1}, {tc, 1}}));
    // The hook is global state, so the old one goes back; otherwise later tests would still call
    // record_hook.
    set_point_insert_hook(old);
    nurbsdel(tc);
    nurbsdel(plain);
}

// ---- adding end points -----------------------------------------------------------------

namespace {

// Distance from q to the nearest point of a curve: dense samples, then a
// ternary search around the best one.
double distance_to_curve(const nurbs *nu, const point3 &q)
{
    const int N = 4000;
    int best = 0;
    double bd = 1e300;
    for (int i = 0; i <= N; i++) {
        const double d = dist(curve_at(nu, double(i) / N), q);
        if (d < bd) {
            bd = d;
            best = i;
        }
    }
    // The nearest point lies within one sample step of the best sample. The clamps keep the
    // interval inside 0 to 1 when that sample is an end of the curve.
    double a = std::max(0, best - 1) / double(N), b = std::min(N, best + 1) / double(N);
    // Each round keeps two thirds of the interval, so 100 rounds shrink it far below double
    // precision. This relies on the distance having a single minimum inside the interval.
    for (int it = 0; it < 100; it++) {
        const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        if (dist(curve_at(nu, m1), q) < dist(curve_at(nu, m2), q))
            b = m2;
        else
            a = m1;
    }
    // The best sample still counts, so the result is never worse than the plain search even if the
    // refinement settled on the wrong side.
    return std::min(bd, dist(curve_at(nu, 0.5 * (a + b)), q));
}

}  // namespace

TEST(AddEndPoint, NewEndAndTheOldEndStaysOnTheCurve)
{
    std::mt19937 rng(41);
    for (int k = 2; k <= 5; k++)
        for (int end : {0, 1}) {
            SCOPED_TRACE("order " + std::to_string(k) + " end " + std::to_string(end));
            nurbs *nu = random_curve(rng, k, k + 2, false, false);
            number_tags(nu);
            const int n = nu->knotv[KNOT_U].n;
            const point3 old_end = euclid(nu->points[end ? n - 1 : 0]);
            // The first neighbour inside the old end is remembered because mode 0 may move the old
            // end's control point, but not this one.
            const hpoint old_inner = nu->points[end ? n - 2 : 1];
            const point3 p{3, -3, 1};
            int32_t e = end;
            ASSERT_EQ(nurbs_add(nu, &p, 0, &e, 0), 1);
            ASSERT_EQ(nu->knotv[KNOT_U].n, n + 1);
            EXPECT_LT(dist(curve_at(nu, end ? 1.0 : 0.0), p), 1e-5);
            EXPECT_LT(distance_to_curve(nu, old_end), 1e-4);
            // Knots stay clamped over [0, 1] with no empty span at the new end.
            const std::vector<float> kn = knots_of(nu, KNOT_U);
            for (int i = 0; i < k; i++) {
                EXPECT_EQ(kn[size_t(i)], 0.0f);
                EXPECT_EQ(kn[size_t(n + 1 + i)], 1.0f);
            }
            // Only the spans inside the range are checked, as the clamped ends repeat on purpose.
            // For order 4 and 6 old points these are spans 3 to 6 of the 11 new knots, and each
            // must have a positive length.
            for (int i = k - 1; i <= n; i++)
                EXPECT_LT(kn[size_t(i)], kn[size_t(i + 1)]) << "span " << i;
            // A polyline keeps its old vertex; the next point inwards never moves.
            if (k == 2) {
                EXPECT_LT(dist(euclid(nu->points[end ? n - 1 : 1]), old_end), 1e-5);
            }
            // Adding at the start shifts every old point up by one, so old point 1 is now 2.
            // Adding at the end leaves the old indices as they were.
            const hpoint &inner = nu->points[end ? n - 2 : 2];
            EXPECT_EQ(inner.wx, old_inner.wx);
            // The tag column opens at the new end.
            std::vector<uint8_t> tags;
            for (int i = 1; i <= n; i++)
                tags.push_back(uint8_t(i));
            tags.insert(end ? tags.end() : tags.begin(), 0);
            EXPECT_EQ(tag_bytes(nu->tags), tags);
            nurbsdel(nu);
        }
}

// In mode 0 the old end has to stay on the curve, which may move its control point. In mode 1 all
// four old points keep their places and the new one simply follows them.
TEST(AddEndPoint, ModeOneOnlyAppends)
{
    nurbs *nu = bezier_cubic();
    const std::vector<hpoint> old(nu->points, nu->points + 4);
    const point3 p{6, 1, 0};
    int32_t e = 1;
    ASSERT_EQ(nurbs_add(nu, &p, 0, &e, 1), 1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(nu->points[i].wx, old[size_t(i)].wx);
    EXPECT_EQ(nu->points[4].wx, 6.0f);
    nurbsdel(nu);
}

TEST(AddEndPoint, DuringATransformationTheSavedCopyGrowsToo)
{
    nurbs *nu = bezier_cubic();
    const std::vector<hpoint> start(nu->points, nu->points + 4);
    startnutransf(nu);
    const dmatrix4 shift = {1, 0, 0, 3, 0, 1, 0, -1, 0, 0, 1, 2, 0, 0, 0, 1};
    // The live points move by 3 in x, so the saved points differ from them when the new end is
    // added.
    nutransf(nu, shift, nullptr);
    const point3 p{6, 1, 0};
    int32_t e = 1;
    ASSERT_EQ(nurbs_add(nu, &p, 0, &e, 1), 1);
    endnutransf(nu, 1);
    ASSERT_EQ(nu->knotv[KNOT_U].n, 5);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(nu->points[i].wx, start[size_t(i)].wx);
    // The new point comes back at x = 6 exactly as it was given, not shifted by -3 like the
    // others. Cancelling restores saved positions and does not apply an inverse matrix.
    EXPECT_EQ(nu->points[4].wx, 6.0f);
    nurbsdel(nu);
}

TEST(AddEndPoint, SearchFindsTheNearestFreeEndInTheTree)
{
    nurbs *a = bezier_cubic();  // ends (0,0,0) and (4,0,0)
    nurbs *b = make_curve(2, {0, 0, 1, 1}, {{10, 0, 0, 1}, {12, 0, 0, 1}});
    std::mt19937 rng(51);
    nurbs *closed = random_curve(rng, 3, 7, true, false);
    // Both ends of the closed curve's array lie 0.5 from the search point, closer than the 1 to
    // the start of b and the 5 to the end of a. A search that forgot to skip closed curves would
    // pick this one.
    closed->points[0] = closed->points[6] = {9.5f, 0, 0, 1};  // nearer, but closed
    nurbslink(a, SLOT_NEXT, closed, 1, 0);
    nurbslink(a, SLOT_NEXT, b, 1, 1);
    const snapshot a_before(a), closed_before(closed);
    const point3 p{9, 0, 0};
    // Starts as 1 although the nearest free end is a start, so the 0 afterwards shows that the
    // search writes back the end it chose.
    int32_t end = 1;
    ASSERT_EQ(nurbs_add(a, &p, 1, &end, 0), 1);
    EXPECT_EQ(end, 0);
    ASSERT_EQ(b->knotv[KNOT_U].n, 3);
    EXPECT_EQ(b->points[0].wx, 9.0f);
    EXPECT_EQ(b->points[1].wx, 10.0f);
    EXPECT_TRUE(snapshot(a) == a_before);
    EXPECT_TRUE(snapshot(closed) == closed_before);
    nurbsdel(b);
    nurbsdel(closed);
    nurbsdel(a);
}

TEST(AddEndPoint, RecordsThatCannotGrowAnEndAreRefused)
{
    std::mt19937 rng(61);
    const point3 p{1, 1, 1};
    nurbs *closed = random_curve(rng, 3, 7, true, false);
    nurbs *patch = random_patch(rng, 2, 3, 2, 3, false);
    nurbs *timecurve = bezier_cubic();
    timecurve->oper = NurbsTimecurve;
    // The search is off here, so each record is itself the target and must be refused by its own
    // kind: closed, a patch, or a time curve.
    for (nurbs *nu : {closed, patch, timecurve}) {
        const snapshot before(nu);
        int32_t end = 1;
        EXPECT_EQ(nurbs_add(nu, &p, 0, &end, 0), 0);
        EXPECT_TRUE(snapshot(nu) == before);
        nurbsdel(nu);
    }
    // Nothing open in the tree to search.
    nurbs *only_closed = random_curve(rng, 3, 7, true, false);
    int32_t end = 1;
    EXPECT_EQ(nurbs_add(only_closed, &p, 1, &end, 0), 0);
    nurbsdel(only_closed);
}

// ---- deleting control points ---------------------------------------------------------

TEST(DeletePoint, PointAndKnotGoTogether)
{
    struct del_case {
        const char *what;
        std::vector<float> knots;
        double u;
        std::vector<float> knots_after;
        std::vector<int> kept;  // indices of the old points, in order
    };
    const std::vector<float> k5 = {0, 0, 0, 0, 0.5f, 1, 1, 1, 1};
    const std::vector<float> k6 = {0, 0, 0, 0, 0.3f, 0.6f, 1, 1, 1, 1};
    // The index is cut off, not rounded: 2.7 deletes point 2. A value of -0.5 would also be cut to
    // 0, yet it must be refused, so the sign has to be tested before the conversion. A cubic needs
    // four points, hence the case where nothing goes.
    const del_case cases[] = {
        {"inner point of five", k5, 2.7, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 1, 3, 4}},
        {"first of six", k6, 0, {0, 0, 0, 0, 0.6f, 1, 1, 1, 1}, {1, 2, 3, 4, 5}},
        {"last of six: the last interior knot", k6, 5, {0, 0, 0, 0, 0.3f, 1, 1, 1, 1}, {0, 1, 2, 3, 4}},
        {"four points of a cubic stay", {0, 0, 0, 0, 1, 1, 1, 1}, 1, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 1, 2, 3}},
        {"negative index", k5, -0.5, k5, {0, 1, 2, 3, 4}},
        {"index past the end", k5, 5, k5, {0, 1, 2, 3, 4}},
    };
    std::mt19937 rng(71);
    for (const del_case &c : cases) {
        SCOPED_TRACE(c.what);
        const int n = int(c.knots.size()) - 4;
        const std::vector<hpoint> pts = random_points(rng, n, true);
        nurbs *nu = make_curve(4, c.knots, pts);
        number_tags(nu);
        // A case expects a deletion exactly when fewer points are kept than it starts with.
        const bool deletes = c.kept.size() < size_t(n);
        // 0 whether or not a point went; the knots and points tell.
        EXPECT_EQ(nurbs_delete_ctp(nu, 0, 0, c.u), 0);
        EXPECT_EQ(nu->knotv[KNOT_U].n, deletes ? n - 1 : n);
        EXPECT_EQ(knots_of(nu, KNOT_U), c.knots_after);
        std::vector<uint8_t> tags;
        for (size_t i = 0; i < c.kept.size(); i++) {
            EXPECT_EQ(nu->points[i].wx, pts[size_t(c.kept[i])].wx) << i;
            // number_tags gives old point i the byte i + 1, so these bytes show which points
            // survived and in what order.
            tags.push_back(uint8_t(c.kept[i] + 1));
        }
        EXPECT_EQ(tag_bytes(nu->tags), tags);
        nurbsdel(nu);
    }
}

TEST(DeletePoint, ClosedCurvesKeepTheirWrappedCopies)
{
    std::mt19937 rng(81);
    nurbs *nu = random_curve(rng, 4, 9, true, false);  // 6 points and 3 copies
    const hpoint p1 = nu->points[1];
    nurbs_delete_ctp(nu, 0, 0, 0);
    ASSERT_EQ(nu->knotv[KNOT_U].n, 8);
    EXPECT_TRUE(nu->knotv[KNOT_U].flags & KNOT_CLOSED);
    // The old point 1 becomes the first, so the copies at the end have to be made again from
    // points 0, 1 and 2 of the shortened curve.
    EXPECT_EQ(nu->points[0].wx, p1.wx);
    expect_wrapped(nu);
    // Copies cannot be deleted, and order + c points are the least.
    nurbs_delete_ctp(nu, 0, 0, 5);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 8);
    // Five distinct points are left, so one more may go. That leaves 4 and 3 copies, 7 in all,
    // which is the least for order 4, and the deletion after it is refused.
    nurbs_delete_ctp(nu, 0, 0, 2);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 7);
    nurbs_delete_ctp(nu, 0, 0, 1);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 7);
    nurbsdel(nu);
}

TEST(DeletePoint, TimeCurveCompanionLosesTheSameEntry)
{
    std::mt19937 rng(91);
    nurbs *tc = make_curve(4, {0, 0, 0, 0, 0.3f, 0.6f, 1, 1, 1, 1}, random_points(rng, 6, false));
    tc->oper = NurbsTimecurve;
    std::vector<hpoint> dd;
    for (int i = 0; i < 6; i++)
        dd.push_back({float(i), float(10 + i), 3, 1});
    nurbs *din_dout = make_curve(2, {0, 0, 0.2f, 0.4f, 0.6f, 0.8f, 1, 1}, dd);
    nurbslink(tc, SLOT_TARGET, din_dout, 1, 0);
    // Gives up only the test's own reference. The link keeps the record alive, which is why it can
    // still be read through tc->Target below.
    nurbsdel(din_dout);
    EXPECT_EQ(nurbs_delete_ctp(tc, 0, 0, 2), 0);
    ASSERT_EQ(tc->Target->knotv[KNOT_U].n, 5);
    const float xs[] = {0, 1, 3, 4, 5};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(tc->Target->points[i].wx, xs[i]);
    nurbsdel(tc);
}

TEST(DeletePoint, PatchesAreRefusedWithTheMessage)
{
    std::mt19937 rng(92);
    nurbs *p = random_patch(rng, 3, 4, 3, 5, false);
    const snapshot before(p);
    LogCapture log;
    EXPECT_EQ(nurbs_delete_ctp(p, 0, 1, 1), 0);
    EXPECT_EQ(log.text(), "nurbs_delete_ctp: patch and hpatch not done\n");
    EXPECT_TRUE(snapshot(p) == before);
    nurbsdel(p);
}

// ---- local refinement and re-expression ------------------------------------------------

TEST(Localize, KnotsAroundTheIntervalShapeKeptTagsDropped)
{
    nurbs *nu = bezier_cubic();
    number_tags(nu);
    const std::vector<point3> before = curve_samples(nu);
    // The interval is passed backwards on purpose: 0.4 and 0.2 must act like 0.2 and 0.4.
    nurbslocalize(nu, 0.4, 0.2);
    const std::vector<float> kn = knots_of(nu, KNOT_U);
    EXPECT_EQ(knotmult(&nu->knotv[KNOT_U], 0.2f), 1);
    EXPECT_EQ(knotmult(&nu->knotv[KNOT_U], 0.4f), 1);
    // The count includes both interval ends, each of which occurs once, so at least three more
    // knots have to lie between them.
    EXPECT_GE(std::count_if(kn.begin(), kn.end(), [](float x) { return x >= 0.2f && x <= 0.4f; }), 5);
    EXPECT_EQ(nu->knotv[KNOT_U].n, int(kn.size()) - 4);
    EXPECT_LT(max_deviation(before, curve_samples(nu)), 1e-5);
    EXPECT_EQ(nu->tags, nullptr);
    nurbsdel(nu);
}

TEST(Reexpression, CopyLeavesTheRecordAndReferencesBalance)
{
    std::mt19937 rng(101);
    // Taken before the first record is made, so the last check of the test catches any reference
    // that was not given back.
    const int64_t live = nurbs_live_count();
    nurbs *nu = random_curve(rng, 4, 8, false, true);
    number_tags(nu);
    const snapshot before(nu);
    knotvector kv{};
    ASSERT_GE(knotinsert(&kv, &nu->knotv[KNOT_U], 0.37f), 0);

    nurbs *copy = nusetknotv(nu, 1, KNOT_U, &kv);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, nu);
    EXPECT_EQ(copy->refcnt, 1);
    EXPECT_TRUE(snapshot(nu) == before);
    EXPECT_EQ(copy->knotv[KNOT_U].n, 9);
    EXPECT_LT(max_deviation(curve_samples(nu), curve_samples(copy)), SHAPE_TOL);
    nurbsdel(copy);

    // In place: nu itself with one more reference; its tags no longer fit.
    nurbs *same = nusetknotv(nu, 0, KNOT_U, &kv);
    EXPECT_EQ(same, nu);
    // The returned pointer is a reference of its own even when it is the same record. Callers can
    // thus release the result in the same way whether or not a copy was made.
    EXPECT_EQ(nu->refcnt, 2);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 9);
    EXPECT_EQ(nu->tags, nullptr);
    nurbsdel(same);
    // Nothing finer: the record as it is, referenced once more.
    same = nusetknotv(nu, 1, KNOT_U, &kv);
    // A copy was asked for, but the record is already on this knot vector, so none is made. Code
    // that writes to the result must not assume it is separate from the record passed in.
    EXPECT_EQ(same, nu);
    EXPECT_EQ(nu->refcnt, 2);
    nurbsdel(same);
    nurbsdel(nu);
    knotfree(&kv);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(Reexpression, ClosedCurveOpenedOnASplitVectorKeepsItsShape)
{
    std::mt19937 rng(111);
    for (int k = 2; k <= 6; k++) {
        SCOPED_TRACE(k);
        nurbs *nu = random_curve(rng, k, 2 * k + 3, true, true);
        const std::vector<point3> before = curve_samples(nu);
        knotvector kv{};
        int32_t at = 0;
        ASSERT_EQ(knotsplit(&kv, &nu->knotv[KNOT_U], inner_parameter(rng, nu->knotv[KNOT_U]), &at), 1);
        // The result is the record itself with one more reference, which is dropped at once; nu
        // stays alive through the test's own.
        nurbsdel(nusetknotv(nu, 0, KNOT_U, &kv));
        EXPECT_EQ(nu->knotv[KNOT_U].n, kv.n);
        EXPECT_FALSE(nu->knotv[KNOT_U].flags & KNOT_CLOSED);
        EXPECT_LT(max_deviation(before, curve_samples(nu)), SHAPE_TOL);
        // Clamped: the curve starts and ends at its end points.
        EXPECT_LT(dist(euclid(nu->points[0]), before.front()), SHAPE_TOL);
        EXPECT_LT(dist(euclid(nu->points[kv.n - 1]), before.back()), SHAPE_TOL);
        knotfree(&kv);
        nurbsdel(nu);
    }
}

TEST(Reexpression, VectorsThatDoNotRefineAreRefused)
{
    struct bad_vector {
        const char *what;
        int order;
        std::vector<float> knots;
        const char *message;
    };
    // The record: cubic on 0 0 0 0 .5 1 1 1 1.
    const bad_vector cases[] = {
        {"interior knot moved", 4, {0, 0, 0, 0, 0.25f, 0.6f, 1, 1, 1, 1}, "knot vector is no refinement"},
        {"other range", 4, {0, 0, 0, 0, 0.5f, 0.7f, 2, 2, 2, 2}, "knot vector is no refinement"},
        {"decreasing", 4, {0, 0, 0, 0, 0.7f, 0.5f, 1, 1, 1, 1}, "knot vector is no refinement"},
        {"other order", 3, {0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}, "orders differ"},
    };
    // The first vector lacks the record's knot 0.5, the second ends at 2 instead of 1, and the
    // third holds 0.5 but only after 0.7. The fourth also contains 0.5, but has order 3, which
    // gets its own message.
    for (const bad_vector &b : cases) {
        SCOPED_TRACE(b.what);
        nurbs *nu = make_curve(4, {0, 0, 0, 0, 0.5f, 1, 1, 1, 1},
                               {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}, {4, 1, 0, 1}});
        const snapshot before(nu);
        std::vector<float> kn = b.knots;
        // The vector borrows the memory of kn, so it must not go to knotfree, and kn has to live
        // until the call is done.
        const knotvector kv{0, b.order, int32_t(kn.size()) - b.order, 0, kn.data()};
        LogCapture log;
        nurbs *r = nusetknotv(nu, 0, KNOT_U, &kv);
        // A refusal also hands back the record with a reference added, so both r and nu have to be
        // released.
        EXPECT_EQ(r, nu);
        EXPECT_EQ(log.text(), std::string("nusetknotv: ") + b.message + "\n");
        EXPECT_TRUE(snapshot(nu) == before);
        nurbsdel(r);
        nurbsdel(nu);
    }
}

// ---- index ranges ---------------------------------------------------------------------------

TEST(IndexRanges, InsertAndDeleteRangesOfEachLayout)
{
    struct range_case {
        const char *what;
        nurbs *(*make)();
        int direction, pos, count;
        bool insert;
        std::vector<int32_t> ranges;
    };
    auto curve5 = [] { return newnurbs(0, 0, 5, 0, 0, 2); };
    auto patch34 = [] { return newnurbs(0, 3, 4, 0, 2, 2); };  // n_v 3, n_u 4
    // In the first u insertion the last old row starts at 8, so its tail starts at 9 and moves to
    // 12 in rows of five. The steps -4 and -5 go back one row in the old and new arrays. Then come
    // 3 gaps, a tail of 3 elements and 4 kept elements per gap. Curves and v directions have one
    // gap, hence steps of 0.
    const range_case cases[] = {
        {"curve insert", curve5, KNOT_U, 2, 1, true, {2, 3, 0, 0, 1, 3, 5}},
        {"curve delete", curve5, KNOT_U, 2, 1, false, {3, 2, 0, 0, 1, 2, 4}},
        {"patch u insert", patch34, KNOT_U, 1, 1, true, {9, 12, -4, -5, 3, 3, 4}},
        {"patch u insert two", patch34, KNOT_U, 4, 2, true, {12, 18, -4, -6, 3, 0, 4}},
        {"patch v insert", patch34, KNOT_V, 1, 1, true, {4, 8, 0, 0, 1, 8, 12}},
        {"patch u delete", patch34, KNOT_U, 1, 1, false, {10, 7, -4, -3, 3, 2, 3}},
        {"patch v delete", patch34, KNOT_V, 1, 1, false, {8, 4, 0, 0, 1, 4, 8}},
    };
    for (const range_case &c : cases) {
        SCOPED_TRACE(c.what);
        nurbs *nu = c.make();
        int32_t r[RANGE_WORDS];
        EXPECT_EQ(c.insert ? initarrinsert(nu, c.direction, c.pos, c.count, r)
                           : initarrdelete(nu, c.direction, c.pos, c.count, r),
                  0);
        EXPECT_EQ(std::vector<int32_t>(r, r + RANGE_WORDS), c.ranges);
        nurbsdel(nu);
    }
}

TEST(IndexRanges, OpeningThenClosingAGapGivesTheArrayBack)
{
    nurbs *p = newnurbs(0, 3, 4, 0, 2, 2);
    std::vector<int> a(12);
    for (int i = 0; i < 12; i++)
        a[size_t(i)] = 100 + i;
    for (int d : {KNOT_U, KNOT_V})
        for (int pos = 0; pos <= (d == KNOT_U ? 4 : 3); pos++) {
            SCOPED_TRACE("direction " + std::to_string(d) + " pos " + std::to_string(pos));
            int32_t r[RANGE_WORDS];
            ASSERT_EQ(initarrinsert(p, d, pos, 2, r), 0);
            const int grown = d == KNOT_U ? 18 : 20;
            // The filler -1 cannot occur among the source values 100 to 111, so an element still
            // holding it was not written by the copy.
            std::vector<int> b(size_t(grown), -1);
            ASSERT_EQ(arrayrangecopy(b.data(), grown, a.data(), 12, sizeof(int), r), 1);
            // The gap holds exactly the new, untouched elements.
            EXPECT_EQ(std::count(b.begin(), b.end(), -1), grown - 12);
            for (int row = 0; row < (d == KNOT_U ? 3 : 5); row++)
                for (int col = 0; col < (d == KNOT_U ? 6 : 4); col++) {
                    const bool gap = d == KNOT_U ? (col >= pos && col < pos + 2) : (row >= pos && row < pos + 2);
                    EXPECT_EQ(b[size_t(row * (d == KNOT_U ? 6 : 4) + col)] == -1, gap);
                }
            knotvector &kv = p->knotv[d];
            // The ranges for a deletion are worked out from the record's counts, which must
            // describe the grown array. The count is raised just for that call and put back, so
            // the next round and nurbsdel see the true size.
            kv.n += 2;
            ASSERT_EQ(initarrdelete(p, d, pos, 2, r), 0);
            kv.n -= 2;
            std::vector<int> c(12, -1);
            ASSERT_EQ(arrayrangecopy(c.data(), 12, b.data(), grown, sizeof(int), r), 1);
            EXPECT_EQ(c, a);
        }
    nurbsdel(p);
}

TEST(IndexRanges, UnsupportedTypesAreLogged)
{
    nurbs *h = newnurbs(2, 2, 2, 2, 2, 2);
    int32_t r[RANGE_WORDS] = {};
    {
        LogCapture log;
        EXPECT_EQ(initarrinsert(h, KNOT_U, 0, 1, r), -1);
        EXPECT_EQ(log.text(), "initarrinsert: dim == 3 not yet implemented\n");
    }
    // No constructor makes such a type here, so it is forced in to reach the branch for unknown
    // dimensions.
    h->type = 5;
    {
        LogCapture log;
        EXPECT_EQ(initarrdelete(h, KNOT_U, 0, 1, r), -1);
        EXPECT_EQ(log.text(), "initarrdelete: dim not 1, 2,3\n");
    }
    // The real type goes back before the release, so nurbsdel sees the record as it was made.
    h->type = HyperPatch;
    nurbsdel(h);
}

/*
 * Checks nurbssplit, which cuts a curve or patch at a parameter: the record passed in becomes the
 * first piece, and the second is appended to its Next chain and returned. Each test compares the
 * pieces, whose split direction runs over [0, 1], with a copy taken before the cut, or with known
 * values. The caller gets a reference to the second piece besides the chain's own, so the tests
 * delete that piece once and then the first record. Refused splits must return null and leave the
 * record unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/closing.h"
#include "edit/nurbssplit.h"
#include "nurbs_testutil.h"
#include "pointinsert_testutil.h"

using namespace pointtest;
using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

// The last record of nu's Next chain.
nurbs *chain_end(nurbs *nu)
{
    // Needs a non-null record and a chain that ends; a record without a Next is its own end.
    while (nu->Next)
        nu = nu->Next;
    return nu;
}

// Largest distance between a piece over [0, 1] and the original over [a, b].
double piece_deviation(const nurbs *piece, const nurbs *orig, double a, double b)
{
    double m = 0;
    for (int i = 0; i <= 60; i++) {
        // The piece has been rescaled to [0, 1], so x is mapped back linearly: with a = 0.25 and b
        // = 1, x = 0.5 is compared with the original at 0.625.
        const double x = i / 60.0;
        m = std::max(m, dist(curve_at(piece, x), curve_at(orig, a + (b - a) * x)));
    }
    return m;
}

}  // namespace

TEST(Split, PiecesTogetherDrawTheCurveAsBefore)
{
    // The fixed seed makes runs repeatable, but all cases draw from one generator, so adding or
    // reordering cases changes the curves of the later ones.
    std::mt19937 rng(106);
    for (int k = 2; k <= 6; k++)
        for (bool closed : {false, true})
            for (bool rational : {false, true}) {
                SCOPED_TRACE("order " + std::to_string(k) + (closed ? " closed" : " open") +
                             (rational ? " rational" : ""));
                nurbs *nu = random_curve(rng, k, closed ? 2 * k + 2 : k + 4, closed, rational);
                // The split rewrites nu into the first piece, so the shape to compare with has to
                // be copied first.
                nurbs *orig = nurbscopy(nu, 0);
                const float t = inner_parameter(rng, nu->knotv[KNOT_U]);
                nurbs *second = nurbssplit(nu, KNOT_U, t);
                ASSERT_NE(second, nullptr);
                EXPECT_EQ(nu->Next, second);
                // One reference belongs to the Next link and one to the caller.
                EXPECT_EQ(second->refcnt, 2);
                for (nurbs *piece : {nu, second}) {
                    const knotvector &kv = piece->knotv[KNOT_U];
                    EXPECT_EQ(kv.order, k);
                    EXPECT_FALSE(kv.flags & KNOT_CLOSED);
                    // Both pieces are clamped, even when cut from a closed curve: the first k
                    // knots are 0 and the last k, from index n on, are 1.
                    for (int i = 0; i < k; i++) {
                        EXPECT_EQ(kv.knots[i], 0.0f);
                        EXPECT_EQ(kv.knots[kv.n + i], 1.0f);
                    }
                    // Both pieces carry every change mark, the new one as well as the shortened
                    // one.
                    EXPECT_EQ(piece->flags & NU_MARK_ALL, NU_MARK_ALL);
                }
                double lo, hi;
                range(orig, KNOT_U, lo, hi);
                // A closed curve is cut at its range start as well as at t, so one split yields
                // two open pieces, lo to t and t to hi.
                EXPECT_LT(piece_deviation(nu, orig, lo, t), SHAPE_TOL);
                EXPECT_LT(piece_deviation(second, orig, t, hi), SHAPE_TOL);
                nurbsdel(second);
                nurbsdel(nu);
                nurbsdel(orig);
            }
}

namespace {

// The record's value at parameter x of direction d, y of the other one.
point3 value_at(const nurbs *nu, int d, double x, double y)
{
    // A curve has one parameter, so d and y are ignored.
    if (nu->type == Curve)
        return curve_at(nu, x);
    // patch_at takes the v parameter first, so x goes second when d is U and first when d is V.
    return d == KNOT_U ? patch_at(nu, y, x) : patch_at(nu, x, y);
}

// Largest distance between a piece over [0, 1] in direction d and the
// original over [a, b] (the other direction of a patch sampled whole).
double piece_deviation_in(const nurbs *piece, const nurbs *orig, int d, double a, double b)
{
    double olo = 0, ohi = 0;
    // The other direction is not rescaled by a split, so the same y, taken from the original's
    // range, is valid for piece and original. For a curve both limits stay 0.
    if (orig->type == Patch)
        range(orig, d == KNOT_U ? KNOT_V : KNOT_U, olo, ohi);
    double m = 0;
    // A patch is sampled along nine lines across the split direction; a curve needs a single pass.
    for (int j = 0; j <= (orig->type == Patch ? 8 : 0); j++) {
        const double y = olo + (ohi - olo) * j / 8;
        for (int i = 0; i <= 40; i++) {
            const double x = i / 40.0;
            m = std::max(m, dist(value_at(piece, d, x, y), value_at(orig, d, a + (b - a) * x, y)));
        }
    }
    return m;
}

// The closed ring of the example project's trimmed patch: 8 points on a
// circle, closed and given centripetal knots (stored as 0.49999994 and the
// like).
nurbs *trim_ring()
{
    nurbs *c = newnurbs(0, 0, 8, 0, 0, 3);
    for (int i = 0; i < 8; i++) {
        const double a = 2 * M_PI * i / 8;
        c->points[i] = {float(0.5 + 0.3 * std::cos(a)), float(0.5 + 0.3 * std::sin(a)), 0, 1};
    }
    nurbsclose(c, KNOT_U, 1, 1);
    nurbsreparam(c);
    return c;
}

// The interior knot nearest 0.5.
float knot_near_half(const knotvector &kv)
{
    float best = kv.knots[kv.order];
    // Interior knots sit at indices order to n - 1. With none, as in a clamped vector where n
    // equals order, the loop does not run and the result is the range end. Of two equally near
    // knots the first wins.
    for (int i = kv.order; i < kv.n; i++)
        if (std::fabs(kv.knots[i] - 0.5f) < std::fabs(best - 0.5f))
            best = kv.knots[i];
    return best;
}

}  // namespace

TEST(Split, AtEveryInnerParameterKnotsIncluded)
{
    // Open and closed curves and patches in both directions, split at a
    // stored knot (as stored, and as 0.5 typed for 0.49999994), within
    // 0.0001 of it on both sides, and between knots: the pieces draw the
    // record as it was; a t within 0.0001 of a knot splits at the knot.
    const float off_half = 0.49999994f;
    const std::vector<float> open_u = {0, 0, 0, 0, 0.25f, off_half, 0.75f, 1, 1, 1, 1};
    const std::vector<float> open_v = {0, 0, 0, 0.3f, off_half, 0.8f, 1, 1, 1};
    struct fixture {
        const char *what;
        // Null for the patch fixtures, which are built from the name and direction instead.
        nurbs *(*make)(std::mt19937 &);
        int direction;
    };
    const fixture fixtures[] = {
        {"open cubic curve", [](std::mt19937 &rng) {
             return nurbstest::make_curve(4, {0, 0, 0, 0, 0.25f, 0.49999994f, 0.75f, 1, 1, 1, 1},
                                          random_points(rng, 7, true));
         }, KNOT_U},
        {"closed curve of the example's trim ring", [](std::mt19937 &) { return trim_ring(); },
         KNOT_U},
        {"closed random curve", [](std::mt19937 &rng) { return random_curve(rng, 4, 10, true, true); },
         KNOT_U},
        {"patch in u", nullptr, KNOT_U},
        {"patch in v", nullptr, KNOT_V},
        {"patch closed in u, split in u", nullptr, KNOT_U},
        {"patch closed in v, split in v", nullptr, KNOT_V},
    };
    for (const fixture &f : fixtures) {
        const std::string name = f.what;
        // The same record each time.
        auto make = [&]() -> nurbs * {
            // A new generator with the same seed on every call makes the probe and the record of
            // each split identical, so the knot read from the probe holds for all of them.
            std::mt19937 rng(1106);
            if (f.make)
                return f.make(rng);
            // The fixture's name selects the patch here: one containing "closed" is closed in the
            // direction it is split in, any other gets the open knots above. Renaming a fixture
            // can therefore change what is tested.
            if (name.find("closed") != std::string::npos)
                return random_patch(rng, 3, 7, 4, 7, true, f.direction == KNOT_V,
                                    f.direction == KNOT_U);
            return nurbstest::make_patch(3, open_v, 6, 4, open_u, 7, random_points(rng, 42, true));
        };
        nurbs *probe = make();
        const float knot = knot_near_half(probe->knotv[f.direction]);
        // Halfway to the next knot above (or the range end).
        const knotvector &pk = probe->knotv[f.direction];
        // Knots within 0.0001 of the chosen one are passed over, since a split between them would
        // snap. With open_u the next knot is 0.75, so the parameter in between is about 0.625.
        float next = pk.knots[pk.n];
        for (int i = pk.order; i < pk.n; i++)
            if (pk.knots[i] > knot + 0.0001f) {
                next = pk.knots[i];
                break;
            }
        const float between = 0.5f * (knot + next);
        // pk refers into the probe, so the probe can go only after the last knot has been read.
        nurbsdel(probe);
        for (const float t : {knot, 0.5f, knot + 0.00005f, knot - 0.00005f, between}) {
            SCOPED_TRACE(name + " at " + std::to_string(t) + " (knot " + std::to_string(knot) + ")");
            nurbs *nu = make();
            nurbs *orig = nurbscopy(nu, 0);
            // Tells whether t should snap. The typed 0.5 snaps to 0.49999994, but if a fixture's
            // nearest knot lies further off, 0.5 is an ordinary parameter and the cut is expected
            // at t itself.
            const bool at_knot = std::fabs(t - knot) < 0.0001f;
            const double at = at_knot ? knot : t;
            LogCapture log;
            nurbs *second = nurbssplit(nu, f.direction, t);
            ASSERT_NE(second, nullptr) << log.text();
            EXPECT_EQ(log.text(), "");
            EXPECT_EQ(nu->Next, second);
            for (nurbs *piece : {nu, second}) {
                const knotvector &kv = piece->knotv[f.direction];
                EXPECT_FALSE(kv.flags & KNOT_CLOSED);
                for (int i = 1; i < kv.order + kv.n; i++)
                    EXPECT_GE(kv.knots[i], kv.knots[i - 1]);
                // The valid range of a knot vector runs from knots[order - 1] to knots[n], so
                // these two entries show that the piece covers exactly [0, 1].
                EXPECT_EQ(kv.knots[kv.order - 1], 0.0f);
                EXPECT_EQ(kv.knots[kv.n], 1.0f);
            }
            if (nu->type == Patch) {
                // The other direction is kept as it was, closed or open.
                const int other = f.direction == KNOT_U ? KNOT_V : KNOT_U;
                EXPECT_EQ(knots_of(nu, other), knots_of(orig, other));
                EXPECT_EQ(knots_of(second, other), knots_of(orig, other));
                EXPECT_EQ(nu->knotv[other].flags, orig->knotv[other].flags);
            }
            double lo, hi;
            range(orig, f.direction, lo, hi);
            // Measured against the snapped position: a cut asked for at knot + 0.00005 must end
            // the first piece at the knot, and mapping it to t would stretch the comparison.
            EXPECT_LT(piece_deviation_in(nu, orig, f.direction, lo, at), SHAPE_TOL);
            EXPECT_LT(piece_deviation_in(second, orig, f.direction, at, hi), SHAPE_TOL);
            nurbsdel(second);
            nurbsdel(nu);
            nurbsdel(orig);
        }
    }
}

TEST(Split, BezierCubicAtHalfGivesTheDeCasteljauHalves)
{
    nurbs *nu = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}});
    nurbs *second = nurbssplit(nu, KNOT_U, 0.5);
    ASSERT_NE(second, nullptr);
    // Repeated midpoints of the control points: (0, 0) and (1, 2) give (0.5, 1), the middle pair
    // gives (2, 2), and their midpoint is (1.25, 1.5). The last step, halfway between (1.25, 1.5)
    // and (2.75, 1.5), gives (2, 1.5), the point both halves share.
    const float first_half[4][2] = {{0, 0}, {0.5f, 1}, {1.25f, 1.5f}, {2, 1.5f}};
    const float second_half[4][2] = {{2, 1.5f}, {2.75f, 1.5f}, {3.5f, 1}, {4, 0}};
    for (const auto &[piece, pts] : {std::pair{nu, first_half}, std::pair{second, second_half}}) {
        EXPECT_EQ(knots_of(piece, KNOT_U), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(piece->points[i].wx, pts[i][0], 1e-6);
            EXPECT_NEAR(piece->points[i].wy, pts[i][1], 1e-6);
        }
    }
    nurbsdel(second);
    nurbsdel(nu);
}

TEST(Split, SecondPieceJoinsTheChainPlainAndNothingLeaks)
{
    const int64_t live = nurbs_live_count();
    std::mt19937 rng(206);
    nurbs *nu = random_curve(rng, 3, 6, false, false);
    nurbs *after = random_curve(rng, 3, 5, false, false);
    nurbs *target = random_curve(rng, 2, 3, false, false);
    nurbslink(nu, SLOT_NEXT, after, 1, 0);
    nurbslink(nu, SLOT_TARGET, target, 1, 0);
    // The links hold their own references, so dropping these leaves nu as sole owner; the raw
    // pointers stay usable for comparisons while nu lives.
    nurbsdel(after);
    nurbsdel(target);
    // Gives nu an operator and tags on top of its links, so that anything copied into the second
    // piece by mistake would show below.
    nu->oper = DefScalex;
    number_tags(nu);

    nurbs *second = nurbssplit(nu, KNOT_U, 0.5);
    ASSERT_NE(second, nullptr);
    // Appended at the end of the chain, after the record that was there.
    EXPECT_EQ(nu->Next, after);
    EXPECT_EQ(chain_end(nu), second);
    EXPECT_EQ(second->refcnt, 2);
    EXPECT_EQ(second->oper, Nonoperator);
    // Covers the Next slot too, which must be empty for the new piece to end the chain.
    for (int slot = 0; slot < SLOT_COUNT; slot++)
        EXPECT_EQ(*get_nurbs_pointer(second, slot), nullptr) << slot;
    EXPECT_EQ(second->tags, nullptr);
    // The first piece loses its tags too, while its Target link below is kept.
    EXPECT_EQ(nu->tags, nullptr);
    EXPECT_EQ(nu->Target, target);
    EXPECT_EQ(target->refcnt, 1);

    // Gives up the caller's reference only; the chain still holds the piece, so its count can be
    // read on the next line.
    nurbsdel(second);
    EXPECT_EQ(second->refcnt, 1);
    nurbsdel(nu);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(Split, RefusalsLeaveTheRecordAsItWas)
{
    struct refusal {
        const char *what;
        int type;  // 0 curve, 1 patch, 2 hyperpatch
        int direction;
        double t;
        // The whole expected log; an empty string demands a silent refusal.
        const char *message;
    };
    // Both range ends and the 0.0001 next to them are refused: 0.99995 is only 0.00005 from 1.
    // Not-a-number compares false with everything, so it is caught only by a check that requires t
    // to be inside the range, not by one that looks for t outside it.
    const refusal cases[] = {
        {"at the range start", 0, KNOT_U, 0.0, ""},
        {"within 0.0001 of the end", 0, KNOT_U, 0.99995, ""},
        {"outside", 0, KNOT_U, 1.5, ""},
        {"not a number", 0, KNOT_U, std::nan(""), ""},
        {"curve in direction v", 0, KNOT_V, 0.5, ""},
        {"patch at the end of u", 1, KNOT_U, 1.0, ""},
        {"patch within 0.0001 of the start of v", 1, KNOT_V, 0.00005, ""},
        {"patch in w", 1, KNOT_W, 0.5, ""},
        {"hyperpatch in w", 2, KNOT_W, 0.5, "nurbssplit: unsupported type 2\n"},
        {"hyperpatch in u", 2, KNOT_U, 0.5, "nurbssplit: unsupported type 2\n"},
    };
    std::mt19937 rng(306);
    for (const refusal &r : cases) {
        SCOPED_TRACE(r.what);
        nurbs *nu = r.type == 0   ? random_curve(rng, 4, 7, false, true)
                    : r.type == 1 ? random_patch(rng, 3, 4, 3, 4, false)
                                  : newnurbs(3, 3, 3, 2, 2, 2);
        const std::vector<float> knots = knots_of(nu, KNOT_U);
        // Reads the points as one flat run of floats, four to a point, so weights are compared
        // along with coordinates.
        const std::vector<float> pts(&nu->points[0].wx, &nu->points[0].wx + 4 * nurbspointcount(nu));
        // Cleared so that a mark set by a refused split would be noticed.
        nu->flags = 0;
        LogCapture log;
        EXPECT_EQ(nurbssplit(nu, r.direction, r.t), nullptr);
        EXPECT_EQ(log.text(), r.message);
        EXPECT_EQ(knots_of(nu, KNOT_U), knots);
        EXPECT_EQ(std::vector<float>(&nu->points[0].wx, &nu->points[0].wx + 4 * nurbspointcount(nu)), pts);
        EXPECT_EQ(nu->Next, nullptr);
        EXPECT_EQ(nu->flags, 0u);
        nurbsdel(nu);
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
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
    while (nu->Next)
        nu = nu->Next;
    return nu;
}

// Largest distance between a piece over [0, 1] and the original over [a, b].
double piece_deviation(const nurbs *piece, const nurbs *orig, double a, double b)
{
    double m = 0;
    for (int i = 0; i <= 60; i++) {
        const double x = i / 60.0;
        m = std::max(m, dist(curve_at(piece, x), curve_at(orig, a + (b - a) * x)));
    }
    return m;
}

}  // namespace

TEST(Split, PiecesTogetherDrawTheCurveAsBefore)
{
    std::mt19937 rng(106);
    for (int k = 2; k <= 6; k++)
        for (bool closed : {false, true})
            for (bool rational : {false, true}) {
                SCOPED_TRACE("order " + std::to_string(k) + (closed ? " closed" : " open") +
                             (rational ? " rational" : ""));
                nurbs *nu = random_curve(rng, k, closed ? 2 * k + 2 : k + 4, closed, rational);
                nurbs *orig = nurbscopy(nu, 0);
                const float t = inner_parameter(rng, nu->knotv[KNOT_U]);
                nurbs *second = nurbssplit(nu, KNOT_U, t);
                ASSERT_NE(second, nullptr);
                EXPECT_EQ(nu->Next, second);
                EXPECT_EQ(second->refcnt, 2);
                for (nurbs *piece : {nu, second}) {
                    const knotvector &kv = piece->knotv[KNOT_U];
                    EXPECT_EQ(kv.order, k);
                    EXPECT_FALSE(kv.flags & KNOT_CLOSED);
                    for (int i = 0; i < k; i++) {
                        EXPECT_EQ(kv.knots[i], 0.0f);
                        EXPECT_EQ(kv.knots[kv.n + i], 1.0f);
                    }
                    EXPECT_EQ(piece->flags & NU_MARK_ALL, NU_MARK_ALL);
                }
                double lo, hi;
                range(orig, KNOT_U, lo, hi);
                EXPECT_LT(piece_deviation(nu, orig, lo, t), SHAPE_TOL);
                EXPECT_LT(piece_deviation(second, orig, t, hi), SHAPE_TOL);
                nurbsdel(second);
                nurbsdel(nu);
                nurbsdel(orig);
            }
}

TEST(Split, BezierCubicAtHalfGivesTheDeCasteljauHalves)
{
    nurbs *nu = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}});
    nurbs *second = nurbssplit(nu, KNOT_U, 0.5);
    ASSERT_NE(second, nullptr);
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
    nurbsdel(after);
    nurbsdel(target);
    nu->oper = DefScalex;
    number_tags(nu);

    nurbs *second = nurbssplit(nu, KNOT_U, 0.5);
    ASSERT_NE(second, nullptr);
    // Appended at the end of the chain, after the record that was there.
    EXPECT_EQ(nu->Next, after);
    EXPECT_EQ(chain_end(nu), second);
    EXPECT_EQ(second->refcnt, 2);
    EXPECT_EQ(second->oper, Nonoperator);
    for (int slot = 0; slot < SLOT_COUNT; slot++)
        EXPECT_EQ(*get_nurbs_pointer(second, slot), nullptr) << slot;
    EXPECT_EQ(second->tags, nullptr);
    EXPECT_EQ(nu->tags, nullptr);
    EXPECT_EQ(nu->Target, target);
    EXPECT_EQ(target->refcnt, 1);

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
        const char *message;
    };
    const refusal cases[] = {
        {"at the range start", 0, KNOT_U, 0.0, ""},
        {"within 0.0001 of the end", 0, KNOT_U, 0.99995, ""},
        {"outside", 0, KNOT_U, 1.5, ""},
        {"not a number", 0, KNOT_U, std::nan(""), ""},
        {"curve in direction v", 0, KNOT_V, 0.5, ""},
        {"patch in u", 1, KNOT_U, 0.5, "nurbssplit: unsupported type 1\n"},
        {"patch in v", 1, KNOT_V, 0.5, "nurbssplit: unsupported type 1\n"},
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
        const std::vector<float> pts(&nu->points[0].wx, &nu->points[0].wx + 4 * nurbspointcount(nu));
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

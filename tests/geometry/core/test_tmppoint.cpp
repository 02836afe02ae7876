#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/tmppoint.h"
#include "linalg/dmatrix.h"
#include "nurbs_testutil.h"

namespace {

using nurbstest::LogCapture;

// A curve of three points (i, 10 i, 0) with weight 2.
nurbs *three_points()
{
    nurbs *nu = newnurbs(1, 1, 3, 0, 0, 2);
    for (int i = 0; i < 3; i++)
        nu->points[i] = {2.0f * i, 20.0f * i, 0, 2};
    nu->flags = 0;
    return nu;
}

// Tags every point of nu, as a pick of the whole control polygon does.
void tag_all(nurbs *nu)
{
    nurbsnewtags(nu);
    setnetagall(nu->tags, NETAG_TAGGED, 0);
}

void translation(dmatrix4 m, double x, double y, double z)
{
    dmatrix4identity(m);
    m[3] = x, m[7] = y, m[11] = z;
}

// Euclidean x of point i.
double x_of(const nurbs *nu, int i)
{
    return nu->points[i].wx / nu->points[i].w;
}

bool same_point(const hpoint &a, const hpoint &b)
{
    return a.wx == b.wx && a.wy == b.wy && a.wz == b.wz && a.w == b.w;
}

// Grid snap of the tests: multiples of 0.5.
void half_grid(void *, point3 *p)
{
    p->x = std::round(p->x * 2) / 2;
    p->y = std::round(p->y * 2) / 2;
    p->z = std::round(p->z * 2) / 2;
}

}  // namespace

TEST(TransformCopies, MovesAreTotalsFromTheStart)
{
    nurbs *nu = three_points();
    tag_all(nu);
    dmatrix4 m;
    startnutransf(nu);
    translation(m, 1, 0, 0);
    nutransf(nu, m, nullptr);
    translation(m, 2, 0, 0);
    nutransf(nu, m, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_DOUBLE_EQ(x_of(nu, i), i + 2.0);
        EXPECT_EQ(nu->points[i].w, 2.0f);
    }
    EXPECT_EQ(nu->flags & NU_MARK_POINTS, NU_MARK_POINTS);
    endnutransf(nu, 0);
    EXPECT_EQ(nu->tmppoint, nullptr);
    EXPECT_DOUBLE_EQ(x_of(nu, 2), 4.0) << "without restore the new points stay";
    nurbsdel(nu);
}

// Which points move: a record without a main tag array moves whole (a new
// record placed with nutransf alone); once startnutransf has given every
// record an array, only bytes with 0x01 set and 0x02 clear move, so a record
// none of whose points is tagged keeps its points, wherever it hangs in the
// tree.
TEST(TransformCopies, TagTestDecidesWhichPointsMove)
{
    // "-": no tag list; "": a main tag record without bytes; otherwise the
    // three tag bytes.
    struct tags {
        const char *kind;
        std::vector<uint8_t> bytes;
    };
    const tags none{"-", {}}, no_bytes{"", {}};
    struct row {
        const char *name;
        tags root, next;  // next hangs on the root's Next link
        bool start;
        std::vector<int> root_moves, next_moves;
    } rows[] = {
        {"bytes 0x01 0x00 0x03", {"3", {0x01, 0x00, 0x03}}, none, true, {1, 0, 0}, {0, 0, 0}},
        {"placed without a start", none, none, false, {1, 1, 1}, {1, 1, 1}},
        {"no tag list: start gives an empty array", none, none, true, {0, 0, 0}, {0, 0, 0}},
        {"an array with no byte tagged", {"3", {0, 0, 0}}, none, true, {0, 0, 0}, {0, 0, 0}},
        {"saved bits alone", {"3", {0x80, 0x82, 0x02}}, none, true, {0, 0, 0}, {0, 0, 0}},
        {"main record without bytes", no_bytes, none, true, {1, 1, 1}, {0, 0, 0}},
        {"root picked, untagged records after it", {"3", {1, 1, 1}}, {"3", {0, 0, 0}}, true,
         {1, 1, 1}, {0, 0, 0}},
        {"tagged point of a Next record", none, {"3", {0, 0x01, 0}}, true, {0, 0, 0}, {0, 1, 0}},
        {"Next record without bytes", {"3", {0, 0, 0}}, no_bytes, true, {0, 0, 0}, {1, 1, 1}},
    };
    auto give_tags = [](nurbs *nu, const tags &t) {
        if (std::string(t.kind) == "-")
            return;
        nu->tags = newnetag(int32_t(t.bytes.size()));
        for (size_t i = 0; i < t.bytes.size(); i++)
            nu->tags->data[i] = t.bytes[i];
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        nurbs *root = three_points(), *next = three_points();
        give_tags(root, r.root);
        give_tags(next, r.next);
        nurbslink(root, SLOT_NEXT, next, 1, 0);
        nurbsdel(next);
        if (r.start)
            startnutransf(root);
        root->flags = next->flags = 0;
        dmatrix4 m;
        translation(m, 5, 0, 0);
        nutransf(root, m, nullptr);
        const std::pair<nurbs *, const std::vector<int> *> checks[] = {{root, &r.root_moves},
                                                                       {next, &r.next_moves}};
        for (const auto &[nu, moves] : checks) {
            bool any = false;
            for (int i = 0; i < 3; i++) {
                EXPECT_DOUBLE_EQ(x_of(nu, i), i + 5.0 * (*moves)[i])
                    << (nu == root ? "root" : "next") << " point " << i;
                any = any || (*moves)[i];
            }
            EXPECT_EQ(nu->flags & NU_MARK_POINTS, any ? NU_MARK_POINTS : 0u)
                << (nu == root ? "root" : "next");
        }
        if (r.start) {
            for (nurbs *nu : {root, next})
                EXPECT_NE(nu->tags, nullptr) << "start gives every record a tag array";
            endnutransf(root, 1);
            for (nurbs *nu : {root, next})
                for (int i = 0; i < 3; i++)
                    EXPECT_DOUBLE_EQ(x_of(nu, i), double(i));
        }
        nurbsdel(root);
    }
}

TEST(TransformCopies, RestoreGivesBackTheStartExactly)
{
    nurbs *nu = three_points();
    tag_all(nu);
    const hpoint start[3] = {nu->points[0], nu->points[1], nu->points[2]};
    dmatrix4 m;
    dmatrix4rotate(m, 0.7, 2);
    m[3] = 0.3;
    startnutransf(nu);
    nutransf(nu, m, nullptr);
    nu->flags = 0;
    endnutransf(nu, 1);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(same_point(nu->points[i], start[i])) << i;
    EXPECT_EQ(nu->flags & NU_MARK_POINTS, NU_MARK_POINTS);

    LogCapture log;
    endnutransf(nu, 1);
    EXPECT_EQ(log.text(), "endnutransf: tmppoint does not exist\n");
    nurbsdel(nu);
}

TEST(TransformCopies, SecondStartKeepsTheFirstCopy)
{
    nurbs *nu = three_points();
    tag_all(nu);
    dmatrix4 m;
    translation(m, 1, 0, 0);
    startnutransf(nu);
    nutransf(nu, m, nullptr);
    {
        LogCapture log;
        startnutransf(nu);
        EXPECT_EQ(log.text(), "startnutransf: tmppoint already exists\n");
    }
    nutransf(nu, m, nullptr);
    EXPECT_DOUBLE_EQ(x_of(nu, 0), 1.0) << "still computed from the first copy";
    endnutransf(nu, 1);
    EXPECT_DOUBLE_EQ(x_of(nu, 0), 0.0);
    nurbsdel(nu);
}

TEST(TransformCopies, SnappedPointsKeepTheirWeight)
{
    set_hpoint_snap_function(half_grid);
    nurbs *nu = three_points();
    tag_all(nu);
    dmatrix4 m;
    translation(m, 0.3, 0.1, -0.2);
    int grid_record = 0;
    startnutransf(nu);
    nutransf(nu, m, &grid_record);
    for (int i = 0; i < 3; i++) {
        const hpoint &p = nu->points[i];
        EXPECT_EQ(p.w, 2.0f);
        for (float v : {p.wx, p.wy, p.wz}) {
            const double e = v / p.w;
            EXPECT_DOUBLE_EQ(e * 2, std::round(e * 2)) << "point " << i << " off the grid";
        }
    }
    EXPECT_DOUBLE_EQ(x_of(nu, 1), 1.5);
    endnutransf(nu, 1);
    set_hpoint_snap_function(nullptr);
    nurbsdel(nu);
}

TEST(TransformCopies, WalkFollowsInLink2AndNextOnly)
{
    nurbs *root = three_points();
    tag_all(root);
    nurbs *linked[5];
    const int32_t slots[5] = {SLOT_IN, SLOT_LINK2, SLOT_NEXT, SLOT_TARGET, SLOT_OPERATOR_NU};
    for (int s = 0; s < 5; s++) {
        linked[s] = three_points();
        tag_all(linked[s]);
        nurbslink(root, slots[s], linked[s], 1, 0);
        nurbsdel(linked[s]);  // the link holds the record now
    }
    // A chain: the Next record's own Next is visited too.
    nurbs *tail = three_points();
    tag_all(tail);
    nurbslink(linked[2], SLOT_NEXT, tail, 1, 0);
    nurbsdel(tail);

    dmatrix4 m;
    translation(m, 10, 0, 0);
    startnutransf(root);
    nutransf(root, m, nullptr);
    for (int s = 0; s < 3; s++) {
        EXPECT_NE(linked[s]->tmppoint, nullptr) << "slot " << slots[s];
        EXPECT_DOUBLE_EQ(x_of(linked[s], 0), 10.0) << "slot " << slots[s];
    }
    EXPECT_DOUBLE_EQ(x_of(tail, 0), 10.0);
    for (int s = 3; s < 5; s++) {
        EXPECT_EQ(linked[s]->tmppoint, nullptr) << "slot " << slots[s];
        EXPECT_DOUBLE_EQ(x_of(linked[s], 0), 0.0) << "slot " << slots[s];
    }
    endnutransf(root, 1);
    EXPECT_EQ(tail->tmppoint, nullptr);
    EXPECT_DOUBLE_EQ(x_of(tail, 0), 0.0);
    nurbsdel(root);
}

TEST(TransformCopies, ChangedComparesEveryRecordCoveredWithItsCopy)
{
    // Flat points (z = 0) in a chain of two records, those of the second
    // tagged: a mirror in z leaves every point as it was, a mirror in x
    // moves the second record's, which counts as much as the first's.
    nurbs *root = three_points();
    nurbs *next = three_points();
    tag_all(next);
    nurbslink(root, SLOT_NEXT, next, 1, 0);
    nurbsdel(next);
    dmatrix4 m;
    dmatrix4identity(m);
    startnutransf(root);
    EXPECT_EQ(nutransf_changed(root), 0);
    m[10] = -1;  // mirror in z
    nutransf(root, m, nullptr);
    EXPECT_EQ(nutransf_changed(root), 0);
    dmatrix4identity(m);
    m[0] = -1;  // mirror in x
    nutransf(root, m, nullptr);
    EXPECT_EQ(nutransf_changed(root), 1);
    EXPECT_TRUE(same_point(root->points[2], root->tmppoint[2]));
    endnutransf(root, 1);
    // Without copies there is nothing to compare with: the points may have
    // moved.
    EXPECT_EQ(nutransf_changed(root), 1);
    nurbsdel(root);
}

TEST(TransformCopies, WithoutCopyTheCurrentPointsAreTransformed)
{
    // Constructions place new records with nutransf alone.
    nurbs *nu = three_points();
    dmatrix4 m;
    translation(m, 0, 0, 3);
    nutransf(nu, m, nullptr);
    nutransf(nu, m, nullptr);
    EXPECT_DOUBLE_EQ(nu->points[1].wz / nu->points[1].w, 6.0);
    EXPECT_EQ(nu->tmppoint, nullptr);
    nurbsdel(nu);
}

TEST(TransformCopies, ARecordAlreadyStartedLeavesTheRestOfTheChainStarted)
{
    // A chain root -> started -> fresh, where the middle record still holds a
    // copy from a transformation that was never ended. Only root's first
    // point is tagged: the fresh record at the end of the chain must get its
    // (empty) tag array and keep its points, not move as a whole.
    nurbs *root = three_points();
    nurbsnewtags(root);
    setnetagall(root->tags, 0, 0);
    root->tags->data[0] = NETAG_TAGGED;
    nurbs *started = three_points();
    nurbs *fresh = three_points();
    nurbslink(root, SLOT_NEXT, started, 1, 0);
    nurbslink(started, SLOT_NEXT, fresh, 1, 0);
    nurbsdel(started);
    nurbsdel(fresh);
    {
        LogCapture log;
        started->tmppoint = hpointdup(started->points, 3);  // left over: never ended
        startnutransf(root);
        EXPECT_EQ(log.text(), "startnutransf: tmppoint already exists\n");
    }
    dmatrix4 m;
    translation(m, 5, 0, 0);
    nutransf(root, m, nullptr);
    EXPECT_DOUBLE_EQ(x_of(root, 0), 5.0);
    EXPECT_DOUBLE_EQ(x_of(root, 1), 1.0);
    for (const nurbs *rec : {started, fresh})
        for (int i = 0; i < 3; i++)
            EXPECT_DOUBLE_EQ(x_of(rec, i), 1.0 * i) << "an untagged point moved";
    EXPECT_NE(fresh->tmppoint, nullptr);
    endnutransf(root, 1);
    EXPECT_EQ(fresh->tmppoint, nullptr);
    nurbsdel(root);
}

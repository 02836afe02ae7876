/*
 * Exercises nurbs records through their whole life: creation, reference counting, linking into
 * trees, copying, editing of points and knots, and building from operators. A record starts with
 * one reference held by its creator, and storing it with nurbslink adds another, so tests often
 * link a record and then drop the creation reference. Releasing the last reference also releases
 * what the record links to, which lets one nurbsdel on a root free a whole tree. The fixture
 * compares the live record count before and after a test, so an unbalanced reference shows up as a
 * leak. Error paths capture stderr to check the message as well as the result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "nurbs_testutil.h"

using nurbstest::knots_of;

namespace {

// Asserts at the end of a test that every record it made was freed.
class NurbsTest : public testing::Test {
protected:
    // The count is global, so a base is taken here and made() reports only the records created
    // since then.
    void SetUp() override { base_ = nurbs_live_count(); }
    void TearDown() override { EXPECT_EQ(nurbs_live_count(), base_) << "records leaked"; }
    int64_t made() const { return nurbs_live_count() - base_; }

private:
    int64_t base_ = 0;
};

// Arguments of newnurbs run w, v, u for the counts and then w, v, u for the orders; zeros for w
// and v make a curve along u.
nurbs *curve(int32_t n = 4, int32_t order = 4)
{
    return newnurbs(0, 0, n, 0, 0, order);
}

// A sweep-shaped tree: the operator record with its spine, two contours (the
// second on the first's Next2), a deformation curve, a trim, a Link2 record,
// a nested In record and a Next sibling. Each record is held by its link only.
struct Tree {
    // These are plain pointers without references of their own. They are valid only while root, or
    // a link or reference added later, keeps the records alive.
    nurbs *root, *spine, *contour, *contour2, *defcurve, *trim, *link2, *inner, *next;
};

Tree sweep_tree()
{
    Tree t;
    t.root = nurbsalloc(Patch, Sweep);
    t.spine = curve();
    t.contour = curve(5, 3);
    t.contour2 = curve(5, 3);
    t.defcurve = curve(4, 2);
    t.trim = curve(3, 2);
    t.link2 = curve();
    t.inner = curve();
    t.next = newnurbs(0, 3, 3, 0, 3, 3);
    // The creation references are dropped only after the links are made, because dropping one
    // earlier would free the record. Afterwards the eight records have a count of 1 each, and root
    // keeps its creation reference for the caller to release.
    nurbs *held[] = {t.spine, t.contour, t.contour2, t.defcurve, t.trim, t.link2, t.inner, t.next};
    nurbslink(t.root, SLOT_OPERATOR_NU, t.spine, 1, 0);
    nurbslink(t.root, SLOT_TARGET, t.contour, 1, 0);
    nurbslink(t.contour, SLOT_NEXT2, t.contour2, 1, 0);
    nurbslink(t.root, SLOT_DEFCURVES, t.defcurve, 1, 0);
    nurbslink(t.root, SLOT_TRIMS, t.trim, 1, 0);
    nurbslink(t.root, SLOT_LINK2, t.link2, 1, 0);
    nurbslink(t.root, SLOT_IN, t.inner, 1, 0);
    nurbslink(t.root, SLOT_NEXT, t.next, 1, 0);
    for (nurbs *h : held)
        nurbsdel(h);  // the creation references
    return t;
}

int handler_calls = 0;
nurbs *handler_saw_a = nullptr;
// Stands in for an operator evaluator and notes the operand it finds, which shows whether the
// links were already in place when it ran.
int32_t recording_handler(nurbs *nu)
{
    handler_calls++;
    handler_saw_a = nu->Operator_nu;
    return 1;
}

}  // namespace

TEST_F(NurbsTest, NewRecordDefaults)
{
    nurbs *nu = nurbsalloc(Curve, Nonoperator);
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(nu->refcnt, 1);
    EXPECT_EQ(nu->flags, 0x200u);
    for (const knotvector &kv : nu->knotv) {
        EXPECT_EQ(kv.flags, 0);
        EXPECT_EQ(kv.order, 0);
        // An unused direction has n 1 and not 0, so the product of the three counts stays usable.
        // A new record therefore reports one point although its points array is null.
        EXPECT_EQ(kv.n, 1);
        EXPECT_EQ(kv.knots, nullptr);
    }
    EXPECT_EQ(nurbspointcount(nu), 1);
    for (int i = 0; i < 12; i++) {
        // The twelve values are three rows of four, so 0, 5 and 10 are the diagonal of the
        // identity.
        const double id = (i == 0 || i == 5 || i == 10) ? 1 : 0;
        EXPECT_EQ(nu->displaymatrix[i], id) << i;
        EXPECT_EQ(nu->auxmat[i], id) << i;
    }
    // With 0 as the fourth argument nurbslink only reads the slot and returns what it holds.
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++)
        EXPECT_EQ(nurbslink(nu, slot, nullptr, 0, 0), nullptr);
    EXPECT_EQ(nu->points, nullptr);
    EXPECT_EQ(nu->maxpoints, 0);
    EXPECT_EQ(nu->pos, 0.0);
    nurbsdel(nu);
}

TEST_F(NurbsTest, NewNurbsShapes)
{
    nurbs *c = newnurbs(0, 0, 4, 0, 0, 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, Curve);
    EXPECT_EQ(c->oper, Nonoperator);
    EXPECT_EQ(c->flags, 0x220Fu);
    // A knot vector holds n + order values, here 4 + 4, with the end knots repeated order times.
    EXPECT_EQ(knots_of(c->knotv[KNOT_U]), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(c->knotv[KNOT_V].order, 0);
    EXPECT_EQ(c->knotv[KNOT_V].knots, nullptr);
    ASSERT_EQ(nurbspointcount(c), 4);
    EXPECT_EQ(c->maxpoints, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c->points[i].wx, 0.0f);
        EXPECT_EQ(c->points[i].w, 1.0f);
    }
    nurbsdel(c);

    nurbs *raised = newnurbs(0, 0, 2, 0, 0, 4);
    ASSERT_NE(raised, nullptr);
    // A count below the order is raised to it, so 2 points at order 4 become 4.
    EXPECT_EQ(raised->knotv[KNOT_U].n, 4);
    nurbsdel(raised);

    nurbs *p = newnurbs(0, 3, 3, 0, 2, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, Patch);
    EXPECT_EQ(nurbspointcount(p), 9);
    hpoint q{7, 8, 9, 1};
    ASSERT_EQ(nurbspoint(p, 0, 1, 2, &q, 1), 1);
    // u varies fastest: v 1 and u 2 in a patch 3 wide give 1 * 3 + 2 = 5. nurbsindex3 is the
    // inverse.
    EXPECT_EQ(p->points[5].wx, 7.0f);
    int32_t w, v, u;
    nurbsindex3(p, 5, &w, &v, &u);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(u, 2);
    nurbsdel(p);

    nurbs *h = newnurbs(2, 3, 4, 2, 2, 3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, HyperPatch);
    EXPECT_EQ(nurbspointcount(h), 24);
    // 23 splits as 1 * 12 + 2 * 4 + 3, the last point of a 2 x 3 x 4 block.
    nurbsindex3(h, 23, &w, &v, &u);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(u, 3);
    nurbsdel(h);
}

TEST_F(NurbsTest, NewNurbsRefusesBadInput)
{
    EXPECT_EQ(newnurbs(0, 0, 4, 0, 0, 1), nullptr);
    EXPECT_EQ(newnurbs(0, 0, 4, 0, 0, -2), nullptr);
    EXPECT_EQ(newnurbs(3, 0, 4, 2, 1, 2), nullptr);  // hyperpatch without v order
    testing::internal::CaptureStderr();
    EXPECT_EQ(newnurbs(0, 0, 4, 0, 0, 12), nullptr);
    // Adding the order to this count would overflow 32 bits, so the size has to be refused before
    // the sum is used. In the next call each direction is acceptable alone, but the product is
    // 10,000,000,000 points.
    EXPECT_EQ(newnurbs(0, 0, 0x7fffffff, 0, 0, 4), nullptr);
    EXPECT_EQ(newnurbs(0, 100000, 100000, 0, 2, 2), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "newnurbs: bad size: order 12 count 4\n"
              "newnurbs: bad size: order 4 count 2147483647\n"
              "newnurbs: bad size: too many points\n");
    // Counts of zero or below are raised to the order.
    nurbs *c = newnurbs(0, 0, -5, 0, 0, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(nurbspointcount(c), 3);
    nurbsdel(c);
    EXPECT_EQ(made(), 0);
}

TEST_F(NurbsTest, ReleasingAndSharing)
{
    nurbs *a = curve(), *b = curve();
    nurbslink(a, SLOT_NEXT, b, 1, 0);
    nurbsref(a);
    EXPECT_EQ(a->refcnt, 2);
    nurbsdel(a);
    EXPECT_EQ(a->refcnt, 1);
    EXPECT_EQ(made(), 2);
    // One reference belongs to this test and one to the link from a.
    EXPECT_EQ(b->refcnt, 2);
    nurbsdel(b);  // b now held by a's link only
    EXPECT_EQ(made(), 2);
    nurbsdel(a);  // frees a and, through the link, b
    EXPECT_EQ(made(), 0);

    nurbs *z = curve();
    // A count of 0 is forced here to reach the error path. nurbsdel must report it and leave the
    // record alone, so the count can be set back to 1 and the record released normally.
    z->refcnt = 0;
    testing::internal::CaptureStderr();
    nurbsdel(z);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nurbsdel: nurbs has refcnt 0\n");
    EXPECT_EQ(made(), 1);
    z->refcnt = 1;
    nurbsdel(z);
    nurbsdel(nullptr);
    nurbsref(nullptr);
}

TEST_F(NurbsTest, ReleasingAWholeTree)
{
    Tree t = sweep_tree();
    EXPECT_EQ(made(), 9);
    EXPECT_EQ(t.contour->Next2, t.contour2);
    nurbs *work = curve();
    // Assigned directly, so no reference is added: the creation reference of work passes to root,
    // and the test must not release work itself.
    t.root->scratch = work;  // a counted working copy goes with the record
    nurbsdel(t.root);
    EXPECT_EQ(made(), 0);
}

TEST_F(NurbsTest, LongChainsAreReleasedAndCopied)
{
    nurbs *head = curve(2, 2);
    nurbs *tail = head;
    // The depth is the point of this test: releasing or copying with one nested call per Next link
    // would need 100,000 stack frames. Dropping n right after linking leaves the chain as its sole
    // owner, and tail stays valid through that link.
    for (int i = 0; i < 100000; i++) {
        nurbs *n = curve(2, 2);
        nurbslink(tail, SLOT_NEXT, n, 1, 0);
        nurbsdel(n);
        tail = n;
    }
    nurbs *copy = nurbscopy(head, NU_COPY_DEEP);
    EXPECT_EQ(made(), 200002);
    int64_t length = 0;
    for (const nurbs *r = copy; r; r = r->Next)
        length++;
    EXPECT_EQ(length, 100001);
    nurbsdel(copy);
    nurbsdel(head);
    EXPECT_EQ(made(), 0);
}

TEST_F(NurbsTest, LinkSlotsAndStores)
{
    nurbs *nu = nurbsalloc(Patch, Nonoperator);
    nurbs *x = curve();
    struct {
        int32_t slot;
        nurbs *nurbs::*field;
    } slots[] = {{0, &nurbs::Operator_nu}, {1, &nurbs::Target}, {2, &nurbs::Link2},
                 {3, &nurbs::Trims},       {4, &nurbs::Next},   {5, &nurbs::In},
                 {6, &nurbs::Defcurves},   {7, &nurbs::Next2}};
    for (auto &s : slots) {
        EXPECT_EQ(get_nurbs_pointer(nu, s.slot), &(nu->*s.field)) << s.slot;
        // Cleared on each round so that the marks seen below come from this store and not from an
        // earlier one.
        nu->flags = 0;
        EXPECT_EQ(nurbslink(nu, s.slot, x, 1, 0), x);
        EXPECT_EQ(nu->*s.field, x);
        EXPECT_EQ(nu->flags, NU_MARK_ALL);
        EXPECT_EQ(nurbslink(nu, s.slot, nullptr, 0, 0), x);
    }
    // One creation reference plus one for each of the eight slots. Once the creation reference is
    // gone, nurbsdellinks drops the other eight and x is freed.
    EXPECT_EQ(x->refcnt, 9);

    // Storing the record a link already holds keeps it alive.
    nurbsdel(x);
    nurbsdellinks(nu);
    EXPECT_EQ(made(), 1);
    nurbs *y = curve();
    nurbslink(nu, SLOT_TARGET, y, 1, 0);
    nurbsdel(y);  // held by the link only
    // The new value must be referenced before the old one is released. Here both are y with a
    // count of 1, so the reverse order would free it before it is stored again.
    EXPECT_EQ(nurbslink(nu, SLOT_TARGET, y, 1, 0), y);
    EXPECT_EQ(y->refcnt, 1);
    EXPECT_EQ(nu->Target, y);
    // Replacing releases the old value.
    nurbslink(nu, SLOT_TARGET, nullptr, 1, 0);
    EXPECT_EQ(made(), 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(get_nurbs_pointer(nu, 8), nullptr);
    nu->flags = 0;
    nurbs *z = curve();
    EXPECT_EQ(nurbslink(nu, -1, z, 1, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "get_nurbs_pointer: unknown type 8\nget_nurbs_pointer: unknown type -1\n");
    // A failed store takes no reference and sets no marks, so the caller still has just its own
    // reference to drop.
    EXPECT_EQ(z->refcnt, 1);
    EXPECT_EQ(nu->flags, 0u);
    EXPECT_EQ(get_nurbs_pointer(nullptr, 1), nullptr);
    EXPECT_EQ(nurbslink(nullptr, 1, z, 1, 0), nullptr);
    nurbsdel(z);
    nurbsdel(nu);
}

TEST_F(NurbsTest, AppendingToChains)
{
    nurbs *owner = nurbsalloc(Patch, Animation);
    nurbs *k[4];
    for (nurbs *&r : k)
        r = curve();
    // An empty Next2 link takes the value itself.
    nurbslink(owner, SLOT_NEXT2, k[0], 1, 1);
    EXPECT_EQ(owner->Next2, k[0]);
    // Key shapes: Target then the Next2 chain.
    nurbs *keys = nurbsalloc(Patch, Animation);
    nurbslink(keys, SLOT_TARGET, k[1], 1, 1);
    nurbslink(keys, SLOT_NEXT2, k[2], 1, 1);  // the Next2 link is empty: stored there
    // These two use 0 as the fifth argument, which stores into the slot itself; 1 would append to
    // the chain already there.
    nurbslink(k[1], SLOT_NEXT2, k[3], 1, 0);
    nurbslink(k[3], SLOT_NEXT2, k[0], 1, 0);  // k1 -> k3 -> k0
    nurbs *last = curve();
    for (nurbs *r : k)
        r->flags = 0;
    keys->flags = 0;
    // Target of keys is already taken by k[1], so the value goes to the end of a chain. That chain
    // runs through Next, which is why k[1]'s Next2 records are passed over.
    nurbslink(keys, SLOT_TARGET, last, 1, 1);  // chain of Target: follows Next
    EXPECT_EQ(k[1]->Next, last);
    nurbs *last2 = curve();
    nurbslink(k[1], SLOT_NEXT2, last2, 1, 1);  // the chain in slot 7 follows Next2
    EXPECT_EQ(k[0]->Next2, last2);
    EXPECT_EQ(keys->flags, NU_MARK_ALL);
    EXPECT_EQ(k[0]->flags, 0u);  // the chain's end is not marked
    EXPECT_EQ(last2->refcnt, 2);
    // k[0] is linked from both owner and k[3], so it outlives owner and goes when keys releases
    // k[1] and its chain. Reference counts make the order of these releases unimportant.
    for (nurbs *r : k)
        nurbsdel(r);
    nurbsdel(last);
    nurbsdel(last2);
    nurbsdel(owner);
    nurbsdel(keys);
}

TEST_F(NurbsTest, ShallowCopySharesLinks)
{
    Tree t = sweep_tree();
    hpoint p{1, 2, 3, 1};
    // A record from nurbsalloc has no point array, so one point is allocated before it can be
    // stored.
    nurbsallocpoints(t.root, 1, nullptr);
    nurbspoint(t.root, 0, 0, 0, &p, 1);
    t.root->pos = 0.5;
    t.root->auxmat[AUX_TOLERANCE] = 0.01;
    t.root->spare1[1] = 77;
    nurbsnewtags(t.root);
    nurbs *c = nurbscopy(t.root, 0);
    ASSERT_NE(c, nullptr);
    // Only the root is duplicated, which takes nine records to ten. Its links are shared, so the
    // records it points to directly gain one reference each.
    EXPECT_EQ(made(), 10);
    EXPECT_EQ(c->refcnt, 1);
    EXPECT_EQ(c->Operator_nu, t.spine);
    EXPECT_EQ(t.spine->refcnt, 2);
    for (nurbs *r : {t.contour, t.defcurve, t.trim, t.link2, t.inner, t.next})
        EXPECT_EQ(r->refcnt, 2);
    EXPECT_EQ(t.contour2->refcnt, 1);  // held by contour, which is shared
    EXPECT_NE(c->points, t.root->points);
    EXPECT_EQ(c->points[0].wy, 2.0f);
    EXPECT_EQ(c->tags, nullptr);  // without 0x2
    EXPECT_EQ(c->tmppoint, nullptr);
    EXPECT_EQ(c->scratch, nullptr);
    EXPECT_EQ(c->pos, 0.5);
    EXPECT_EQ(c->auxmat[AUX_TOLERANCE], 0.01);
    EXPECT_EQ(c->spare1[1], 77);
    EXPECT_EQ(c->flags, t.root->flags);
    nurbsdel(c);
    EXPECT_EQ(t.spine->refcnt, 1);
    nurbsdel(t.root);
}

TEST_F(NurbsTest, DeepCopySharesNothing)
{
    Tree t = sweep_tree();
    nurbsnewtags(t.spine);
    setnetagpoint(t.spine->tags, 1, 1, 0);
    nurbs *c = nurbscopy(t.root, NU_COPY_DEEP | NU_COPY_TAGS);
    ASSERT_NE(c, nullptr);
    // Nine originals and nine copies: contour2 is copied too, although it is reached only through
    // contour.
    EXPECT_EQ(made(), 18);
    struct {
        nurbs *orig, *copy;
    } pairs[] = {{t.spine, c->Operator_nu}, {t.contour, c->Target},
                 {t.contour2, c->Target ? c->Target->Next2 : nullptr},
                 {t.defcurve, c->Defcurves}, {t.trim, c->Trims},
                 {t.link2, c->Link2},        {t.inner, c->In},
                 {t.next, c->Next}};
    for (auto &p : pairs) {
        ASSERT_NE(p.copy, nullptr);
        EXPECT_NE(p.copy, p.orig);
        EXPECT_EQ(p.copy->refcnt, 1);
        EXPECT_EQ(p.orig->refcnt, 1);
        EXPECT_NE(p.copy->points, p.orig->points);
        EXPECT_NE(p.copy->knotv[KNOT_U].knots, p.orig->knotv[KNOT_U].knots);
        EXPECT_EQ(knots_of(p.copy->knotv[KNOT_U]), knots_of(p.orig->knotv[KNOT_U]));
    }
    ASSERT_NE(c->Operator_nu->tags, nullptr);
    EXPECT_NE(c->Operator_nu->tags, t.spine->tags);
    EXPECT_EQ(countnetag(c->Operator_nu->tags), 1);
    // Later edits of the original do not reach the copy.
    hpoint moved{5, 5, 5, 1};
    nurbspoint(t.spine, 0, 0, 1, &moved, 1);
    EXPECT_EQ(c->Operator_nu->points[1].wx, 0.0f);
    nurbsdel(c);
    EXPECT_EQ(made(), 9);

    // Dropping the operands leaves out Operator_nu, Target and Next2, and contour2 along with
    // contour. The root, defcurve, trim, link2, inner and next remain, which is the 6 counted
    // below.
    nurbs *bare = nurbscopy(t.root, NU_COPY_DEEP | NU_COPY_NOOPERANDS);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Operator_nu, nullptr);
    EXPECT_EQ(bare->Target, nullptr);
    EXPECT_EQ(bare->Next2, nullptr);
    EXPECT_NE(bare->Next, nullptr);
    EXPECT_NE(bare->In, nullptr);
    EXPECT_NE(bare->Defcurves, nullptr);
    EXPECT_EQ(bare->oper, Sweep);
    EXPECT_EQ(made(), 9 + 6);
    nurbsdel(bare);
    nurbsdel(t.root);
}

TEST_F(NurbsTest, CopyWithoutKnotsOrPoints)
{
    nurbs *c = curve();
    c->knotv[KNOT_U].reserved = 5;
    nurbs *e = nurbscopy(c, NU_COPY_NOKNOTS | NU_COPY_NOPOINTS);
    ASSERT_NE(e, nullptr);
    const knotvector &kv = e->knotv[KNOT_U];
    EXPECT_EQ(kv.order, 0);
    EXPECT_EQ(kv.n, 1);
    EXPECT_EQ(kv.knots, nullptr);
    // Only order, n and the knot array are reset to the empty state; other fields of the vector
    // are still carried over.
    EXPECT_EQ(kv.reserved, 5);
    EXPECT_EQ(e->points, nullptr);
    EXPECT_EQ(e->maxpoints, 0);
    // The copy's own vectors are empty and would give a count of 1, so the number of points has to
    // be taken from the source.
    nurbs *k = nurbscopy(c, NU_COPY_NOKNOTS);  // points: nu's count
    ASSERT_NE(k->points, nullptr);
    EXPECT_EQ(k->maxpoints, 4);
    nurbsdel(k);
    nurbsdel(e);
    nurbsdel(c);
    EXPECT_EQ(nurbscopy(nullptr, 1), nullptr);
}

TEST_F(NurbsTest, DeepCopyOfACycleStops)
{
    nurbs *a = curve(), *b = curve();
    nurbslink(a, SLOT_NEXT, b, 1, 0);
    // Both records now hold a reference to each other, so dropping the creation references alone
    // would never bring either count to 0. The link is cleared by hand at the end for that reason.
    nurbslink(b, SLOT_IN, a, 1, 0);  // a -> b -> a
    testing::internal::CaptureStderr();
    nurbs *c = nurbscopy(a, NU_COPY_DEEP);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nurbscopy: cyclic link\n");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Next, nullptr);
    // The copy leaves the link that would close the loop null, so it holds no cycle and one
    // nurbsdel frees it.
    EXPECT_EQ(c->Next->In, nullptr);
    nurbsdel(c);
    nurbslink(b, SLOT_IN, nullptr, 1, 0);  // break the cycle
    nurbsdel(b);
    nurbsdel(a);
}

TEST_F(NurbsTest, PointsWeightsAndKnots)
{
    nurbs *c = curve();
    c->flags = 0;
    // Coordinates are stored multiplied by the weight, so this is the point (1, 2, 3) with weight
    // 2.
    hpoint p{2, 4, 6, 2}, q;
    struct {
        int32_t w, v, u, ok;
    } idx[] = {{0, 0, 0, 1}, {0, 0, 3, 1}, {0, 0, 4, 0}, {0, 0, -1, 0},
               {0, 1, 0, 0}, {1, 0, 0, 0}, {-1, 0, 0, 0}};
    // Indexes are checked per direction: u runs from 0 to 3, and an unused v or w accepts only 0.
    for (auto &i : idx) {
        EXPECT_EQ(nurbspoint(c, i.w, i.v, i.u, &p, 1), i.ok) << i.w << i.v << i.u;
        EXPECT_EQ(nurbspoint(c, i.w, i.v, i.u, &q, 0), i.ok);
    }
    EXPECT_EQ(c->flags, NU_MARK_POINTS);
    EXPECT_EQ(c->points[3].wz, 6.0f);

    float w = 4;
    // The last two arguments are store and keep the location. Going from weight 2 to 4 with the
    // location kept doubles the stored values: 2, 4, 6 become 4, 8, 12.
    ASSERT_EQ(nurbsweight(c, 0, 0, 3, &w, 1, 1), 1);
    EXPECT_EQ(c->points[3].wx, 4.0f);  // (1, 2, 3) kept
    EXPECT_EQ(c->points[3].wz, 12.0f);
    w = 1;
    // Without keeping the location only w changes, so 4, 8, 12 over weight 1 now stands for (4, 8,
    // 12) and no longer (1, 2, 3).
    ASSERT_EQ(nurbsweight(c, 0, 0, 3, &w, 1, 0), 1);
    EXPECT_EQ(c->points[3].wx, 4.0f);  // coordinates kept, point moves
    EXPECT_EQ(c->points[3].w, 1.0f);
    w = 0;
    EXPECT_EQ(nurbsweight(c, 0, 0, 3, &w, 0, 0), 1);
    EXPECT_EQ(w, 1.0f);
    w = 0;
    testing::internal::CaptureStderr();
    // Zero is refused because the location is found by dividing by the weight; the old weight
    // stays in place.
    EXPECT_EQ(nurbsweight(c, 0, 0, 3, &w, 1, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nurbsweight: weight 0 refused\n");
    EXPECT_EQ(c->points[3].w, 1.0f);
    EXPECT_EQ(nurbsweight(c, 0, 0, 9, &w, 0, 0), 0);

    float k = 0;
    // Direction 2 is u. Its vector has 8 knots, so 7 is the last valid index and 8 is refused
    // below.
    EXPECT_EQ(nurbsknotvalue(c, 2, 7, &k, 0), 1);
    EXPECT_EQ(k, 1.0f);
    // 0.75 fits between the neighbours 0 at index 3 and 1 at index 5, so the knots stay in
    // ascending order.
    k = 0.75f;
    c->flags = 0;
    EXPECT_EQ(nurbsknotvalue(c, 2, 4, &k, 1), 1);
    EXPECT_EQ(c->knotv[KNOT_U].knots[4], 0.75f);
    EXPECT_EQ(c->flags, NU_MARK_POINTS);
    EXPECT_EQ(nurbsknotvalue(c, 2, 8, &k, 0), 0);
    EXPECT_EQ(nurbsknotvalue(c, 2, -1, &k, 0), 0);
    EXPECT_EQ(nurbsknotvalue(c, 1, 0, &k, 0), 0);  // empty v vector
    EXPECT_EQ(nurbsknotvalue(c, 3, 0, &k, 0), 0);
    nurbsdel(c);
    EXPECT_EQ(nurbspoint(nullptr, 0, 0, 0, &p, 0), 0);
}

TEST_F(NurbsTest, PointArrayGrowsAndIsAdopted)
{
    nurbs *c = curve();
    hpoint p{1, 2, 3, 1};
    nurbspoint(c, 0, 0, 2, &p, 1);
    ASSERT_EQ(nurbsallocpoints(c, 10, nullptr), 10);
    EXPECT_EQ(c->maxpoints, 10);
    EXPECT_EQ(c->points[2].wy, 2.0f);  // contents kept
    EXPECT_EQ(c->points[9].w, 1.0f);   // new points are the default point
    hpoint *array = c->points;
    // A smaller request lowers maxpoints but keeps the array and its real capacity, which is why a
    // later request for 10 needs no new allocation.
    EXPECT_EQ(nurbsallocpoints(c, 3, nullptr), 3);
    EXPECT_EQ(c->points, array);  // never shrunk
    EXPECT_EQ(c->maxpoints, 3);
    EXPECT_EQ(nurbsallocpoints(c, -1, nullptr), 4);  // pointcount
    EXPECT_EQ(c->points, array);
    EXPECT_EQ(c->points[2].wy, 2.0f);
    EXPECT_EQ(nurbsallocpoints(c, 10, nullptr), 10);  // the array held 10 already
    EXPECT_EQ(c->points, array);
    // Passing the record's own array must not free it as the old one before adopting it.
    EXPECT_EQ(nurbsallocpoints(c, 4, c->points), 4);  // its own array: kept
    EXPECT_EQ(c->points, array);
    hpoint *other = hpointdefault(6);
    // Ownership of other passes to the record, which releases it with nurbsdel; the test does not
    // free it.
    EXPECT_EQ(nurbsallocpoints(c, 6, other), 6);
    EXPECT_EQ(c->points, other);
    testing::internal::CaptureStderr();
    // A failed request returns 0 and must leave the existing array and maxpoints untouched.
    EXPECT_EQ(nurbsallocpoints(c, HPOINT_MAXCOUNT + 1, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(c->points, other);
    EXPECT_EQ(c->maxpoints, 6);
    EXPECT_EQ(nurbsallocpoints(nullptr, 3, nullptr), 0);

    nurbsnewtags(c);
    ASSERT_NE(c->tags, nullptr);
    // The tag array follows the point count from the knot vectors, 4, and not the 6 points of
    // room. A second call keeps the tags already there.
    EXPECT_EQ(c->tags->size, 4);
    netag *first = c->tags;
    nurbsnewtags(c);
    EXPECT_EQ(c->tags, first);
    nurbsdel(c);
}

TEST_F(NurbsTest, MakeNurbsFromKnotVectors)
{
    float ku[] = {0, 0, 0, 1, 1, 1}, kv[] = {0, 0, 1, 1};
    // The fields in use are order, n and the knot array. A vector with order 0 and no knots counts
    // as an absent direction, just as a null pointer does.
    knotvector u{0, 3, 3, 0, ku}, v{0, 2, 2, 0, kv}, empty{0, 0, 1, 0, nullptr};
    hpoint pts[6];
    for (int i = 0; i < 6; i++)
        pts[i] = hpoint{static_cast<float>(i), 0, 0, 1};
    nurbs *p = makenurbs(&empty, &v, &u, pts);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, Patch);
    EXPECT_EQ(p->flags, 0x220Fu);
    // ku is a local array, so the record needs a copy of its own that it can free.
    EXPECT_NE(p->knotv[KNOT_U].knots, ku);
    EXPECT_EQ(knots_of(p->knotv[KNOT_V]), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(p->knotv[KNOT_W].knots, nullptr);
    EXPECT_EQ(p->maxpoints, 6);
    EXPECT_EQ(p->points[5].wx, 5.0f);
    nurbsdel(p);

    nurbs *c = makenurbs(nullptr, nullptr, &u, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, Curve);
    EXPECT_EQ(c->points[2].w, 1.0f);  // default points
    nurbsdel(c);

    nurbs *h = makenurbs(&v, &v, &u, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, HyperPatch);
    // 2 * 2 * 3 points, the product of n over w, v and u.
    EXPECT_EQ(nurbspointcount(h), 12);
    nurbsdel(h);

    // huge claims far more knots than the six in ku, so it has to be refused before the array is
    // read.
    knotvector bad{0, 1, 3, 0, ku}, huge{0, 3, 0x7fffff00, 0, ku};
    testing::internal::CaptureStderr();
    EXPECT_EQ(makenurbs(nullptr, nullptr, &bad, nullptr), nullptr);
    EXPECT_EQ(makenurbs(nullptr, nullptr, &huge, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "makenurbs: bad knot vector: order 1 n 3\n"
              "makenurbs: bad knot vector: order 3 n 2147483392\n");
}

TEST_F(NurbsTest, MakeOperLinksAndEvaluates)
{
    // The handler table outlives this test, so the previous handler is kept and put back once the
    // checks are done.
    nurbs_handler old = set_nurbs_handler(Ruled, recording_handler);
    nurbs *a = curve(), *b = curve();
    a->flags = b->flags = 0;
    handler_calls = 0;
    nurbs *r = makeoper(Ruled, a, b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, Patch);
    EXPECT_EQ(r->oper, Ruled);
    EXPECT_EQ(r->refcnt, 1);
    EXPECT_EQ(r->Operator_nu, a);
    EXPECT_EQ(r->Target, b);
    EXPECT_EQ(a->refcnt, 2);
    // Linking marks the operands as well as the new record, which is why their flags were cleared
    // first.
    EXPECT_EQ(a->flags, NU_MARK_ALL);
    EXPECT_EQ(b->flags, NU_MARK_ALL);
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(handler_saw_a, a);
    set_nurbs_handler(Ruled, old);

    // An operator without a handler is reported, yet the record is still returned with its operand
    // linked. The third reference on a is that link, next to the creator's and the one from r.
    testing::internal::CaptureStderr();
    nurbs *odd = makeoper(FFD, a, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "makeoper: unknown operator 3\n");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->oper, FFD);
    EXPECT_EQ(a->refcnt, 3);
    nurbsdel(odd);
    nurbsdel(r);
    nurbsdel(a);
    nurbsdel(b);
}

TEST_F(NurbsTest, FlagsAndNames)
{
    nurbs *c = curve();
    EXPECT_EQ(nurbsflags(c, 0, 0), 0x220Fu);
    // The second argument is set and the third cleared: 0x220F loses its low 0x000F and gains
    // 0x1000, giving 0x3200. With both 0 the call only reads.
    EXPECT_EQ(nurbsflags(c, NU_ACTIVE, NU_CHANGEBITS), 0x3200u);
    EXPECT_EQ(nurbsflags(c, 0x70000000u, 0), 0x70003200u);
    EXPECT_EQ(nurbsflags(nullptr, 1, 0), 0u);
    nurbsdel(c);
    EXPECT_STREQ(nurbstypename(HyperPatch), "HyperPatch");
    EXPECT_STREQ(nurbstypename(7), "unknown");
    EXPECT_STREQ(nurbsopername(NurbsTimecurve), "NurbsTimecurve");
    EXPECT_STREQ(nurbsopername(12), "unknown");
    EXPECT_STREQ(nurbsopername(-1), "unknown");
    int32_t w, v, u;
    // With no record the outputs are still written, as zeros, so callers do not read unset values.
    nurbsindex3(nullptr, 5, &w, &v, &u);
    EXPECT_EQ(u, 0);
}

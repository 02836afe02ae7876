/*
 * Builds small trees of records by hand and checks how walks, change checks and edits follow their
 * links. A change travels as low bits in a record's flags: chknurbs returns them and runs the
 * handler registered for the operator, and operand_handler clears its operands' bits after a
 * rebuild so that the next check finds nothing. hang hands a record over to its slot, so deleting
 * the root releases the tree beneath it. The fixture compares the number of live records before
 * and after each test, which catches a reference counted wrongly even where the pointers look
 * right.
 */
#include <gtest/gtest.h>

#include <vector>

#include "build/sweep.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/closing.h"
#include "edit/nurbssplit.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

nurbs *curve4()
{
    return newnurbs(0, 0, 4, 0, 0, 4);
}

// Links value into nu's slot and gives up the creator's reference.
nurbs *hang(nurbs *nu, int32_t slot, nurbs *value, int32_t append = 0)
{
    // Linking comes first: deleting the value before a link holds it would free it. Afterwards the
    // slot owns the record and the returned pointer is borrowed, good as long as the tree keeps
    // it.
    nurbslink(nu, slot, value, 1, append);
    nurbsdel(value);
    return value;
}

// nurbswalk adds up what the callback returns, so answering 1 makes its result the number of
// records visited; the vector keeps their order.
int32_t collect(nurbs *nu, void *data)
{
    static_cast<std::vector<nurbs *> *>(data)->push_back(nu);
    return 1;
}

int32_t collect_count(nurbs *, void *)
{
    return 1;
}

// Installs a handler for one test and puts the old one back afterwards.
class HandlerScope {
  public:
    // set_nurbs_handler returns the handler it replaces. The destructor puts that one back even
    // when a failed ASSERT leaves the test early.
    HandlerScope(int32_t oper, nurbs_handler h) : oper_(oper), old_(set_nurbs_handler(oper, h)) {}
    ~HandlerScope() { set_nurbs_handler(oper_, old_); }

  private:
    int32_t oper_;
    nurbs_handler old_;
};

// A handler gets no data argument, so the count is a global that a test must set to 0 before use.
int handler_calls = 0;

int32_t counting_handler(nurbs *)
{
    handler_calls++;
    return 0;
}

// A stand-in operator handler: rebuilds when an operand reports a change.
int32_t operand_handler(nurbs *nu)
{
    // The single | checks both operands; with || a change in the first would leave the second
    // unchecked. An absent operand answers 0.
    int32_t changed = chknurbs(nu->Operator_nu) | chknurbs(nu->Target);
    if (!changed)
        return 0;
    if (nu->Operator_nu)
        nu->Operator_nu->flags &= ~NU_CHANGEBITS;
    if (nu->Target)
        nu->Target->flags &= ~NU_CHANGEBITS;
    nu->flags |= NU_REDISPLAY;
    return changed;
}

class NurbsWalk : public testing::Test {
  protected:
    void SetUp() override { baseline_ = nurbs_live_count(); }
    void TearDown() override { EXPECT_EQ(nurbs_live_count(), baseline_) << "records leaked or freed twice"; }

  private:
    int64_t baseline_ = 0;
};

}  // namespace

// Three objects, the second with two records in its In list: the walk visits
// each record before its Next, In and Link2 subtrees and skips operands.
TEST_F(NurbsWalk, WalkVisitsNextInAndLink2)
{
    nurbs *a = curve4();
    nurbs *b = hang(a, SLOT_NEXT, curve4());
    nurbs *c = hang(b, SLOT_NEXT, curve4());
    nurbs *in1 = hang(b, SLOT_IN, curve4());
    nurbs *in2 = hang(in1, SLOT_NEXT, curve4());
    // These five hang in slots that the walk does not follow: ten records exist, five are visited.
    hang(a, SLOT_OPERATOR_NU, curve4());
    hang(a, SLOT_TARGET, curve4());
    hang(b, SLOT_TRIMS, curve4());
    hang(c, SLOT_NEXT2, curve4());
    hang(c, SLOT_DEFCURVES, curve4());
    std::vector<nurbs *> seen;
    EXPECT_EQ(nurbswalk(a, collect, &seen), 5);
    EXPECT_EQ(seen, (std::vector<nurbs *>{a, b, c, in1, in2}));

    nurbs *l2 = hang(in2, SLOT_LINK2, curve4());
    seen.clear();
    EXPECT_EQ(nurbswalk(a, collect, &seen), 6);
    EXPECT_EQ(seen.back(), l2);
    EXPECT_EQ(nurbswalk(nullptr, collect, &seen), 0);
    nurbsdel(a);
}

TEST_F(NurbsWalk, ChknurbsAnswersWithChangeBitsAndLogsUnknownOperators)
{
    struct {
        int32_t oper;
        const char *log;
    } cases[] = {{Nonoperator, ""}, {FFD, ""}, {12, "chknurbs: unknown operator\n"}, {-1, "chknurbs: unknown operator\n"}};
    for (const auto &c : cases) {
        nurbs *nu = curve4();
        nu->oper = c.oper;
        // The low four bits, 5, are the answer; 0x2200 lies outside the change bits and must not
        // appear in it.
        nu->flags = 0x2205;
        LogCapture log;
        EXPECT_EQ(chknurbs(nu), 5) << c.oper;
        EXPECT_EQ(log.text(), c.log) << c.oper;
        nurbsdel(nu);
    }
    EXPECT_EQ(chknurbs(nullptr), 0);
}

TEST_F(NurbsWalk, DispatchRunsTheRegisteredHandlerAndChecksTrims)
{
    EXPECT_EQ(set_nurbs_handler(MaxOper, counting_handler), nullptr);
    EXPECT_EQ(set_nurbs_handler(Nonoperator, counting_handler), nullptr);
    EXPECT_EQ(get_nurbs_handler(Nonoperator), nullptr);
    EXPECT_EQ(get_nurbs_handler(FFD), chkffd);
    EXPECT_EQ(get_nurbs_handler(DefTwist), chkdefcurve);

    HandlerScope swing(Swing, counting_handler);
    HandlerScope sweep(Sweep, operand_handler);
    nurbs *spine = curve4();
    nurbs *contour = curve4();
    nurbs *op = nurbsalloc(Patch, Sweep);
    nurbslink(op, SLOT_OPERATOR_NU, spine, 1, 0);
    nurbslink(op, SLOT_TARGET, contour, 1, 0);
    // Trims of the operator record are checked after its handler.
    nurbs *trim = nurbsalloc(Curve, Swing);
    hang(op, SLOT_TRIMS, trim);
    op->flags = 0;
    handler_calls = 0;
    EXPECT_EQ(chknurbs(op), 0xF);  // the operands' change bits: rebuilt
    EXPECT_EQ(handler_calls, 1);
    EXPECT_TRUE(op->flags & NU_REDISPLAY);
    EXPECT_EQ(chknurbs(op), 0);  // nothing changed since
    nurbsflags(spine, NU_MARK_POINTS, 0);
    EXPECT_EQ(chknurbs(op), 1);
    nurbsdel(spine);
    nurbsdel(contour);
    nurbsdel(op);
}

TEST_F(NurbsWalk, CheckTreeOrsResultsAndClearsChangeBits)
{
    nurbs *a = curve4();
    nurbs *b = hang(a, SLOT_NEXT, curve4());
    nurbs *in = hang(b, SLOT_IN, curve4());
    // The three flags together hold change bit 4 alone, which comes from in, the record furthest
    // from the root. With a second argument of 1 its 0x2004 becomes 0x2000; bits outside the
    // change bits stay.
    a->flags = 0x2000;
    b->flags = 0x2200;
    in->flags = 0x2004;
    EXPECT_EQ(nurbschktree(a, 0), 4);
    EXPECT_EQ(in->flags, 0x2004u);
    EXPECT_EQ(nurbschktree(a, 1), 4);
    EXPECT_EQ(in->flags, 0x2000u);
    EXPECT_EQ(b->flags, 0x2200u);
    EXPECT_EQ(nurbschktree(a, 1), 0);
    EXPECT_EQ(nurbschktree(nullptr, 1), 0);
    nurbsdel(a);
}

// A deformation curve becomes the graph of its x over its own parameter; the
// record after it on the Next chain too.
TEST_F(NurbsWalk, DeformationCurveGetsGrevilleYAndWeightOne)
{
    nurbs *def = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{2, 9, 0, 2}, {3, 9, 0, 1}, {1, 9, 0, 0.5f}, {4, 4, 4, 4}});
    def->oper = DefScalex;
    nurbs *second = hang(def, SLOT_NEXT, make_curve(2, {0, 0, 1, 1}, {{5, 5, 5, 5}, {6, 6, 6, 1}}));
    def->flags = 0x2001;
    EXPECT_EQ(chknurbs(def), 1);
    // Each y is the mean of three successive inner knots: (0+0+0)/3, (0+0+1)/3, (0+1+1)/3 and
    // (1+1+1)/3. Each x is the old wx divided by its weight: 2/2, 3/1, 1/0.5 and 4/4.
    const float y[4] = {0, 1.0f / 3, 2.0f / 3, 1}, x[4] = {1, 3, 2, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(def->points[i].wy, y[i], 1e-6) << i;
        EXPECT_FLOAT_EQ(def->points[i].wx, x[i]) << i;
        EXPECT_EQ(def->points[i].w, 1.0f);
    }
    EXPECT_FLOAT_EQ(second->points[1].wy, 1.0f);
    EXPECT_FLOAT_EQ(second->points[0].wx, 1.0f);
    nurbsdel(def);
}

// With a companion the companion takes the knot vector (and room for its
// points) and its y values are made increasing.
TEST_F(NurbsWalk, DeformationCompanionGetsKnotsAndIncreasingY)
{
    nurbs *def = make_curve(4, {0, 0, 0, 0, .5f, 1, 1, 1, 1}, {{1, 0, 0, 1}, {1, .2f, 0, 1}, {1, .5f, 0, 1}, {1, .8f, 0, 1}, {1, 1, 0, 1}});
    def->oper = DefTwist;
    // The companion starts with two points whose y falls from 0.5 to 0.2. The first becomes 0, the
    // 0.2 is then already larger and stays, and the added points must go on rising.
    nurbs *B = hang(def, SLOT_TARGET, make_curve(2, {0, 0, 1, 1}, {{0, 0.5f, 0, 1}, {0, 0.2f, 0, 1}}));
    chkdefcurve(def);
    EXPECT_EQ(B->knotv[KNOT_U].n, 5);
    EXPECT_EQ(B->knotv[KNOT_U].order, 4);
    ASSERT_GE(B->maxpoints, 5);
    EXPECT_EQ(B->points[0].wy, 0.0f);
    for (int k = 1; k < 5; k++)
        EXPECT_GT(B->points[k].wy, B->points[k - 1].wy) << k;
    EXPECT_FLOAT_EQ(B->points[1].wy, 0.2f);
    nurbsdel(def);
}

TEST_F(NurbsWalk, ClampParameterWrapsClosedAndClampsOpenCurves)
{
    std::vector<float> periodic = {-1 / 3.0f, 0, 1 / 3.0f, 2 / 3.0f, 1, 4 / 3.0f};
    nurbs *closed = make_curve(2, periodic, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}}, true);
    nurbs *ends_meet = make_curve(2, {0, 0, .5f, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}});
    nurbs *open = make_curve(2, {0, 0, .5f, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}});
    // A closed curve wraps by its range 0 to 1: -0.25 gives 0.75, and 1.0 gives 0.0 because both
    // are the same place. ends_meet is not made as closed, but its first and last points coincide,
    // so 2.5 drops two whole turns to 0.5. The open curve is held at the nearer end.
    struct {
        nurbs *nu;
        double in, out;
    } cases[] = {{closed, 1.25, 0.25}, {closed, -0.25, 0.75}, {closed, 1.0, 0.0},  {ends_meet, 2.5, 0.5},
                 {open, 1.25, 1.0},    {open, -0.5, 0.0},     {open, 0.3, 0.3}};
    for (const auto &c : cases) {
        double t = c.in;
        nurbsclampparm(c.nu, &t);
        EXPECT_NEAR(t, c.out, 1e-6) << c.in;
    }
    nurbsclampparm(nullptr, nullptr);
    nurbsdel(closed);
    nurbsdel(ends_meet);
    nurbsdel(open);
}

TEST_F(NurbsWalk, UnlinkMiddleOfNextChain)
{
    nurbs *root = nurbsalloc(Curve, Nonoperator);
    nurbs *a = hang(root, SLOT_NEXT, curve4());
    nurbs *b = hang(a, SLOT_NEXT, curve4());
    nurbs *c = hang(b, SLOT_NEXT, curve4());
    nurbs *b_in = hang(b, SLOT_IN, curve4());
    // Counted after the tree is complete, so the drop by one below is b itself, with its In list
    // kept.
    int64_t before = nurbs_live_count();
    a->flags = 0;
    EXPECT_EQ(nurbsunlink(root, b), 1);
    EXPECT_EQ(a->Next, c);
    // b's In list went to the end of the chain now in its place.
    EXPECT_EQ(c->Next, b_in);
    EXPECT_EQ(a->flags & 0x200F, 0x200Fu);
    EXPECT_EQ(nurbs_live_count(), before - 1);
    // c lost b's reference and gained a's; a count of 2 would mean the old link was not given up.
    EXPECT_EQ(c->refcnt, 1);
    EXPECT_EQ(b_in->refcnt, 1);
    EXPECT_EQ(nurbsunlink(root, b_in), 1);
    EXPECT_EQ(c->Next, nullptr);
    nurbs *stranger = curve4();
    EXPECT_EQ(nurbsunlink(root, stranger), 0);
    nurbsdel(stranger);
    nurbsdel(root);
}

// An Animation key shape in a Target slot is replaced by its Next, which
// becomes the Animation with the node's values, operands and key chain.
TEST_F(NurbsWalk, UnlinkAnimationNodeFromTargetSlot)
{
    nurbs *owner = nurbsalloc(Patch, Sweep);
    nurbs *node = hang(owner, SLOT_TARGET, nurbsalloc(Curve, Animation));
    nurbs *next = hang(node, SLOT_NEXT, curve4());
    nurbs *key2 = hang(node, SLOT_NEXT2, curve4());
    nurbs *time = hang(node, SLOT_OPERATOR_NU, curve4());
    node->auxmat[AUX_FRAME] = 12;
    node->auxmat[AUX_TIME] = 0.5;
    node->pos = 0.25;
    node->flags |= NU_ACTIVE;
    EXPECT_EQ(nurbsunlink(owner, node), 1);
    EXPECT_EQ(owner->Target, next);
    EXPECT_EQ(next->oper, Animation);
    EXPECT_EQ(next->auxmat[AUX_FRAME], 12.0);
    EXPECT_EQ(next->auxmat[AUX_TIME], 0.5);
    EXPECT_EQ(next->pos, 0.25);
    // The unlinked node goes away while its operand and key chain live on in next, so their
    // references must move over with the pointers.
    EXPECT_EQ(next->Operator_nu, time);
    EXPECT_EQ(next->Next2, key2);
    EXPECT_TRUE(next->flags & NU_ACTIVE);

    // An Animation node with neither Next nor In stays where it is.
    nurbs *lone = hang(next, SLOT_DEFCURVES, nurbsalloc(Curve, Animation));
    // Nothing hangs on this node that could take over its values, so it is refused with the same 0
    // as a record that is not found.
    EXPECT_EQ(nurbsunlink(owner, lone), 0);
    EXPECT_EQ(next->Defcurves, lone);
    nurbsdel(owner);
}

TEST_F(NurbsWalk, FlattenMovesNestedInListsToTheChainEnd)
{
    nurbs *a = curve4();
    nurbs *b = hang(a, SLOT_NEXT, curve4());
    nurbs *c = hang(a, SLOT_IN, curve4());
    nurbs *d = hang(c, SLOT_NEXT, curve4());
    nurbs *e = hang(c, SLOT_IN, curve4());
    // c brings its Next chain along to the end behind b, and its own In list, e, then goes behind
    // d.
    nurbsflattenin(a);
    std::vector<nurbs *> chain;
    for (nurbs *r = a; r; r = r->Next) {
        chain.push_back(r);
        EXPECT_EQ(r->In, nullptr);
    }
    EXPECT_EQ(chain, (std::vector<nurbs *>{a, b, c, d, e}));
    // A moved record must keep one reference; 2 would mean that its old link still counts.
    for (nurbs *r : chain)
        EXPECT_EQ(r->refcnt, 1);
    nurbsdel(a);
}

TEST_F(NurbsWalk, ToggleOperatorTwiceRebuildsAtTheNextCheck)
{
    HandlerScope sweep(Sweep, operand_handler);
    nurbs *spine = curve4();
    nurbs *contour = curve4();
    nurbs *op = makeoper(Sweep, spine, contour);
    nurbsdel(spine);
    nurbsdel(contour);
    EXPECT_EQ(chknurbs(op) & ~NU_CHANGEBITS, 0);
    op->flags = 0;
    nurbstoggleoper(op);
    EXPECT_EQ(op->oper, Nonoperator);
    // While switched off, the operator's number is kept in the top four bits of flags, so code
    // that overwrites flags in this state loses it.
    EXPECT_EQ(op->flags >> 28, uint32_t(Sweep));
    EXPECT_EQ(chknurbs(op), 0);
    nurbstoggleoper(op);
    EXPECT_EQ(op->oper, Sweep);
    EXPECT_NE(chknurbs(op), 0);
    EXPECT_TRUE(op->flags & NU_REDISPLAY);
    // Other operators are left alone.
    nurbs *anim = nurbsalloc(Curve, Animation);
    nurbstoggleoper(anim);
    EXPECT_EQ(anim->oper, Animation);
    nurbsdel(anim);
    nurbsdel(op);
}

TEST_F(NurbsWalk, ContourPositionOnlyForContoursOfTheSweep)
{
    nurbs *sweep = nurbsalloc(Patch, Sweep);
    hang(sweep, SLOT_OPERATOR_NU, make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {0, 0, 1, 1}}));
    nurbs *first = hang(sweep, SLOT_TARGET, curve4());
    nurbs *second = hang(first, SLOT_NEXT2, curve4());
    nurbs *other = curve4();
    double t = 1.5;
    second->flags = first->flags = 0;
    // 1.5 lies beyond the spine's range 0 to 1, so both t and the stored position become 1. A last
    // argument of 1 stores the position; 0, as further down, reads the stored one into t.
    sweepcontourpos(sweep, second, &t, 1);
    EXPECT_EQ(second->pos, 1.0);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(second->flags & 0x200F, 0x200Fu);
    EXPECT_EQ(first->flags, 0x2000u);
    t = 0.4;
    sweepcontourpos(sweep, other, &t, 1);
    EXPECT_EQ(other->pos, 0.0);
    sweepcontourpos(sweep, second, &t, 0);
    EXPECT_EQ(t, 1.0);
    nurbsdel(other);
    nurbsdel(sweep);
}

TEST_F(NurbsWalk, BoundingBoxOfRecordAndSubtrees)
{
    // Points are divided by their weight before they are compared: {2, 2, 2, 2} is (1, 1, 1), so
    // this record spans (-1, 1, 0) to (1, 3, 1). The In record's (5, 0, -4) counts once the second
    // argument is 1.
    nurbs *a = make_curve(2, {0, 0, 1, 1}, {{2, 2, 2, 2}, {-1, 3, 0, 1}});
    hang(a, SLOT_IN, make_curve(2, {0, 0, 1, 1}, {{5, 0, -4, 1}, {0, 0, 0, 1}}));
    point3 lo, hi;
    EXPECT_EQ(nurbsbbox(a, 0, &lo, &hi), 1);
    EXPECT_EQ(lo.x, -1.0);
    EXPECT_EQ(hi.y, 3.0);
    EXPECT_EQ(lo.z, 0.0);
    EXPECT_EQ(nurbsbbox(a, 1, &lo, &hi), 1);
    EXPECT_EQ(hi.x, 5.0);
    EXPECT_EQ(lo.z, -4.0);
    EXPECT_EQ(nurbsbbox(nullptr, 1, &lo, &hi), 0);
    nurbsdel(a);
}

TEST_F(NurbsWalk, ReparametrisationUsesCentripetalParameters)
{
    nurbs *nu = make_curve(2, {0, 0, .5f, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {5, 0, 0, 1}});
    nu->flags = 0;
    EXPECT_EQ(nurbsreparam(nu), 0x2001u);
    // The chords 1 and 4 enter by their square roots 1 and 2, which puts the middle point at
    // 1/(1+2); plain chord lengths would give 1/5. At order 2 the inner knot is that parameter
    // itself.
    EXPECT_NEAR(nu->knotv[KNOT_U].knots[2], 1.0 / 3.0, 1e-6);
    nurbs *patch = newnurbs(0, 2, 2, 0, 2, 2);
    LogCapture log;
    EXPECT_EQ(nurbsreparam(patch), 1u);
    EXPECT_EQ(log.text(), "nurbsreparam: only implemented for curves\n");
    nurbsdel(patch);
    nurbsdel(nu);
}

TEST_F(NurbsWalk, DeformationCurvesAreCollectedFirstOfEachKind)
{
    nurbs *sy = curve4();
    sy->oper = DefScaley;
    nurbs *tw = hang(sy, SLOT_NEXT, curve4());
    tw->oper = DefTwist;
    nurbs *odd = hang(tw, SLOT_NEXT, curve4());
    nurbs *sy2 = hang(odd, SLOT_NEXT, curve4());
    sy2->oper = DefScaley;
    for (nurbs *r : {sy, tw, odd, sy2})
        r->flags = 0;
    tw->flags = 0x2002;
    LogCapture log;
    // The 2 is the change bit of tw, not the number of curves found.
    EXPECT_EQ(collect_defcurves(sy), 2);
    EXPECT_EQ(log.text(), "walk_defcurves: unknown deformation 0\n");
    const defcurve_set *set = current_defcurves();
    EXPECT_EQ(set->found, DEFCURVE_SCALEY | DEFCURVE_TWIST);
    // sy2 is of the same kind but comes later on the chain, so it does not replace sy.
    EXPECT_EQ(set->scaley, sy);
    EXPECT_EQ(set->twist, tw);
    EXPECT_EQ(set->scalex, nullptr);
    EXPECT_EQ(tw->flags, 0x2002u);
    EXPECT_EQ(chkdefcurves(sy), 2);
    EXPECT_EQ(tw->flags, 0x2000u);
    EXPECT_EQ(chkdefcurves(nullptr), 0);
    // The set is shared state: it describes the latest collection, here one that found nothing.
    EXPECT_EQ(current_defcurves()->found, 0);
    nurbsdel(sy);
}

// A link cycle (which the system never builds) ends the walk and the check
// with a message instead of running out of stack.
TEST_F(NurbsWalk, LinkCyclesAreCutOff)
{
    nurbs *a = curve4();
    a->Next = a;  // raw store: no reference, undone below
    LogCapture log;
    int32_t visited = nurbswalk(a, collect_count, nullptr);
    EXPECT_GT(visited, 100);
    EXPECT_EQ(log.text(), "nurbswalk: links too deep (cycle?)\n");
    // The link holds no counted reference, so it has to be cleared before nurbsdel, which would
    // otherwise release a through it.
    a->Next = nullptr;

    HandlerScope sweep(Sweep, operand_handler);
    nurbs *op = nurbsalloc(Patch, Sweep);
    // op is its own operand: operand_handler calls chknurbs on it, which runs the handler again,
    // until the depth limit ends it.
    op->Operator_nu = op;
    LogCapture log2;
    chknurbs(op);
    EXPECT_EQ(log2.text(), "chknurbs: links too deep (cycle?)\n");
    op->Operator_nu = nullptr;
    nurbsdel(op);
    nurbsdel(a);
}

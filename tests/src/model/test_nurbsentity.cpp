// The NURBS entity classes: registration, redraw tests, picking, selecting,
// data copies and undo snapshots.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "framework/entity.h"
#include "framework/property.h"
#include "model/nurbsentity.h"
#include "nurbs_testutil.h"
#include "recording_win3d.h"
#include "view/wireframe.h"
#include "x/colours.h"

namespace {

using nurbstest::make_curve;
using nurbstest::make_patch;

// The two control points run from x 0 to x 1 at height y, so a test can tell its curves apart by
// y. The caller owns the returned reference and must release it, or TearDown reports a leak.
nurbs *line_curve(float y)
{
    return make_curve(2, {0, 0, 1, 1}, {{0, y, 0, 1}, {1, y, 0, 1}});
}

// Builds the n + k knots for n control points of order k: k zeros, n - k evenly spaced inner
// knots, then k ones. For uniform(4, 2) that is 0, 0, 1/3, 2/3, 1, 1.
std::vector<float> uniform(int n, int k)
{
    std::vector<float> t;
    for (int i = 0; i < k; i++)
        t.push_back(0);
    for (int i = 1; i < n - k + 1; i++)
        t.push_back(float(i) / float(n - k + 1));
    for (int i = 0; i < k; i++)
        t.push_back(1);
    return t;
}

// A 4 x 3 patch (n_u 4, n_v 3).
nurbs *patch_4x3()
{
    // u runs fastest, so point (u, v) sits at index 4 * v + u. The pick and select tests rely on
    // this when they use index 9 for u 1, v 2.
    std::vector<hpoint> pts;
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 4; u++)
            pts.push_back({float(u), float(v), 0, 1});
    return make_patch(2, uniform(3, 2), 3, 2, uniform(4, 2), 4, pts);
}

// One call of the enter_pick_selection hook, kept so that a test can look at priority, distance
// and pick data afterwards.
struct candidate {
    int32_t priority;
    float distance;
    opdata data;
};

// The list outlives a single test, so SetUp has to empty it.
std::vector<candidate> &candidates()
{
    static std::vector<candidate> c;
    return c;
}

// Stores the pick data by value, so the tests don't depend on the caller's opdata after the call.
// The return value of 1 does not by itself make pick_a_nurbs report a hit.
int record_candidate(int32_t priority, float distance, const opdata *data)
{
    candidates().push_back({priority, distance, *data});
    return 1;
}

// What the box pick reports next: (kind, a1, a2, a3, distance).
struct scripted_hit {
    int32_t kind;
    double a1, a2, a3, d;
};
// Hits are replayed in list order by scripted_pick. An empty script plays the part of a pick that
// finds nothing.
std::vector<scripted_hit> &script()
{
    static std::vector<scripted_hit> s;
    return s;
}
// The kind of the hit being reported; the nurbs_sel_type hook hands it to the code under test.
int32_t current_kind = 0;
// The mask of the latest box pick; -1 means that no pick has run since SetUp.
int32_t last_mask = -1;
// Corner a of the latest pick box in elements 0 to 2, corner b in 3 to 5.
double last_box[6];

// Stands in for the box pick: it notes the mask and box it was asked for, then replays the script
// through the hit callback. It does not filter by mask, so a script can report kinds that were not
// requested.
void scripted_pick(nurbs *nu, const double[16], int32_t mask, const double a[3], const double b[3],
                   void (*hit)(nurbs *, double, double, double, double))
{
    last_mask = mask;
    for (int i = 0; i < 3; i++) {
        last_box[i] = a[i];
        last_box[3 + i] = b[i];
    }
    for (const scripted_hit &h : script()) {
        // Must be set before the callback runs, because the kind is not among the callback's
        // arguments and is asked for through the nurbs_sel_type hook.
        current_kind = h.kind;
        hit(nu, h.a1, h.a2, h.a3, h.d);
    }
}

// The model and window set-up as the model module would keep them.
struct fake_model {
    // Holds one reference, which set_current_model drops when the model is replaced.
    nurbs *model = nullptr;
    int stack_id = 0;          // the "global window-context stack"
    std::set<int *> stacks;    // live copies
    display_callback *model_dc = nullptr;
} fake;

// Each copy gets its own allocation and is listed in fake.stacks until it is freed, so an empty
// set at the end of a test proves that no copy leaked.
void *copy_stack()
{
    int *s = new int(fake.stack_id);
    fake.stacks.insert(s);
    return s;
}

// Gives each test fresh hooks, lists and draw settings, and checks that it released as many
// records as it created.
class NurbsEntityTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The property names are added before the
    // classes are registered.
    static void SetUpTestSuite()
    {
        for (const char *name : {"selection", "undo", "transformation", "trans_edit", "weight",
                                 "setaxis", "addpoint", "delpoint", "localize", "get_snap",
                                 "set_snap", "reset_traf", "make", "get_key_position",
                                 "set_key_position", "multiply", "primitive",
                                 "primitive_nondestro", "sweep_contour",
                                 "sweep_contour_nondestro", "connect"})
            add_property(name);
        register_nurbs_entities();
    }
    void SetUp() override
    {
        // Taken before the test makes any record. TearDown compares against it, so a forgotten
        // nurbsdel or one reference too many shows up as a failure.
        live_ = nurbs_live_count();
        candidates().clear();
        script().clear();
        last_mask = -1;
        nurbs_entity_hooks &h = nurbs_hooks();
        // Start from default hooks, so that only the three set below are replaced. Tests that need
        // a model add theirs with with_model_hooks.
        h = nurbs_entity_hooks{};
        h.enter_pick_selection = record_candidate;
        h.pick_nurbs_in_box = scripted_pick;
        h.nurbs_sel_type = [] { return current_kind; };
        reset_draw_settings();
        init_draw_settings();
        // Cleared after the settings are initialised, so the line counts in a test cover only its
        // own drawing.
        clear_recording();
    }
    void TearDown() override
    {
        nurbs_hooks() = nurbs_entity_hooks{};
        EXPECT_EQ(nurbs_live_count(), live_);
    }
    // Installs the fake model module's hooks.
    void with_model_hooks()
    {
        nurbs_entity_hooks &h = nurbs_hooks();
        h.current_model = [] { return fake.model; };
        h.current_nurbs_dc = [] { return fake.model_dc; };
        h.set_current_model = [](nurbs *nu) {
            // The new reference is taken before the old one is dropped; otherwise setting the
            // current model again could free it in between. The caller keeps its own reference.
            if (nu != nullptr)
                nurbsref(nu);
            if (fake.model != nullptr)
                nurbsdel(fake.model);
            fake.model = nu;
        };
        h.copy_window_setups = copy_stack;
        h.free_window_setups = [](void *s) {
            fake.stacks.erase(static_cast<int *>(s));
            delete static_cast<int *>(s);
        };
        // Only reads the copy and leaves it allocated, so one snapshot can be restored more than
        // once.
        h.replace_window_setups = [](void *s) { fake.stack_id = *static_cast<int *>(s); };
    }
    int64_t live_ = 0;
};

// ---- Registration ------------------------------------------------------------------------

TEST_F(NurbsEntityTest, RegistrationTable)
{
    const nurbs_classes &c = nurbs_entity_classes();
    ASSERT_NE(c.nurbs, nullptr);
    ASSERT_NE(c.sweep_contour, nullptr);
    EXPECT_EQ(c.numult->priority, 0);
    EXPECT_EQ(c.nurbs->priority, 1);
    EXPECT_EQ(c.framenr, property_id("framenr"));
    EXPECT_EQ(c.animation_nondestro, property_id("animation_nondestro"));

    struct Row {
        entity *cls;
        const char *property;
        int32_t kinds; // -1: the class has no entry
        int32_t undoable;
        bool defcurve_post;
    };
    // Each row gives the pick-kind mask, the undo flag and whether defcurve_changed runs after the
    // operation. The rows with -1 pin down which properties a class must not offer.
    const Row rows[] = {
        {c.numult, "transformation", 0x0B, 1, false},
        {c.numult, "selection", -1, 0, false},
        {c.timecurve, "selection", 0x43, 0, true},
        {c.timecurve, "addpoint", 0x1042, 1, true},
        {c.timecurve, "make", -1, 0, false},
        {c.timevalue, "framenr", 0x140, 0, false},
        {c.timevalue, "animation", 0x1C8, 1, true},
        {c.nurbs, "get_key_position", 0x209, 0, false},
        {c.nurbs, "transformation", 0x203, 1, false},
        {c.nurbs, "primitive", 0x2B, 1, true},
        {c.nurbs, "make", 0x1000, 1, false},
        {c.nurbs, "connect", 0x0A, 0, false},
        {c.nurbs, "multiply", 0x0B, 0, false},
        {c.nurbs, "sweep_contour", -1, 0, false},
        {c.sweep_contour, "selection", 0x03, 0, true},
        {c.sweep_contour, "localize", 0x08, 1, true},
        {c.sweep_contour, "primitive_nondestro", 0x2B, 0, false},
        {c.sweep_contour, "sweep_contour", 0x20, 1, false},
        {c.sweep_contour, "sweep_contour_nondestro", 0x20, 0, false},
        {c.sweep_contour, "make", -1, 0, false},
        {c.sweep_contour, "connect", -1, 0, false},
        {c.sweep_contour, "multiply", -1, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.cls->name) + " " + r.property);
        entity_property *ep = find_entity_property(r.cls, property_id(r.property));
        // Skip the remaining checks here, as there is no entry to dereference.
        if (r.kinds < 0) {
            EXPECT_EQ(ep, nullptr);
            continue;
        }
        ASSERT_NE(ep, nullptr);
        // The kind mask lives in cell 0 of the default data, the same place the picking tests fill
        // by hand in their prop argument.
        EXPECT_EQ(ep->default_data.cell[0].i, r.kinds);
        EXPECT_EQ(ep->undoable, r.undoable);
        EXPECT_EQ(ep->postop == defcurve_changed, r.defcurve_post);
    }
    // Walking the whole list catches extra or doubled entries, which the lookups by name above
    // would not notice.
    int count = 0;
    for (entity_property *ep = c.sweep_contour->properties; ep != nullptr; ep = ep->next)
        count++;
    EXPECT_EQ(count, 17);

    // A second registration changes nothing.
    const nurbs_classes before = c;
    // The saved value is a copy, while c refers to the live table; comparing against c itself
    // would succeed even if the classes had been replaced.
    register_nurbs_entities();
    EXPECT_EQ(nurbs_entity_classes().nurbs, before.nurbs);
    EXPECT_EQ(nurbs_entity_classes().numult, before.numult);
}

// ---- Redraw tests ------------------------------------------------------------------------

TEST_F(NurbsEntityTest, MustDisplayCoversTheNextAndInTreeAndDisplayedClearsIt)
{
    // The chain is top, its Next, that record's In and that one's Trims, so a mark on the last two
    // is found only by following several kinds of link.
    nurbs *top = line_curve(0), *next = line_curve(1), *in = line_curve(2), *trim = line_curve(3);
    nurbslink(top, SLOT_NEXT, next, 1, 0);
    nurbslink(next, SLOT_IN, in, 1, 0);
    nurbslink(in, SLOT_TRIMS, trim, 1, 0);
    // Clear the marks first, so that the initial 0 and each later result come from the one flag
    // the test sets.
    for (nurbs *n : {top, next, in, trim})
        n->flags &= ~NU_MARK_ALL;
    opdata data;
    // Stores the record without adding a reference, which is why the test ends with plain nurbsdel
    // calls and never frees data.
    make_nurbs_opdata(&data, top, 0);

    EXPECT_EQ(nurbs_must_be_displayed(&data), 0);
    in->flags |= NU_REDISPLAY;
    EXPECT_NE(nurbs_must_be_displayed(&data), 0);
    nurbs_displayed(&data);
    EXPECT_EQ(in->flags & NU_REDISPLAY, 0u);
    EXPECT_EQ(nurbs_must_be_displayed(&data), 0);

    // Trims count only with mode bit 0x08, and are cleared with it.
    trim->flags |= NU_REDISPLAY;
    EXPECT_EQ(nurbs_must_be_displayed(&data), 0);
    make_nurbs_opdata(&data, top, NI_MODE_TRIMS);
    EXPECT_NE(nurbs_must_be_displayed(&data), 0);
    nurbs_displayed(&data);
    EXPECT_EQ(nurbs_must_be_displayed(&data), 0);

    // A link cycle ends the test instead of looping.
    in->Next = top;
    EXPECT_EQ(test_must_display(top, 0), 0);
    // This pointer was set by hand and took no reference, so it is removed again before the
    // records are released.
    in->Next = nullptr;

    make_nurbs_opdata(&data, nullptr, NI_MODE_TRIMS);
    EXPECT_EQ(nurbs_must_be_displayed(&data), 0);
    // Each call drops the reference from creation; those held by the links go when the linking
    // record is freed.
    nurbsdel(top);
    nurbsdel(next);
    nurbsdel(in);
    nurbsdel(trim);
}

// Builds an animation whose keys hang off Target and continue along Next2, with a spine in
// Operator_nu. The mark goes on the second key, so the tests must walk the chain and not stop at
// Target.
TEST_F(NurbsEntityTest, SweepContourAndTimecurveTestsReadTheirLinks)
{
    nurbs *owner = line_curve(0), *key1 = line_curve(1), *key2 = line_curve(2);
    nurbs *spine = line_curve(3);
    owner->oper = Animation;
    nurbslink(owner, SLOT_OPERATOR_NU, spine, 1, 0);
    nurbslink(owner, SLOT_TARGET, key1, 1, 0);
    nurbslink(key1, SLOT_NEXT2, key2, 1, 0); // key2 after key1 on the Next2 chain
    ASSERT_EQ(key1->Next2, key2);
    for (nurbs *n : {owner, key1, key2, spine})
        n->flags &= ~NU_MARK_ALL;
    set_nurbs_handler(Animation, nullptr);
    opdata data;
    make_nurbs_opdata(&data, owner, 0);
    EXPECT_EQ(sweep_contour_must_be_displayed(&data), 0);
    key2->flags |= NU_REDISPLAY;
    EXPECT_NE(sweep_contour_must_be_displayed(&data), 0);
    EXPECT_NE(timecurve_must_be_displayed(&data), 0);
    owner->oper = Nonoperator; // keys count for animations only
    EXPECT_EQ(timecurve_must_be_displayed(&data), 0);
    timecurve_displayed(&data); // clears the keys whatever the operator
    EXPECT_EQ(key2->flags & NU_REDISPLAY, 0u);
    nurbsdel(owner);
    nurbsdel(key1);
    nurbsdel(key2);
    nurbsdel(spine);
}

// ---- Picking -------------------------------------------------------------------------------

TEST_F(NurbsEntityTest, SelectionMaskTruthTable)
{
    struct Case {
        int32_t mode, kinds, out;
    };
    // Mode bits 0x01, 0x02, 0x04 and 0x40 let through kinds 0x01, 0x06, 0x08 and 0x20; other kinds
    // pass whatever the mode. With mode 0x02, kinds 0x0F become 0x06; with mode 0, 0x1FFF loses
    // 0x2F and becomes 0x1FD0.
    const Case cases[] = {
        {0x00, 0x1FFF, 0x1FFF & ~(0x01 | 0x02 | 0x04 | 0x08 | 0x20)},
        {0x01, 0x0F, 0x01},
        {0x02, 0x0F, 0x06},
        {0x04, 0x0F, 0x08},
        {0x40, 0x2F, 0x20},
        {0x47, 0x102F, 0x102F},
        {0x00, 0x1000, 0x1000},
        {0x00, 0x1C8 & ~0x08, 0x1C0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nurbs_sel_mask(c.mode, c.kinds), c.out) << std::hex << c.mode << " " << c.kinds;
}

TEST_F(NurbsEntityTest, PickEntersCandidatesByKind)
{
    nurbs *patch = patch_4x3();
    opdata data, prop;
    // Mode 0x47 sets all four gating bits, so no kind is masked out in this test.
    make_nurbs_opdata(&data, patch, 0x47);
    clear_opdata(&prop);
    prop.cell[0].i = 0x1FFF;
    float pixel[2] = {100, 50};
    float matrix[16] = {};
    // Elements 3 to 5 carry distinct values because the whole-object candidate is expected to take
    // its position from them.
    float ray[9] = {0, 0, 0, 1.5f, -2.5f, 3.5f, 0, 0, 1};
    script() = {{1, 0, 2, 1, 4.0},       // control point w 0, v 2, u 1
                {2, 0.5, 0.25, 0, 9.0},  // polygon line
                {32, 1, 2, 3, 16.0},     // sweep contour
                {77, 0, 0, 0, 1.0}};     // unknown: reported, nothing entered
    testing::internal::CaptureStdout();
    EXPECT_EQ(pick_a_nurbs(&data, &prop, pixel, matrix, ray), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sel_pick_func : unknown nurbs_sel_type 77\n");
    // The box: marker size 5.4 + 0.5 about the pixel.
    EXPECT_DOUBLE_EQ(last_box[0], 100 - 5.9);
    EXPECT_DOUBLE_EQ(last_box[4], 50 + 5.9);
    // Three known hits plus the whole object; the unknown kind adds none.
    ASSERT_EQ(candidates().size(), 4u);
    const candidate &point = candidates()[0];
    EXPECT_EQ(point.priority, 0);
    EXPECT_EQ(point.data.cell[NP_KIND].i, PICK_KIND_POINT);
    // The flat point index: v 2 times 4 points per row plus u 1 gives 9.
    EXPECT_EQ(point.data.cell[NP_A].i, 9);
    EXPECT_EQ(point.data.cell[NP_B].i, 0);
    EXPECT_EQ(point.data.cell[NP_C].i, 2);
    EXPECT_EQ(candidates()[1].priority, 1);
    EXPECT_DOUBLE_EQ(candidates()[1].data.cell[NP_B].d, 0.25);
    EXPECT_EQ(candidates()[2].priority, 0);
    EXPECT_FLOAT_EQ(candidates()[2].distance, 16.0f);
    // The whole object is entered last, with priority 3 and a fixed distance of 1000, although the
    // script never reports it.
    const candidate &whole = candidates()[3];
    EXPECT_EQ(whole.priority, 3);
    EXPECT_FLOAT_EQ(whole.distance, 1000.0f);
    EXPECT_TRUE(pick_kind_is(&whole.data, PICK_KIND_OBJECT));
    EXPECT_EQ(whole.data.cell[NP_RECORD].p, patch);
    EXPECT_FLOAT_EQ(whole.data.cell[NP_A].f, 1.5f);
    EXPECT_FLOAT_EQ(whole.data.cell[NP_C].f, 3.5f);
    nurbsdel(patch);
}

TEST_F(NurbsEntityTest, WholeObjectCandidateOnAMissDoesNotCountAsHit)
{
    nurbs *curve = line_curve(0);
    opdata data, prop;
    make_nurbs_opdata(&data, curve, 0x07);
    clear_opdata(&prop);
    // Only kind 0x1000 is asked for. No mode bit gates it, so it reaches the box pick unchanged,
    // and with an empty script the pick finds nothing.
    prop.cell[0].i = 0x1000;
    float pixel[2] = {1, 2}, matrix[16] = {}, ray[9] = {};
    EXPECT_EQ(pick_a_nurbs(&data, &prop, pixel, matrix, ray), 0);
    EXPECT_EQ(last_mask, 0x1000);
    ASSERT_EQ(candidates().size(), 1u);
    EXPECT_EQ(candidates()[0].priority, 3);
    // Without a record nothing at all.
    make_nurbs_opdata(&data, nullptr, 0x07);
    candidates().clear();
    EXPECT_EQ(pick_a_nurbs(&data, &prop, pixel, matrix, ray), 0);
    EXPECT_TRUE(candidates().empty());
    nurbsdel(curve);
}

// ---- Selecting ------------------------------------------------------------------------------

TEST_F(NurbsEntityTest, SelectTagsPointsRecordsAndTrees)
{
    nurbs *top = patch_4x3(), *next = line_curve(1);
    nurbslink(top, SLOT_NEXT, next, 1, 0);
    opdata data;
    make_nurbs_opdata(&data, top, 0x07);
    opdata pick;
    clear_opdata(&pick);
    pick.cell[NP_RECORD].p = top;
    pick.cell[NP_KIND].i = PICK_KIND_POINT;
    pick.cell[NP_A].i = 9;

    top->flags &= ~NU_MARK_ALL;
    nurbs_select(&data, &pick, 1);
    ASSERT_NE(top->tags, nullptr);
    EXPECT_EQ(top->tags->data[9], NETAG_TAGGED);
    EXPECT_EQ(countnetag(top->tags), 1);
    EXPECT_NE(top->flags & NU_REDISPLAY, 0u);
    EXPECT_EQ(nurbs_selected(&data, &pick), 1);
    // The same index on a record with only two points reads nothing.
    pick.cell[NP_RECORD].p = next;
    EXPECT_EQ(nurbs_selected(&data, &pick), 0);
    pick.cell[NP_A].i = 1000;
    nurbs_select(&data, &pick, 1); // out of range: nothing tagged
    // Still 1, from point 9 of the patch: the out-of-range select neither added nor removed a tag.
    EXPECT_EQ(nurbs_selected(&data, nullptr), 1);

    // Whole tree without pick data.
    nurbs_select(&data, nullptr, 1);
    EXPECT_EQ(countnetag(top->tags), 12);
    EXPECT_EQ(countnetag(next->tags), 2);
    // Without pick data the result counts records that have tags, not points: 2 here, though 14
    // points are tagged.
    EXPECT_EQ(nurbs_selected(&data, nullptr), 2);
    nurbs_select(&data, nullptr, 0);
    EXPECT_EQ(nurbs_selected(&data, nullptr), 0);
    nurbsdel(top);
    nurbsdel(next);
}

TEST_F(NurbsEntityTest, NumultSelectAndDisplayColours)
{
    nurbs *curve = line_curve(0);
    opdata data;
    make_nurbs_opdata(&data, curve, DRAW_SURFACE | DRAW_MARKERS);
    // Start with no flags, so that the bits checked next can only come from numult_select.
    curve->flags = 0;
    numult_select(&data, nullptr, 1);
    EXPECT_EQ(curve->flags & 0x300F, 0x300Fu);
    EXPECT_EQ(numult_selected(&data, nullptr), 1);
    numult_display(&data);
    numult_select(&data, nullptr, 0);
    EXPECT_EQ(curve->flags & NU_ACTIVE, 0u);
    EXPECT_EQ(numult_selected(&data, nullptr), 0);
    numult_display(&data);
    const Pixel yellow = recorded_colour_pixel(static_cast<int>(colour::yellow));
    const Pixel red = recorded_colour_pixel(static_cast<int>(colour::red));
    const auto &lines = recorded().lines;
    // Two displays of five lines each: one for the curve and two for each of its two markers. The
    // first five are drawn while selected, the last five after deselecting.
    ASSERT_EQ(lines.size(), 2u * (1 + 2 * 2));
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i].colour, i < lines.size() / 2 ? yellow : red) << i;
    // The settings are back.
    Pixel active = 0, tagged = 0;
    // The display changes the active and tagged colours for its own drawing, so both must read as
    // the defaults again afterwards.
    get_curve_colors(&active, nullptr);
    get_point_colors(&tagged, nullptr, nullptr);
    EXPECT_EQ(active, recorded_colour_pixel(static_cast<int>(colour::primactive)));
    EXPECT_EQ(tagged, recorded_colour_pixel(static_cast<int>(colour::ctpset)));
    nurbsdel(curve);
}

// ---- Data and undo --------------------------------------------------------------------------

// Every record reachable from nu through its links.
void collect(const nurbs *nu, std::set<const nurbs *> &out)
{
    // The output set also serves as the visited list: a record already in it ends the walk, so
    // shared links and cycles do no harm.
    if (nu == nullptr || !out.insert(nu).second)
        return;
    for (const nurbs *l : {nu->Operator_nu, nu->Target, nu->Link2, nu->Trims, nu->Next, nu->Next2,
                           nu->Defcurves, nu->In})
        collect(l, out);
}

// True if the two trees have a record in common, or if different records use the same point array
// or tags. Tags are compared only when present, since two untagged records would otherwise match
// on null.
bool shares_anything(const nurbs *a, const nurbs *b)
{
    std::set<const nurbs *> ra, rb;
    collect(a, ra);
    collect(b, rb);
    for (const nurbs *n : ra) {
        if (rb.count(n))
            return true;
        for (const nurbs *m : rb)
            if (n->points == m->points || (n->tags && n->tags == m->tags))
                return true;
    }
    return false;
}

TEST_F(NurbsEntityTest, CopyDataSharesOrCopiesAndGivesEachCopyItsOwnNumultMatrix)
{
    with_model_hooks();
    nurbs *curve = line_curve(0);
    opdata src;
    make_nurbs_opdata(&src, curve, 5);
    // The matrix belongs to src once it is stored in the cell, and nurbs_free_data releases it at
    // the end. The multiples of 0.5 are exact, so the copies can be compared with plain equality.
    auto *started = static_cast<double *>(std::malloc(16 * sizeof(double)));
    for (int i = 0; i < 16; i++)
        started[i] = 0.5 * i;
    src.cell[NI_NUMULT_MATRIX].p = started;
    opdata shared, deep;
    // Last argument 0 shares the record and adds a reference; 1 duplicates the whole tree. Both
    // give the copy its own matrix and window set-up.
    nurbs_copy_data(&shared, &src, 0);
    nurbs_copy_data(&deep, &src, 1);
    EXPECT_EQ(opdata_nurbs(&shared), curve);
    EXPECT_EQ(curve->refcnt, 2);
    EXPECT_NE(opdata_nurbs(&deep), curve);
    EXPECT_FALSE(shares_anything(opdata_nurbs(&deep), curve));
    EXPECT_EQ(opdata_nurbs_mode(&deep), 5);
    // Each copy holds a matrix of its own with the values the move started
    // at (freed with the copy: none is freed twice).
    for (const opdata *copy : {&shared, &deep}) {
        const auto *m = static_cast<const double *>(copy->cell[NI_NUMULT_MATRIX].p);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m, started);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(m[i], 0.5 * i);
    }
    EXPECT_NE(shared.cell[NI_CONTEXTS].p, nullptr);
    EXPECT_EQ(fake.stacks.size(), 2u);
    nurbs_free_data(&shared);
    nurbs_free_data(&deep);
    // Also drops the curve's creation reference, so no nurbsdel follows.
    nurbs_free_data(&src);
    EXPECT_TRUE(fake.stacks.empty());
}

TEST_F(NurbsEntityTest, UndoSnapshotIsADeepCopyThatLaterEditsDoNotReach)
{
    with_model_hooks();
    // The model: a ruled-like tree with links, tags and a Next record.
    nurbs *model = patch_4x3(), *a = line_curve(0), *b = line_curve(1), *next = line_curve(2);
    nurbslink(model, SLOT_OPERATOR_NU, a, 1, 0);
    nurbslink(model, SLOT_TARGET, b, 1, 0);
    nurbslink(model, SLOT_NEXT, next, 1, 0);
    nurbsnewtags(model);
    model->tags->data[3] = NETAG_TAGGED;
    // The links now hold these records, so they live as long as the model does. The pointer a
    // stays usable for the same reason.
    nurbsdel(a);
    nurbsdel(b);
    nurbsdel(next);
    // The fake model takes over the creation reference; the nurbsref further down is for model_dc,
    // whose data is freed separately.
    fake.model = model;
    fake.stack_id = 7;

    // An instance of another class (a sweep-contour view of a part).
    display_callback model_dc{}, other{};
    model_dc.entity = nurbs_entity_classes().nurbs;
    other.entity = nurbs_entity_classes().sweep_contour;
    nurbsref(a);
    make_nurbs_opdata(&other.data, a, 0x20);
    make_nurbs_opdata(&model_dc.data, model, 0x07);
    nurbsref(model);
    fake.model_dc = &model_dc;

    display_callback *named = &other;
    opdata snapshot;
    copy_opdata(&snapshot, &other.data); // the snapshot starts as a byte copy
    // The byte copy names record a without owning a reference. The save must therefore overwrite
    // it without releasing it, and the count of 2 checked below (model link and other) shows that
    // it did.
    ASSERT_EQ(other.entity->save_undo(&named, &snapshot), 1);
    // The undo entry is redirected from the instance that was edited to the one showing the model,
    // as it is the whole model that gets saved.
    EXPECT_EQ(named, &model_dc);
    nurbs *saved = opdata_nurbs(&snapshot);
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(shares_anything(saved, model));
    EXPECT_EQ(opdata_nurbs(&other.data), a); // the instance keeps its own data
    EXPECT_EQ(a->refcnt, 2);

    // Later edits reach neither the snapshot nor, after undo, the model.
    const hpoint before = model->points[5];
    // The edits touch a point, a linked record, a tag and the window set-up, so a shallow copy of
    // any of these would show up after the restore.
    model->points[5].wx += 10;
    model->Next->points[0].wy += 10;
    model->tags->data[3] = 0;
    fake.stack_id = 8;
    EXPECT_EQ(saved->points[5].wx, before.wx);

    nurbs_restore_undo(&model_dc.data, &snapshot);
    nurbs *restored = fake.model;
    ASSERT_NE(restored, nullptr);
    // The restore installs a fresh copy and keeps the saved tree out of the model, so later edits
    // can't spoil the snapshot.
    EXPECT_NE(restored, saved);
    EXPECT_EQ(restored->refcnt, 1); // the model is the copy's only holder
    EXPECT_EQ(restored->points[5].wx, before.wx);
    // Back to the height 2 that line_curve(2) gave it, from 12 after the edit.
    EXPECT_FLOAT_EQ(restored->Next->points[0].wy, 2.0f);
    EXPECT_EQ(restored->tags->data[3], NETAG_TAGGED);
    EXPECT_EQ(fake.stack_id, 7);
    EXPECT_FALSE(shares_anything(restored, saved));

    // A second undo from the same snapshot still finds it intact.
    restored->points[5].wx += 3;
    // The swap drops the model's reference to the earlier copy, so the result is read through
    // fake.model and not through restored.
    nurbs_restore_undo(&model_dc.data, &snapshot);
    EXPECT_EQ(fake.model->points[5].wx, before.wx);

    nurbs_free_data(&snapshot);
    nurbs_free_data(&other.data);
    nurbs_free_data(&model_dc.data);
    nurbsdel(fake.model);
    // fake outlives the test, and model_dc is a local, so neither pointer may be left behind.
    fake.model = nullptr;
    fake.model_dc = nullptr;
    EXPECT_TRUE(fake.stacks.empty());
}

TEST_F(NurbsEntityTest, NumultUndoRestoresOnlyTheDisplayMatrix)
{
    nurbs *curve = line_curve(0);
    opdata data;
    make_nurbs_opdata(&data, curve, 0);
    // Present only to show that the snapshot does not keep the pointer; data still owns the block
    // and frees it at the end.
    data.cell[NI_NUMULT_MATRIX].p = std::malloc(16 * sizeof(double));
    display_callback *named = nullptr;
    opdata snapshot;
    copy_opdata(&snapshot, &data);
    ASSERT_EQ(numult_save_undo(&named, &snapshot), 1);
    EXPECT_EQ(named, nullptr);
    // Both cells must be null, because the snapshot is freed on its own and would otherwise
    // release what data still holds.
    EXPECT_EQ(snapshot.cell[NI_CONTEXTS].p, nullptr);
    EXPECT_EQ(snapshot.cell[NI_NUMULT_MATRIX].p, nullptr);

    curve->displaymatrix[3] = 5.0;
    curve->points[0].wx = 42;
    curve->flags = 0;
    numult_restore_undo(&data, &snapshot);
    EXPECT_EQ(curve->displaymatrix[3], 0.0);
    // The moved point keeps its new value: this undo puts back the display matrix and marks the
    // record for redraw, nothing more.
    EXPECT_EQ(curve->points[0].wx, 42.0f);
    EXPECT_EQ(curve->flags & NU_MARK_ALL, NU_MARK_ALL);
    nurbs_free_data(&snapshot);
    nurbs_free_data(&data);
}

TEST_F(NurbsEntityTest, DefcurveChangedMarksDeformationCurvesOnly)
{
    int redraws = 0;
    static int *counter = nullptr;
    // The hook lambda captures nothing, so it reaches the local count through a static pointer.
    // The pointer is assigned separately because a static initialiser would run only once.
    counter = &redraws;
    nurbs_hooks().request_all_display = [] { ++*counter; };
    nurbs *curve = line_curve(0);
    opdata data;
    make_nurbs_opdata(&data, curve, 0);
    for (int32_t oper : {Nonoperator, DefScalex, DefScaley, DefTwist, Ruled}) {
        curve->oper = oper;
        // Cleared each round, so a mark left by the previous operator can't pass for a new one.
        curve->flags = 0;
        defcurve_changed(&data, 0);
        const bool def = oper == DefScalex || oper == DefScaley || oper == DefTwist;
        EXPECT_EQ((curve->flags & NU_REDISPLAY) != 0, def) << oper;
    }
    // One redraw request for each of the three deformation operators, none for Nonoperator and
    // Ruled.
    EXPECT_EQ(redraws, 3);
    curve->oper = Nonoperator;
    nurbs_free_data(&data);
}

} // namespace

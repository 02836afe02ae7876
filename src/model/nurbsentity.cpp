/*
 * Plugs NURBS records into the entity framework as five classes with display, redraw-test,
 * picking, selection, data and undo callbacks. register_nurbs_entities must run first; until then
 * the class pointers are unset and get_typed_window_nurbs finds nothing. The callbacks take their
 * record and mode from the cells of an opdata, and reach the model and windows through hooks that
 * may be null. A redraw test reads NU_REDISPLAY along the links, and the matching "displayed"
 * callback clears it once the drawing is done. A pick hands a mask of kinds to the box-pick hook,
 * which reports back through sel_pick_func; the candidate's cells later tell the select callbacks
 * what to tag. The walk budget and the hit flag live in one shared state, so neither walks nor
 * picks may be nested or run in parallel.
 */
#include "model/nurbsentity.h"

#include <cstdlib>
#include <cstring>

#include "base/errlog.h"
#include "build/animation.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/nurbsdump.h"
#include "framework/typedwindow.h"
#include "view/wireframe.h"
#include "x/appmsg.h"
#include "x/colours.h"

namespace {

// Links are meant to form trees; a walk that meets a cycle stops at a
// depth, at a chain coming back on itself or after a number of records.
constexpr int MAX_TREE_DEPTH = 256;
// 1L << 20 is 1048576 records. The depth limit alone would not stop a graph whose branches share
// records, because the number of paths can double at each level.
constexpr long MAX_RECORDS_PER_WALK = 1L << 20;

// Module-wide state, reached only through state().
struct entity_state {
    nurbs_classes classes;
    // Starts at 1 and is cleared when the registration has run.
    int registration_pending = 1;
    // Set by the hit callback during one pick.
    int hit = 0;
    // Records the running redraw test may still visit.
    long walk_budget = MAX_RECORDS_PER_WALK;
    // Each pointer may be null, so callers test it before the call; a missing hook means the step
    // is skipped or a default is used.
    nurbs_entity_hooks hooks;
};

entity_state &state()
{
    // A function-local static is built on first use, so a hook can be set from another file's
    // static initialiser without depending on the order of initialisation.
    static entity_state s;
    return s;
}

void request_all_display()
{
    if (state().hooks.request_all_display != nullptr)
        state().hooks.request_all_display();
}

void request_current_display()
{
    if (state().hooks.request_current_display != nullptr)
        state().hooks.request_current_display();
}

void *copy_window_setups()
{
    // The result goes into an NI_CONTEXTS cell, whose owner releases it with free_window_setups;
    // null is a valid value for that cell.
    return state().hooks.copy_window_setups != nullptr ? state().hooks.copy_window_setups()
                                                       : nullptr;
}

void free_window_setups(void *stack)
{
    if (stack != nullptr && state().hooks.free_window_setups != nullptr)
        state().hooks.free_window_setups(stack);
}

// A deep copy with links and tag arrays, as the undo snapshots keep them.
nurbs *deep_copy(const nurbs *nu)
{
    // Tags are copied along with the links so that a restored snapshot also brings back which
    // points were selected.
    return nu != nullptr ? nurbscopy(nu, NU_COPY_DEEP | NU_COPY_TAGS) : nullptr;
}

// Calls fn for the records of the chain from head (see walk_chain) within
// the walk's budget.
template <typename Fn> void for_chain(nurbs *head, nurbs *nurbs::*link, Fn fn)
{
    walk_chain(head, link, state().walk_budget, [&](nurbs *nu) {
        fn(nu);
        return true;
    });
}

// Loops along Next and recurses only into In, so depth counts In levels and a long Next chain uses
// no stack. Levels 0 to 256 are visited; level 257 answers 0. The result is the flag bit itself
// (NU_REDISPLAY or 0), not 1.
int test_must_display_depth(nurbs *head, int clear, int depth)
{
    if (depth > MAX_TREE_DEPTH)
        return 0;
    int r = 0;
    for_chain(head, &nurbs::Next, [&](nurbs *nu) {
        // The bit is read before it is cleared, so a clearing walk still returns the state it
        // found.
        r |= static_cast<int>(nu->flags & NU_REDISPLAY);
        if (clear)
            nu->flags &= ~NU_REDISPLAY;
        r |= test_must_display_depth(nu->In, clear, depth + 1);
    });
    return r;
}

// Flag 0x2000 of every record of a Next2 chain (the keys of a sweep or an
// animation) with their Next and In trees.
int test_chain_must_display(nurbs *head, int clear)
{
    int r = 0;
    // One budget covers the whole Next2 chain with all its trees. That is why the loop calls the
    // depth function directly: test_must_display would refill the budget for every key and the
    // limit would no longer hold.
    state().walk_budget = MAX_RECORDS_PER_WALK;
    for_chain(head, &nurbs::Next2,
              [&](nurbs *nu) { r |= test_must_display_depth(nu, clear, 0); });
    return r;
}

int32_t test_trims_must_display(nurbs *nu, void *)
{
    // Walk callback: the trims are a separate tree that the Next and In walk does not enter, so
    // each record's trims get a test, and a budget, of their own.
    return test_must_display(nu->Trims, 0);
}

int32_t walk_clear_trims(nurbs *nu, void *)
{
    // Called for its clearing only; the returned flag is dropped.
    test_must_display(nu->Trims, 1);
    return 0;
}

// Tags or untags all control points of one record, making the tag array first if there is none.
// The two masks passed on are the bits to set and the bits to clear, so exactly one of them is
// NETAG_TAGGED and the other 0.
void set_tag_bits(nurbs *nu, int on)
{
    if (nu->tags == nullptr)
        nurbsnewtags(nu);
    setnetagall(nu->tags, on ? NETAG_TAGGED : 0, on ? 0 : NETAG_TAGGED);
}

// Walk callback behind selecting a whole tree; data points to the caller's int "on", which must
// stay alive during the walk.
int32_t nurbs_tag_all(nurbs *nu, void *data)
{
    set_tag_bits(nu, *static_cast<int *>(data));
    nu->flags |= NU_REDISPLAY;
    return 0;
}

int32_t walk_count_tagged(nurbs *nu, void *)
{
    return nu->tags != nullptr && countnetag(nu->tags) > 0 ? 1 : 0;
}

// The tag bit of control point i of nu; 0 when nu has no such point or no
// tag array that long.
int point_tagged(const nurbs *nu, int64_t i)
{
    // The index is checked against both the tag array's size and the record's point count, since
    // either may be the smaller. It can come from a pick made before the record was edited.
    if (nu == nullptr || nu->tags == nullptr || nu->tags->data == nullptr || i < 0 ||
        i >= nu->tags->size || i >= nurbspointcount(nu))
        return 0;
    // Gives the mask bit, so callers should test for non-zero rather than compare with 1.
    return nu->tags->data[i] & NETAG_TAGGED;
}

// Without the hook the candidate is dropped silently.
void enter_candidate(int32_t priority, float distance, const opdata *pick_data)
{
    if (state().hooks.enter_pick_selection != nullptr)
        state().hooks.enter_pick_selection(priority, distance, pick_data);
}

// ---- Registration table --------------------------------------------------------
// The handlers of the transformation, model-command and snapping properties
// are not built yet: their entries stand here with the dummy handlers, the
// name of the handler that belongs there in a comment beside them.

enum class nurbs_class_id { numult, timecurve, timevalue, nurbs, sweep_contour };

// One property of one class. kinds becomes cell 0 of the property's default data, the cell
// pick_a_nurbs reads as its mask of pickable kinds: 0x0B, for example, is 0x01 + 0x02 + 0x08,
// meaning points, polygon and surface.
struct property_row {
    nurbs_class_id cls;
    const char *property;
    preop_func preop;
    op_func op;
    postop_func postop;
    int32_t kinds;
    int32_t undoable;
};

// Short names that keep the table rows readable; a row with dop does nothing when its operation
// runs, though its postop may still act.
constexpr preop_func dpre = dummy_preop_func;
constexpr op_func dop = dummy_op_func;
constexpr postop_func dpost = dummy_postop_func;
using C = nurbs_class_id;

// In registration order. "sweep_contour" is created right after the
// "primitive_nondestro" row and copies the "nurbs" rows made so far.
const property_row property_rows[] = {
    // numult_pre_transf, numult_transf, numult_post_transf
    {C::numult, "transformation", dpre, dop, dpost, 0x0B, 1},
    {C::timecurve, "selection", dpre, dop, defcurve_changed, 0x43, 0},
    {C::timecurve, "get_key_position", dpre, dop /* nurbs_get_key_position */, dpost, 0x41, 0},
    {C::timecurve, "set_key_position", dpre, dop /* nurbs_set_key_position */, dpost, 0x41, 1},
    // nurbs_pre_transf, nurbs_transf, nurbs_post_transf
    {C::timecurve, "transformation", dpre, dop, dpost, 0x43, 1},
    {C::timecurve, "setaxis", dpre, dop /* nurbs_setaxis */, dpost, 0x49, 0},
    {C::timecurve, "get_snap", dpre, dop /* nurbs_get_snap */, dpost, 0x49, 0},
    {C::timecurve, "set_snap", dpre, dop /* nurbs_set_snap */, dpost, 0x41, 1},
    {C::timecurve, "addpoint", dpre, dop /* timecurve_addpoint */, defcurve_changed, 0x1042, 1},
    {C::timecurve, "delpoint", dpre, dop /* nurbs_addpoint */, defcurve_changed, 0x43, 1},
    {C::timevalue, "framenr", dpre, dop, dpost, 0x140, 0},
    {C::timevalue, "animation", dpre, dop /* timevalue_animation */, defcurve_changed, 0x1C8, 1},
    {C::timevalue, "animation_nondestro", dpre, dop /* timevalue_animation_nondestro */, dpost,
     0x1C0, 0},
    {C::nurbs, "selection", dpre, dop, defcurve_changed, 0x03, 0},
    {C::nurbs, "get_key_position", dpre, dop /* nurbs_get_key_position */, dpost, 0x209, 0},
    {C::nurbs, "set_key_position", dpre, dop /* nurbs_set_key_position */, dpost, 0x01, 1},
    // nurbs_pre_transf, nurbs_transf, nurbs_post_transf
    {C::nurbs, "transformation", dpre, dop, dpost, 0x203, 1},
    // nurbs_pre_trans_edit, nurbs_trans_edit, nurbs_post_trans_edit
    {C::nurbs, "trans_edit", dpre, dop, dpost, 0x200, 1},
    // nurbs_pre_transf, nurbs_transf, nurbs_post_transf
    {C::nurbs, "weight", dpre, dop, dpost, 0x01, 1},
    {C::nurbs, "setaxis", dpre, dop /* nurbs_setaxis */, dpost, 0x09, 0},
    {C::nurbs, "reset_traf", dpre, dop /* nurbs_reset_traf */, dpost, 0x01, 1},
    {C::nurbs, "get_snap", dpre, dop /* nurbs_get_snap */, dpost, 0x09, 0},
    {C::nurbs, "set_snap", dpre, dop /* nurbs_set_snap */, dpost, 0x0B, 1},
    {C::nurbs, "addpoint", dpre, dop /* nurbs_addpoint */, defcurve_changed, 0x1002, 1},
    {C::nurbs, "delpoint", dpre, dop /* nurbs_addpoint */, defcurve_changed, 0x03, 1},
    {C::nurbs, "localize", dpre, dop /* nurbs_localize */, defcurve_changed, 0x08, 1},
    {C::nurbs, "primitive", dpre, dop /* nurbs_primitive */, defcurve_changed, 0x2B, 1},
    {C::nurbs, "primitive_nondestro", dpre, dop /* nurbs_primitive_nondestro */, dpost, 0x2B, 0},
    {C::sweep_contour, "sweep_contour", dpre, dop /* nurbs_sweep_contour */, dpost, 0x20, 1},
    {C::sweep_contour, "sweep_contour_nondestro", dpre, dop /* nurbs_sweep_contour_nondestro */,
     dpost, 0x20, 0},
    {C::nurbs, "make", dpre, dop /* nurbs_make */, dpost, 0x1000, 1},
    {C::nurbs, "connect", dpre, dop /* nurbs_connect */, dpost, 0x0A, 0},
    {C::nurbs, "multiply", dpre, dop /* nurbs_multiply */, dpost, 0x0B, 0},
};

// The table stores ids instead of pointers because the classes do not exist yet when it is
// initialised. "sweep_contour" gives null until the registration loop has created it.
entity *class_of(nurbs_class_id id)
{
    nurbs_classes &c = state().classes;
    switch (id) {
    case C::numult: return c.numult;
    case C::timecurve: return c.timecurve;
    case C::timevalue: return c.timevalue;
    case C::nurbs: return c.nurbs;
    case C::sweep_contour: return c.sweep_contour;
    }
    return nullptr;
}

// The classes share picking, options, freeing, copying and printing; only what is passed in here
// differs between them.
entity *make_nurbs_class(const char *name, int32_t priority, display_func display,
                         must_be_displayed_func must, displayed_func displayed,
                         select_func select, selected_func selected, save_undo_func save,
                         restore_undo_func restore)
{
    return make_entity(name, priority, display, must, displayed, pick_a_nurbs, select, selected,
                       dummy_options_func, nurbs_free_data, nurbs_copy_data, nurbs_print_data,
                       save, restore);
}

} // namespace

// ---- Instance and pick data ----------------------------------------------------

nurbs *opdata_nurbs(const opdata *data)
{
    // The pointer is borrowed: no reference is added, and the caller must not release it.
    return data != nullptr ? static_cast<nurbs *>(data->cell[NI_RECORD].p) : nullptr;
}

int32_t opdata_nurbs_mode(const opdata *data)
{
    return data != nullptr ? data->cell[NI_MODE].i : 0;
}

// Stores the pointer without taking a reference. nurbs_free_data later releases whatever is in the
// record cell, so data that will be freed that way must be given a reference of its own. Clearing
// first leaves the other owning cells null, which that function accepts.
void make_nurbs_opdata(opdata *data, nurbs *record, int32_t mode)
{
    clear_opdata(data);
    data->cell[NI_RECORD].p = record;
    data->cell[NI_MODE].i = mode;
}

int pick_kind_is(const opdata *pick_data, int32_t kind)
{
    return pick_data != nullptr && pick_data->cell[NP_KIND].i == kind;
}

const nurbs_classes &nurbs_entity_classes()
{
    return state().classes;
}

// Returns the live table, so an assignment through it takes effect at the next callback.
nurbs_entity_hooks &nurbs_hooks()
{
    return state().hooks;
}

// Returns the record shown by the window's "nurbs" instance, still owned by that instance. Null if
// there is no window, no registration yet or no such instance.
nurbs *get_typed_window_nurbs(typed_window *tw)
{
    display_callback *dc = nullptr;
    if (tw == nullptr || state().classes.nurbs == nullptr ||
        !find_display_callback(tw, state().classes.nurbs, &dc) || dc == nullptr)
        return nullptr;
    return opdata_nurbs(&dc->data);
}

// Post-operation for edits that may have changed a scale or twist curve. For other operators it
// does nothing; for these three it marks the curve and asks for all displays, not just the current
// one, to be looked at again.
void defcurve_changed(opdata *data, int)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    if (nu->oper == DefScalex || nu->oper == DefScaley || nu->oper == DefTwist) {
        nu->flags |= NU_REDISPLAY;
        request_all_display();
    }
}

// ---- Registration ---------------------------------------------------------------

void register_nurbs_entities()
{
    entity_state &s = state();
    // Makes repeated calls harmless; a second pass would create the classes and their properties
    // twice.
    if (!s.registration_pending)
        return;
    nurbs_classes &c = s.classes;
    c.framenr = add_property("framenr");
    c.animation = add_property("animation");
    c.animation_nondestro = add_property("animation_nondestro");

    c.numult = make_nurbs_class("numult", 0, numult_display, nurbs_must_be_displayed,
                                nurbs_displayed, numult_select, numult_selected, numult_save_undo,
                                numult_restore_undo);
    c.timecurve = make_nurbs_class("timecurve", 1, nurbs_display, timecurve_must_be_displayed,
                                   timecurve_displayed, nurbs_select, nurbs_selected,
                                   nurbs_save_undo, nurbs_restore_undo);
    c.timevalue = make_nurbs_class("timevalue", 1, nurbs_display, timecurve_must_be_displayed,
                                   timecurve_displayed, nurbs_select, nurbs_selected,
                                   nurbs_save_undo, nurbs_restore_undo);
    c.nurbs = make_nurbs_class("nurbs", 1, nurbs_display, nurbs_must_be_displayed,
                               nurbs_displayed, nurbs_select, nurbs_selected, nurbs_save_undo,
                               nurbs_restore_undo);

    // Row order matters because "sweep_contour" comes into being inside this loop: its own rows
    // must stand after the row that creates it.
    for (const property_row &row : property_rows) {
        entity *e = class_of(row.cls);
        if (e == nullptr)
            continue; // its creation failed (reported by make_entity)
        opdata defaults;
        clear_opdata(&defaults);
        // The kinds mask travels in cell 0; the remaining cells stay cleared.
        defaults.cell[0].i = row.kinds;
        add_entity_property(e, add_property(row.property), row.preop, row.op, row.postop,
                            &defaults, row.undoable);
        // At this point "nurbs" has 15 properties, which are copied; "make", "connect" and
        // "multiply" follow later and stay exclusive to "nurbs". If "nurbs" could not be created,
        // the continue above skips this step too, so "sweep_contour" stays null and its two rows
        // are passed over.
        if (row.cls == C::nurbs && same_name(row.property, "primitive_nondestro")) {
            c.sweep_contour = make_nurbs_class(
                "sweep_contour", 1, nurbs_display, sweep_contour_must_be_displayed,
                sweep_contour_displayed, nurbs_select, nurbs_selected, nurbs_save_undo,
                nurbs_restore_undo);
            copy_entity_properties(c.sweep_contour, c.nurbs);
        }
    }
    // Cleared even if a class could not be made, so a failed creation is not tried again.
    s.registration_pending = 0;
}

// ---- Display ----------------------------------------------------------------------

void nurbs_display(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu != nullptr)
        draw_nurbs(nu, opdata_nurbs_mode(data), 0);
}

// Draws the record in a single colour, yellow when active and red otherwise. The colours are
// global drawing state, so they are fetched before being overridden and put back afterwards; a
// return added in between would leave later drawings in the wrong colours.
void numult_display(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    const Pixel c = colour_pixel((nu->flags & NU_ACTIVE) ? colour::yellow : colour::red);
    Pixel tagged, untagged, third, active, inactive;
    get_point_colors(&tagged, &untagged, &third);
    get_curve_colors(&active, &inactive);
    set_point_colors(c, c, c);
    set_curve_colors(c, c);
    nurbs_display(data);
    set_point_colors(tagged, untagged, third);
    set_curve_colors(active, inactive);
}

// ---- Redraw tests -------------------------------------------------------------------

int test_must_display(nurbs *nu, int clear)
{
    // Refills the shared budget, so this must not be called from inside a running for_chain walk:
    // the outer walk would lose its limit.
    state().walk_budget = MAX_RECORDS_PER_WALK;
    return test_must_display_depth(nu, clear, 0);
}

int nurbs_must_be_displayed(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return 0;
    // The tree is brought up to date before the flags are read, so a flag raised by the update
    // counts in this same test.
    update_nurbs_tree(nu);
    int r = test_must_display(nu, 0);
    // Trims count only while the mode shows them. nurbs_displayed clears them under the same
    // condition, so a change to hidden trims stays pending until they are shown.
    if (opdata_nurbs_mode(data) & NI_MODE_TRIMS)
        r |= nurbswalk(nu, test_trims_must_display, nullptr);
    return r;
}

// Looks at the sweep's three inputs rather than at the record itself. Target is a Next2 chain of
// keys, hence the chain test; the other two are ordinary trees.
int sweep_contour_must_be_displayed(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return 0;
    chknurbs(nu->Operator_nu);
    chknurbs(nu->Target);
    chknurbs(nu->Defcurves);
    return test_must_display(nu->Operator_nu, 0) | test_chain_must_display(nu->Target, 0) |
           test_must_display(nu->Defcurves, 0);
}

int timecurve_must_be_displayed(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return 0;
    chknurbs(nu);
    int r = test_must_display(nu->Operator_nu, 0);
    // Target is read as a chain of keys only for an Animation record.
    if (nu->oper == Animation)
        r |= test_chain_must_display(nu->Target, 0);
    return r | test_must_display(nu, 0);
}

// Clears after drawing what nurbs_must_be_displayed tested. The two must cover the same records: a
// flag tested but not cleared would cause a redraw every time.
void nurbs_displayed(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    // The trims of every record of the tree: the redraw test reads them all.
    if (opdata_nurbs_mode(data) & NI_MODE_TRIMS)
        nurbswalk(nu, walk_clear_trims, nullptr);
    test_must_display(nu, 1);
}

// Clears the same three inputs that sweep_contour_must_be_displayed reads.
void sweep_contour_displayed(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    test_must_display(nu->Operator_nu, 1);
    test_chain_must_display(nu->Target, 1);
    test_must_display(nu->Defcurves, 1);
}

void timecurve_displayed(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    test_must_display(nu->Operator_nu, 1);
    test_chain_must_display(nu->Target, 1);
    test_must_display(nu, 1);
}

// ---- Picking ------------------------------------------------------------------------

int32_t nurbs_sel_mask(int32_t mode, int32_t kinds)
{
    // Removes the kinds the instance does not show. With only points shown, 0x2B becomes 0x29
    // without the polygon, 0x21 without the surface and 0x01 without the keys. Bits not named
    // here, such as 0x40 or 0x200, pass through whatever the mode is.
    if (!(mode & NI_MODE_POINTS))
        kinds &= ~0x01;
    if (!(mode & NI_MODE_POLYGON))
        kinds &= ~(0x02 | 0x04);
    if (!(mode & NI_MODE_SURFACE))
        kinds &= ~0x08;
    if (!(mode & NI_MODE_KEYS))
        kinds &= ~0x20;
    return kinds;
}

// Called back for each hit of the box pick; turns it into pick data and enters it as a candidate.
// The meaning of a1 to a3 depends on the kind, which is not passed in but asked from a hook.
// Without that hook the kind is 0, which ends in the message below.
void sel_pick_func(nurbs *node, double a1, double a2, double a3, double distance)
{
    state().hit = 1;
    const int32_t kind =
        state().hooks.nurbs_sel_type != nullptr ? state().hooks.nurbs_sel_type() : 0;
    opdata pd;
    clear_opdata(&pd);
    pd.cell[NP_RECORD].p = node;
    pd.cell[NP_KIND].i = kind;
    int32_t priority;
    switch (kind) {
    case 1: {
        const auto w = static_cast<int32_t>(a1);
        const auto v = static_cast<int32_t>(a2);
        const auto u = static_cast<int32_t>(a3);
        const int32_t n_u = node != nullptr ? node->knotv[KNOT_U].n : 0;
        const int32_t n_v = node != nullptr ? node->knotv[KNOT_V].n : 0;
        // Flattens the grid position with u running fastest: with n_u = 4 and n_v = 3, the point w
        // = 1, v = 2, u = 3 gets (1 * 3 + 2) * 4 + 3 = 23. nurbs_select and nurbs_selected use
        // this number as the index into the tag array.
        pd.cell[NP_A].i = (w * n_v + v) * n_u + u;
        pd.cell[NP_B].i = w;
        pd.cell[NP_C].i = v;
        priority = 0;
        break;
    }
    case 2:
    case 512:
        // These kinds keep the three values as doubles, unlike points, which use the integer
        // member of the same cells; readers must look at NP_KIND first.
        pd.cell[NP_A].d = a1;
        pd.cell[NP_B].d = a2;
        pd.cell[NP_C].d = a3;
        priority = 1;
        break;
    case 8:
    case 32:
    case 128:
    case 256:
        pd.cell[NP_A].d = a1;
        pd.cell[NP_B].d = a2;
        pd.cell[NP_C].d = a3;
        priority = 0;
        break;
    default:
        app_message("sel_pick_func", "unknown nurbs_sel_type %d\n", kind);
        return;
    }
    enter_candidate(priority, static_cast<float>(distance), &pd);
}

int pick_a_nurbs(opdata *data, opdata *property_data, float pixel[2], float matrix[16],
                 float ray[9])
{
    trace(DEBUG_TRACE, "pick_a_nurbs", "\n");
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return 0;
    // Reset for each pick. Only sel_pick_func sets it, so the result reports box hits; the object
    // candidate entered at the end does not change it.
    state().hit = 0;
    double size = 0;
    get_marker_size(&size);
    // Half the side of the pick box: the marker size plus half a pixel. With size 3 and the
    // pointer at (100, 50) the box runs from (96.5, 46.5) to (103.5, 53.5).
    const double r = size + 0.5;
    const double a[3] = {pixel[0] - r, pixel[1] - r, 0};
    const double b[3] = {pixel[0] + r, pixel[1] + r, 0};
    double view[16];
    for (int i = 0; i < 16; i++)
        view[i] = matrix[i];
    // Without property data the mask is 0 and nothing can be picked.
    const int32_t kinds = nurbs_sel_mask(opdata_nurbs_mode(data),
                                         property_data != nullptr ? property_data->cell[0].i : 0);
    if (state().hooks.pick_nurbs_in_box != nullptr)
        state().hooks.pick_nurbs_in_box(nu, view, kinds, a, b, sel_pick_func);
    // The whole object is offered whether or not the box met anything, with priority 3 and a fixed
    // distance of 1000. Its cells hold floats taken from ray[3] to ray[5], not the doubles that
    // sel_pick_func stores.
    if (kinds & PICK_KIND_OBJECT) {
        opdata pd;
        clear_opdata(&pd);
        pd.cell[NP_RECORD].p = nu;
        pd.cell[NP_KIND].i = PICK_KIND_OBJECT;
        pd.cell[NP_A].f = ray[3];
        pd.cell[NP_B].f = ray[4];
        pd.cell[NP_C].f = ray[5];
        enter_candidate(3, 1000.0f, &pd);
    }
    return state().hit;
}

// ---- Selecting ----------------------------------------------------------------------

void nurbs_select(opdata *data, opdata *pick_data, int on)
{
    // Tags or untags what was picked: one point, all points of a record for a curve, or the whole
    // tree when the pick data name no record. Other kinds change no tags but still mark the record
    // for redrawing.
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    nurbs *node = pick_data != nullptr ? static_cast<nurbs *>(pick_data->cell[NP_RECORD].p)
                                       : nullptr;
    if (node != nullptr) {
        const int32_t kind = pick_data->cell[NP_KIND].i;
        if (kind == PICK_KIND_POINT) {
            if (node->tags == nullptr)
                nurbsnewtags(node);
            setnetagpoint(node->tags, pick_data->cell[NP_A].i, on ? NETAG_TAGGED : 0,
                          on ? 0 : NETAG_TAGGED);
        } else if (kind == PICK_KIND_CURVE) {
            set_tag_bits(node, on);
        }
        node->flags |= NU_REDISPLAY;
    } else {
        nurbswalk(nu, nurbs_tag_all, &on);
    }
    request_current_display();
    // A selection normally concerns the current display only; if the instance shows a scale or
    // twist curve, this widens the request to all displays.
    defcurve_changed(data, 0);
}

void numult_select(opdata *data, opdata *pick_data, int on)
{
    nurbs *nu = pick_data != nullptr ? static_cast<nurbs *>(pick_data->cell[NP_RECORD].p)
                                     : nullptr;
    // The picked record comes first; the instance's own record is the fallback.
    if (nu == nullptr)
        nu = opdata_nurbs(data);
    if (nu == nullptr)
        return;
    if (on) {
        nu->flags |= NU_ACTIVE | NU_MARK_ALL;
    } else {
        nu->flags |= NU_MARK_ALL;
        // Cleared after the marking, so the record ends up inactive whatever bits NU_MARK_ALL
        // contains.
        nu->flags &= ~NU_ACTIVE;
    }
}

int nurbs_selected(opdata *data, opdata *pick_data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu == nullptr)
        return 0;
    opdata pd;
    // Works on a copy, so the defaults filled in below do not reach the caller's pick data.
    copy_opdata(&pd, pick_data);
    // Pick data without a record mean the instance's own record and, for the point kind, its point
    // 0.
    if (pd.cell[NP_RECORD].p == nullptr) {
        pd.cell[NP_RECORD].p = nu;
        pd.cell[NP_A].i = 0;
    }
    auto *hit = static_cast<nurbs *>(pd.cell[NP_RECORD].p);
    switch (pd.cell[NP_KIND].i) {
    case PICK_KIND_POINT:
        // The index names a point of the record that was hit; other records
        // of the tree have other point grids, so only that record answers.
        return point_tagged(hit, pd.cell[NP_A].i);
    case 0:
        // Kind 0 asks about the whole tree: the walk's callback answers 1 for each record with at
        // least one tagged point.
        return nurbswalk(hit, walk_count_tagged, nullptr);
    default:
        return 0;
    }
}

int numult_selected(opdata *data, opdata *)
{
    nurbs *nu = opdata_nurbs(data);
    return nu != nullptr && (nu->flags & NU_ACTIVE) ? 1 : 0;
}

// ---- Data slots -----------------------------------------------------------------------

void nurbs_free_data(opdata *data)
{
    // Releases what the data own: one reference to the record, the window setups and the matrix.
    // Each cell is set to null afterwards, so a second call finds nothing left to release.
    if (data == nullptr)
        return;
    nurbs *nu = opdata_nurbs(data);
    if (nu != nullptr)
        nurbsdel(nu);
    data->cell[NI_RECORD].p = nullptr;
    free_window_setups(data->cell[NI_CONTEXTS].p);
    data->cell[NI_CONTEXTS].p = nullptr;
    // A "numult" instance holds the matrix it was started at while its copy
    // is moved (and so does each copy of its data: its own).
    std::free(data->cell[NI_NUMULT_MATRIX].p);
    data->cell[NI_NUMULT_MATRIX].p = nullptr;
}

// Fills dst so that it can be released by nurbs_free_data independently of src. Only deep == 1
// copies the record; any other value shares it and adds a reference. What dst held before is
// overwritten, not released.
void nurbs_copy_data(opdata *dst, opdata *src, int deep)
{
    if (dst == nullptr)
        return;
    // For a moment dst holds src's own pointers. Each owning cell must be replaced or given a
    // reference before returning, or both would release the same memory; a new owning cell needs a
    // step here too.
    copy_opdata(dst, src);
    nurbs *nu = opdata_nurbs(dst);
    if (nu != nullptr) {
        if (deep == 1)
            dst->cell[NI_RECORD].p = deep_copy(nu);
        else
            nurbsref(nu);
    }
    // Taken from the windows as they are now, not from src; the frame on the next line likewise.
    dst->cell[NI_CONTEXTS].p = copy_window_setups();
    dst->cell[NI_FRAME].d = double(get_current_frame());
    // The matrix a moved multiply copy started at goes with the copy of the
    // data, so that whoever ends the move from the copy (a transformation
    // given up after the instance let go of its data) can put it back.
    dst->cell[NI_NUMULT_MATRIX].p = nullptr;
    const auto *started =
        src != nullptr ? static_cast<const double *>(src->cell[NI_NUMULT_MATRIX].p) : nullptr;
    if (started != nullptr) {
        auto *copy = static_cast<double *>(std::malloc(16 * sizeof(double)));
        if (copy != nullptr)
            std::memcpy(copy, started, 16 * sizeof(double));
        // If the allocation failed this stores null, and the copy simply has no starting matrix to
        // put back.
        dst->cell[NI_NUMULT_MATRIX].p = copy;
    }
}

void nurbs_print_data(opdata *data)
{
    nurbs *nu = opdata_nurbs(data);
    if (nu != nullptr)
        nurbsprint(nu);
}

// ---- Undo -------------------------------------------------------------------------------
// A snapshot arrives as a byte copy of the instance's data: the pointers in
// it are the instance's own and are replaced here, never released.

int nurbs_save_undo(display_callback **instance, opdata *snapshot)
{
    // Returning 0 means no snapshot was made; 1 means its owning cells have been replaced.
    if (snapshot == nullptr)
        return 0;
    const nurbs_entity_hooks &h = state().hooks;
    nurbs *model = opdata_nurbs(snapshot);
    // The snapshot is tied to the current model's instance, when there is one, instead of the
    // instance the operation ran on.
    if (h.current_nurbs_dc != nullptr && instance != nullptr) {
        display_callback *dc = h.current_nurbs_dc();
        if (dc != nullptr)
            *instance = dc;
    }
    // The hook's answer replaces the record even when it is null, so an empty model is saved as
    // empty.
    if (h.current_model != nullptr)
        model = h.current_model();
    snapshot->cell[NI_RECORD].p = deep_copy(model);
    snapshot->cell[NI_CONTEXTS].p = copy_window_setups();
    snapshot->cell[NI_FRAME].d = double(get_current_frame());
    // Drops the instance's pointer without freeing it; otherwise releasing the snapshot would free
    // a matrix the instance still uses.
    snapshot->cell[NI_NUMULT_MATRIX].p = nullptr;
    return 1;
}

void nurbs_restore_undo(opdata *data, opdata *snapshot)
{
    if (snapshot == nullptr)
        return;
    const nurbs_entity_hooks &h = state().hooks;
    if (h.replace_window_setups != nullptr && snapshot->cell[NI_CONTEXTS].p != nullptr)
        h.replace_window_setups(snapshot->cell[NI_CONTEXTS].p);
    // A second copy is made so that later edits of the restored model cannot alter the snapshot,
    // which can then be restored again.
    nurbs *copy = deep_copy(opdata_nurbs(snapshot));
    // The model comes back at the frame it was shown at, and its
    // animations with the shapes they had: a shape moved at a frame and
    // not fixed yet is not blended away from the keys.
    set_current_frame(float(snapshot->cell[NI_FRAME].d));
    remake_key_copies(copy);
    if (h.set_current_model != nullptr) {
        h.set_current_model(copy);
        // Gives up the reference held here, leaving the model with the one it keeps itself.
        if (copy != nullptr)
            nurbsdel(copy);
    } else if (data != nullptr) {
        // Without the model module the instance itself shows the copy.
        if (nurbs *old = opdata_nurbs(data))
            nurbsdel(old);
        // Ownership of the copy passes to the instance, so it is not released here.
        data->cell[NI_RECORD].p = copy;
    } else if (copy != nullptr) {
        nurbsdel(copy);
    }
}

int numult_save_undo(display_callback **, opdata *snapshot)
{
    if (snapshot == nullptr)
        return 0;
    // Only the instance's own record is saved, not the current model. The setups and matrix cells
    // still hold the instance's pointers and are nulled so that the snapshot does not release
    // them.
    snapshot->cell[NI_RECORD].p = deep_copy(opdata_nurbs(snapshot));
    snapshot->cell[NI_CONTEXTS].p = nullptr;
    snapshot->cell[NI_NUMULT_MATRIX].p = nullptr;
    return 1;
}

void numult_restore_undo(opdata *data, opdata *snapshot)
{
    nurbs *live = opdata_nurbs(data);
    nurbs *saved = opdata_nurbs(snapshot);
    if (live == nullptr || saved == nullptr)
        return;
    // Only the 12 matrix values are put back into the live record, which stays in place, so other
    // links to it remain valid. Its tags, points and active state are left as they are.
    for (int i = 0; i < 12; i++)
        live->displaymatrix[i] = saved->displaymatrix[i];
    live->flags |= NU_MARK_ALL;
}

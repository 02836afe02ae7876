#include "commands/operations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/errlog.h"
#include "bezier/intersect.h"
#include "bezier/trim.h"
#include "build/curveconnect.h"
#include "build/sweep.h"
#include "commands/primitivemenu.h"
#include "commands/selectcommand.h"
#include "commands/transformcommand.h"
#include "core/hpoint.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/bezierform.h"
#include "edit/closing.h"
#include "edit/nurbssplit.h"
#include "edit/offset.h"
#include "edit/orderraise.h"
#include "edit/pointinsert.h"
#include "entities/grid.h"
#include "eval/evaluate.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/infoline.h"
#include "x/questionbox.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

namespace {

// A counted reference that is released when replaced or cleared.
class held_record {
public:
    held_record() = default;
    held_record(const held_record &) = delete;
    held_record &operator=(const held_record &) = delete;
    ~held_record() { clear(); }
    void hold(nurbs *nu)
    {
        if (nu != nullptr)
            nurbsref(nu);
        clear();
        record_ = nu;
    }
    void clear()
    {
        nurbs *old = record_;
        record_ = nullptr;
        if (old != nullptr)
            nurbsdel(old);
    }
    nurbs *get() const { return record_; }
    // The record while it is still part of the current model; otherwise it
    // is released and null comes back.
    nurbs *in_model()
    {
        if (record_ != nullptr && !tree_contains(get_current_model(), record_))
            clear();
        return record_;
    }

private:
    nurbs *record_ = nullptr;
};

struct operation_state {
    // Refine between two picks.
    held_record localize_curve;
    double localize_t = 0;
    // Intersect and split.
    held_record intersect_curve;
    // Split at a typed parameter.
    held_record split_curve;
    // Offset: the source and the offset curve in the model.
    held_record offset_source, offset_curve;
    double offset_good = 0; // last distance that gave no fold
    int32_t offset_running = 0;
    // Connect.
    int32_t connect_armed = 0;
    held_record connect_curve;
    int32_t connect_end = 0;
    display_window *connect_window = nullptr;
    int32_t connect_type = 0;
    // Contour move.
    held_record contour;
    double contour_start = 0;
    int32_t contour_running = 0;
    // Drawing by clicks.
    int32_t make_armed = 0;
    held_record make_curve;
    display_window *make_window = nullptr;
    int32_t make_count = 0;
    hpoint make_first{};             // the first click, until the second makes the curve
    const char *make_info = nullptr; // the info text that drawing put up last
    Widget make_button = nullptr;
    keyboard_source keyboard = nullptr;
};

operation_state &state()
{
    static operation_state s;
    return s;
}

int32_t keyboard_mode()
{
    return state().keyboard != nullptr ? state().keyboard() : transform_keyboard();
}

const operation_data *op_data(void *argument)
{
    return static_cast<const operation_data *>(argument);
}

nurbs *picked_record(const operation_data *od)
{
    return od != nullptr ? static_cast<nurbs *>(od->cell[NP_RECORD].p) : nullptr;
}

int32_t picked_kind(const operation_data *od)
{
    return od != nullptr ? od->cell[NP_KIND].i : 0;
}

int32_t is_curve(const nurbs *nu)
{
    return nu != nullptr && nu->type == Curve;
}

int32_t is_open_curve(const nurbs *nu)
{
    return is_curve(nu) && !(nu->knotv[KNOT_U].flags & KNOT_CLOSED);
}

// The u range of a curve.
void curve_range(const nurbs *nu, double *a, double *b)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    *a = kv.knots[kv.order - 1];
    *b = kv.knots[kv.n];
}

// 1 when t lies inside the curve's u range, away from both ends (a split
// there leaves two pieces).
int32_t inside_range(const nurbs *nu, double t)
{
    if (!is_curve(nu) || nu->knotv[KNOT_U].knots == nullptr)
        return 0;
    double a, b;
    curve_range(nu, &a, &b);
    const double margin = 1e-4 * (b - a);
    return t > a + margin && t < b - margin;
}

void info(const char *text)
{
    set_info_text(text);
}

// An operation refused: the reason goes to the info line, and the snapshot
// taken for its undo step is dropped, so that no undo step does nothing.
void refuse(const char *text)
{
    info(text);
    drop_prepared_undo();
}

void redraw_all()
{
    request_all_display();
}

Widget main_widget()
{
    Widget w = nullptr;
    lookup_widget_name("kurvo_main", &w);
    return w;
}

int32_t contains(const nurbs *root, const nurbs *node, int depth, long *budget)
{
    if (root == nullptr || depth > 256 || --*budget < 0)
        return 0;
    if (root == node)
        return 1;
    const nurbs *links[] = {root->Operator_nu, root->Target, root->Link2, root->Trims,
                            root->Next,        root->Next2,  root->Defcurves, root->In};
    for (const nurbs *l : links)
        if (contains(l, node, depth + 1, budget))
            return 1;
    return 0;
}

// What split_curve_at did.
enum split_result { SPLIT_DONE, SPLIT_AT_END, SPLIT_FAILED };

// Splits nu at t in u (a t within 0.0001 of a knot at that knot). The
// second piece stays in nu's Next chain (which holds it).
split_result split_curve_at(nurbs *nu, double t)
{
    if (!inside_range(nu, t))
        return SPLIT_AT_END;
    nurbs *second = nurbssplit(nu, KNOT_U, t);
    if (second == nullptr)
        return SPLIT_FAILED;
    nurbsdel(second);
    return SPLIT_DONE;
}

// Why a split was not done: at_end for a parameter at or beyond an end.
const char *split_refusal(split_result r, const char *at_end)
{
    return r == SPLIT_AT_END ? at_end
                             : "split: the curve cannot be split there (out of memory or a "
                               "broken knot vector)";
}

// Reparametrises the curve; 0 when its knots stay as they were (a straight
// line of evenly spaced points), which is no change and so no undo step.
int32_t reparametrise(nurbs *nu)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    const int32_t count = kv.knots != nullptr ? kv.n + kv.order : 0;
    const std::vector<float> before(kv.knots, kv.knots + count);
    nurbsreparam(nu);
    const knotvector &now = nu->knotv[KNOT_U];
    return now.knots == nullptr || now.n + now.order != count ||
           !std::equal(before.begin(), before.end(), now.knots);
}

// ---- Split ---------------------------------------------------------------------

// The split asked for ends without a split: the curve is let go, and its
// undo step with it.
void split_drop()
{
    if (state().split_curve.get() == nullptr)
        return;
    state().split_curve.clear();
    release_held_undo(0);
}

// The typed parameter of "split at ?" (a number: the question refuses any
// other answer, an empty one too, and asks again). The undo step held since
// the pick is kept only when the curve is split.
void split_answer(const double *values, int32_t count)
{
    operation_state &s = state();
    nurbs *nu = s.split_curve.in_model();
    s.split_curve.clear();
    if (nu == nullptr || count < 1) {
        release_held_undo(0);
        return;
    }
    nurbsref(nu);
    const split_result r = split_curve_at(nu, values[0]);
    release_held_undo(r == SPLIT_DONE);
    if (r == SPLIT_DONE)
        redraw_all();
    else
        info(split_refusal(r, "split: the parameter lies at or beyond an end of the curve"));
    nurbsdel(nu);
}

void split_command(nurbs *q, const operation_data *od)
{
    if (picked_kind(od) != PICK_KIND_ON_CURVE_POINT || !is_curve(q)) {
        refuse("split: pick a point on a curve");
        return;
    }
    if (keyboard_mode()) {
        // The question waiting now is dropped (its command lets go of what
        // it holds) before this one holds its curve.
        cancel_questions();
        state().split_curve.hold(q);
        // The undo step waits for the answer: only a split takes one.
        hold_prepared_undo();
        static const char *const labels[] = {"split at ?"};
        // A text that is no number is refused and asked again; a question
        // of another command over this one lets the curve go.
        if (!ask_number_questions(1, labels, split_answer, split_drop))
            split_drop();
        return;
    }
    const split_result r = split_curve_at(q, od->cell[NP_C].d);
    if (r != SPLIT_DONE)
        refuse(split_refusal(r, "split: the point lies at an end of the curve"));
}

// ---- Offset --------------------------------------------------------------------

// The typed distance of "offset distance ?" (a number: the question
// refuses any other answer, an empty one too, and asks again).
void offset_answer(const double *values, int32_t count)
{
    if (!state().offset_running)
        return;
    // A distance past the curvature radius takes the offset back out.
    offset_end(count >= 1 && offset_step(values[0], 0) ? 0 : 1);
}

void start_offset(nurbs *q)
{
    operation_state &s = state();
    if (!is_curve(q)) {
        refuse("offset: pick a curve");
        return;
    }
    // A question waiting now is dropped before the new offset starts: the
    // drop of an offset's own question takes its offset out.
    if (keyboard_mode())
        cancel_questions();
    if (s.offset_running)
        offset_end(1);
    nurbs *off = nucurveoffset(q, nullptr, 0.0f);
    if (off == nullptr) {
        refuse("offset: the offset curve cannot be made");
        return;
    }
    if (!add_nurbs_to_model(nullptr, off, current_display_window())) {
        nurbsdel(off);
        refuse("offset: the offset curve has no place in this window");
        return;
    }
    s.offset_source.hold(q);
    s.offset_curve.hold(off);
    nurbsdel(off);
    s.offset_good = 0;
    s.offset_running = 1;
    // The undo step waits for the end: a kept offset takes it, a cancelled
    // or refused one drops it.
    hold_prepared_undo();
    if (keyboard_mode()) {
        static const char *const labels[] = {"offset distance ?"};
        // Dropped for another command's question, the offset is taken out.
        if (!ask_number_questions(1, labels, offset_answer, [] {
                if (state().offset_running)
                    offset_end(1);
            }))
            offset_end(1);
        return;
    }
    if (!start_stream(main_widget(), 1, offset_step, offset_end))
        offset_end(1);
}

// ---- Intersect -------------------------------------------------------------------

void intersect_command(nurbs *q)
{
    operation_state &s = state();
    if (!is_curve(q)) {
        refuse("intersect: pick a curve");
        return;
    }
    nurbs *first = s.intersect_curve.in_model();
    if (first == nullptr) {
        // Only remembered: the model does not change, and neither does
        // the undo history.
        s.intersect_curve.hold(q);
        drop_prepared_undo();
        show_info_literal("INTERSECT_SECOND_INFO_STR");
        return;
    }
    if (first == q) {
        // One curve against itself: its crossings are parameters of the
        // same record, which one split would invalidate for the other.
        refuse("intersect: pick a second, different curve");
        return;
    }
    intersection_pair *pairs = nullptr;
    const int32_t n = intersectcurves(first, q, &pairs);
    if (intersect_trace) {
        std::printf("n %d intersections\n", n);
        for (int32_t i = 0; i < n; i++)
            std::printf("    u %8.6lf v %8.6lf\n", double(pairs[i].u), double(pairs[i].v));
        std::fflush(stdout);
    }
    // The first crossing that lies inside both curves (a crossing at an
    // end leaves nothing to split there).
    for (int32_t i = 0; i < n; i++) {
        const double u = pairs[i].u, v = pairs[i].v;
        if (!inside_range(first, u) || !inside_range(q, v))
            continue;
        split_curve_at(first, u);
        split_curve_at(q, v);
        s.intersect_curve.clear();
        show_info_literal("INTERSECT_FIRST_INFO_STR");
        return;
    }
    refuse(n > 0 ? "intersect: the curves meet only at an end" : "intersect: the curves do not cross");
}

// ---- Copy ---------------------------------------------------------------------------

void copy_command(nurbs *q)
{
    // The Bezier-copy switch: off (nothing in the program sets it).
    constexpr bool bezier_copy = false;
    nurbs *copy = bezier_copy ? makebezier(q) : nurbscopy(q, 0);
    if (copy == nullptr) {
        refuse("copy: the record cannot be copied");
        return;
    }
    nurbsdellinks(copy);
    nurbslink(q, SLOT_NEXT, copy, 1, 1);
    nurbsnewtags(copy);
    if (copy->tags != nullptr && copy->tags->data != nullptr)
        for (int32_t i = 0; i < copy->tags->size; i++)
            copy->tags->data[i] |= NETAG_TAGGED;
    nurbsflags(copy, NU_MARK_ALL, 0);
    nurbsdel(copy);
}

// ---- Orders -------------------------------------------------------------------------

void order_command(nurbs *q, const operation_data *od, int32_t raise)
{
    const int32_t d = pick_direction(q, &od->cell[0]);
    if (d < 0) {
        if (!raise)
            trace(DEBUG_TRACE, "nurbs_primitive", "lower: wrong selection\n");
        refuse(raise ? "higher order: pick a curve or the control polygon"
                   : "lower order: pick a curve or the control polygon");
        return;
    }
    if (raise ? nuincorder(q, d) : nudecorder(q, d))
        return;
    trace(DEBUG_TRACE, "nurbs_primitive", raise ? "raise: can't get higher\n" : "lower: can't get lower\n");
    refuse(raise ? "higher order: the order cannot be raised further"
               : "lower order: the order cannot be lowered further");
}

// ---- Contours ------------------------------------------------------------------------

void insert_contour_command(nurbs *q, const operation_data *od)
{
    nurbs *model = get_current_model();
    if (picked_kind(od) != PICK_KIND_ON_CURVE_POINT || model == nullptr ||
        model->Operator_nu != q) {
        refuse("insert contour: pick a point on the spine");
        return;
    }
    nurbs *contour = insertcontour(model, od->cell[NP_C].d);
    if (contour == nullptr) {
        info("insert contour: the model is not a sweep with contours");
        return;
    }
    select_contour_and_refresh(contour);
    nurbsdel(contour);
}

void contour_move_answer(const double *values, int32_t count)
{
    if (!state().contour_running)
        return;
    if (count < 1) {
        contour_move_end(1);
        return;
    }
    contour_move_step(values[0], 0);
    contour_move_end(0);
}

// ---- Make ------------------------------------------------------------------------------

// The clicked point: the ray's end, snapped to the window's grid.
hpoint make_point(const operation_data *od, display_window *dw)
{
    double p[3] = {od->cell[NP_A].f, od->cell[NP_B].f, od->cell[NP_C].f};
    grid *g = dw != nullptr ? get_typed_window_grid(dw->tw) : nullptr;
    if (g != nullptr && grid_snap_active(g))
        snap_dpoint_to_grid(g, p);
    return {float(p[0]), float(p[1]), float(p[2]), 1.0f};
}

// Puts one of drawing's texts in the info line and remembers it, so that
// the end of the drawing can take it away again.
void show_make_info(const char *literal_name)
{
    show_info_literal(literal_name);
    const info_record *global = find_info_record("global");
    state().make_info = global != nullptr ? info_record_text(global) : nullptr;
}

// The second click makes the curve: a segment from the first click, added
// to the model. Until then nothing is added, so that no step of the undo
// history holds a curve of one clicked point (which no drawing can show).
int32_t make_segment(const hpoint &P0, const hpoint &P, display_window *dw)
{
    operation_state &s = state();
    nurbs *nu = newnurbs(1, 1, 2, 1, 1, 2);
    if (nu == nullptr)
        return 0;
    nu->points[0] = P0;
    nu->points[1] = P;
    if (!add_nurbs_to_model(nullptr, nu, dw)) {
        nurbsdel(nu);
        make_stop();
        info("draw: a curve cannot be drawn in this window");
        return 0;
    }
    s.make_curve.hold(nu);
    nurbsdel(nu);
    return 1;
}

// The third click turns the segment into a quadratic; in mode 0 the middle
// point is chosen so that the curve passes through the second click.
void make_third_click(nurbs *nu, const hpoint &P, int32_t mode)
{
    const hpoint Q = nu->points[1];
    if (!knotuniform(&nu->knotv[KNOT_U], 3, 3) || nurbsallocpoints(nu, 3, nullptr) != 3)
        return;
    nu->points[2] = P;
    if (mode == 0) {
        float *par = centripetalparms(3, nullptr, nu->points, 1, 0, nullptr);
        if (par != nullptr) {
            float N[KNOT_MAXORDER] = {};
            int32_t first = 0;
            nubasis(N, &first, &nu->knotv[KNOT_U], par[1]);
            std::free(par);
            if (first == 0 && N[1] > 0.001f) {
                const hpoint &P0 = nu->points[0], &P2 = nu->points[2];
                const double n0 = N[0], n1 = N[1], n2 = N[2];
                nu->points[1] = {float((Q.wx - n0 * P0.wx - n2 * P2.wx) / n1),
                                 float((Q.wy - n0 * P0.wy - n2 * P2.wy) / n1),
                                 float((Q.wz - n0 * P0.wz - n2 * P2.wz) / n1),
                                 float((Q.w - n0 * P0.w - n2 * P2.w) / n1)};
            }
        }
    }
    nurbsflags(nu, NU_MARK_ALL, 0);
}

void make_button_state(int on)
{
    if (state().make_button != nullptr)
        set_button_state(state().make_button, on);
}

} // namespace

void show_info_literal(const char *literal_name)
{
    if (info_label() != nullptr)
        set_info_string(literal_name);
}

// ---- Public helpers ---------------------------------------------------------------------

int32_t tree_contains(const nurbs *root, const nurbs *node)
{
    long budget = 1L << 20;
    return node != nullptr && contains(root, node, 0, &budget);
}

int32_t pick_direction(const nurbs *record, const opcell pick[OPDATA_CELLS])
{
    if (record == nullptr || pick == nullptr)
        return -1;
    const int32_t kind = pick[NP_KIND].i;
    if (kind == PICK_KIND_POINT || kind == PICK_KIND_ON_CURVE_POINT)
        return record->type == Curve ? KNOT_U : -1;
    if (kind == PICK_KIND_CURVE) {
        for (int i = 0; i < 3; i++) {
            const double v = pick[NP_A + i].d;
            if (v != std::floor(v))
                return i;
        }
    }
    return -1;
}

int32_t shift_start_point(nurbs *nu)
{
    if (!is_curve(nu) || nu->points == nullptr)
        return 0;
    const int32_t n = nu->knotv[KNOT_U].n;
    const int32_t k = nu->knotv[KNOT_U].order;
    const bool closed = nu->knotv[KNOT_U].flags & KNOT_CLOSED;
    if (n < 2)
        return 0;
    hpoint *p = nu->points;
    const bool ends_meet = !closed && hpointequal(&p[0], &p[n - 1], 0);
    if (!closed && !(ends_meet && k == 2))
        return SHIFT_START_OPEN;
    const int32_t m = closed ? n + 1 - k : ends_meet ? n - 1 : n;
    if (m < 2)
        return 0;
    const hpoint first = p[0];
    for (int32_t i = 1; i < m; i++)
        p[i - 1] = p[i];
    p[m - 1] = first;
    if (closed) {
        // The knot spans move along with the points (a closed vector repeats
        // its spans with the period of its range): each point keeps the spans
        // it shapes, so the curve keeps its shape, starting one point further
        // on. The spans are shifted so that the range stays where it was.
        float *t = nu->knotv[KNOT_U].knots;
        if (t != nullptr) {
            const float period = t[n] - t[k - 1];
            const float d = t[k] - t[k - 1];
            const float last = t[n + k - m] + period - d;
            for (int32_t i = 0; i + 1 < n + k; i++)
                t[i] = t[i + 1] - d;
            t[n + k - 1] = last;
        }
        chkclose(nu, 1, 0);
    } else if (ends_meet) {
        p[m] = p[0];
    }
    nurbsflags(nu, NU_MARK_ALL, 0);
    return 1;
}

int32_t delete_from_model(nurbs *record, int32_t whole_tree)
{
    nurbs *model = get_current_model();
    if (record == nullptr || model == nullptr)
        return 0;
    if (record == model) {
        info("delete: the model itself cannot be deleted");
        return 0;
    }
    // Collect first (each with its own reference): unlinking may release
    // records the walk would still visit.
    struct collected {
        nurbs **list = nullptr;
        int32_t count = 0, capacity = 0;
    } c;
    auto add = [](nurbs *nu, void *data) -> int32_t {
        auto *col = static_cast<collected *>(data);
        if (col->count == col->capacity) {
            const int32_t cap = col->capacity ? 2 * col->capacity : 16;
            auto *grown = static_cast<nurbs **>(std::realloc(col->list, sizeof(nurbs *) * size_t(cap)));
            if (grown == nullptr)
                return 0;
            col->list = grown;
            col->capacity = cap;
        }
        nurbsref(nu);
        col->list[col->count++] = nu;
        return 0;
    };
    if (whole_tree) {
        nurbswalk(record, add, &c);
    } else {
        add(record, &c);
    }
    int32_t removed = 0;
    for (int32_t i = 0; i < c.count; i++) {
        if (nurbsunlink(model, c.list[i]))
            removed = 1;
        nurbsdel(c.list[i]);
    }
    std::free(c.list);
    if (removed)
        set_current_model(nullptr);
    refresh_sweep_menus();
    return removed;
}

void refresh_sweep_menus()
{
    sweep_edit_scale(3, nullptr);
    sweep_edit_twist(3, nullptr);
}

void refresh_windows_showing(typed_window *tw, nurbs *record)
{
    if (tw == nullptr || record == nullptr)
        return;
    const nurbs_classes &k = nurbs_entity_classes();
    bool shows = false;
    for (entity *e : {k.nurbs, k.sweep_contour}) {
        display_callback *dc = nullptr;
        if (e != nullptr && find_display_callback(tw, e, &dc) && dc != nullptr)
            shows = shows || tree_contains(opdata_nurbs(&dc->data), record);
    }
    if (!shows)
        return;
    set_model_windows(get_current_model(), 0, 0);
    request_all_display_forced();
}

void select_contour_and_refresh(nurbs *record)
{
    select_contour(record);
    refresh_sweep_menus();
}

void connect_clear()
{
    operation_state &s = state();
    s.connect_curve.clear();
    s.connect_window = nullptr;
    s.connect_armed = 1;
}

int32_t connect_stop()
{
    operation_state &s = state();
    const int32_t was = s.connect_armed;
    connect_clear();
    s.connect_armed = 0;
    return was;
}

void make_clear()
{
    operation_state &s = state();
    s.make_curve.clear();
    s.make_window = nullptr;
    s.make_count = 0;
    s.make_armed = 1;
}

int32_t make_stop()
{
    operation_state &s = state();
    const int32_t was = s.make_armed;
    make_clear();
    s.make_armed = 0;
    // The drawing's hint goes with it (another text put up since stays).
    if (was)
        end_info_text(s.make_info);
    s.make_info = nullptr;
    return was;
}

void start_make(Widget w)
{
    operation_state &s = state();
    make_clear();
    // The make button of the tool strip stands for drawing from either
    // route (it or the menu entry): lit now, out when another command arms.
    set_transform_button(s.make_button != nullptr ? s.make_button : w);
    make_button_state(1);
    arm_property(property_id("make"));
    show_make_info("MAKE_FIRST_INFO_STR");
}

void localize_clear()
{
    state().localize_curve.clear();
}

void intersect_clear()
{
    state().intersect_curve.clear();
}

void cancel_pending_operations()
{
    operation_state &s = state();
    split_drop();
    if (s.offset_running)
        offset_end(1);
    if (s.contour_running)
        contour_move_end(1);
}

int32_t pending_operations_idle()
{
    return state().split_curve.get() != nullptr;
}

int32_t connect_type()
{
    return state().connect_type;
}

void set_connect_type(int32_t type)
{
    state().connect_type = type != 0;
}

void set_operation_keyboard_source(keyboard_source f)
{
    state().keyboard = f;
}

int32_t offset_folds(const nurbs *source, const nurbs *offset)
{
    if (!is_curve(source) || !is_curve(offset) || source->knotv[KNOT_U].knots == nullptr ||
        offset->knotv[KNOT_U].knots == nullptr)
        return 0;
    double a, b;
    curve_range(source, &a, &b);
    constexpr int samples = 400;
    for (int i = 0; i <= samples; i++) {
        const double t = a + (b - a) * i / samples;
        hpoint P, Ds, Do;
        curveeval(source, t, &P, &Ds, nullptr);
        curveeval(offset, t, &P, &Do, nullptr);
        const double ls = std::hypot(Ds.wx, Ds.wy, Ds.wz);
        const double lo = std::hypot(Do.wx, Do.wy, Do.wz);
        if (ls < 1e-9)
            continue;
        const double dot = double(Ds.wx) * Do.wx + double(Ds.wy) * Do.wy + double(Ds.wz) * Do.wz;
        // A tangent that turns back (or vanishes) marks a cusp or a loop;
        // values that are not numbers count as a fold too.
        if (!(dot > 1e-6 * ls * ls) || !(lo > 1e-6 * ls))
            return 1;
    }
    return 0;
}

int offset_step(double d, double)
{
    operation_state &s = state();
    nurbs *src = s.offset_source.in_model();
    nurbs *off = s.offset_curve.in_model();
    if (!s.offset_running || src == nullptr || off == nullptr)
        return 0;
    if (!std::isfinite(float(d))) {
        info("offset: the distance is out of range");
        return 0;
    }
    nucurveoffset(src, off, float(d));
    int ok = 1;
    if (offset_folds(src, off)) {
        // Beyond the curvature radius: keep the last offset that did not fold.
        nucurveoffset(src, off, float(s.offset_good));
        info("offset: the distance exceeds the curvature radius");
        ok = 0;
    } else {
        s.offset_good = d;
    }
    request_current_typed_window_display();
    return ok;
}

void offset_end(int cancel)
{
    operation_state &s = state();
    if (!s.offset_running)
        return;
    s.offset_running = 0;
    nurbs *off = s.offset_curve.in_model();
    // Kept or taken out, the curve changed the model, and so every window
    // that shows it draws again (a window left undrawn keeps its records
    // marked for redisplay).
    if (cancel && off != nullptr)
        nurbsunlink(get_current_model(), off);
    redraw_all();
    s.offset_curve.clear();
    s.offset_source.clear();
    release_held_undo(!cancel);
}

int contour_move_step(double d, double)
{
    operation_state &s = state();
    nurbs *model = get_current_model();
    nurbs *contour = s.contour.in_model();
    if (!s.contour_running || contour == nullptr || model == nullptr)
        return 0;
    double t = double(float(s.contour_start + d));
    if ((t < 0.0 || t > 1.0) && curveisclosed(model->Operator_nu, CLOSED_ENDS_MEET)) {
        t = std::fmod(t, 1.0);
        if (t < 0.0)
            t += 1.0;
    }
    sweepcontourpos(model, contour, &t, 1);
    request_current_typed_window_display();
    return 1;
}

void contour_move_end(int cancel)
{
    operation_state &s = state();
    if (!s.contour_running)
        return;
    s.contour_running = 0;
    nurbs *contour = s.contour.in_model();
    if (cancel) {
        if (contour != nullptr) {
            double t = s.contour_start;
            sweepcontourpos(get_current_model(), contour, &t, 1);
        }
        request_current_typed_window_display();
    } else {
        redraw_all();
    }
    s.contour.clear();
}

// ---- Operations ---------------------------------------------------------------------------

void nurbs_localize(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    operation_state &s = state();
    if (od == nullptr || od->cell[OD_PROPERTY].i != property_id("localize"))
        return;
    nurbs *q = picked_record(od);
    if (picked_kind(od) != PICK_KIND_ON_CURVE_POINT || !is_curve(q)) {
        drop_prepared_undo();
        return;
    }
    const double t = od->cell[NP_C].d;
    if (nurbs *first = s.localize_curve.in_model()) {
        const bool same = first == q;
        if (same) {
            nurbslocalize(q, s.localize_t, t);
            redraw_all();
        }
        s.localize_curve.clear();
        show_info_literal("LOCALIZE_FIRST_INFO_STR");
        if (same)
            return;
    }
    // The first pick is only remembered: no undo step.
    drop_prepared_undo();
    s.localize_curve.hold(q);
    s.localize_t = t;
    show_info_literal("LOCALIZE_SECOND_INFO_STR");
}

void nurbs_primitive(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    if (od == nullptr)
        return;
    nurbs *q = picked_record(od);
    if (q == nullptr)
        return;
    const int32_t kind = picked_kind(od);
    switch (od->cell[OD_CODE].i) {
    case PRIM_REPARAM:
        if (!is_curve(q))
            refuse("reparametrise: pick a curve");
        else if (!reparametrise(q))
            refuse("reparametrise: the curve is parametrised so already");
        break;
    case PRIM_CLOSE: {
        const int32_t closed = nurbsclose(q, KNOT_U, 0, 0);
        if (nurbsclose(q, KNOT_U, 1, !closed) == closed)
            refuse(closed ? "open/close: the record cannot be opened"
                        : "open/close: the record cannot be closed");
        break;
    }
    case PRIM_REVERSE:
        if (!is_curve(q))
            refuse("reverse: pick a curve");
        else
            reversecurveordering(q, 1);
        break;
    case PRIM_OFFSET: start_offset(q); break;
    case PRIM_RAISE: order_command(q, od, 1); break;
    case PRIM_LOWER: order_command(q, od, 0); break;
    case PRIM_DELETE: delete_from_model(q, kind == PICK_KIND_CONTOUR); break;
    case PRIM_SPLIT: split_command(q, od); break;
    case PRIM_COPY: copy_command(q); break;
    case PRIM_INTERSECT: intersect_command(q); break;
    case PRIM_SHIFT_START: {
        const int32_t shifted = shift_start_point(q);
        if (shifted == 0)
            refuse("shift start point: pick a curve");
        else if (shifted == SHIFT_START_OPEN) {
            drop_prepared_undo();
            refusal_message("shift_start_point",
                            "the curve is not closed: its start point cannot move along it "
                            "without changing its shape; close it first (Open/close)\n");
        }
        break;
    }
    case PRIM_INSERT_CONTOUR: insert_contour_command(q, od); break;
    default: break;
    }
}

void nurbs_primitive_nondestro(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    nurbs *q = picked_record(od);
    if (od == nullptr || od->cell[OD_CODE].i != PRIM_TRIMS)
        return;
    if (q == nullptr || q->type != Patch) {
        info("trims: pick a surface");
        return;
    }
    // Trim editing changes the windows' set-up: a step of its own.
    prep_undo(get_current_nurbs_dc(), property_id("primitive"));
    enter_trim_edit(q);
    refresh_trim_orient();
    show_info_literal("TRIMS_SECOND_INFO_STR");
    clear_trim_pick_mode();
}

void nurbs_connect(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    operation_state &s = state();
    if (!s.connect_armed || od == nullptr)
        return;
    display_window *dw = current_display_window();
    if (s.connect_curve.in_model() != nullptr && s.connect_window != dw)
        connect_clear();
    s.connect_window = dw;
    nurbs *q = picked_record(od);
    if (!is_open_curve(q)) {
        info("connect: pick an open curve");
        return;
    }
    const int32_t end = od->cell[NP_C].d < 0.5 ? 1 : 0;
    nurbs *first = s.connect_curve.in_model();
    if (first == nullptr) {
        s.connect_curve.hold(q);
        s.connect_end = end;
        show_info_literal("CONNECT_SECOND_INFO_STR");
        return;
    }
    prep_undo(get_current_nurbs_dc(), property_id("primitive"));
    nurbsref(first);
    if (connectcurves(first, s.connect_end, q, end, s.connect_type)) {
        if (q != first)
            delete_from_model(q, 0);
    } else {
        info("connect: the curves cannot be joined");
    }
    nurbsdel(first);
    connect_clear();
    show_info_literal("CONNECT_FIRST_INFO_STR");
    redraw_all();
}

void nurbs_sweep_contour_nondestro(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    if (od == nullptr || od->cell[OD_CODE].i != PRIM_SELECT_CONTOUR ||
        picked_kind(od) != PICK_KIND_CONTOUR)
        return;
    select_contour_and_refresh(picked_record(od));
}

void nurbs_sweep_contour(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    operation_state &s = state();
    if (od == nullptr || od->cell[OD_CODE].i != PRIM_MOVE_CONTOUR ||
        picked_kind(od) != PICK_KIND_CONTOUR)
        return;
    nurbs *contour = picked_record(od);
    nurbs *model = get_current_model();
    if (contour == nullptr || model == nullptr)
        return;
    // A question waiting now is dropped before the new move starts: the
    // drop of a move's own question ends that move.
    if (keyboard_mode())
        cancel_questions();
    if (s.contour_running)
        contour_move_end(1);
    select_contour_and_refresh(contour);
    s.contour.hold(contour);
    double t = 0;
    sweepcontourpos(model, contour, &t, 0);
    s.contour_start = t;
    s.contour_running = 1;
    if (keyboard_mode()) {
        static const char *const labels[] = {"move contour ?"};
        // Dropped for another command's question, the contour goes back.
        if (!ask_number_questions(1, labels, contour_move_answer, [] {
                if (state().contour_running)
                    contour_move_end(1);
            }))
            contour_move_end(1);
        return;
    }
    if (!start_stream(main_widget(), 1, contour_move_step, contour_move_end))
        contour_move_end(1);
}

void nurbs_make(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    operation_state &s = state();
    if (!s.make_armed || od == nullptr)
        return;
    display_window *dw = current_display_window();
    if (s.make_window != nullptr && s.make_window != dw) {
        drop_prepared_undo();
        int reason = 2;
        cb_make(nullptr, &reason, nullptr);
        return;
    }
    s.make_window = dw;
    const hpoint P = make_point(od, dw);
    nurbs *nu = s.make_curve.in_model();
    if (nu == nullptr && s.make_count > 1) {
        // The curve left the model (an undo): start again with this click.
        s.make_count = 0;
    }
    switch (s.make_count) {
    case 0:
        // Only remembered: the model does not change, and neither does the
        // undo history. A window where no curve has a place refuses the
        // drawing at once, not at the second click.
        drop_prepared_undo();
        if (!window_takes_record_type(dw, Curve)) {
            make_stop();
            info("draw: a curve cannot be drawn in this window");
            return;
        }
        s.make_first = P;
        show_make_info("MAKE_SECOND_INFO_STR");
        break;
    case 1:
        if (hpointequal(&P, &s.make_first, 1)) {
            // On the first point again: still no segment.
            drop_prepared_undo();
            return;
        }
        if (!make_segment(s.make_first, P, dw)) {
            drop_prepared_undo();
            return;
        }
        break;
    case 2: make_third_click(nu, P, od->cell[OD_MODE].i); break;
    default: {
        const point3 p3 = {P.wx, P.wy, P.wz};
        int32_t end = 1;
        nurbs_add(nu, &p3, 0, &end, od->cell[OD_MODE].i);
        break;
    }
    }
    redraw_all();
    s.make_count++;
}

void nurbs_reset_traf(opdata *, void *argument)
{
    const operation_data *od = op_data(argument);
    nurbs *q = picked_record(od);
    if (q == nullptr || picked_kind(od) != PICK_KIND_POINT || q->points == nullptr)
        return;
    int32_t i = od->cell[NP_A].i;
    if (i < 0 || i >= nurbspointcount(q))
        return;
    const knotvector &ku = q->knotv[KNOT_U];
    const bool closed_curve = q->type == Curve && (ku.flags & KNOT_CLOSED);
    const int32_t c = ku.order - 1;
    if (closed_curve && i >= ku.n - c)
        i -= ku.n - c; // a wrapped copy stands for a point at the start
    q->points[i].wx = q->points[i].wy = q->points[i].wz = 0.0f;
    if (closed_curve)
        chkclose(q, 1, 0);
    nurbsflags(q, NU_MARK_POINTS, 0);
    redraw_all();
}

// ---- Installation ----------------------------------------------------------------------

namespace {

void set_op(entity *e, const char *property, op_func op)
{
    const int32_t id = property_id(property);
    entity_property *ep = e != nullptr && id >= 0 ? find_entity_property(e, id) : nullptr;
    if (ep != nullptr)
        ep->op = op;
}

} // namespace

void install_operation_handlers()
{
    const nurbs_classes &c = nurbs_entity_classes();
    for (entity *e : {c.nurbs, c.sweep_contour}) {
        set_op(e, "localize", nurbs_localize);
        set_op(e, "primitive", nurbs_primitive);
        set_op(e, "primitive_nondestro", nurbs_primitive_nondestro);
        set_op(e, "make", nurbs_make);
        set_op(e, "connect", nurbs_connect);
        set_op(e, "reset_traf", nurbs_reset_traf);
    }
    set_op(c.sweep_contour, "sweep_contour", nurbs_sweep_contour);
    set_op(c.sweep_contour, "sweep_contour_nondestro", nurbs_sweep_contour_nondestro);
}

// ---- Callback ---------------------------------------------------------------------------

void cb_make(Widget w, XtPointer client_data, XtPointer)
{
    operation_state &s = state();
    switch (callback_tag(client_data)) {
    case 0: s.make_button = w; break;
    case 1: start_make(w); break;
    case 2:
        make_button_state(0);
        if (make_stop())
            arm_property(-1);
        break;
    default: break;
    }
}

#include "commands/keyposition.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/errlog.h"
#include "commands/operations.h"
#include "commands/pickoperation.h"
#include "commands/transformcommand.h"
#include "commands/transformhandlers.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/evaluate.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/typednumber.h"
#include "x/yotbutton.h"

namespace {

struct key_state {
    pick_selection *candidate = nullptr; // owned copy of one candidate
    // Where the candidate's record stands in its instance's tree (the order
    // of tree_record_at), so that the same point is found again in the copy
    // that an undo puts in its place; -1 when unknown.
    int32_t record_index = -1;
    // The number of control points of that record when the fields last
    // showed its point: a copy with another number (an undo of Add point)
    // holds no point that is surely the same, even where the index fits.
    int32_t point_count = -1;
    Widget field[4] = {nullptr, nullptr, nullptr, nullptr};
    key_field_show_func show = nullptr;
};

key_state &state()
{
    static key_state s;
    return s;
}

void forget_candidate()
{
    key_state &s = state();
    if (s.candidate != nullptr) {
        s.candidate->next = nullptr;
        free_pick_selections(s.candidate, -1);
        s.candidate = nullptr;
    }
    s.record_index = -1;
    s.point_count = -1;
}

// Counts the records of a tree in walk order, stopping at the wanted record
// or at the wanted index.
struct find_record {
    const nurbs *wanted;
    int32_t wanted_index;
    int32_t index;
    nurbs *found;
};

int32_t look_for_record(nurbs *nu, void *data)
{
    auto *f = static_cast<find_record *>(data);
    if (f->found == nullptr && (nu == f->wanted || f->index == f->wanted_index))
        f->found = nu;
    if (f->found == nullptr)
        f->index++;
    return 0;
}

bool instance_listed(const display_callback *instance)
{
    if (instance == nullptr)
        return false;
    for (typed_window *tw = typed_window_list(); tw != nullptr; tw = tw->next)
        for (display_callback *i = tw->world; i != nullptr; i = i->next)
            if (i == instance)
                return true;
    return false;
}

bool shows_nurbs(const display_callback *instance)
{
    const nurbs_classes &k = nurbs_entity_classes();
    const entity *e = instance->entity;
    return e == k.nurbs || e == k.sweep_contour || e == k.timecurve || e == k.timevalue ||
           e == k.numult;
}

// The walk over what the instance shows: its record's tree, then the trees
// of the records on its Next2 chain. Finds the wanted record (its index in
// *index) or the record at wanted_index.
nurbs *walk_instance_tree(const display_callback *instance, const nurbs *wanted,
                          int32_t wanted_index, int32_t *index)
{
    nurbs *root = opdata_nurbs(&instance->data);
    find_record f{wanted, wanted_index, 0, nullptr};
    if (root != nullptr) {
        nurbswalk(root, look_for_record, &f);
        for (nurbs *n = root->Next2; n != nullptr && f.found == nullptr; n = n->Next2)
            nurbswalk(n, look_for_record, &f);
    }
    if (index != nullptr)
        *index = f.found != nullptr ? f.index : -1;
    return f.found;
}

// The index of the candidate's record in its instance's tree; -1 when the
// instance is gone or no longer shows the record (an undo or a new model
// frees the records that a remembered pick names).
int32_t candidate_record_index(const pick_selection *c)
{
    if (c == nullptr || !instance_listed(c->instance) || !shows_nurbs(c->instance))
        return -1;
    const nurbs *hit = static_cast<const nurbs *>(c->pick_data.cell[NP_RECORD].p);
    if (hit == nullptr)
        return -1;
    int32_t index = -1;
    walk_instance_tree(c->instance, hit, -1, &index);
    return index;
}

// 1 when the record is part of the current model, or the copy that a
// multiply shows. An instance of a typed window that no window shows any
// more (the contour's, after an undo back to a model that is no sweep)
// still holds the records of the model before: those are no point to show
// or set.
bool record_in_model(const display_callback *instance, const nurbs *record)
{
    if (instance->entity == nurbs_entity_classes().numult)
        return true;
    const nurbs *model = get_current_model();
    return model != nullptr && tree_contains(model, record);
}

// 1 while the candidate's instance is still in a typed window and the record
// it names still belongs to the instance's tree and to the model.
int candidate_alive(const pick_selection *c)
{
    if (c == nullptr || !instance_listed(c->instance))
        return 0;
    const nurbs *record = static_cast<const nurbs *>(c->pick_data.cell[NP_RECORD].p);
    if (record == nullptr || !shows_nurbs(c->instance))
        return 1;
    return candidate_record_index(c) >= 0 && record_in_model(c->instance, record);
}

// The most characters a field's text takes: a sign, two digits, the point
// and four decimals.
constexpr int KEY_FIELD_CHARS = 8;

// A field's text: the coordinate with four decimals ("%6.4lf") while that
// takes at most KEY_FIELD_CHARS characters (up to +-99.9999), with fewer
// decimals for larger values (-1234.57), and in exponent form beyond
// (-1.2e+09): every value shows whole in a field of a fixed width, to the
// precision that the width allows.
void key_field_text(char *text, size_t size, double value)
{
    for (int decimals = 4; decimals >= 0; decimals--) {
        const int n = std::snprintf(text, size, "%.*lf", decimals, value);
        if (n <= KEY_FIELD_CHARS || !std::isfinite(value))
            return;
    }
    for (int digits = 3; digits >= 0; digits--)
        if (std::snprintf(text, size, "%.*e", digits, value) <= KEY_FIELD_CHARS)
            return;
}

// A field is made wide enough for its widest text (a sign and the widest
// digits), so that every value shows whole and no field changes size
// (moving the strip) as its value changes.
void size_key_field(Widget field)
{
    char widest[3][32];
    const double values[] = {-88.8888, -8888.88, -8.8e+88};
    const char *labels[3];
    for (int i = 0; i < 3; i++) {
        key_field_text(widest[i], sizeof widest[i], values[i]);
        labels[i] = widest[i];
    }
    size_button_for_labels(field, labels, 3);
}

void show_field(int32_t index, const char *text)
{
    key_state &s = state();
    if (s.show != nullptr)
        s.show(index, text);
    else if (s.field[index] != nullptr)
        set_button_label(s.field[index], text);
}

} // namespace

void set_key_field_show_func(key_field_show_func f)
{
    state().show = f;
}

void show_key_fields(double x, double y, double z, double w, int32_t position, int32_t weight)
{
    const double v[4] = {x, y, z, w};
    for (int32_t i = 0; i < 4; i++) {
        char text[64] = "";
        const bool shown = position && (i < 3 || weight);
        if (shown)
            key_field_text(text, sizeof text, v[i]);
        show_field(i, text);
    }
}

void set_sel_key_position_bis(const pick_selection *candidate, int32_t remember)
{
    key_state &s = state();
    if (remember) {
        forget_candidate();
        if (candidate != nullptr) {
            pick_selection one = *candidate;
            one.next = nullptr;
            s.candidate = copy_pick_selections(&one);
            s.record_index = candidate_record_index(candidate);
        }
    }
    if (candidate == nullptr)
        return;
    if (candidate == s.candidate || remember)
        s.point_count = nurbspointcount(static_cast<const nurbs *>(
            candidate->pick_data.cell[NP_RECORD].p));
    pick_operation block = make_pick_operation(candidate);
    read_pick_operation(candidate, property_id("get_key_position"), &block);
    const double x = block.cell[KP_X].d, y = block.cell[KP_Y].d, z = block.cell[KP_Z].d,
                 w = block.cell[KP_W].d;
    const int32_t flags = block.cell[KP_FLAGS].i;
    if (debug_flags() & DEBUG_DETAIL) {
        std::printf("%s : ", "set_sel_key_position_bis");
        std::printf("%s %d \n", "src/traf.c", 562);
        std::printf("parms zijn %f %fi\n %f %f\n %d %d\n", x, y, z, w, flags & KEY_POSITION_SHOWN,
                    (flags & KEY_WEIGHT_SHOWN) != 0);
        std::fflush(stdout);
    }
    show_key_fields(x, y, z, w, flags & KEY_POSITION_SHOWN, flags & KEY_WEIGHT_SHOWN);
}

void show_key_position(const pick_selection *candidate)
{
    set_sel_key_position_bis(candidate, 1);
}

void clear_key_position()
{
    forget_candidate();
    show_key_fields(0, 0, 0, 0, 0, 0);
}

void refresh_key_position()
{
    key_state &s = state();
    pick_selection *c = s.candidate;
    if (c == nullptr) {
        show_key_fields(0, 0, 0, 0, 0, 0);
        return;
    }
    // The record at the remembered place of the tree: the picked one, or
    // the copy of it that an undo put there.
    nurbs *now = nullptr;
    if (instance_listed(c->instance) && shows_nurbs(c->instance) && s.record_index >= 0 &&
        c->pick_data.cell[NP_RECORD].p != nullptr)
        now = walk_instance_tree(c->instance, nullptr, s.record_index, nullptr);
    else if (candidate_alive(c))
        now = static_cast<nurbs *>(c->pick_data.cell[NP_RECORD].p);
    if (now == nullptr || !record_in_model(c->instance, now) ||
        (c->pick_data.cell[NP_RECORD].p != nullptr && nurbspointcount(now) != s.point_count)) {
        clear_key_position();
        return;
    }
    c->pick_data.cell[NP_RECORD].p = now;
    set_sel_key_position_bis(c, 0);
}

int32_t key_value_refused(int32_t index, double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 1e30) {
        refusal_message("nurbs_set_key_position", "value %g refused\n", value);
        return 1;
    }
    if (index == 3 && value <= 0) {
        // A weight of 0 or below puts the point at infinity or behind the
        // eye: the curve would pass through it in the wrong way.
        refusal_message("nurbs_set_key_position", "weight %g refused: it must be above 0\n",
                        value);
        return 1;
    }
    return 0;
}

double key_field_value(const char *text)
{
    double value;
    return typed_number(text, &value) ? value : std::nan("");
}

int32_t set_key_position_value(int32_t index, double value)
{
    key_state &s = state();
    if (s.candidate != nullptr && !candidate_alive(s.candidate))
        // The point was removed (undo, a new model): nothing to set.
        clear_key_position();
    if (s.candidate == nullptr) {
        refusal_message("nurbs_set_key_position",
                        "no point to set: pick a control point first (Edit > Selection > "
                        "Select by pick)\n");
        return 0;
    }
    if (s.candidate->pick_data.cell[NP_KIND].i != PICK_KIND_POINT) {
        refusal_message("nurbs_set_key_position",
                        "the fields show a point on a curve: only a picked control point "
                        "can be set\n");
        return 0;
    }
    pick_operation block = make_pick_operation(s.candidate);
    block.cell[PO_CODE].l = index;
    block.cell[PO_PROPERTY].d = value;
    run_pick_operation(s.candidate, property_id("set_key_position"), &block);
    set_sel_key_position_bis(s.candidate, 0);
    return 1;
}

void nurbs_get_key_position(opdata *, void *argument)
{
    if (argument == nullptr)
        return;
    opcell *cell = operation_cells(argument);
    nurbs *nu = static_cast<nurbs *>(cell[NP_RECORD].p);
    if (nu == nullptr)
        return;
    hpoint p;
    switch (cell[NP_KIND].i) {
    case PICK_KIND_POINT: {
        int32_t w, v, u;
        nurbsindex3(nu, int32_t(cell[NP_A].i), &w, &v, &u);
        if (!nurbspoint(nu, w, v, u, &p, 0))
            return;
        break;
    }
    case PICK_KIND_CURVE_POSITION:
    case PICK_KIND_ON_CURVE:
        if (nu->type != Curve || nu->points == nullptr)
            return;
        curveeval(nu, cell[NP_C].d, &p, nullptr, nullptr);
        break;
    default:
        return;
    }
    // A weight of 0 (a point at infinity) has no position to show.
    if (p.w == 0.0f || !std::isfinite(p.w))
        return;
    cell[KP_X].d = double(p.wx) / p.w;
    cell[KP_Y].d = double(p.wy) / p.w;
    cell[KP_Z].d = double(p.wz) / p.w;
    cell[KP_W].d = p.w;
    cell[KP_FLAGS].l = KEY_POSITION_SHOWN | KEY_WEIGHT_SHOWN;
}

void nurbs_set_key_position(opdata *, void *argument)
{
    if (argument == nullptr)
        return;
    const opcell *cell = operation_cells(argument);
    nurbs *nu = static_cast<nurbs *>(cell[NP_RECORD].p);
    if (nu == nullptr || cell[NP_KIND].i != PICK_KIND_POINT)
        return;
    const int64_t index = cell[PO_CODE].l;
    const double value = cell[PO_PROPERTY].d;
    if (key_value_refused(int32_t(index), value))
        return;
    int32_t w, v, u;
    nurbsindex3(nu, int32_t(cell[NP_A].i), &w, &v, &u);
    hpoint p;
    if (!nurbspoint(nu, w, v, u, &p, 0))
        return;
    if (index >= 0 && index <= 2) {
        float *c[3] = {&p.wx, &p.wy, &p.wz};
        *c[index] = float(value * p.w);
        nurbspoint(nu, w, v, u, &p, 1);
    } else if (index == 3) {
        float weight = float(value);
        nurbsweight(nu, w, v, u, &weight, 1, 1);
    } else {
        return;
    }
    nurbsflags(nu, NU_MARK_ALL, 0);
    request_all_display();
}

void cb_key_position(Widget w, XtPointer client_data, XtPointer)
{
    const int32_t reason = callback_tag(client_data);
    key_state &s = state();
    if (reason >= 0 && reason <= 3) {
        s.field[reason] = w;
        size_key_field(w);
        // Escape in a field abandons the typing: the fields show what is in
        // force and the keyboard goes back to the menus.
        set_edit_escape_func(w, [](Widget) { refresh_key_position(); });
    } else if (reason == 4) {
        clear_key_position();
    } else if (reason >= 5 && reason <= 8) {
        Widget field = s.field[reason - 5] != nullptr ? s.field[reason - 5] : w;
        // Return on a text that no key changed: the field shows the value
        // rounded to four decimals, which is not to be set back; nothing
        // changes and no undo step is taken.
        if (!button_text_changed(field))
            return;
        char *text = get_button_label(field);
        const double value = key_field_value(text);
        // A refused value (no number, out of range, a weight not above 0)
        // leaves the point as it is; the fields show it again.
        bool refused = true;
        if (std::isnan(value))
            refusal_message("nurbs_set_key_position", "value \"%s\" refused: type a number\n",
                            text != nullptr ? text : "");
        else
            refused = key_value_refused(reason - 5, value) ||
                      !set_key_position_value(reason - 5, value);
        XtFree(text);
        if (refused)
            refresh_key_position();
        else
            action_accepted();
    }
}

void reset_key_position()
{
    forget_candidate();
    key_state &s = state();
    for (Widget field : s.field)
        if (field != nullptr)
            set_edit_escape_func(field, nullptr);
    s = key_state{};
}

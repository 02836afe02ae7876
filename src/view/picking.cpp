#include "view/picking.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "base/errlog.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "view/redraw.h"
#include "view/win3d.h"
#include "x/appmsg.h"

namespace {

int32_t slot_window_size(display_window *dw, int32_t *w, int32_t *h)
{
    if (dw == nullptr || !dw->slot_open || dw->slot < 0 || !slot_used(dw->slot))
        return 0;
    get_3D_win_geometry(dw->slot, nullptr, nullptr, w, h);
    return 1;
}

// The pick's working state: the candidates, the instance being asked, the
// click's modifiers and the callbacks.
struct pick_state {
    pick_selection *pick_selections = nullptr;
    display_callback *current = nullptr;
    int32_t shift = 0;
    int32_t ctrl = 0;
    selected_callback_func default_selected = no_selected_callback;
    int32_t selection_id = -1;
    pick_window_size_func window_size = slot_window_size;
};

pick_state &state()
{
    static pick_state s;
    return s;
}

// The window's size in pixels; 0 when it has none worth mapping onto.
bool window_size(display_window *dw, int32_t *w, int32_t *h)
{
    *w = 0;
    *h = 0;
    if (!state().window_size(dw, w, h))
        return false;
    return *w > 0 && *h > 0;
}

void trace_ray(int32_t bits, const char *name, const float ray[9])
{
    trace(bits, name, "begin  : %7.5lf %7.5lf %7.5lf\n", double(ray[0]), double(ray[1]),
          double(ray[2]));
    trace(bits, name, "end    : %7.5lf %7.5lf %7.5lf\n", double(ray[3]), double(ray[4]),
          double(ray[5]));
    trace(bits, name, "dir    : %7.5lf %7.5lf %7.5lf\n", double(ray[6]), double(ray[7]),
          double(ray[8]));
}

// begin, end and the unit direction from begin to end. A ray of no length
// (begin and end the same point) gets a zero direction instead of NaNs.
void make_ray(const float begin[3], const float end[3], float ray[9])
{
    double d[3], len2 = 0;
    for (int i = 0; i < 3; i++) {
        ray[i] = begin[i];
        ray[3 + i] = end[i];
        d[i] = double(end[i]) - double(begin[i]);
        len2 += d[i] * d[i];
    }
    const double len = std::sqrt(len2);
    for (int i = 0; i < 3; i++)
        ray[6 + i] = len > 0 && std::isfinite(len) ? float(d[i] / len) : 0.0f;
}

} // namespace

// ---- The candidate list ------------------------------------------------------

pick_selection *add_pick_selection(pick_selection *list, int32_t priority, float dist,
                                   display_callback *instance, const opdata *pick_data)
{
    opdata data;
    copy_opdata(&data, pick_data);
    for (pick_selection *p = list; p != nullptr; p = p->next)
        if (p->instance == instance && p->priority == priority &&
            equal_opdata(&p->pick_data, &data))
            return list;
    auto *c = new (std::nothrow) pick_selection;
    if (c == nullptr) {
        app_message("add_pick_selection", "cannot allocate\n");
        return list;
    }
    c->dist = dist;
    c->priority = priority;
    c->instance = instance;
    c->pick_data = data;
    c->next = list;
    return c;
}

pick_selection *find_priority_position(pick_selection *list, int32_t priority,
                                       pick_selection **predecessor_out)
{
    pick_selection *pred = nullptr;
    pick_selection *p = list;
    while (p != nullptr && p->priority < priority) {
        pred = p;
        p = p->next;
    }
    if (predecessor_out != nullptr)
        *predecessor_out = pred;
    return p;
}

pick_selection *free_pick_selections(pick_selection *list, int32_t priority)
{
    while (list != nullptr && (priority == -1 || list->priority == priority)) {
        pick_selection *next = list->next;
        delete list;
        list = next;
    }
    return list;
}

pick_selection *copy_pick_selections(const pick_selection *list)
{
    pick_selection *head = nullptr;
    pick_selection **tail = &head;
    for (const pick_selection *p = list; p != nullptr; p = p->next) {
        auto *c = new (std::nothrow) pick_selection(*p);
        if (c == nullptr)
            continue;
        c->next = nullptr;
        *tail = c;
        tail = &c->next;
    }
    return head;
}

int enter_pick_selection(int32_t priority, float dist, const opdata *pick_data)
{
    pick_state &s = state();
    // Only a class asked by a pick may enter candidates: they are filed
    // under the instance being asked and its class's priority.
    if (s.current == nullptr || s.current->entity == nullptr)
        return 0;
    if (priority < 0)
        priority = 0;
    if (priority > PICK_OWN_PRIORITY_MAX)
        priority = PICK_OWN_PRIORITY_MAX;
    const int32_t class_priority = s.current->entity->priority;
    const int32_t level = class_priority + priority;

    pick_selection *pred = nullptr;
    pick_selection *found = find_priority_position(s.pick_selections, level, &pred);
    const float d = found != nullptr && found->priority == level ? found->dist
                                                                 : PICK_EMPTY_LEVEL_DIST;
    trace(DEBUG_TRACE, "enter_pick_selection", "dist %g selection dist %g cprio %d aprio %d\n",
          double(dist), double(d), class_priority, priority);

    // Compared in extended precision, as the float values and the double
    // tolerance stand.
    const long double ld = dist;
    const long double lref = d;
    const long double tol = static_cast<long double>(PICK_SAME_DIST);
    pick_selection *rest;
    if (ld < lref - tol) {
        trace(DEBUG_TRACE, "enter_pick_selection", "closer selection\n");
        rest = free_pick_selections(found, level);
    } else if (lref - tol < ld && ld < lref + tol) {
        trace(DEBUG_TRACE, "enter_pick_selection", "same selection\n");
        rest = found;
    } else {
        return 0;
    }
    pick_selection *linked = add_pick_selection(rest, level, dist, s.current, pick_data);
    if (pred != nullptr)
        pred->next = linked;
    else
        s.pick_selections = linked;
    return 1;
}

void apply_pick_selection(pick_selection *list, int32_t set_mode, int32_t on)
{
    if (list == nullptr)
        return;
    const int32_t level = list->priority;
    for (pick_selection *p = list; p != nullptr && p->priority == level; p = p->next) {
        display_callback *inst = p->instance;
        entity *e = inst != nullptr ? inst->entity : nullptr;
        if (e == nullptr)
            continue;
        if (set_mode == 0)
            on = e->selected != nullptr ? !e->selected(&inst->data, &p->pick_data) : 1;
        if (e->select != nullptr)
            e->select(&inst->data, &p->pick_data, on);
    }
}

void toggle_pick_selection(pick_selection *list)
{
    apply_pick_selection(list, 0, 1);
}

void set_default_selected_callback(selected_callback_func fn)
{
    state().default_selected = fn != nullptr ? fn : no_selected_callback;
}

selected_callback_func default_selected_callback()
{
    return state().default_selected;
}

int32_t candidate_must_be_displayed(pick_selection *candidate)
{
    if (candidate == nullptr || candidate->instance == nullptr ||
        candidate->instance->entity == nullptr ||
        candidate->instance->entity->must_be_displayed == nullptr)
        return 0;
    return candidate->instance->entity->must_be_displayed(&candidate->instance->data);
}

pick_selection *pick_selection_list()
{
    return state().pick_selections;
}

display_callback *current_pick_instance()
{
    return state().current;
}

void set_current_pick_instance(display_callback *instance)
{
    state().current = instance;
}

void set_pick_modifiers(int32_t shift, int32_t ctrl)
{
    state().shift = shift;
    state().ctrl = ctrl;
}

int32_t pick_shift()
{
    return state().shift;
}

int32_t pick_ctrl()
{
    return state().ctrl;
}

// ---- Picks ---------------------------------------------------------------------

int32_t pick_3D_display_window(display_window *dw, int32_t property_id, int32_t x, int32_t y,
                               selected_callback_func selected)
{
    pick_state &s = state();
    s.pick_selections = free_pick_selections(s.pick_selections, -1);
    if (dw == nullptr || dw->tw == nullptr)
        return 0;
    // A window without camera or size has no ray to offer.
    int32_t w, h;
    if (dw->cam == nullptr || !window_size(dw, &w, &h))
        return 0;

    float pixel[2] = {float(x), float(y)};
    matrix4 m;
    cam_to_pixel_matrix(w, h, dw->cam->view, m, nullptr, 1);
    float begin[3], end[3], ray[9];
    pixel_to_3D_ray_size(w, h, dw->cam->view, pixel[0], pixel[1], begin, end, 1);
    make_ray(begin, end, ray);
    trace_ray(DEBUG_DETAIL, "pick_3D_display_window", ray);

    for (display_callback *inst = dw->tw->world; inst != nullptr; inst = inst->next) {
        s.current = inst;
        if (inst->entity == nullptr || inst->entity->pick_select == nullptr)
            continue;
        entity_property *ep = find_entity_property(inst->entity, property_id);
        if (ep == nullptr)
            continue;
        // The class may change the matrix, pixel or ray it is handed; every
        // instance gets them fresh.
        float px[2] = {pixel[0], pixel[1]};
        matrix4 mi;
        float ri[9];
        for (int i = 0; i < 16; i++)
            mi[i] = m[i];
        for (int i = 0; i < 9; i++)
            ri[i] = ray[i];
        inst->entity->pick_select(&inst->data, &ep->default_data, px, mi, ri);
    }

    pick_selection *chosen = s.pick_selections;
    if (s.ctrl && s.pick_selections != nullptr) {
        s.pick_selections->next = free_pick_selections(s.pick_selections->next, -1);
        chosen = s.pick_selections;
    } else if (s.shift && s.pick_selections != nullptr) {
        chosen = s.pick_selections;
        while (chosen->next != nullptr && chosen->next->priority == s.pick_selections->priority)
            chosen = chosen->next;
    }
    // Decided before the callback runs: it may pick again and so empty the
    // list.
    const int32_t found = s.pick_selections != nullptr ? 1 : 0;
    if (selected != nullptr)
        selected(chosen);
    return found;
}

int pick_3D_handler(display_window *dw, int32_t property_id, selected_callback_func selected,
                    int32_t x, int32_t y)
{
    return pick_3D_display_window(dw, property_id, x, y, selected);
}

int pick_2D_display_window(display_window *dw, int32_t x, int32_t y)
{
    if (dw == nullptr || dw->tw == nullptr || dw->tw->window_fixed == nullptr)
        return 0;
    int32_t w, h;
    if (!window_size(dw, &w, &h))
        return 0;
    pick_state &s = state();
    matrix4 m;
    cam_to_pixel_matrix(w, h, window_fixed_matrix, m, nullptr, 0);
    int answer = 0;
    for (display_callback *inst = dw->tw->window_fixed; inst != nullptr; inst = inst->next) {
        s.current = inst;
        if (inst->entity == nullptr || inst->entity->pick_select == nullptr)
            continue;
        float pixel[2] = {float(x), float(y)};
        matrix4 mi;
        for (int i = 0; i < 16; i++)
            mi[i] = m[i];
        float ray[9] = {};
        opdata cleared;
        clear_opdata(&cleared);
        answer |= inst->entity->pick_select(&inst->data, &cleared, pixel, mi, ray);
        trace_ray(DEBUG_TRACE, "pick_2D_display_window", ray);
    }
    return answer;
}

void set_pick_window_size_source(pick_window_size_func f)
{
    state().window_size = f != nullptr ? f : slot_window_size;
}

// ---- Start-up ------------------------------------------------------------------

void register_selection()
{
    set_default_selected_callback(toggle_pick_selection);
    state().selection_id = add_property("selection");
}

int32_t selection_property_id()
{
    return state().selection_id;
}

void install_picking_hooks()
{
    set_pick_2D_display_window(pick_2D_display_window);
    redraw_hook_table().set_pick_modifiers = set_pick_modifiers;
}

void reset_picking()
{
    pick_state &s = state();
    s.pick_selections = free_pick_selections(s.pick_selections, -1);
    s.current = nullptr;
    s.shift = 0;
    s.ctrl = 0;
    s.default_selected = no_selected_callback;
    s.selection_id = -1;
    s.window_size = slot_window_size;
}

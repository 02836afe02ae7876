#include "model/currentmodel.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "base/errlog.h"
#include "build/arc.h"
#include "build/ruledswing.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "core/tmppoint.h"
#include "edit/closing.h"
#include "edit/nurbssplit.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/dmatrix.h"
#include "model/nurbsentity.h"
#include "model/windowcontext.h"
#include "view/redraw.h"
#include "x/callbacktable.h"
#include "x/infoline.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Trees deeper than this are not followed by the walks of this module (the
// kernel's links never nest that deep; a cycle would otherwise recurse
// without end).
constexpr int MAX_TREE_DEPTH = 256;

struct model_state {
    nurbs *model = nullptr;
    uint16_t model_context = 0;
    uint16_t trim_context = 0;
    uint16_t timecurve_context = 0;
    uint16_t defcurve_context = 0;
    current_model_hooks hooks;
};

model_state &state()
{
    static model_state s;
    return s;
}

void trace(const char *name)
{
    if (debug_flags() & DEBUG_TRACE) {
        std::printf("%s : \n", name);
        std::fflush(stdout);
    }
}

bool is_active(const nurbs *nu)
{
    return nu != nullptr && (nu->flags & NU_ACTIVE) != 0;
}

void mark_active(nurbs *nu)
{
    if (nu != nullptr)
        nurbsflags(nu, NU_ACTIVE, 0);
}

// A context id of a mode, taken when first needed. Id 0 is never a mode's
// (it is the default id), so 0 means "not yet taken".
uint16_t need_context(uint16_t &id)
{
    if (id == 0)
        id = new_window_setup_id();
    return id;
}

// ---- Walks over every link -------------------------------------------------------

// Calls fn on nu and every record reachable from it through any of the
// eight links.
template <typename Fn> void walk_all_links(nurbs *nu, Fn &&fn, int depth = 0)
{
    for (; nu != nullptr; nu = nu->Next) { // the Next chain without recursion
        if (depth > MAX_TREE_DEPTH)
            return;
        fn(nu);
        for (nurbs *link : {nu->Operator_nu, nu->Target, nu->Link2, nu->Trims, nu->In,
                            nu->Defcurves, nu->Next2})
            walk_all_links(link, fn, depth + 1);
    }
}

void clear_active_tree(nurbs *nu)
{
    walk_all_links(nu, [](nurbs *n) { nurbsflags(n, 0, NU_ACTIVE); });
}

// 1 when anim is an Animation and shape is anim itself or a record of its
// key chain (Target, then Next2).
bool key_chain_holds(const nurbs *anim, const nurbs *shape)
{
    if (anim == nullptr || anim->oper != Animation || shape == nullptr)
        return false;
    if (shape == anim)
        return true;
    for (const nurbs *k = anim->Target; k != nullptr; k = k->Next2)
        if (k == shape)
            return true;
    return false;
}

// Whether shape is root or lies below it through any link; *anim := shape
// when it is an Animation, else the nearest Animation above it on the path,
// else null.
bool find_shape_animation(nurbs *root, nurbs *shape, nurbs *above, nurbs **anim, int depth = 0)
{
    if (root == nullptr || depth > MAX_TREE_DEPTH)
        return false;
    nurbs *nearest = root->oper == Animation ? root : above;
    if (root == shape) {
        *anim = nearest;
        return true;
    }
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++) {
        nurbs **link = get_nurbs_pointer(root, slot);
        if (link != nullptr && find_shape_animation(*link, shape, nearest, anim, depth + 1))
            return true;
    }
    return false;
}

// A record made elsewhere loses its own animation before it joins the
// model: an Animation becomes a plain record without its key shapes and
// time curve.
void strip_animation(nurbs *nu)
{
    if (nu == nullptr || nu->oper != Animation)
        return;
    nu->oper = Nonoperator;
    nurbs *target = nu->Target, *timecurve = nu->Operator_nu;
    nu->Target = nullptr;
    nu->Operator_nu = nullptr;
    nurbsdel(target);
    nurbsdel(timecurve);
}

// The walk of active_animation: the records of the tree and, below operator
// records other than plain ones and animations, their Target and
// Operator_nu; below every record its Trims and Next2.
template <typename Fn> void walk_animations(nurbs *nu, Fn &&fn, int depth = 0)
{
    for (; nu != nullptr; nu = nu->Next) {
        if (depth > MAX_TREE_DEPTH)
            return;
        fn(nu);
        if (nu->oper != Nonoperator && nu->oper != Animation) {
            walk_animations(nu->Target, fn, depth + 1);
            walk_animations(nu->Operator_nu, fn, depth + 1);
        }
        walk_animations(nu->Trims, fn, depth + 1);
        walk_animations(nu->Next2, fn, depth + 1);
        walk_animations(nu->In, fn, depth + 1);
        walk_animations(nu->Link2, fn, depth + 1);
    }
}

// ---- Instances -----------------------------------------------------------------------

entity *nurbs_class()
{
    return nurbs_entity_classes().nurbs;
}

// Mode of the instance of class e in tw (0 without one).
int32_t instance_mode(typed_window *tw, entity *e)
{
    display_callback *dc = nullptr;
    if (!find_display_callback(tw, e, &dc))
        return 0;
    return opdata_nurbs_mode(&dc->data);
}

// ---- Handler tables ---------------------------------------------------------------------

using show_handler = void (*)(typed_window *, nurbs *);
using activation_handler = void (*)(nurbs *, nurbs *);

struct window_handlers {
    show_handler show;
    activation_handler activate;
};

// By typed-window index (windowcontext.h).
constexpr window_handlers handlers[TW_COUNT] = {
    {show_contour_window, activate_contour},
    {show_trim_window, activate_trim},
    {show_defcurve_window, activate_defcurve},
    {show_spine_window, activate_spine},
    {show_timecurve_window, nullptr},
    {show_model_window, activate_model_shape},
};

// Index of one of the six typed windows, -1 for any other.
int32_t known_index(const typed_window *tw)
{
    const int32_t i = typed_window_index(tw);
    return tw != nullptr && typed_window_by_index(i) == tw ? i : -1;
}

void set_in_menu(int32_t index, int32_t on)
{
    if (typed_window *tw = typed_window_by_index(index))
        set_typed_window_in_menu(tw, on);
}

// Display window i shows the typed window of index tw_index; with a camera
// name it looks through that camera, otherwise through the camera of the
// same name as before (a camera belongs to its typed window).
void show_in_window(int32_t i, int32_t tw_index, const char *camera_name)
{
    display_window *dw = get_3D_window(i);
    if (dw == nullptr)
        return;
    connect_typed_window(dw, typed_window_name(tw_index));
    connect_camera(dw, camera_name);
}

bool some_window_shows(int32_t tw_index)
{
    typed_window *tw = typed_window_by_index(tw_index);
    for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++) {
        display_window *dw = get_3D_window(i);
        if (dw != nullptr && tw != nullptr && dw->tw == tw)
            return true;
    }
    return false;
}

// Every mode ends by showing the model and saving the windows into the top
// context.
void show_and_save()
{
    show_model_in_windows();
    save_window_setup();
    if (state().hooks.update_window_menus != nullptr)
        state().hooks.update_window_menus();
}

// Clears the trim-edit mark of every record of the model and the active
// flags of their trims.
void clear_trim_marks(nurbs *model)
{
    nurbswalk(
        model,
        [](nurbs *nu, void *) -> int32_t {
            clear_active_tree(nu->Trims);
            nurbsflags(nu, 0, NU_TRIM_EDIT);
            return 0;
        },
        nullptr);
}

// Whether the mode's context (0: never entered) is on the window-context
// stack.
bool context_on_stack(uint16_t id)
{
    return id != 0 && find_window_setup(global_window_setups(), id) >= 0;
}

// The typed windows that the option menus offer belong to the set-up in
// force: the model window, with an operator kind its operands' windows, and
// the trim and deformation-curve windows while their modes are on the
// context stack. Every set-up sets them when it runs, also when a context is
// restored (an undo step, a mode left), so the menus never offer a window
// of another set-up.
void offer_typed_windows(bool operands)
{
    const model_state &s = state();
    for (int32_t i = 0; i < TW_COUNT; i++)
        set_in_menu(i, 0);
    set_in_menu(TW_MODEL, 1);
    set_in_menu(TW_CONTOUR, operands ? 1 : 0);
    set_in_menu(TW_SPINE, operands ? 1 : 0);
    set_in_menu(TW_TRIM, context_on_stack(s.trim_context) ? 1 : 0);
    set_in_menu(TW_DEFCURVE, context_on_stack(s.defcurve_context) ? 1 : 0);
}

// The set-up of a model kind's windows: the mapping option, which windows
// keep a fixed camera, the contour's axis lines and the centre crosses.
struct kind_setup {
    const char *map_option;
    int32_t contour_fixed, spine_fixed;
    int32_t axis_lines;
    int32_t contour_cross, spine_cross;
};

void apply_kind_setup(const kind_setup &k)
{
    const current_model_hooks &h = state().hooks;
    offer_typed_windows(true);
    if (h.set_map_option != nullptr)
        h.set_map_option(k.map_option);
    typed_window *contour = typed_window_by_index(TW_CONTOUR);
    typed_window *spine = typed_window_by_index(TW_SPINE);
    if (contour != nullptr)
        contour->fixed_camera = k.contour_fixed;
    if (spine != nullptr)
        spine->fixed_camera = k.spine_fixed;
    if (h.enable_axis_lines != nullptr)
        h.enable_axis_lines(contour, k.axis_lines);
    if (h.show_cross_marker != nullptr) {
        h.show_cross_marker(contour, k.contour_cross);
        h.show_cross_marker(spine, k.spine_cross);
    }
}

// A quadratic curve through three points (x, y, z).
nurbs *quadratic_curve(const float (*p)[3], int32_t count)
{
    nurbs *c = newnurbs(1, 1, count, 1, 1, 3);
    if (c == nullptr)
        return nullptr;
    for (int32_t i = 0; i < count; i++) {
        hpoint h{p[i][0], p[i][1], p[i][2], 1.0f};
        nurbspoint(c, 0, 0, i, &h, 1);
    }
    return c;
}

nurbs *default_contour()
{
    constexpr float points[3][3] = {{-0.5f, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}};
    return quadratic_curve(points, 3);
}

// A sweep of contour along spine; the builders' references are released.
nurbs *make_sweep(nurbs *spine, nurbs *contour)
{
    nurbs *sweep = nullptr;
    if (spine != nullptr && contour != nullptr)
        sweep = makeoper(Sweep, spine, contour);
    nurbsdel(spine);
    nurbsdel(contour);
    return sweep;
}

} // namespace

// ---- The model -------------------------------------------------------------------

nurbs *get_current_model()
{
    return state().model;
}

void set_current_model(nurbs *record)
{
    model_state &s = state();
    if (record != nullptr) {
        nurbsref(record); // before the release: record may be the old model
        nurbs *old = s.model;
        s.model = record;
        nurbsdel(old);
        if (s.hooks.refresh_model_menus != nullptr)
            s.hooks.refresh_model_menus();
    }
    show_model_in_windows();
    if (s.hooks.edit_modes_changed != nullptr)
        s.hooks.edit_modes_changed();
}

display_callback *get_current_nurbs_dc()
{
    display_callback *dc = nullptr;
    if (nurbs_class() != nullptr &&
        find_display_callback(typed_window_by_index(TW_MODEL), nurbs_class(), &dc))
        return dc;
    std::printf("get_current_nurbs_dc: dc = NULL\n");
    std::fflush(stdout);
    return nullptr;
}

display_callback *get_current_entity_dc(entity *e)
{
    display_callback *dc = nullptr;
    display_window *dw = current_display_window();
    if (e != nullptr && dw != nullptr && find_display_callback(dw->tw, e, &dc))
        return dc;
    std::printf("get_current_entity_dc: dc = NULL\n");
    std::fflush(stdout);
    return nullptr;
}

// ---- Default objects -----------------------------------------------------------------

nurbs *make_ball()
{
    trace("make_ball");
    const point3 centre{0, 0, 0}, top{0, 1, 0}, bottom{0, -1, 0};
    // The trajectory: the full circle through (0, 1, 0), turned into the
    // plane y = 0.
    nurbs *trajectory = makearc(&centre, &top, &top);
    if (trajectory != nullptr) {
        dmatrix4 m;
        dmatrix4rotate(m, PI / 2, 0);
        nutransf(trajectory, m, nullptr);
    }
    // The profile: the right half circle from the bottom to the top.
    nurbs *profile = makearc(&centre, &bottom, &top);
    nurbs *ball = nullptr;
    if (trajectory != nullptr && profile != nullptr)
        ball = makeoper(Swing, trajectory, profile);
    nurbsdel(trajectory);
    nurbsdel(profile);
    return ball;
}

nurbs *make_default_ruled()
{
    trace("make_default_ruled");
    constexpr float points[3][3] = {{-0.5f, -0.5f, 0}, {0, -0.5f, 0}, {0.5f, -0.5f, 0}};
    nurbs *first = quadratic_curve(points, 3);
    nurbs *second = first != nullptr ? nurbscopy(first, 0) : nullptr;
    nurbs *ruled = nullptr;
    if (second != nullptr) {
        for (int32_t i = 0; i < 3; i++) {
            hpoint p = second->points[i];
            p.wy = 0.5f * p.w;
            nurbspoint(second, 0, 0, i, &p, 1);
        }
        ruled = makeoper(Ruled, first, second);
    }
    nurbsdel(first);
    nurbsdel(second);
    return ruled;
}

nurbs *make_default_sweep()
{
    trace("make_default_sweep");
    nurbs *contour = default_contour();
    nurbs *spine = contour != nullptr ? nurbscopy(contour, 0) : nullptr;
    if (spine != nullptr) { // along z from -0.5 to 0.5
        dmatrix4 m;
        dmatrix4rotate(m, -PI / 2, 1);
        nutransf(spine, m, nullptr);
    }
    return make_sweep(spine, contour);
}

nurbs *make_square_sweep()
{
    trace("make_default_sweep");
    constexpr float corners[4][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    nurbs *spine = quadratic_curve(corners, 4);
    if (spine != nullptr) {
        nurbsclose(spine, KNOT_U, 1, 1);
        nurbsreparam(spine);
    }
    return make_sweep(spine, default_contour());
}

void make_default_model()
{
    nurbs *ball = make_ball();
    if (ball == nullptr)
        return;
    set_current_model(ball);
    set_model_windows(ball, 1, 1);
    nurbsdel(ball);
}

// ---- Queries over the model tree -----------------------------------------------------

nurbs *active_key_shape(nurbs *record)
{
    if (record != nullptr && record->oper == Animation)
        for (nurbs *k = record->Target; k != nullptr; k = k->Next2)
            if (is_active(k))
                return k;
    return record;
}

nurbs *first_active_in_chain(nurbs *record)
{
    for (nurbs *r = record; r != nullptr; r = r->Next2)
        if (is_active(r))
            return active_key_shape(r);
    return nullptr;
}

void activate_key_shape(nurbs *animation, nurbs *record)
{
    if (animation != nullptr && (record == nullptr || key_chain_holds(animation, record))) {
        for (nurbs *k = animation->Target; k != nullptr; k = k->Next2)
            nurbsflags(k, 0, NU_ACTIVE);
        mark_active(animation);
    }
    mark_active(record);
}

nurbs *find_trim_edit(nurbs *model, nurbs **trimmed_out)
{
    nurbs *last = nullptr;
    nurbswalk(
        model,
        [](nurbs *nu, void *data) -> int32_t {
            if (nu->flags & NU_TRIM_EDIT)
                *static_cast<nurbs **>(data) = nu;
            return 0;
        },
        &last);
    if (trimmed_out != nullptr)
        *trimmed_out = last;
    return last != nullptr ? active_key_shape(last->Trims) : nullptr;
}

nurbs *active_defcurve(nurbs *model)
{
    if (model == nullptr)
        return nullptr;
    for (nurbs *d = model->Defcurves; d != nullptr; d = d->Next)
        if (is_active(d))
            return d;
    return nullptr;
}

nurbs *active_animation(nurbs *model)
{
    nurbs *found = nullptr;
    walk_animations(model, [&found](nurbs *nu) {
        if (nu->oper == Animation && is_active(nu))
            found = nu;
    });
    return found;
}

void activate_animation(nurbs *model, nurbs *animation)
{
    walk_animations(model, [](nurbs *nu) {
        if (nu->oper == Animation)
            nurbsflags(nu, 0, NU_ACTIVE);
    });
    mark_active(animation);
}

// ---- Showing -------------------------------------------------------------------------

void set_typed_window_instance(typed_window *tw, entity *e, nurbs *record, int32_t mode)
{
    // Without the instance nothing would own the reference.
    if (tw == nullptr || e == nullptr || !find_display_callback(tw, e, nullptr))
        return;
    nurbsref(record);
    opdata data;
    make_nurbs_opdata(&data, record, mode);
    set_display_callback_data(tw, e, &data);
}

void show_nurbs_instance(typed_window *tw, nurbs *record, int32_t mode)
{
    set_typed_window_instance(tw, nurbs_entity_classes().nurbs, record, mode);
    mark_active(record);
}

void show_timecurve_instance(typed_window *tw, nurbs *record, int32_t mode)
{
    set_typed_window_instance(tw, nurbs_entity_classes().timecurve, record, mode);
    mark_active(record);
}

void show_timevalue_instance(typed_window *tw, nurbs *record, int32_t mode)
{
    set_typed_window_instance(tw, nurbs_entity_classes().timevalue, record, mode);
    mark_active(record);
}

void show_sweep_contour_instance(typed_window *tw, nurbs *record, int32_t mode)
{
    set_typed_window_instance(tw, nurbs_entity_classes().sweep_contour, record, mode);
}

void show_contour_window(typed_window *tw, nurbs *model)
{
    if (tw == nullptr || model == nullptr)
        return;
    nurbs *contour = first_active_in_chain(model->Target);
    if (contour == nullptr)
        contour = model->Target; // marked active by the show
    show_nurbs_instance(tw, contour, BASE_INSTANCE_MODE);
}

void show_trim_window(typed_window *tw, nurbs *model)
{
    if (tw == nullptr || model == nullptr)
        return;
    nurbs *trimmed = nullptr;
    nurbs *curve = find_trim_edit(model, &trimmed);
    show_nurbs_instance(tw, curve, BASE_INSTANCE_MODE & ~NI_MODE_TRIMS);
    mark_active(trimmed);
}

void show_defcurve_window(typed_window *tw, nurbs *model)
{
    if (tw == nullptr || model == nullptr)
        return;
    show_nurbs_instance(tw, active_defcurve(model), (BASE_INSTANCE_MODE & ~NI_MODE_SURFACE) | 0x280);
}

void show_spine_window(typed_window *tw, nurbs *model)
{
    if (tw == nullptr || model == nullptr)
        return;
    nurbs *spine = first_active_in_chain(model->Operator_nu);
    if (spine == nullptr)
        spine = model->Operator_nu;
    show_nurbs_instance(tw, spine, BASE_INSTANCE_MODE | 0x200);
    show_sweep_contour_instance(tw, model->oper == Sweep ? model : nullptr, NI_MODE_KEYS);
}

void show_timecurve_window(typed_window *tw, nurbs *model)
{
    if (tw == nullptr || model == nullptr)
        return;
    show_nurbs_instance(tw, nullptr, 0);
    nurbs *animation = active_animation(model);
    show_timevalue_instance(tw, animation, BASE_INSTANCE_MODE | 0x400);
    // Without an animation the time curve is emptied too: keeping the one of
    // an earlier model would let the user edit a curve that no model holds.
    show_timecurve_instance(tw, animation != nullptr ? animation->Operator_nu : nullptr, 0x403);
}

void show_model_window(typed_window *tw, nurbs *model)
{
    if (tw == nullptr || model == nullptr)
        return;
    const bool plain = model->oper == Nonoperator || model->oper == Animation;
    show_nurbs_instance(tw, active_key_shape(model),
                        plain ? BASE_INSTANCE_MODE | NI_MODE_TRIMS : NI_MODE_TRIMS | NI_MODE_SURFACE);
}

void activate_contour(nurbs *model, nurbs *record)
{
    if (model == nullptr || record == nullptr)
        return;
    clear_active_tree(model->Target);
    nurbs *anim = nullptr;
    if (find_shape_animation(model->Target, record, nullptr, &anim))
        activate_key_shape(anim, record);
}

void activate_spine(nurbs *model, nurbs *record)
{
    if (model == nullptr || record == nullptr)
        return;
    clear_active_tree(model->Operator_nu);
    nurbs *anim = nullptr;
    if (find_shape_animation(model->Operator_nu, record, nullptr, &anim))
        activate_key_shape(anim, record);
}

void activate_defcurve(nurbs *model, nurbs *record)
{
    if (model == nullptr || record == nullptr)
        return;
    clear_active_tree(model->Defcurves);
    mark_active(record);
}

void activate_model_shape(nurbs *model, nurbs *record)
{
    if (model == nullptr || record == nullptr)
        return;
    activate_key_shape(model, record);
}

void activate_trim(nurbs *model, nurbs *record)
{
    if (model == nullptr || record == nullptr)
        return;
    if (record->type == Patch) {
        clear_trim_marks(model);
        activate_key_shape(record->Trims, active_key_shape(record->Trims));
        nurbsflags(record, NU_TRIM_EDIT, 0);
        return;
    }
    nurbs *trimmed = nullptr;
    find_trim_edit(model, &trimmed);
    clear_trim_marks(model);
    nurbs *anim = nullptr;
    if (trimmed != nullptr && find_shape_animation(trimmed, record, nullptr, &anim))
        activate_key_shape(anim, record);
    nurbsflags(trimmed, NU_TRIM_EDIT, 0);
}

void show_model_in_windows()
{
    for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++) {
        display_window *dw = get_3D_window(i);
        if (dw == nullptr)
            continue;
        const int32_t index = known_index(dw->tw);
        if (index >= 0)
            handlers[index].show(dw->tw, state().model);
    }
    request_all_display();
}

void activate_in_typed_window(typed_window *tw, nurbs *record)
{
    const int32_t index = known_index(tw);
    if (index < 0 || handlers[index].activate == nullptr)
        return;
    handlers[index].activate(state().model, record);
    handlers[index].show(tw, state().model);
    request_all_display();
}

int32_t set_instance_mode_bits(typed_window *tw, entity *e, int32_t bits, int32_t on)
{
    if (tw == nullptr || e == nullptr || !find_display_callback(tw, e, nullptr))
        return 0;
    opdata copy;
    get_display_callback_data(tw, e, &copy);
    const int32_t mode = opdata_nurbs_mode(&copy);
    const int32_t changed_mode = on ? (mode | bits) : (mode & ~bits);
    if (changed_mode == mode) {
        free_opdata(&copy, e);
        return 0;
    }
    copy.cell[NI_MODE].l = 0;
    copy.cell[NI_MODE].i = changed_mode;
    set_display_callback_data(tw, e, &copy);
    request_all_display();
    return 1;
}

int32_t window_takes_record_type(const display_window *dw, int32_t type)
{
    const typed_window *tw = dw != nullptr ? dw->tw : nullptr;
    const int32_t index = known_index(tw);
    // A window that takes no records places a record of any type nowhere.
    if (tw == nullptr || index < 0 || index == TW_TIMECURVE)
        return 1;
    return type == (index == TW_MODEL ? Patch : Curve);
}

int32_t add_nurbs_to_model(nurbs *target, nurbs *record, display_window *dw)
{
    if (record == nullptr)
        return 1;
    strip_animation(record);
    if (target != nullptr) {
        if (record->type != target->type)
            return 0;
        nurbslink(target, SLOT_NEXT, record, 1, 1);
        return 1;
    }
    if (!window_takes_record_type(dw, record->type))
        return 0;
    nurbs *model = state().model;
    typed_window *tw = dw != nullptr ? dw->tw : nullptr;
    const int32_t index = known_index(tw);
    bool activate = true;
    if (tw == nullptr) {
        // Nowhere to put it.
    } else if (index == TW_MODEL) {
        if (model != nullptr)
            nurbslink(model, SLOT_NEXT, record, 1, 1);
        return 1;
    } else if (index < 0 || index == TW_TIMECURVE) {
        // A window that takes no records (the time-curve window among them):
        // the record of any type is placed nowhere but still made active.
        std::printf("%s : don't know how to connect to \"%s\"\n", "add_nurbs_to_model", tw->name);
        std::fflush(stdout);
    } else {
        switch (index) {
        case TW_CONTOUR:
            if (nurbs *active = first_active_in_chain(model != nullptr ? model->Target : nullptr)) {
                nurbslink(active, SLOT_NEXT, record, 1, 1);
                activate = false;
            } else if (model != nullptr) {
                nurbslink(model, SLOT_TARGET, record, 1, 1);
            }
            break;
        case TW_SPINE:
            if (model != nullptr) {
                activate = model->Operator_nu == nullptr;
                nurbslink(model, SLOT_OPERATOR_NU, record, 1, 1);
            }
            break;
        case TW_TRIM: {
            nurbs *trimmed = nullptr;
            nurbs *curve = find_trim_edit(model, &trimmed);
            if (trimmed != nullptr)
                nurbslink(trimmed, SLOT_TRIMS, record, 1, 1);
            activate = curve == nullptr;
            break;
        }
        case TW_DEFCURVE:
            if (nurbs *active = active_defcurve(model)) {
                const int32_t oper = active->oper;
                walk_all_links(record, [oper](nurbs *n) { n->oper = oper; });
                nurbslink(model, SLOT_DEFCURVES, record, 1, 1);
                activate = false;
            }
            break;
        default:
            break;
        }
    }
    if (activate) {
        mark_active(record);
        show_model_in_windows();
    }
    return 1;
}

void refresh_trim_window(nurbs *record)
{
    typed_window *trim = typed_window_by_index(TW_TRIM);
    if (trim == nullptr || !trim->in_menu || record == nullptr || !(record->flags & NU_TRIM_EDIT))
        return;
    set_typed_window_instance(trim, nurbs_class(), active_key_shape(record->Trims),
                              instance_mode(trim, nurbs_class()));
}

// ---- Window set-up and edit modes ------------------------------------------------------

void set_model_windows(nurbs *model, int32_t, int32_t set_cameras)
{
    model_state &s = state();
    need_context(s.model_context);
    if (model != nullptr) {
        while (pop_and_restore_window_setup(0, s.model_context)) {
        }
        int32_t shown[NUM_SETUP_WINDOWS] = {TW_CONTOUR, TW_SPINE, TW_MODEL, TW_SPINE};
        const char *cameras[NUM_SETUP_WINDOWS] = {"xy", "xz", model->oper == Sweep ? "xz" : "xy",
                                                  "yz"};
        window_setup_callback setup = model_window_setup;
        switch (model->oper) {
        case Sweep:
            setup = sweep_window_setup;
            break;
        case Swing:
            shown[3] = TW_MODEL;
            setup = swing_window_setup;
            break;
        case Ruled:
            shown[3] = TW_MODEL;
            setup = ruled_window_setup;
            break;
        default:
            for (int32_t &w : shown)
                w = TW_MODEL;
            cameras[2] = "yz";
            cameras[3] = "xy";
            break;
        }
        for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++)
            show_in_window(i, shown[i], set_cameras ? cameras[i] : nullptr);
        // Stored into the saved context, so that the set-up (with the typed
        // windows it offers) runs again whenever the context is restored.
        set_window_setup_restore_callback(setup);
        setup();
    }
    select_global_window_setup(s.model_context);
    show_and_save();
    if (s.hooks.edit_modes_changed != nullptr)
        s.hooks.edit_modes_changed();
}

void sweep_window_setup()
{
    apply_kind_setup({"sweep", 1, 0, 0, 1, 0});
}

void swing_window_setup()
{
    apply_kind_setup({"swing", 1, 1, 1, 0, 1});
}

void ruled_window_setup()
{
    apply_kind_setup({"ruled", 0, 0, 0, 0, 0});
}

void model_window_setup()
{
    // The cameras, axis lines and crosses stay as the last set-up left them.
    offer_typed_windows(false);
    if (state().hooks.set_map_option != nullptr)
        state().hooks.set_map_option("model");
}

void enter_trim_edit(nurbs *patch)
{
    const uint16_t id = need_context(state().trim_context);
    activate_trim(state().model, patch);
    push_and_save_window_setup(id);
    show_in_window(0, TW_TRIM, "xy");
    set_in_menu(TW_TRIM, 1);
    show_and_save();
}

int32_t leave_trim_edit()
{
    // A mode never entered has no context; its id 0 would be the default id,
    // which pops whatever is on top.
    if (state().trim_context == 0 || !pop_and_restore_window_setup(0, state().trim_context))
        return 0;
    show_model_in_windows();
    set_in_menu(TW_TRIM, 0);
    return 1;
}

int32_t in_trim_edit()
{
    return state().trim_context != 0 && current_window_setup_id() == state().trim_context;
}

void enter_timecurve_edit(nurbs *animation)
{
    const uint16_t id = need_context(state().timecurve_context);
    activate_animation(state().model, animation);
    push_and_save_window_setup(id);
    const int32_t window = current_display_window() == get_3D_window(1) ? 0 : 1;
    show_in_window(window, TW_TIMECURVE, "xy");
    show_and_save();
}

int32_t leave_timecurve_edit()
{
    if (state().timecurve_context == 0 ||
        !pop_and_restore_window_setup(0, state().timecurve_context))
        return 0;
    show_model_in_windows();
    return 1;
}

int32_t timecurve_edit_open()
{
    const uint16_t id = state().timecurve_context;
    const WindowSetupStack *stack = global_window_setups();
    if (id == 0 || stack == nullptr)
        return 0;
    // The bottom entry is never popped: an id found only there is left
    // only when something lies above it.
    const int32_t i = find_window_setup(stack, id);
    return i > 0 || (i == 0 && stack->top > 0);
}

int32_t in_timecurve_edit()
{
    return state().timecurve_context != 0 &&
           current_window_setup_id() == state().timecurve_context;
}

void select_contour(nurbs *record)
{
    const uint16_t id = need_context(state().model_context);
    activate_contour(state().model, record);
    if (!some_window_shows(TW_CONTOUR))
        show_in_window(0, TW_CONTOUR, "xy");
    select_global_window_setup(id);
    show_and_save();
}

void enter_defcurve_edit(nurbs *curve)
{
    const uint16_t id = need_context(state().defcurve_context);
    activate_defcurve(state().model, curve);
    push_and_save_window_setup(id);
    typed_window *contour = typed_window_by_index(TW_CONTOUR);
    bool shown = false;
    for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++) {
        display_window *dw = get_3D_window(i);
        if (dw != nullptr && contour != nullptr && dw->tw == contour) {
            show_in_window(i, TW_DEFCURVE, "xy");
            shown = true;
        }
    }
    if (!shown)
        show_in_window(0, TW_DEFCURVE, "xy");
    set_in_menu(TW_DEFCURVE, 1);
    show_and_save();
}

int32_t leave_defcurve_edit(int32_t oper)
{
    if (state().defcurve_context == 0 ||
        !pop_and_restore_window_setup(0, state().defcurve_context))
        return 0;
    const nurbs *active = active_defcurve(state().model);
    if (active != nullptr && active->oper != oper)
        return 0;
    show_model_in_windows();
    set_in_menu(TW_DEFCURVE, 0);
    return 1;
}

int32_t in_defcurve_edit(int32_t oper)
{
    if (state().defcurve_context == 0 || current_window_setup_id() != state().defcurve_context)
        return 0;
    const nurbs *active = active_defcurve(state().model);
    return active != nullptr && active->oper == oper;
}

nurbs *current_edit_target(nurbs *model, nurbs *candidate, nurbs **trimmed_out, int32_t *kind)
{
    if (kind == nullptr)
        return candidate;
    const bool operator_object = model != nullptr && model->oper != Nonoperator;
    if (*kind == 8) {
        candidate = first_active_in_chain(model != nullptr ? model->Target : nullptr);
        if (candidate != nullptr && operator_object)
            *kind = 1;
    }
    if (*kind == 8) {
        nurbs *trimmed = nullptr;
        candidate = find_trim_edit(model, &trimmed);
        if (trimmed_out != nullptr)
            *trimmed_out = trimmed;
        if (candidate != nullptr || trimmed != nullptr)
            *kind = 3;
    } else if (*kind == 3) {
        nurbs *trimmed = nullptr;
        find_trim_edit(model, &trimmed);
        if (trimmed_out != nullptr)
            *trimmed_out = trimmed;
    }
    if (*kind == 8 && operator_object) {
        candidate = active_defcurve(model);
        if (candidate != nullptr)
            *kind = 6;
    }
    return candidate;
}

uint16_t model_context_id()
{
    return state().model_context;
}

uint16_t trim_context_id()
{
    return state().trim_context;
}

uint16_t timecurve_context_id()
{
    return state().timecurve_context;
}

uint16_t defcurve_context_id()
{
    return state().defcurve_context;
}

// ---- Interface callback -----------------------------------------------------------------

void create_default_object(int32_t reason)
{
    nurbs *nu = nullptr;
    switch (reason) {
    case 2:
        nu = make_default_sweep();
        break;
    case 3:
        nu = make_default_ruled();
        break;
    case 4:
        nu = make_square_sweep();
        break;
    default:
        nu = make_ball();
        break;
    }
    if (nu == nullptr)
        return;
    // The snapshot comes before the model changes, so that one undo step
    // brings back the model and its windows.
    if (state().hooks.undo_snapshot != nullptr)
        state().hooks.undo_snapshot("primitive");
    set_current_model(nu);
    set_model_windows(nu, 1, 1);
    nurbsdel(nu);
    model_replaced();
    request_all_display();
}

void cb_create(Widget, XtPointer client_data, XtPointer)
{
    create_default_object(callback_tag(client_data));
    // File > New: what the info line said of the model before goes.
    clear_info_line();
}

// ---- Hooks ---------------------------------------------------------------------------------

void model_replaced()
{
    if (state().hooks.model_replaced != nullptr)
        state().hooks.model_replaced();
}

void set_current_model_hooks(const current_model_hooks &hooks)
{
    state().hooks = hooks;
}

const current_model_hooks &get_current_model_hooks()
{
    return state().hooks;
}

void install_current_model_hooks()
{
    nurbs_entity_hooks &h = nurbs_hooks();
    h.current_model = get_current_model;
    h.current_nurbs_dc = [] { return get_current_nurbs_dc(); };
    h.set_current_model = set_current_model;
    h.copy_window_setups = []() -> void * { return copy_global_window_setups(); };
    h.free_window_setups = [](void *stack) {
        free_window_setup_stack(static_cast<WindowSetupStack *>(stack));
    };
    h.replace_window_setups = [](void *stack) {
        replace_global_window_setups(static_cast<const WindowSetupStack *>(stack));
    };
}

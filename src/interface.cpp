#include "interface.h"

#include <X11/Intrinsic.h>

#include "entities/axis.h"
#include "entities/grid.h"
#include "entities/sketch.h"
#include "linalg/matrix4.h"
#include "model/currentmodel.h"
#include "model/windowcontext.h"
#include "view/displaystruct.h"
#include "view/optionmenus.h"
#include "view/overlay.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "view/view.h"
#include "x/colours.h"
#include "x/cursors.h"
#include "x/infoline.h"
#include "x/literals.h"
#include "x/stripfit.h"
#include "x/widgetmap.h"
#include "x/widgetnames.h"
#include "x/xapp.h"

namespace {

void label_clicked(window_item *)
{
    next_typed_window();
}

void camera_clicked(window_item *)
{
    next_camera();
}

} // namespace

void add_window_extras(typed_window *tw, int32_t index, int32_t label_id)
{
    // The axis and the grid of every typed window, after its model instances.
    init_axis(tw);
    init_grid(tw);
    const Pixel text = colour_pixel(colour::wintext);
    const Pixel lines = colour_pixel(colour::priminactive);
    add_label_item(tw, label_id, text, 4.0f, -1.0f, typed_window_name(index), label_clicked);
    add_camera_name_overlay(tw, -4.0f, -1.0f, 0, camera_clicked);
    // Contour, trim and spine curves can be sketched.
    if (index == TW_CONTOUR || index == TW_TRIM || index == TW_SPINE)
        init_sketch(tw);
    switch (index) {
    case TW_CONTOUR:
        add_axis_lines(tw, lines, -50.0f, 50.0f);
        add_cross_marker(tw, lines, 0.2f, 0.2f);
        break;
    case TW_DEFCURVE:
        add_axis_lines(tw, lines, 0.0f, 1.0f);
        break;
    case TW_TRIM:
        add_unit_frame(tw, lines);
        break;
    case TW_SPINE: {
        add_cross_marker(tw, lines, 0.2f, 0.2f);
        matrix4 r;
        matrix4rotatex(r, 1.5707964f);
        set_cross_marker_matrix(tw, r);
        break;
    }
    default:
        break;
    }
}

void install_interface_hooks()
{
    make_ds_entity();

    redraw_hooks &r = redraw_hook_table();
    r.save_info_texts = save_global_info;
    r.restore_info_texts = restore_global_info;

    window_setup_hooks w = get_window_setup_hooks();
    w.add_window_extras = add_window_extras;
    w.new_item_id = new_item_id;
    w.update_window_menus = [](display_window *dw) { update_option_menus(dw, 1); };
    set_window_setup_hooks(w);

    current_model_hooks m = get_current_model_hooks();
    m.set_map_option = set_map_option;
    m.show_cross_marker = show_cross_marker;
    m.enable_axis_lines = enable_axis_lines;
    m.update_window_menus = update_all_option_menus;
    set_current_model_hooks(m);
}

void start_interface()
{
    // The select sets named by the interface, in this order; the last stays.
    for (const char *literal : {"points_str", "primitive_str", "operator_str", "animation_str"})
        if (const char *name = get_string_literal(literal))
            save_restore_select(name);
    Widget main = find_widget_by_name(app().app_shell, "kurvo_main");
    set_event_masks(main);
    if (main != nullptr && XtIsRealized(main))
        set_cursor(XtWindow(main), 0);
    update_all_option_menus();
    // The button strips take the rows their buttons wrap into at the
    // window's width, now and after each change of the window's size.
    fit_slot(find_widget_by_name(app().app_shell, "panel_slot"));
    const Widget strips[] = {find_widget_by_name(app().app_shell, "tool_strip"),
                             find_widget_by_name(app().app_shell, "model_strip")};
    keep_strips_fitted(main, strips, 2);
    // The plain panels of the points_menu_col family show from the start, and
    // their expression is the one a question box brings back when answered.
    swap_points_menu(1, nullptr, nullptr);
}

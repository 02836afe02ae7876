/*
 * Binds the callback names used by the interface file to the functions that carry them out, so
 * that widgets can reach commands from many subsystems without linking to them directly. Nothing
 * is run here: each call only hands a name and a function to the callback table. One name often
 * serves several widgets or moments, since handlers such as cb_frame_input branch on the integer
 * tag in their client data.
 */
#include "callbacks.h"

#include "commands/animationcommand.h"
#include "commands/axisgridcommand.h"
#include "commands/filemenu.h"
#include "commands/keyposition.h"
#include "commands/multiply.h"
#include "commands/operations.h"
#include "commands/primitivemenu.h"
#include "commands/selectcommand.h"
#include "commands/transformcommand.h"
#include "entities/griddialog.h"
#include "entities/sketch.h"
#include "model/currentmodel.h"
#include "view/redraw.h"
#include "view/view.h"
#include "view/optionmenus.h"
#include "x/callbacktable.h"
#include "x/exitcommand.h"
#include "x/infoline.h"
#include "x/selbox.h"
#include "x/widgetmap.h"
#include "x/widgetnames.h"

// The compiler checks the function in each pair but not the string, so a misspelt name still
// builds and simply fails to match the one in the interface file. Renaming a handler therefore
// means keeping its string or changing the interface file with it.
void install_callbacks()
{
    // One entry per callback name the interface file may use, in
    // registration order. Subsystems add their callbacks here as they are
    // built.
    add_callback("hash_enter_widget", hash_enter_widget);
    add_callback("cb_add_3D_win", cb_add_3D_win);
    add_callback("cb_disp_3D_win", cb_disp_3D_win);
    add_callback("cb_resize_3D_win", cb_resize_3D_win);
    add_callback("cb_pick_3D_win", cb_pick_3D_win);
    add_callback("cb_set_flatmode", cb_set_flatmode);
    add_callback("cb_stream_win_transform", cb_stream_win_transform);
    add_callback("cb_stream_transform", cb_stream_transform);
    add_callback("cb_mirror", cb_mirror);
    add_callback("cb_keyboard", cb_keyboard);
    add_callback("cb_win_transform", cb_win_transform);
    add_callback("cb_set_current_window", cb_set_current_window);
    add_callback("cb_save_restore_select", cb_save_restore_select);
    add_callback("cb_create", cb_create);
    add_callback("cb_undo", cb_undo);
    add_callback("cb_sketch", cb_sketch);
    // The interface: mapping, info line, question box, cursors, exit.
    add_callback("cb_add_mw", cb_add_mw);
    add_callback("cb_map_and_unmap", cb_map_and_unmap);
    add_callback("cb_set_map_option", cb_set_map_option);
    add_callback("cb_info", cb_info);
    add_callback("cb_info_string", cb_info_string);
    add_callback("cb_unmanage_parent", cb_unmanage_parent);
    add_callback("cb_test_cursor", cb_test_cursor);
    add_callback("cb_set_cursor", cb_set_cursor);
    add_callback("cb_set_yot_font", cb_set_yot_font);
    add_callback("cb_question", cb_question);
    add_callback("cb_display_string", cb_display_string);
    add_callback("cb_exit", cb_exit);
    add_callback("cb_select_option", cb_select_option);
    // The list dialog and the file commands of the model menus.
    add_callback("cb_sel_box", cb_sel_box);
    add_callback("cb_sel_sel_box", cb_sel_sel_box);
    // Also called directly by cb_fix_nurbs, which passes the address of a static integer as client
    // data, so its tags matter beyond the interface file.
    add_callback("cb_nurbs_file_bis", cb_nurbs_file_bis);
    add_callback("cb_main_menu", cb_main_menu);
    add_callback("cb_font", cb_font);
    add_callback("cb_set_project", cb_set_project);
    // The model menus: curve and surface operations, sweep settings, trims.
    add_callback("cb_primitive", cb_primitive);
    add_callback("cb_edit_surface", cb_edit_surface);
    add_callback("cb_edit_trims", cb_edit_trims);
    add_callback("cb_trim_orient", cb_trim_orient);
    add_callback("cb_sweep_edit_scale", cb_sweep_edit_scale);
    add_callback("cb_sweep_edit_twist", cb_sweep_edit_twist);
    add_callback("cb_connect", cb_connect);
    add_callback("cb_connect_type", cb_connect_type);
    add_callback("cb_make", cb_make);
    // Selection, points, key positions, axis lock and multiply.
    add_callback("cb_set_and_clear", cb_set_and_clear);
    add_callback("cb_add_change_mode", cb_add_change_mode);
    add_callback("cb_xy_transform", cb_xy_transform);
    add_callback("cb_key_position", cb_key_position);
    add_callback("cb_multiply", cb_multiply);
    // The axis and the grid.
    add_callback("cb_transform_options", cb_transform_options);
    add_callback("cb_grid", cb_grid);
    add_callback("cb_grid_box", cb_grid_box);
    add_callback("cb_grid_value_changed", cb_grid_value_changed);
    // Animation, wire mode, facets and evaluation.
    add_callback("cb_nurbs_wire_mode", cb_nurbs_wire_mode);
    // Acts on tag 2 only. The answer must be a whole number from 1 to 10000, so 0 or 10001 is
    // refused.
    add_callback("cb_facets", cb_facets);
    // The button shows the inverse of the evaluation flag: switched on, it sets the flag to 0.
    add_callback("cb_myeval", cb_myeval);
    // Tag 0 asks for a frame for the window's shape; other tags load a key shape from a file and
    // need an Animation record.
    add_callback("cb_fix_nurbs", cb_fix_nurbs);
    // Events are dispatched during a running play, so this can be entered again before it returns;
    // play_animation refuses the second start.
    add_callback("cb_play_animation", cb_play_animation);
    // Tag 0 has to come first, as it stores the field that tags 1 and 2 read and refresh.
    add_callback("cb_frame_input", cb_frame_input);
    // Arming the same code twice disarms it.
    add_callback("cb_animation", cb_animation);
    add_callback("cb_edit_timecurve", cb_edit_timecurve);
}

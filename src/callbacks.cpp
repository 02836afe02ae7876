#include "callbacks.h"

#include "commands/animationcommand.h"
#include "commands/transformcommand.h"
#include "model/currentmodel.h"
#include "view/redraw.h"
#include "view/view.h"
#include "view/optionmenus.h"
#include "x/callbacktable.h"
#include "x/exitcommand.h"
#include "x/infoline.h"
#include "x/widgetmap.h"
#include "x/widgetnames.h"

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
    // Animation, wire mode, facets and evaluation.
    add_callback("cb_nurbs_wire_mode", cb_nurbs_wire_mode);
    add_callback("cb_facets", cb_facets);
    add_callback("cb_myeval", cb_myeval);
    add_callback("cb_fix_nurbs", cb_fix_nurbs);
    add_callback("cb_play_animation", cb_play_animation);
    add_callback("cb_frame_input", cb_frame_input);
    add_callback("cb_animation", cb_animation);
    add_callback("cb_edit_timecurve", cb_edit_timecurve);
}

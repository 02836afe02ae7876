#include "callbacks.h"

#include "model/currentmodel.h"
#include "view/redraw.h"
#include "view/view.h"
#include "x/callbacktable.h"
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
    add_callback("cb_win_transform", cb_win_transform);
    add_callback("cb_set_current_window", cb_set_current_window);
    add_callback("cb_save_restore_select", cb_save_restore_select);
    add_callback("cb_create", cb_create);
    add_callback("cb_undo", cb_undo);
}

#include "callbacks.h"

#include "currentmodel.h"
#include "redraw.h"
#include "view.h"
#include "widgetnames.h"

namespace {

// One entry per callback name the interface file may use, in registration
// order. Subsystems add their callbacks here as they are built.
const MrmRegisterArg registered[] = {
    {const_cast<char *>("hash_enter_widget"), reinterpret_cast<XtPointer>(hash_enter_widget)},
    {const_cast<char *>("cb_add_3D_win"), reinterpret_cast<XtPointer>(cb_add_3D_win)},
    {const_cast<char *>("cb_disp_3D_win"), reinterpret_cast<XtPointer>(cb_disp_3D_win)},
    {const_cast<char *>("cb_resize_3D_win"), reinterpret_cast<XtPointer>(cb_resize_3D_win)},
    {const_cast<char *>("cb_pick_3D_win"), reinterpret_cast<XtPointer>(cb_pick_3D_win)},
    {const_cast<char *>("cb_set_flatmode"), reinterpret_cast<XtPointer>(cb_set_flatmode)},
    {const_cast<char *>("cb_stream_win_transform"),
     reinterpret_cast<XtPointer>(cb_stream_win_transform)},
    {const_cast<char *>("cb_win_transform"), reinterpret_cast<XtPointer>(cb_win_transform)},
    {const_cast<char *>("cb_set_current_window"),
     reinterpret_cast<XtPointer>(cb_set_current_window)},
    {const_cast<char *>("cb_save_restore_select"),
     reinterpret_cast<XtPointer>(cb_save_restore_select)},
    {const_cast<char *>("cb_create"), reinterpret_cast<XtPointer>(cb_create)},
    {const_cast<char *>("cb_undo"), reinterpret_cast<XtPointer>(cb_undo)},
};

} // namespace

const std::vector<MrmRegisterArg> &callback_table()
{
    static const std::vector<MrmRegisterArg> table(std::begin(registered), std::end(registered));
    return table;
}

void register_callbacks()
{
    const auto &table = callback_table();
    MrmRegisterNames(const_cast<MrmRegisterArg *>(table.data()), MrmCount(table.size()));
}

int callback_tag(XtPointer client_data)
{
    return client_data != nullptr ? *static_cast<int *>(client_data) : 0;
}

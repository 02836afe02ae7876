#include "view/optionmenus.h"

#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/typedwindow.h"
#include "view/redraw.h"
#include "view/view.h"
#include "x/appmsg.h"
#include "x/widgetmap.h"
#include "x/widgetprops.h"

namespace {

// The tags of cb_select_option; their addresses are the client data, as the
// interface file hands integer tags.
int camera_tag = 0;
int type_tag = 1;

Widget menu_below(display_window *dw, const char *name)
{
    if (dw == nullptr || dw->widget == nullptr || XtParent(dw->widget) == nullptr)
        return nullptr;
    return find_widget_by_name(XtParent(dw->widget), name);
}

} // namespace

void make_options(Widget option_menu, const char *const *names, int32_t count,
                  const char *current, display_window *dw, int32_t tag)
{
    if (option_menu == nullptr)
        return;
    Widget pulldown = nullptr;
    XtVaGetValues(option_menu, XmNsubMenuId, &pulldown, nullptr);
    if (pulldown == nullptr)
        return;
    WidgetList existing = nullptr;
    const int32_t buttons = get_widget_children(pulldown, &existing);
    // The list of children changes as buttons are made: keep a copy.
    std::vector<Widget> old(existing, existing + buttons);

    std::vector<const char *> sorted;
    for (int32_t i = 0; i < count; i++)
        if (names[i] != nullptr)
            sorted.push_back(names[i]);
    std::sort(sorted.begin(), sorted.end(),
              [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    if (int32_t(sorted.size()) > MAX_OPTIONS) {
        app_message("make_options", "too many options %d > %d\n", int(sorted.size()), MAX_OPTIONS);
        sorted.resize(MAX_OPTIONS);
    }
    Widget chosen = nullptr;
    size_t k = 0;
    for (const char *name : sorted) {
        Widget button = nullptr;
        if (k < old.size()) {
            button = old[k++];
            std::string label;
            if (!get_label(button, &label) || label != name)
                set_label(button, name);
            XtVaSetValues(button, XmNuserData, static_cast<XtPointer>(dw), nullptr);
        } else {
            XmString s = XmStringCreate(const_cast<char *>(name),
                                        const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
            Arg args[2];
            XtSetArg(args[0], XmNlabelString, s);
            XtSetArg(args[1], XmNuserData, static_cast<XtPointer>(dw));
            button = XmCreatePushButtonGadget(pulldown, const_cast<char *>(name), args, 2);
            XmStringFree(s);
            // Added once, when the button is made: a refill must not add a
            // second call of the same choice.
            XtAddCallback(button, XmNactivateCallback, cb_select_option,
                          tag == 0 ? &camera_tag : &type_tag);
        }
        if (current != nullptr && strcmp(name, current) == 0)
            chosen = button;
        XtManageChild(button);
    }
    // Buttons left over from a longer fill are no choices any more.
    for (size_t i = k; i < old.size(); i++)
        XtUnmanageChild(old[i]);
    if (chosen != nullptr)
        XtVaSetValues(option_menu, XmNmenuHistory, chosen, nullptr);
    XtSetSensitive(option_menu, sorted.size() > 1 ? True : False);
}

void update_option_menus(display_window *dw, int32_t with_cameras)
{
    if (dw == nullptr)
        return;
    int32_t count = 0;
    typed_window **offered = typed_windows_in_menu(&count);
    std::vector<const char *> names;
    for (int32_t i = 0; offered != nullptr && i < count; i++)
        names.push_back(offered[i]->name);
    make_options(menu_below(dw, "win_type_option"), names.data(), int32_t(names.size()),
                 dw->tw != nullptr ? dw->tw->name : nullptr, dw, 1);
    std::free(offered);
    if (!with_cameras)
        return;
    // A fixed-camera window offers its one camera, the others every camera
    // of their typed window.
    std::vector<const char *> cameras;
    const char *current = display_camera_name(dw);
    if (dw->tw != nullptr && dw->tw->fixed_camera) {
        if (current != nullptr)
            cameras.push_back(current);
    } else if (dw->tw != nullptr) {
        for (camera *c = dw->tw->cameras; c != nullptr; c = c->next)
            cameras.push_back(c->name);
    }
    make_options(menu_below(dw, "win_cam_option"), cameras.data(), int32_t(cameras.size()),
                 current, dw, 0);
}

void update_option_menus_of_widget(Widget widget)
{
    update_option_menus(find_display_window_by_widget(widget), 1);
}

void update_all_option_menus()
{
    for (display_window *dw = display_window_list(); dw != nullptr; dw = dw->next)
        update_option_menus(dw, 1);
}

void cb_select_option(Widget w, XtPointer client_data, XtPointer)
{
    std::string text;
    if (w == nullptr || !get_label(w, &text))
        return;
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    auto *dw = static_cast<display_window *>(data);
    if (dw == nullptr)
        return;
    const int tag = client_data != nullptr ? *static_cast<int *>(client_data) : -1;
    if (tag == 0) {
        connect_camera(dw, text.c_str());
        trace(DEBUG_DETAIL, "cb_select_option", "connect_camera( %s, %s );\n", dw->name,
              text.c_str());
        if (dw == current_display_window()) {
            recompute_stream_gain(dw->cam);
            refresh_view_buttons(dw, nullptr, 1);
        }
        request_all_display();
        update_option_menus(dw, 1);
    } else if (tag == 1) {
        connect_typed_window(dw, text.c_str());
        trace(DEBUG_DETAIL, "cb_select_option", "connect_typed_window( %s, %s );\n", dw->name,
              text.c_str());
        // The window keeps its view through the new typed window's camera of
        // the same name (or its first one), never through a camera of the
        // typed window it showed before.
        bool own = false;
        for (camera *c = dw->tw != nullptr ? dw->tw->cameras : nullptr; c != nullptr; c = c->next)
            own = own || c == dw->cam;
        if (!own && dw->tw != nullptr) {
            const char *name = display_camera_name(dw);
            if (name == nullptr || find_camera(dw->tw->cameras, name) == nullptr)
                name = "xy";
            connect_camera(dw, name);
        }
        request_all_display();
        // The camera entries depend on the typed window: both menus change.
        update_option_menus(dw, 1);
    }
}

/*
 * Reads and changes resources of Xt and Motif widgets through XtVaGetValues and XtVaSetValues, and
 * the event masks of their windows through Xlib. The helpers keep no state between calls; larger
 * ones are built on smaller ones, so the size comparison and the absolute position both go through
 * get_widget_geometry. The window and event queue calls take the display from app(), which must
 * have been opened first. The diagnostics read the same values and send them to standard output,
 * the trace or app_message.
 */
#include "x/widgetprops.h"

#include <cstdio>
#include <vector>

#include "base/errlog.h"
#include "x/appmsg.h"
#include "x/widgetmap.h"
#include "x/xapp.h"

void set_label(Widget widget, const char *text)
{
    if (widget == nullptr)
        return;
    // Motif takes a compound string and the label widget keeps its own copy, so s is freed right
    // after it is set.
    XmString s = XmStringCreate(const_cast<char *>(text != nullptr ? text : ""),
                                const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(widget, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

bool xmstring_text(XmString s, std::string *out)
{
    char *text = nullptr;
    // XmStringGetLtoR finds text under the given tag only; when it fails, *out keeps its old
    // value.
    if (s == nullptr ||
        !XmStringGetLtoR(s, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text) ||
        text == nullptr)
        return false;
    *out = text;
    XtFree(text);
    return true;
}

bool get_label(Widget widget, std::string *out)
{
    if (widget == nullptr)
        return false;
    XmString s = nullptr;
    // Motif's label widgets hand out a copy of the string, so it is freed here even when its text
    // could not be read.
    XtVaGetValues(widget, XmNlabelString, &s, nullptr);
    const bool ok = xmstring_text(s, out);
    if (s != nullptr)
        XmStringFree(s);
    return ok;
}

void get_widget_geometry(Widget widget, int *x, int *y, int *width, int *height)
{
    // These must have the exact resource types: XtVaGetValues stores a Position or Dimension
    // through the pointer, and an int would be filled only in part.
    Position px = 0, py = 0;
    Dimension w = 0, h = 0;
    XtVaGetValues(widget, XmNx, &px, XmNy, &py, XmNwidth, &w, XmNheight, &h, nullptr);
    if (x != nullptr)
        *x = px;
    if (y != nullptr)
        *y = py;
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

void set_widget_geometry(Widget widget, int x, int y, int width, int height)
{
    if (x != -1)
        XtVaSetValues(widget, XmNx, Position(x), nullptr);
    if (y != -1)
        XtVaSetValues(widget, XmNy, Position(y), nullptr);
    if (width != -1)
        XtVaSetValues(widget, XmNwidth, Dimension(width), nullptr);
    if (height != -1)
        XtVaSetValues(widget, XmNheight, Dimension(height), nullptr);
}

int widget_size_changed(Widget widget, int *width, int *height, int *not_grown)
{
    int w = 0, h = 0;
    get_widget_geometry(widget, nullptr, nullptr, &w, &h);
    const int changed = w != *width || h != *height;
    // not_grown is set here but not cleared, so the caller puts 0 in it first. From 100 x 50 to 90
    // x 60 it stays untouched, as the height grew; to 90 x 50 it becomes 1, and an unchanged size
    // counts too.
    if (w <= *width && h <= *height)
        *not_grown = 1;
    *width = w;
    *height = h;
    return changed;
}

void widget_absolute_position(Widget widget, int *x, int *y)
{
    *x = *y = 0;
    // Positions are relative to the parent: a button at 10 in a form at 20 in a shell at 100 gives
    // 130.
    for (Widget w = widget; w != nullptr; w = XtParent(w)) {
        int wx = 0, wy = 0;
        get_widget_geometry(w, &wx, &wy, nullptr, nullptr);
        *x += wx;
        *y += wy;
    }
}

int get_widget_children(Widget widget, WidgetList *out)
{
    if (widget == nullptr || !XtIsComposite(widget)) {
        *out = nullptr;
        return 0;
    }
    WidgetList children = nullptr;
    Cardinal count = 0;
    // The array belongs to the composite widget. It must not be freed, and creating or destroying
    // children can change it.
    XtVaGetValues(widget, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    *out = children;
    return int(count);
}

long widget_event_mask(Window window, long set, long unset, long prop_set, long prop_unset)
{
    if (window == 0)
        return 0;
    Display *d = app().app_display;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a))
        return 0;
    trace(DEBUG_EVENTS, "widget_event_mask", "event_mask %lx set %lx unset %lx\n",
          a.your_event_mask, set, unset);
    trace(DEBUG_EVENTS, "widget_event_mask", "do_not_prop %lx prop set %lx unset %lx\n",
          a.do_not_propagate_mask, prop_set, prop_unset);
    if (set == 0 && unset == 0 && prop_set == 0 && prop_unset == 0)
        return a.your_event_mask;
    XSetWindowAttributes change{};
    // unset wins over set: 0x5 with set 0x2 and unset 0x4 gives (0x5 | 0x2) & ~0x4 = 0x3.
    // your_event_mask holds this client's selection, not that of other clients.
    change.event_mask = (a.your_event_mask | set) & ~unset;
    // The do-not-propagate mask starts from its own value, so the window
    // keeps passing on what it passed before.
    change.do_not_propagate_mask = (a.do_not_propagate_mask | prop_set) & ~prop_unset;
    XChangeWindowAttributes(d, window, CWEventMask | CWDontPropagate, &change);
    return change.event_mask;
}

long widget_event_mask_of(Widget widget, long set, long unset, long prop_set, long prop_unset)
{
    // A gadget has no window of its own and an unrealized widget has none yet, so both give 0.
    if (widget == nullptr || !XtIsWidget(widget) || !XtIsRealized(widget))
        return 0;
    return widget_event_mask(XtWindow(widget), set, unset, prop_set, prop_unset);
}

// ---- Diagnostics and whole-tree changes -------------------------------------------

void print_widget_size(Widget widget)
{
    int x = 0, y = 0, w = 0, h = 0;
    get_widget_geometry(widget, &x, &y, &w, &h);
    printf("widget size : x %d y %d w %d h %d\n", x, y, w, h);
    fflush(stdout);
}

void get_background(Widget widget, Pixel *out)
{
    XtVaGetValues(widget, XmNbackground, out, nullptr);
}

void print_widgetname(Widget widget)
{
    app_message("print_widgetname", "\"%s\"\n", widget != nullptr ? XtName(widget) : "");
}

void print_widget_event_mask(Widget widget)
{
    if (widget == nullptr)
        return;
    const bool has_window = XtIsWidget(widget) && XtIsRealized(widget);
    app_message("print_widget_event_mask", "\"%s\" sens %d event mask %lx\n", XtName(widget),
                int(XtIsSensitive(widget)),
                has_window ? widget_event_mask(XtWindow(widget), 0, 0, 0, 0) : 0L);
}

void print_widget_tree_masks(Widget root)
{
    walk_widget_tree(
        root,
        [](Widget w, void *) {
            print_widget_event_mask(w);
            return 0;
        },
        nullptr);
}

void widget_children_sensitive(Widget widget, int sensitive)
{
    trace(DEBUG_TRACE, "widget_children_sensitive", "sensitive %d\n", sensitive);
    if (debug_flags() & DEBUG_TRACE)
        print_widget_tree_masks(widget);
    WidgetList children = nullptr;
    const int n = get_widget_children(widget, &children);
    for (int i = 0; i < n; i++)
        XtSetSensitive(children[i], sensitive ? True : False);
    trace(DEBUG_TRACE, "widget_children_sensitive", "after\n");
    if (debug_flags() & DEBUG_TRACE)
        print_widget_tree_masks(widget);
}

void destroy_widget_children(Widget widget)
{
    WidgetList children = nullptr;
    const int n = get_widget_children(widget, &children);
    // Destroying changes the list: work on a copy.
    std::vector<Widget> copy(children, children + n);
    for (int i = 0; i < n; i++) {
        trace(DEBUG_DETAIL, "destroy_widget_children", "destory %d %s\n", i, XtName(copy[size_t(i)]));
        XtDestroyWidget(copy[size_t(i)]);
    }
}

Bool print_event_predicate(Display *, XEvent *event, XPointer)
{
    // Returning False makes XCheckIfEvent go over the whole queue and leave it as it was; -1234 is
    // printed for a null event.
    app_message("print_event_predicate", "type %d\n", event != nullptr ? event->type : -1234);
    return False;
}

void print_pending_event()
{
    Display *d = app().app_display;
    if (d == nullptr)
        return;
    XFlush(d);
    // Stays unfilled, since the predicate matches nothing.
    XEvent event;
    XCheckIfEvent(d, &event, print_event_predicate, nullptr);
}

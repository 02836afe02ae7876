// Small widget helpers: labels as plain texts, geometry, children and the
// event masks of a widget's window.
#pragma once

#include <Xm/Xm.h>
#include <X11/Intrinsic.h>

#include <string>

// labelString := the text (an empty text for null).
void set_label(Widget widget, const char *text);
// The text of a compound string; false when it has none.
bool xmstring_text(XmString s, std::string *out);
// The text of labelString; false when it cannot be read.
bool get_label(Widget widget, std::string *out);

// Reads the requested values (null outputs are skipped).
void get_widget_geometry(Widget widget, int *x, int *y, int *width, int *height);
// Sets the values that are not -1.
void set_widget_geometry(Widget widget, int x, int y, int width, int height);
// 1 when the size differs from width and height; not_grown := 1 when it is
// no larger in both directions; width and height := the size.
int widget_size_changed(Widget widget, int *width, int *height, int *not_grown);
// Position summed over the widget and its ancestors.
void widget_absolute_position(Widget widget, int *x, int *y);

// Number of children of a composite (0 otherwise) and their array.
int get_widget_children(Widget widget, WidgetList *out);

// Changes a window's event mask and do-not-propagate mask: each becomes
// (mask OR set) AND NOT unset of its own present value. With all four masks
// 0 nothing changes. Returns the (new) event mask; 0 for window 0.
long widget_event_mask(Window window, long set, long unset, long prop_set, long prop_unset);
long widget_event_mask_of(Widget widget, long set, long unset, long prop_set, long prop_unset);

// ---- Diagnostics and whole-tree changes -------------------------------------------
// "widget size : x %d y %d w %d h %d".
void print_widget_size(Widget widget);
void get_background(Widget widget, Pixel *out);
void print_widgetname(Widget widget);
// The widget's name, sensitivity and event mask as a message line.
void print_widget_event_mask(Widget widget);
void print_widget_tree_masks(Widget root);
// XtSetSensitive on each child (with the tree's masks traced before and
// after).
void widget_children_sensitive(Widget widget, int sensitive);
void destroy_widget_children(Widget widget);
// An XCheckIfEvent predicate that prints each event's type and never matches;
// print_pending_event runs it over the queue.
Bool print_event_predicate(Display *display, XEvent *event, XPointer arg);
void print_pending_event();

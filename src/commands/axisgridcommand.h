// The commands of the axis and the grid: showing a window's axis as its
// coordinate system, placing the axis on a picked point, and opening the
// grid dialog of the current window's grid.
#pragma once

#include <X11/Intrinsic.h>

struct pick_selection;

// Arms "setaxis" in every typed window; a pick (only when the contour
// window has an axis) then places the current window's shown axis.
void arm_setaxis();
void setaxis_selected(pick_selection *candidates);
// Shows the current typed window's axis (drawn, pickable, the coordinate
// system) or hides it again. Returns the new state (1 shown).
int toggle_current_axis();

// 1 grid options of the current window's grid; 2 axis shown / hidden.
void cb_transform_options(Widget w, XtPointer client_data, XtPointer call_data);
// 0 remembers the widget and keeps the grid dialog on the current window's
// grid; 1 toggles the grid panel, 2 puts it away.
void cb_grid(Widget w, XtPointer client_data, XtPointer call_data);

#pragma once

#include <X11/Intrinsic.h>

// The strips of buttons in the main window (XmRowColumns that keep the
// window's width and wrap their buttons into rows) get the height of the
// rows they wrap into: none is cut at the strip's lower edge, and a narrower
// window gives a strip more rows instead of hiding the buttons of the rows
// past its height.

// The height the strip's laid-out children need: the lowest child's lower
// edge and the strip's margin below it (at least the margins alone).
int strip_needed_height(Widget strip);

// Gives a container of panels shown one at a time in the same place (a
// slot in a strip) the size of its largest child, as the child asks for it:
// a container made before its children had their sizes keeps a size too
// small for them, and the strip would lay it out so.
void fit_slot(Widget slot);

// Sets the strip's height to what its rows need; 1 when it changed.
int fit_strip(Widget strip);

// Fits each of the count strips now and again whenever the window changes
// size (a StructureNotify handler on window).
void keep_strips_fitted(Widget window, const Widget *strips, int count);

// Showing and hiding widgets by regular expressions over their names.
#pragma once

#include <X11/Intrinsic.h>

// Walks the tree below root (root first, depth first, children in order);
// a widget whose name matches map_expression gets its window mapped, else
// one matching unmap_expression gets its window unmapped. Unrealised
// widgets have no window and are skipped.
void map_and_unmap(Widget root, const char *map_expression, const char *unmap_expression);

// Depth-first walk, widget before its children; the first non-zero result
// of fn stops the walk and is returned.
int walk_widget_tree(Widget widget, int (*fn)(Widget, void *), void *data);

// First widget of the walk below root whose name equals name, or null.
Widget find_widget_by_name(Widget root, const char *name);

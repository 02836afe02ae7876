// The file commands of the model menus: model and curve files, projects,
// fonts and EPS drawings through the file selection dialog.
#pragma once

#include <X11/Intrinsic.h>

struct nurbs;

// Opens the file selection dialog for a file kind (plus 0x10 for loading).
void cb_nurbs_file_bis(Widget w, XtPointer client_data, XtPointer call_data);
// Adds a record to the model in the current 3D window with one undo step,
// then releases the caller's reference.
void add_to_model_with_undo(nurbs *record);
// The initial names of the file dialog kinds (current font, project).
void init_file_dialog_names();

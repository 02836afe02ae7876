#include "commands/filemenu.h"

// Placeholders until the file commands are built.
void cb_nurbs_file_bis(Widget, XtPointer, XtPointer) {}
void add_to_model_with_undo(nurbs *) {}
void init_file_dialog_names() {}

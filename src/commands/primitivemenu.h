// The model menus' arming half: the Curve, Surface and Edit commands arm a
// command code and a property, and the next pick runs that property's
// operation on the picked record; the sweep settings, trims, deformation
// curves, connect and the print diagnostics. Each Motif callback takes an
// integer reason as client data; reason 0 usually remembers the calling
// widget, which later reasons set on or off or label.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct pick_selection;

// Registers "primitive", "primitive_nondestro", "sweep_contour",
// "sweep_contour_nondestro" and "connect", then the file dialog names.
void register_model_properties();
// Installs the refresh of the model menus after every model change.
void install_model_menu_hooks();

// Remembers code and property; every typed window's process-selection
// entry 1 becomes {property, the 3D pick, primitive_selected} (a negative
// code leaves the selected callback empty).
void arm_primitive(int32_t code, const char *property);
int32_t armed_primitive_code();
// Runs the armed property's phases on the first candidate with the code in
// the operation data.
void primitive_selected(pick_selection *candidates);
// Resets the previous model-menu button and remembers w.
void set_model_button(Widget w);

// The reasons of the callbacks below, callable without a widget.
void primitive_command(int32_t reason, Widget w);
void sweep_edit_scale(int32_t reason, Widget w);
void sweep_edit_twist(int32_t reason, Widget w);
void edit_trims(int32_t reason, Widget w);
// The "trims" button and the trim's orientation label after the edit modes
// changed (an undo, another model): lit and shown while trims are edited;
// an info line that tells of trim editing follows too.
void refresh_trim_mode();
void trim_orient(int32_t reason, Widget w);
void edit_surface(int32_t reason, Widget w);
void connect_command(int32_t reason, Widget w);
void connect_type_command(int32_t reason, Widget w);
// cb_trim_orient 3, then 2.
void refresh_trim_orient();
// The model window's "nurbs" instance loses the mode bits that switching
// trim editing on set.
void clear_trim_pick_mode();
// The label of the trim orientation ("trim inside", "trim outside",
// "no trim"), null without a trimmed patch.
const char *trim_orient_label();

// ---- Motif callbacks --------------------------------------------------------------
void cb_primitive(Widget w, XtPointer client_data, XtPointer call_data);
void cb_main_menu(Widget w, XtPointer client_data, XtPointer call_data);
void cb_edit_surface(Widget w, XtPointer client_data, XtPointer call_data);
void cb_edit_trims(Widget w, XtPointer client_data, XtPointer call_data);
void cb_trim_orient(Widget w, XtPointer client_data, XtPointer call_data);
void cb_sweep_edit_scale(Widget w, XtPointer client_data, XtPointer call_data);
void cb_sweep_edit_twist(Widget w, XtPointer client_data, XtPointer call_data);
void cb_connect(Widget w, XtPointer client_data, XtPointer call_data);
void cb_connect_type(Widget w, XtPointer client_data, XtPointer call_data);

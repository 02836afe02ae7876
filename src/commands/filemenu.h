// The file commands of the model menus: model and curve files, projects,
// fonts, text outlines and EPS drawings, chosen through the file selection
// dialog; the main-menu button and the project label.
#pragma once

#include <Xm/Xm.h>
#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>

struct nurbs;

// File dialog kinds; cb_nurbs_file_bis gets a kind plus FILE_LOAD for
// loading.
enum file_kind : int32_t {
    FILE_PROJECT_MODEL = 0,
    FILE_CURVE = 1,
    FILE_FONT = 2,
    FILE_PROJECT = 3,
    FILE_MODEL_KEY = 4,
    FILE_CURVE_KEY = 5,
    FILE_EPS = 6,
    FILE_KIND_COUNT = 7
};
inline constexpr int32_t FILE_LOAD = 0x10;

// ---- Model files: names are stems, "<name>_p" for project models and
// "<name>_c" for curves, in the current project's model directory.
int32_t save_project_file(const char *name);
// 1 when the model was read and made current (one undo step brings the old
// one back), else 0 and the model unchanged.
int32_t load_project_file(const char *name);
// Writes the record of the current window when it is a curve; 0 otherwise.
int32_t save_curve_file(const char *name);
int32_t load_curve_file(const char *name);
// Read a model or curve and make it an animation key shape.
int32_t load_project_as_key(const char *name);
int32_t load_curve_as_key(const char *name);
// Adds a record to the model in the current 3D window with one undo step,
// then releases the caller's reference.
void add_to_model_with_undo(nurbs *record);

// What the file dialog of the current kind does with the chosen name.
void file_selection_done(const char *name, int32_t cancelled);
// The initial names of the file dialog kinds (current font, project).
void init_file_dialog_names();
// The current name of a kind; the current font name.
const char *file_dialog_name(int32_t kind);
const char *current_font_name();
// Off: text outlines come from the built-in font reader ("<font>.font")
// instead of the outline tool. On unless a test switches it.
void set_outline_tool_fonts(int32_t on);

// The text's outline curves in the current font, added to the model.
void import_text_outline(const char *text);

// Removes the extension (from the last '.' when no '/' follows it); 0 when
// the rest names a directory, else 1, and without keep_directory the
// directory part is removed too. The path is changed in place.
int32_t check_file_name(char *path, int32_t keep_directory);
int32_t is_directory(const char *path);
void print_xm_string(const char *label, XmString string);

// The project label shows the current project's name.
void show_project_name();

// The window-context stack of the program (made once, at start-up).
void create_window_context_stack();
// Whether the edit target of the model is of that kind (and, given a
// record, that record).
int32_t edit_target_is(int32_t kind, nurbs *record);
void reset_contour_if(int32_t kind, nurbs *record);

// ---- Motif callbacks ----------------------------------------------------------------
// Opens the file selection dialog for a file kind (plus 0x10 for loading).
void cb_nurbs_file_bis(Widget w, XtPointer client_data, XtPointer call_data);
// 2: asks "text ?" and imports its outline; 5: resets the font button.
void cb_font(Widget w, XtPointer client_data, XtPointer call_data);
// 0: remembers the project label and shows the project's name.
void cb_set_project(Widget w, XtPointer client_data, XtPointer call_data);

// Commands that act through the current window (outlines, curves and
// drawings are added where it puts them; the grid options are its grid's).
// Right after start-up and after File > New no window is current: true when
// one is, else the command says so on standard output and in the info line.
bool window_is_current(const char *command);

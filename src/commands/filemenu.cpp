#include "commands/filemenu.h"

#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "base/errlog.h"
#include "commands/animationcommand.h"
#include "core/nurbs.h"
#include "framework/displaywindow.h"
#include "model/currentmodel.h"
#include "model/fontreader.h"
#include "model/modelfile.h"
#include "model/nurbsentity.h"
#include "model/outlineimport.h"
#include "model/projectenv.h"
#include "model/undo.h"
#include "model/windowcontext.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/filenames.h"
#include "x/fileselector.h"
#include "x/infoline.h"
#include "x/questionbox.h"
#include "x/selbox.h"
#include "x/yotbutton.h"

namespace {

// The font of the outline tool, and the one of the built-in reader.
constexpr const char *tool_font = "Times-Roman";
constexpr const char *reader_font = "Dutch801-Roman";

struct file_kind_entry {
    std::string name;    // the current name, empty for none
    std::string pattern; // the one pattern of the listing
};

struct file_menu_state {
    file_kind_entry kinds[FILE_KIND_COUNT] = {
        {"", "_p.dyn"}, {"", "_c.dyn"}, {"", ""},      {"", "_prj"},
        {"", "_p.dyn"}, {"", "_c.dyn"}, {"", ".eps"},
    };
    bool names_set = false;
    bool outline_tool = true;
    std::string font = reader_font;
    int32_t kind = 0;  // of the open dialog, with FILE_LOAD
    Widget file_button = nullptr;
    Widget font_button = nullptr;
    Widget project_label = nullptr;
    // What the info line says of the folder the open dialog lists, null
    // when it says nothing.
    const char *listing_text = nullptr;
};

file_menu_state &state()
{
    static file_menu_state s;
    return s;
}

void names_once()
{
    if (!state().names_set)
        init_file_dialog_names();
}

// The directory a kind lists.
std::string kind_directory(int32_t kind)
{
    const project_environment &e = project_env();
    switch (kind) {
    case FILE_FONT:
        return e.fonts;
    case FILE_PROJECT:
        return e.projects;
    case FILE_EPS:
        return e.library_dir;
    default:
        return e.model_dir;
    }
}

// The text of a button's label, custom or Motif.
std::string widget_label(Widget w)
{
    std::string text;
    if (w == nullptr)
        return text;
    if (char *label = get_button_label(w)) {
        text = label;
        XtFree(label);
        return text;
    }
    if (XtIsSubclass(w, xmLabelWidgetClass) || XtIsSubclass(w, xmLabelGadgetClass)) {
        XmString s = nullptr;
        XtVaGetValues(w, XmNlabelString, &s, nullptr);
        if (s != nullptr) {
            if (char *t = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT,
                                                              XmCHARSET_TEXT, nullptr, 0,
                                                              XmOUTPUT_ALL))) {
                text = t;
                XtFree(t);
            }
            XmStringFree(s);
        }
    }
    return text;
}

// A model file named by the dialog: a name of the listed directory. What
// names no file of it is refused; outcome says what then did not happen.
bool file_stem_ok(const char *name, const char *outcome)
{
    if (strchr(name, '/') != nullptr) {
        refusal_message("file_selection_done",
                        "\"%s\" is not a name in the directory: a name holds no \"/\"; %s\n", name,
                        outcome);
        return false;
    }
    return true;
}

nurbs *read_stem(const char *name, const char *suffix)
{
    const std::string file = std::string(name) + suffix;
    return read_project_model_file(file.c_str());
}

// A name as the file dialog lists it, cut to what the info line shows
// whole.
std::string shown_file_name(const char *name)
{
    std::string shown = name_for_display(name);
    if (shown.size() > 60)
        shown = shown.substr(0, 52) + "...";
    return shown;
}

// The info line keeps a text's address (saved select sets too): each text
// is kept for the rest of the run.
const char *kept_text(std::string text)
{
    static std::set<std::string> texts;
    return texts.insert(std::move(text)).first->c_str();
}

// A name typed for a file or a project: one with a control character is
// refused (its files would be listed as blank rows and offered again), and
// outcome says what then did not happen.
bool name_printable(const char *name, const char *outcome)
{
    if (const char *control = control_character_in(name)) {
        refusal_message("file_selection_done",
                        "%s: the name \"%s\" holds a control character (%s)\n", outcome,
                        shown_file_name(name).c_str(), control);
        return false;
    }
    return true;
}

void import_eps(const char *name)
{
    if (!window_is_current("Import EPS drawing"))
        return;
    std::string why;
    nurbs *curves = eps_outline(name, &why);
    if (curves == nullptr)
        refusal_message("import_eps", "drawing \"%s\": nothing added: %s\n", name, why.c_str());
    add_to_model_with_undo(curves);
    request_all_display();
}

void make_project(const char *name)
{
    if (!name_printable(name, "no project made"))
        return;
    if (!make_project_tree(name, 1))
        return;
    if (set_project_paths(name)) {
        show_project_name();
        action_accepted();
    }
}

// A save's result; a save done deals with a refusal said before it, and
// says so where the user looks.
int32_t saved(int32_t written, const char *name)
{
    if (written) {
        action_accepted();
        set_info_text(kept_text("saved as " + shown_file_name(name)));
    }
    return written;
}

const char *const text_question[] = {"text ?"};

void text_answer(char **answers)
{
    import_text_outline(answers != nullptr && answers[0] != nullptr ? answers[0] : "");
}

} // namespace

bool window_is_current(const char *command)
{
    const display_window *dw = current_display_window();
    if (dw != nullptr && dw->tw != nullptr)
        return true;
    refusal_message("window_is_current",
                    "%s: no window is current; click in a view, or choose View > Current window, "
                    "first\n",
                    command);
    return false;
}

// ---- Model files ---------------------------------------------------------------------------

int32_t save_project_file(const char *name)
{
    if (!name_printable(name, "not saved"))
        return 0;
    const std::string file = std::string(name) + "_p";
    return saved(write_model_file(file.c_str(), get_current_model(), 0), name);
}

int32_t load_project_file(const char *name)
{
    nurbs *model = read_stem(name, "_p");
    if (model == nullptr)
        return 0;
    undo_current_model("primitive");
    set_model_windows(model, 1, 1);
    set_current_model(model);
    nurbsdel(model);
    model_replaced();
    action_accepted();
    return 1;
}

int32_t save_curve_file(const char *name)
{
    display_window *dw = current_display_window();
    nurbs *record = dw != nullptr ? get_typed_window_nurbs(dw->tw) : nullptr;
    if (record == nullptr || record->type != Curve)
        return 0;
    if (!name_printable(name, "not saved"))
        return 0;
    const std::string file = std::string(name) + "_c";
    return saved(write_model_file(file.c_str(), record, 0), name);
}

int32_t load_curve_file(const char *name)
{
    if (!window_is_current("Load curve"))
        return 0;
    nurbs *curve = read_stem(name, "_c");
    if (curve == nullptr)
        return 0;
    add_to_model_with_undo(curve);
    action_accepted();
    return 1;
}

int32_t load_project_as_key(const char *name)
{
    nurbs *shape = read_stem(name, "_p");
    if (shape == nullptr)
        return 0;
    ask_fix_frame(shape, 1);
    return 1;
}

int32_t load_curve_as_key(const char *name)
{
    nurbs *shape = read_stem(name, "_c");
    if (shape == nullptr)
        return 0;
    ask_fix_frame(shape, 1);
    return 1;
}

void add_to_model_with_undo(nurbs *record)
{
    if (record == nullptr)
        return;
    if (!window_is_current("add to model")) {
        nurbsdel(record);
        return;
    }
    // A record the window does not take is refused before the undo step, so
    // that the next undo takes back the step before the refusal.
    if (!window_takes_record_type(current_display_window(), record->type)) {
        refusal_message("add_to_model_with_undo", "%s does not fit the current window\n",
                        nurbstypename(record->type));
        nurbsdel(record);
        return;
    }
    undo_current_model("primitive");
    add_nurbs_to_model(nullptr, record, current_display_window());
    nurbsdel(record);
    request_all_display();
}

// ---- The file dialog --------------------------------------------------------------------

void file_selection_done(const char *name, int32_t cancelled)
{
    file_menu_state &s = state();
    const int32_t kind = s.kind & 0xF;
    const bool load = (s.kind & FILE_LOAD) != 0;
    const char *outcome = load ? "not loaded" : "not saved";
    const bool saves_file = !load && (kind == FILE_PROJECT_MODEL || kind == FILE_CURVE);
    if (!cancelled && (name == nullptr || name[0] == '\0') && saves_file)
        refusal_message("file_selection_done", "not saved: no name was given\n");
    if (kind == FILE_EPS && s.listing_text != nullptr)
        end_info_text(s.listing_text);
    s.listing_text = nullptr;
    // A name that would be written with a control character is refused
    // before it becomes the next default.
    const bool writes = saves_file || kind == FILE_PROJECT;
    if (!cancelled && name != nullptr && writes &&
        !name_printable(name, kind == FILE_PROJECT ? "no project made" : "not saved"))
        name = nullptr;
    if (!cancelled && name != nullptr && name[0] != '\0' && kind >= 0 && kind < FILE_KIND_COUNT) {
        s.kinds[kind].name = name;
        switch (kind) {
        case FILE_PROJECT_MODEL:
            if (file_stem_ok(name, outcome))
                load ? load_project_file(name) : save_project_file(name);
            break;
        case FILE_CURVE:
            if (file_stem_ok(name, outcome))
                load ? load_curve_file(name) : save_curve_file(name);
            break;
        case FILE_FONT:
            s.font = name;
            break;
        case FILE_PROJECT:
            make_project(name);
            break;
        case FILE_MODEL_KEY:
            if (file_stem_ok(name, "not loaded"))
                load_project_as_key(name);
            break;
        case FILE_CURVE_KEY:
            if (file_stem_ok(name, "not loaded"))
                load_curve_as_key(name);
            break;
        case FILE_EPS:
            if (file_stem_ok(name, "nothing added"))
                import_eps(name);
            break;
        default:
            break;
        }
    }
    set_button_state(s.file_button, 0);
}

void init_file_dialog_names()
{
    file_menu_state &s = state();
    s.names_set = true;
    if (s.outline_tool) {
        s.kinds[FILE_FONT].name = tool_font;
        s.font = tool_font;
    } else {
        s.kinds[FILE_FONT].name = s.font;
    }
    s.kinds[FILE_FONT].pattern = project_env().font_pattern;
    s.kinds[FILE_PROJECT].name = project_env().project;
}

const char *file_dialog_name(int32_t kind)
{
    names_once();
    if (kind < 0 || kind >= FILE_KIND_COUNT)
        return nullptr;
    return state().kinds[kind].name.c_str();
}

const char *current_font_name()
{
    names_once();
    return state().font.c_str();
}

void set_outline_tool_fonts(int32_t on)
{
    file_menu_state &s = state();
    s.outline_tool = on != 0;
    if (!s.outline_tool)
        s.font = reader_font;
    s.names_set = false;
}

void import_text_outline(const char *text)
{
    names_once();
    file_menu_state &s = state();
    if (!window_is_current("Text outline")) {
        set_button_state(s.font_button, 0);
        return;
    }
    nurbs *curves = nullptr;
    if (s.outline_tool) {
        std::string why;
        curves = text_outline(s.font.c_str(), text, &why);
        if (curves == nullptr)
            refusal_message("import_text_outline", "text outline: nothing added: %s\n",
                            why.c_str());
    } else {
        const std::string file = s.font + ".font";
        curves = font_text_to_curves(file.c_str(), text);
    }
    add_to_model_with_undo(curves);
    request_all_display();
    set_button_state(s.font_button, 0);
}

// ---- Small helpers ---------------------------------------------------------------------

int32_t is_directory(const char *path)
{
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int32_t check_file_name(char *path, int32_t keep_directory)
{
    if (path == nullptr)
        return 0;
    trace(DEBUG_TRACE, "check_file_name", "file_name \"%s\"\n", path);
    char *dot = strrchr(path, '.');
    if (dot != nullptr && strchr(dot, '/') == nullptr)
        *dot = '\0';
    int32_t result = 1;
    if (is_directory(path)) {
        result = 0;
    } else if (!keep_directory) {
        if (const char *slash = strrchr(path, '/'))
            memmove(path, slash + 1, strlen(slash + 1) + 1);
    }
    trace(DEBUG_TRACE, "check_file_name", "result %d file_name \"%s\"\n", result, path);
    return result;
}

void print_xm_string(const char *label, XmString string)
{
    char *text = nullptr;
    if (string != nullptr)
        text = static_cast<char *>(XmStringUnparse(string, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                   nullptr, 0, XmOUTPUT_ALL));
    if (text != nullptr) {
        printf("%s : \"%s\"\n", label != nullptr ? label : "", text);
        XtFree(text);
    } else {
        printf("%s : str \"%s\"\n", "print_xm_string", label != nullptr ? label : "");
    }
    fflush(stdout);
}

void show_project_name()
{
    set_button_label(state().project_label, name_for_display(project_env().project).c_str());
}

void create_window_context_stack()
{
    // The start-up's window set-up makes the stack (room for 2, the first
    // context id) once; later calls find it made.
    set_up_window_contexts();
}

int32_t edit_target_is(int32_t kind, nurbs *record)
{
    int32_t found = 8;
    nurbs *target = current_edit_target(get_current_model(), nullptr, nullptr, &found);
    return found == kind && (record == nullptr || target == record) ? 1 : 0;
}

void reset_contour_if(int32_t kind, nurbs *record)
{
    if (edit_target_is(kind, record))
        select_contour(nullptr);
}

// ---- Motif callbacks ------------------------------------------------------------------

void cb_nurbs_file_bis(Widget w, XtPointer client_data, XtPointer)
{
    names_once();
    file_menu_state &s = state();
    const int32_t tag = callback_tag(client_data);
    const int32_t kind = tag & 0xF;
    if (kind < 0 || kind >= FILE_KIND_COUNT)
        return;
    s.file_button = w;
    s.kind = tag;
    const std::string title = widget_label(w);
    const std::string directory = kind_directory(kind);
    const char *pattern = s.kinds[kind].pattern.c_str();
    const std::string initial = s.kinds[kind].name;
    if (!file_selector(title.c_str(), initial.c_str(), directory.c_str(), &pattern, 1,
                       (tag & FILE_LOAD) ? 0 : 1, file_selection_done)) {
        set_button_state(w, 0);
        return;
    }
    // The font in force is shown even when the fonts directory lists it
    // under no such name (the outline tool knows its own fonts).
    if (kind == FILE_FONT)
        show_selbox_text(current_font_name());
    // The drawings come from the project's library folder, which nothing
    // else shows: say which it is, and when it holds none.
    if (kind == FILE_EPS) {
        std::string folder = name_for_display(directory);
        if (folder.size() > 70)
            folder = "..." + folder.substr(folder.size() - 67);
        s.listing_text = kept_text(list_count(list_first_free) > 0
                                       ? "Import EPS drawing: the drawings (.eps) of \"" + folder + "\""
                                       : "Import EPS drawing: the folder \"" + folder +
                                             "\" holds no drawing (.eps)");
        set_info_text(s.listing_text);
    }
}

void cb_font(Widget w, XtPointer client_data, XtPointer)
{
    file_menu_state &s = state();
    switch (callback_tag(client_data)) {
    case 2:
        s.font_button = w;
        ask_questions(1, text_question, text_answer);
        break;
    case 5:
        set_button_state(s.font_button, 0);
        break;
    default:
        break;
    }
}

void cb_set_project(Widget w, XtPointer client_data, XtPointer)
{
    if (callback_tag(client_data) != 0)
        return;
    state().project_label = w;
    show_project_name();
}

// The program's own button widgets: YotButton, a flat labelled button with a
// drop shadow that acts as push button, toggle or latched button, and
// YotEditButton, a YotButton whose label can be edited in place. Mrm creates
// both by name from the interface file; the rest of the program talks to
// them through the operations below and through their callbacks.
#pragma once

#include <Xm/Xm.h>
#include <X11/Intrinsic.h>

#include <cstdint>

extern WidgetClass yotButtonWidgetClass;
extern WidgetClass yotEditButtonWidgetClass;

// Resource names of the buttons beyond the Motif ones they share.
inline constexpr const char *YbNactionType = "actionType";
inline constexpr const char *YbNshowShadow = "showShadow";
inline constexpr const char *YbNeditMode = "editMode";
inline constexpr const char *YbNcreateCallback = "createCallback";

// Reasons of the call data of armCallback, activateCallback and
// createCallback.
inline constexpr int YB_CREATE = 0;
inline constexpr int YB_ARM = 1;
inline constexpr int YB_ACTIVATE = 2;

struct yot_button_callback_struct {
    int reason;
    XEvent *event; // null for create
    int set;
};

// What a press does, by actionType.
inline constexpr int YB_PUSH = 1;          // set on
inline constexpr int YB_LATCH_REDRAW = 2;  // set on until the next redraw
inline constexpr int YB_LATCH_LOOP = 3;    // set on until the main loop turns
inline constexpr int YB_LATCH_VIEW = 4;    // set on until the next view transformation
inline constexpr int YB_TOGGLE = 5;

inline constexpr int YB_NUM_LATCH_SLOTS = 3;
inline constexpr int YB_EDIT_TEXT_SIZE = 256;

// Notes whether the screen is small and registers both classes with Mrm; a
// failure ends the program through XtError. Needs the display open.
void register_button_classes();

// The creation functions Mrm calls.
Widget YotButtonCreate(Widget parent, String name, ArgList args, Cardinal count);
Widget YotEditButtonCreate(Widget parent, String name, ArgList args, Cardinal count);

// The label, state and colour operations return 1 when they applied and 0
// (doing nothing) for null or a widget of another class.
int set_button_label(Widget w, const char *text);
// The label's text (free it with XtFree), null for other widgets or none.
char *get_button_label(Widget w);
int set_button_label_and_edit(Widget w, const char *text);
// Only for YotButton itself, not the edit class.
int set_button_state(Widget w, int state);
int get_button_state(Widget w);
int set_button_fill_color(Widget w, Pixel pixel);
int set_button_highlight_color(Widget w, Pixel pixel);

// Sets off the button held down in latch slot 0 (redraw), 1 (main loop, only
// after a press) or 2 (view transformation).
void release_latched_button(int slot);

// The default button font list, loaded once (the "font" option's name, else
// a helvetica chosen by the screen size; the toolkit's default when missing).
XmFontList get_yb_default_font(Widget w);
// Its font structure (also the 3D windows' text font); null when the
// toolkit's default has none.
XFontStruct *get_default_button_fontstruct(Widget w);
void set_default_font(Widget w);
// The "font" option's value; before the default font is first loaded.
void set_button_font_name(const char *name);

void begin_edit(Widget w);
void end_edit(Widget w);
// With on set, the edit button keeps the keys while it is edited: its
// window takes the key presses but lets clicks elsewhere act where they fall,
// and a click into it places the cursor instead of ending the editing (only
// Return or Enter delivers the text). A field that waits for an answer.
void set_edit_keeps_keys(Widget w, int on);
// 1 while the edit button is being edited.
int button_is_editing(Widget w);
// 1 while the edit button is being edited and a key has changed its text
// since the editing began (a cursor move alone changes nothing).
int button_text_changed(Widget w);
// With a function given, Escape on that edit button abandons the editing
// (the window leaves the input stack at once, whatever the count of
// begin_edit calls) and the function runs with the button; without one
// (null) Escape empties the text being edited.
using edit_escape_func = void (*)(Widget button);
void set_edit_escape_func(Widget w, edit_escape_func f);
// With a function given, Escape on that edit button while its text is
// already empty runs the function (the owner closes what the field belongs
// to, as the toolkit's dialogs close on Escape); null: nothing more happens.
void set_edit_empty_escape_func(Widget w, edit_escape_func f);

// (Re)creates the text GC from the foreground and the font list's first font.
void make_text_GC(Widget w);

// Sizes of a button: the margins and its preferred size.
int button_label_margin();
int button_horizontal_margin(Widget w);
int button_preferred_width(Widget w);
// The button asks its parent for at least this width, whatever its label
// (a field that must not change size as its text changes); widened now
// when narrower.
void set_button_min_width(Widget w, int width);
// Sizes the button once for the widest of the count labels it may show
// (its minimum width), keeping the label it has: a field or label whose
// text changes keeps its place and shows each of them whole.
void size_button_for_labels(Widget w, const char *const *labels, int count);
int button_preferred_height(Widget w);
int button_label_height(Widget w);

// The buttons' default font (loaded on first use), also the drawing font of
// the 3D windows.
XFontStruct *button_default_font(Display *display);

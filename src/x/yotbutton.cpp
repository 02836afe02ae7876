/*
 * Implements two Xt widget classes, a button with an offset shadow and a subclass whose label can
 * be edited in place, and registers both with Mrm. A press goes from the translations to
 * button_press, which changes the state, takes a latch slot and runs the arm callbacks; a release
 * runs the activate callbacks. Editing lives in an edit_state between begin_edit and the last
 * end_edit, while EditKey changes its text and copies it into the label. The buttons share the
 * default font, latches and editing options through mod(). The classes must be registered before
 * the interface file is fetched.
 */
#include "x/yotbutton.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <Mrm/MrmPublic.h>
#include <Xm/XmP.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/errlog.h"
#include "x/appmsg.h"
#include "x/eventloop.h"
#include "x/xapp.h"

namespace {

// ---- Records ----------------------------------------------------------------

struct edit_state {
    // One byte more than the longest text, for the terminator.
    char text[YB_EDIT_TEXT_SIZE + 1];
    uint8_t modified; // 0 until the first edit
    uint8_t changed;  // 0 until a key changed the text (not a cursor move)
    // Number of characters in front of the cursor, from 0 to the length of the text.
    int16_t cursor;
    // Open begin_edit calls; end_edit closes the editing when it brings this to 0.
    int16_t refcount;
    bool pushed;   // its window went on the input-window stack
    Window window; // the window pushed
};

struct YotButtonClassPart {
    int extension;
};
// Xt reaches a class record through its core part, so that part comes first. A subclass record
// repeats the parts of its superclass in the same order before its own.
struct YotButtonClassRec {
    CoreClassPart core_class;
    YotButtonClassPart yot_button_class;
};
struct YotEditButtonClassPart {
    int extension;
};
struct YotEditButtonClassRec {
    CoreClassPart core_class;
    YotButtonClassPart yot_button_class;
    YotEditButtonClassPart yot_edit_button_class;
};

// Instance fields used by both classes. Xt fills those named in button_resources before Initialize
// runs; Initialize computes the others.
struct YotButtonPart {
    XtCallbackList arm_callback;
    XtCallbackList activate_callback;
    XtCallbackList create_callback;
    XmFontList font_list;
    // The widget's own copy once Initialize or SetValues has run, so the code here may free it.
    XmString label_string;
    Pixel foreground;
    Pixel fill_color;
    Dimension shadow_thickness;
    // The border asked for at creation. The core border is set to 0 and draw_button draws this one
    // inside the window.
    Dimension saved_border_width;
    short action_type;
    short cursor_offset; // -1: no cursor
    Boolean set;
    Boolean show_shadow;
    unsigned char alignment;
    Dimension label_width;
    Dimension label_height;
    // Space to the left of the raised face, int(3.7 * shadow_thickness): 7 for a thickness of 2.
    Dimension h_margin;
    Dimension min_width; // the width asked for at least, whatever the label
    GC border_gc;
    GC text_gc;
    GC fill_gc;
    GC background_gc;
};
struct YotButtonRec {
    CorePart core;
    YotButtonPart yot;
};
using YotButtonWidget = YotButtonRec *;

// edit is non-null exactly while the button is being edited, and the widget owns it. During that
// time highlight_color holds the normal border colour, because the two are swapped.
struct YotEditButtonPart {
    short edit_mode;
    Pixel highlight_color;
    unsigned char saved_alignment;
    edit_state *edit;
};
struct YotEditButtonRec {
    CorePart core;
    YotButtonPart yot;
    YotEditButtonPart edit;
};
using YotEditButtonWidget = YotEditButtonRec *;

// The cast fits both classes, as YotEditButtonRec begins with the same two parts.
YotButtonPart &yb(Widget w)
{
    return reinterpret_cast<YotButtonWidget>(w)->yot;
}
// Valid for edit buttons only: the record of a plain button ends before this part.
YotEditButtonPart &eb(Widget w)
{
    return reinterpret_cast<YotEditButtonWidget>(w)->edit;
}

bool is_button(Widget w)
{
    return w != nullptr && XtIsSubclass(w, yotButtonWidgetClass);
}
// True for the class itself, not for its subclass: an edit button gives false here.
bool is_plain_button(Widget w)
{
    return w != nullptr && XtClass(w) == yotButtonWidgetClass;
}
bool is_edit_button(Widget w)
{
    return w != nullptr && XtIsSubclass(w, yotEditButtonWidgetClass);
}

// ---- Module state -------------------------------------------------------------

struct button_module {
    // Made by the first successful get_yb_default_font and then kept for later calls.
    XmFontList default_font = nullptr;
    XFontStruct *default_fontstruct = nullptr;
    // Pixels to the left and right of the label; becomes 5 on a small screen.
    int label_margin = 8;
    bool small_screen = false;
    bool font_name_given = false;
    std::string font_name;
    Dimension last_label_height = 0;
    // The button now held in each slot, null when there is none: 0 for YB_LATCH_REDRAW, 1 for
    // YB_LATCH_LOOP, 2 for YB_LATCH_VIEW.
    Widget latched[YB_NUM_LATCH_SLOTS] = {};
    // Set by a press or release of button 1. release_latched_button needs it for slot 1 and clears
    // it.
    bool pressed = false;
    XtTranslations edit_translations = nullptr;
    // Edit buttons on which Escape abandons the editing, with what runs then.
    std::vector<std::pair<Widget, edit_escape_func>> escape_funcs;
    // Edit buttons on which Escape on an empty text closes what they belong
    // to, with what runs then.
    std::vector<std::pair<Widget, edit_escape_func>> empty_escape_funcs;
    // Edit buttons that keep the keys while the user clicks elsewhere.
    std::vector<Widget> keys_keepers;
};

// A function-local static, so the state exists at its first use, whatever the order in which
// globals elsewhere are set up.
button_module &mod()
{
    static button_module m;
    return m;
}

constexpr const char *medium_font = "-adobe-helvetica-medium-r-normal--18-180-75-75-p-98-iso8859-1";
constexpr const char *small_font = "-adobe-helvetica-bold-r-normal--14-100-100-100-p-82-iso8859-1";

char button_translations[] = "<BtnDown>:             ButtonDown()   \n"
                             "     <BtnUp>:               ButtonUp()     ";
// The button actions have the same names as in the plain class; edit_actions ties them to the
// editing versions.
char edit_translations[] = "<BtnDown>:         ButtonDown()    \n"
                           "     <BtnUp>:           ButtonUp()      \n"
                           "     <Key>:             EditKey()       ";

// ---- Measuring and GCs ---------------------------------------------------------

void measure_label(Widget w)
{
    // Must run after a change of label or font: the preferred sizes and the drawing use the stored
    // results without measuring again.
    YotButtonPart &b = yb(w);
    b.label_width = 0;
    b.label_height = 0;
    if (b.label_string != nullptr && b.font_list != nullptr) {
        b.label_width = XmStringWidth(b.font_list, b.label_string);
        b.label_height = XmStringHeight(b.font_list, b.label_string);
    }
    // An empty label takes the height of the last label measured.
    if (b.label_height == 0)
        b.label_height = mod().last_label_height;
    else
        mod().last_label_height = b.label_height;
}

// The pointer is cleared so that a second release does nothing.
void release_gc(Widget w, GC &gc)
{
    if (gc != nullptr)
        XtReleaseGC(w, gc);
    gc = nullptr;
}

// Must run after a change of border, fill or background colour, since the GCs hold these colours.
// XtGetGC may share a GC with other widgets, so these three must not be modified once made.
void make_other_GCs(Widget w)
{
    YotButtonPart &b = yb(w);
    XGCValues values{};
    release_gc(w, b.border_gc);
    release_gc(w, b.fill_gc);
    release_gc(w, b.background_gc);
    values.foreground = w->core.border_pixel;
    b.border_gc = XtGetGC(w, GCForeground, &values);
    values.foreground = b.fill_color;
    b.fill_gc = XtGetGC(w, GCForeground, &values);
    values.foreground = w->core.background_pixel;
    b.background_gc = XtGetGC(w, GCForeground, &values);
}

// The fill colour is what was asked for as background; the widget's own
// background becomes its parent's, so the space around the face blends in.
void take_parent_background(Widget w)
{
    YotButtonPart &b = yb(w);
    // Saved before the background is overwritten. A second call without a new background in
    // between would take the parent's colour as the fill, so SetValues calls this only when a
    // background was given or has changed.
    b.fill_color = w->core.background_pixel;
    Widget parent = XtParent(w);
    if (parent != nullptr && XtIsWidget(parent))
        w->core.background_pixel = parent->core.background_pixel;
}

// ---- Geometry -------------------------------------------------------------------

struct face_rect {
    int x, y, w, h;
};

// Computed in int and kept non-negative: a thick shadow on a small button
// must not wrap to a huge unsigned size.
face_rect button_face_rect(Widget w)
{
    // A button of 100 x 30 with shadow thickness 2 has h_margin 7, so its face is 89 x 24. It lies
    // at 7,2 when up and at 0,0 when set.
    const YotButtonPart &b = yb(w);
    const int width = w->core.width, height = w->core.height;
    const int m = mod().label_margin;
    face_rect r{};
    if (b.show_shadow) {
        r.w = std::max(0, width - int(b.h_margin) - 4);
        r.h = std::max(0, height - int(b.shadow_thickness) - 4);
        if (!b.set) {
            r.x = b.h_margin;
            r.y = b.shadow_thickness;
        }
        return r;
    }
    // Without a shadow the rectangle is the label's box. With width 100, label width 50 and margin
    // 8, x is 0 for alignment 0, 17 when centred and 34 when right-aligned; the text starts one
    // margin further on, at 8, 25 or 42.
    r.w = b.label_width;
    r.h = b.label_height;
    r.y = (height - int(b.label_height) - 4) / 2;
    if (b.alignment == 1)
        r.x = (width - int(b.label_width) - 2 * m) / 2;
    else if (b.alignment == 2)
        r.x = width - int(b.label_width) - 2 * m;
    return r;
}

// Counterpart of the face computation: a label 50 wide with margin 8 and h_margin 7 asks for 50 +
// 16 + 7 + 4 = 77, which leaves a face of 66, the label with its two margins. min_width can only
// raise the result.
int preferred_width(Widget w)
{
    const YotButtonPart &b = yb(w);
    int width = b.label_width + 2 * mod().label_margin;
    if (b.h_margin != 0)
        width += b.h_margin + 4;
    return std::max(width, int(b.min_width));
}

// A label 18 high with shadow thickness 2 asks for 18 + 2 + 8 = 28. That leaves a face of 22, with
// 2 pixels above and below the text.
int preferred_height(Widget w)
{
    const YotButtonPart &b = yb(w);
    return b.label_height + b.shadow_thickness + (b.shadow_thickness != 0 ? 8 : 4);
}

// ---- Drawing --------------------------------------------------------------------

void draw_button(Widget w, bool clear, bool shadow)
{
    // Before the widget is realized there is no window. Changes made until then show with the
    // first expose.
    if (!XtIsRealized(w))
        return;
    const YotButtonPart &b = yb(w);
    Display *d = XtDisplay(w);
    Window win = XtWindow(w);
    const face_rect f = button_face_rect(w);
    const int m = mod().label_margin;
    // A set button without a shadow shows its state by filling the whole window, so the fill below
    // happens even when clear is false.
    const bool filled_plain = !b.show_shadow && b.set;
    if (clear || filled_plain)
        XFillRectangle(d, win, filled_plain ? b.fill_gc : b.background_gc, 0, 0, w->core.width,
                       w->core.height);
    // Drawn before the face, which then covers all but a strip of it. On the 100 x 30 button the
    // shadow ends at 100,30 and the raised face at 96,26, so 4 pixels stay visible on the right
    // and below.
    if (shadow && b.show_shadow && b.shadow_thickness != 0 && f.w > 0 && f.h > 0)
        XFillRectangle(d, win, b.text_gc, b.h_margin + 4, b.shadow_thickness + 4, f.w, f.h);
    if (b.show_shadow && f.w > 0 && f.h > 0)
        XFillRectangle(d, win, b.fill_gc, f.x, f.y, f.w, f.h);
    if (b.label_string != nullptr && b.font_list != nullptr) {
        XRectangle clip{short(f.x + m), short(f.y + 2), b.label_width, b.label_height};
        XmStringDraw(d, win, b.font_list, b.label_string, b.text_gc, f.x + m, f.y + 2,
                     Dimension(std::max(0, f.w)), XmALIGNMENT_BEGINNING,
                     XmSTRING_DIRECTION_L_TO_R, &clip);
    }
    // An offset of -1 means no cursor line, which is also what a cursor in front of the first
    // character gives.
    if (b.cursor_offset >= 0 && b.label_height > 0)
        XFillRectangle(d, win, b.border_gc, f.x + m + b.cursor_offset, f.y + 2, 1, b.label_height);
    // At most two nested rectangles, so a border wider than 2 looks like 2. XDrawRectangle covers
    // one pixel more than the width and height it is given, hence the -1 and -3.
    if (b.saved_border_width != 0) {
        XDrawRectangle(d, win, b.border_gc, 0, 0, w->core.width - 1, w->core.height - 1);
        if (b.saved_border_width >= 2 && w->core.width > 2 && w->core.height > 2)
            XDrawRectangle(d, win, b.border_gc, 1, 1, w->core.width - 3, w->core.height - 3);
    }
}

// data lives in this stack frame, so a callback may use the structure only while it runs. Its
// third value is the state at the time of the call.
void call_callbacks(Widget w, const char *list, int reason, XEvent *event)
{
    yot_button_callback_struct data{reason, event, yb(w).set ? 1 : 0};
    XtCallCallbacks(w, list, &data);
}

// A button already in the wanted state is not drawn again.
void change_state(Widget w, bool on)
{
    YotButtonPart &b = yb(w);
    if (bool(b.set) == on)
        return;
    b.set = on ? True : False;
    draw_button(w, true, true);
}

// ---- Latches --------------------------------------------------------------------

void latch(Widget w, int slot)
{
    // Expects w to be down already. Pressing the button that holds the slot leaves it down.
    Widget &held = mod().latched[slot];
    // A button latched in its place pops up first, so that none stays down.
    if (held != nullptr && held != w)
        change_state(held, false);
    held = w;
}

// Called on destruction, so that no slot keeps pointing at a freed widget.
void forget_latches(Widget w)
{
    for (Widget &held : mod().latched)
        if (held == w)
            held = nullptr;
}

// ---- Press and release ------------------------------------------------------------

bool inside_face(Widget w, const XEvent *event)
{
    // Without a shadow the whole window counts. Otherwise the face is taken where it lies at this
    // moment, which is 0,0 for a set button, and its edges count as inside.
    if (!yb(w).show_shadow)
        return true;
    const face_rect f = button_face_rect(w);
    const int x = event->xbutton.x, y = event->xbutton.y;
    return x >= f.x && x <= f.x + f.w && y >= f.y && y <= f.y + f.h;
}

// The type is checked before xbutton is read, because the event union holds button data only for
// button events.
bool counts_as_button1(Widget w, const XEvent *event)
{
    if (event == nullptr || (event->type != ButtonPress && event->type != ButtonRelease))
        return false;
    return event->xbutton.button == Button1 && inside_face(w, event);
}

void button_press(Widget w, XEvent *event)
{
    if (!counts_as_button1(w, event))
        return;
    YotButtonPart &b = yb(w);
    mod().pressed = true;
    // The state changes before the arm callbacks run, so they are told the new one. An action type
    // not listed here leaves the state alone but still runs the callbacks.
    switch (b.action_type) {
    case YB_PUSH:
        change_state(w, true);
        break;
    case YB_LATCH_REDRAW:
        change_state(w, true);
        latch(w, 0);
        break;
    case YB_LATCH_LOOP:
        change_state(w, true);
        latch(w, 1);
        // With no arm callback, pressed goes back to false, and release_latched_button(1) then
        // leaves the button down.
        if (XtHasCallbacks(w, XmNarmCallback) != XtCallbackHasSome)
            mod().pressed = false;
        break;
    case YB_LATCH_VIEW:
        change_state(w, true);
        latch(w, 2);
        break;
    case YB_TOGGLE:
        change_state(w, !b.set);
        break;
    default:
        break;
    }
    call_callbacks(w, XmNarmCallback, YB_ARM, event);
}

void button_release(Widget w, XEvent *event)
{
    if (!counts_as_button1(w, event))
        return;
    mod().pressed = true;
    // An edit button being edited does not activate on release. The press may just have begun the
    // editing, and end_edit_callback on the activate list would end it at once.
    if (is_edit_button(w) && eb(w).edit != nullptr)
        return;
    call_callbacks(w, XmNactivateCallback, YB_ACTIVATE, event);
}

void ButtonDown(Widget w, XEvent *event, String *, Cardinal *)
{
    button_press(w, event);
}
void ButtonUp(Widget w, XEvent *event, String *, Cardinal *)
{
    button_release(w, event);
}

bool keeps_keys(Widget w)
{
    const std::vector<Widget> &k = mod().keys_keepers;
    return std::find(k.begin(), k.end(), w) != k.end();
}

void set_cursor_offset(Widget w);

// The character position nearest to x (the widget's coordinates) in the
// text being edited.
int16_t cursor_at(Widget w, int x)
{
    // Needs an edit state; EditButtonDown calls this only while the button is being edited.
    const edit_state *e = eb(w).edit;
    const YotButtonPart &b = yb(w);
    const int len = int(strlen(e->text));
    if (b.font_list == nullptr)
        return int16_t(len);
    // Distance of x from the left end of the text, negative in the margin before it.
    const int at = x - (button_face_rect(w).x + mod().label_margin);
    int best = 0, best_distance = std::abs(at);
    // The beginning of the text is measured anew for each length, since letters differ in width.
    // With widths 10, 20 and 30 and at = 14 the distances for positions 0 to 3 are 14, 4, 6 and
    // 16, so position 1 wins. A tie keeps the lower position, as only a smaller distance replaces
    // it.
    for (int i = 1; i <= len; i++) {
        std::string head(e->text, size_t(i));
        XmString s = XmStringCreate(const_cast<char *>(head.c_str()),
                                    const_cast<char *>(XmSTRING_DEFAULT_CHARSET));
        const int distance = std::abs(int(XmStringWidth(b.font_list, s)) - at);
        XmStringFree(s);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return int16_t(best);
}

void EditButtonDown(Widget w, XEvent *event, String *, Cardinal *)
{
    if (eb(w).edit != nullptr && keeps_keys(w)) {
        // A field that keeps the keys goes on editing: a click into it
        // places the cursor (a click in its margin too: before the first
        // character or after the last), and only Return (or Enter) delivers
        // the text.
        if (event != nullptr && event->type == ButtonPress && event->xbutton.button == Button1) {
            edit_state *e = eb(w).edit;
            e->cursor = cursor_at(w, event->xbutton.x);
            // Counts as an edit, so that the next character typed is inserted at the cursor
            // instead of replacing the whole text.
            e->modified = 1;
            set_cursor_offset(w);
            draw_button(w, true, true);
        }
        return;
    }
    // A press of whichever mouse button switches the editing; button_press then lets only button 1
    // through to the arm callbacks. end_edit takes back one begin_edit, so an editing begun twice
    // goes on.
    if (eb(w).edit != nullptr)
        end_edit(w);
    else
        begin_edit(w);
    button_press(w, event);
}
void EditButtonUp(Widget w, XEvent *event, String *, Cardinal *)
{
    button_release(w, event);
}

// ---- Editing ----------------------------------------------------------------------

void set_cursor_offset(Widget w)
{
    YotButtonPart &b = yb(w);
    const edit_state *e = eb(w).edit;
    b.cursor_offset = -1;
    if (e == nullptr || e->cursor <= 0 || b.font_list == nullptr)
        return;
    std::string head(e->text, size_t(e->cursor));
    XmString s = XmStringCreate(const_cast<char *>(head.c_str()),
                                const_cast<char *>(XmSTRING_DEFAULT_CHARSET));
    // The line goes on the last pixel column before the cursor: a beginning 30 wide gives 29.
    b.cursor_offset = short(int(XmStringWidth(b.font_list, s)) - 1);
    XmStringFree(s);
}

// Its own inverse: begin_edit calls it to show the highlight colour, finish_edit to bring the
// border colour back. An unpaired call would leave the two exchanged.
void swap_border_and_highlight(Widget w)
{
    std::swap(w->core.border_pixel, eb(w).highlight_color);
    make_other_GCs(w);
}

// Ends the editing at once whatever the count (a destroyed button).
void finish_edit(Widget w, bool redraw)
{
    YotEditButtonPart &e = eb(w);
    if (e.edit == nullptr)
        return;
    // Read before the state is deleted, because the window is taken off the stack last.
    const bool pushed = e.edit->pushed;
    const Window window = e.edit->window;
    delete e.edit;
    e.edit = nullptr;
    yb(w).cursor_offset = -1;
    yb(w).alignment = e.saved_alignment;
    swap_border_and_highlight(w);
    if (redraw)
        draw_button(w, true, true);
    // Only a window that went on the stack comes off it, from wherever it
    // lies: a field that keeps the keys may end below one edited meanwhile.
    if (pushed)
        remove_input_window(window);
}

// On the activate list of each edit button, so delivering the text with Return also takes back one
// begin_edit.
void end_edit_callback(Widget w, XtPointer, XtPointer)
{
    end_edit(w);
}

// Null when the widget has no entry or its entry holds a null function; EditKey treats both alike.
edit_escape_func func_of(const std::vector<std::pair<Widget, edit_escape_func>> &funcs, Widget w)
{
    for (const auto &[widget, f] : funcs)
        if (widget == w)
            return f;
    return nullptr;
}

edit_escape_func escape_func_of(Widget w)
{
    return func_of(mod().escape_funcs, w);
}

// Keeps one entry per widget: a second call replaces the function, and a null one switches it off.
void set_func_of(std::vector<std::pair<Widget, edit_escape_func>> &funcs, Widget w,
                 edit_escape_func f)
{
    for (auto &entry : funcs)
        if (entry.first == w) {
            entry.second = f;
            return;
        }
    funcs.emplace_back(w, f);
}

void EditKey(Widget w, XEvent *event, String *, Cardinal *)
{
    if (event == nullptr || event->type != KeyPress)
        return;
    char buffer[256];
    KeySym keysym = NoSymbol;
    // n is the number of bytes stored; XLookupString adds no terminator to the buffer.
    const int n = XLookupString(&event->xkey, buffer, sizeof buffer, &keysym, nullptr);
    // A modifier key alone, or a key held with Control or Alt, is (part of)
    // a menu's mnemonic or accelerator: it goes to the menus only. It starts
    // no editing, even with the pointer resting on the field, and changes
    // nothing in a text being edited.
    const bool command_key =
        IsModifierKey(keysym) || (event->xkey.state & (ControlMask | Mod1Mask)) != 0;
    if (command_key)
        return;
    // With editMode 1 a key pressed on the field starts the editing and is then handled below as
    // its first key. In other modes keys are dropped until a click or a begin_edit call.
    if (eb(w).edit == nullptr && eb(w).edit_mode == 1)
        begin_edit(w);
    edit_state *e = eb(w).edit;
    if (e == nullptr)
        return;
    int len = int(strlen(e->text));
    // Kept to tell a real change from a key that leaves the text as it was, such as Left.
    const std::string before = e->text;
    auto erase_at_cursor = [&] {
        if (e->cursor < len) {
            // The terminator moves along: in "abcd" with the cursor at 1, the three bytes c, d and
            // the final 0 move down by one and leave "acd".
            memmove(e->text + e->cursor, e->text + e->cursor + 1, size_t(len - e->cursor));
            len--;
        }
    };
    switch (keysym) {
    case XK_BackSpace:
        if (e->cursor > 0)
            e->cursor--;
        erase_at_cursor();
        break;
    case XK_Delete:
        erase_at_cursor();
        break;
    case XK_Escape:
        if (edit_escape_func f = escape_func_of(w)) {
            // The editing is abandoned: the field gives the keyboard back
            // and its owner shows what is in force.
            finish_edit(w, true);
            f(w);
            // e points to the deleted state by now, so the common part after the switch must not
            // run.
            return;
        }
        if (len == 0) {
            if (edit_escape_func f = func_of(mod().empty_escape_funcs, w)) {
                // Nothing left to empty: the second Escape closes.
                f(w);
                // f may have ended the editing, so e is not used after it.
                return;
            }
        }
        // Without an escape function, Escape empties the text and the editing goes on.
        e->text[0] = '\0';
        e->cursor = 0;
        break;
    case XK_Left:
        if (e->cursor > 0)
            e->cursor--;
        break;
    case XK_Right:
        if (e->cursor < len)
            e->cursor++;
        break;
    case XK_Return:
    case XK_KP_Enter:
        // end_edit_callback is on this list and may delete the state, so the text is not touched
        // afterwards.
        call_callbacks(w, XmNactivateCallback, YB_ACTIVATE, event);
        return;
    default:
        // One character, and no control character (Tab, Linefeed, a
        // keypad's Tab): a field holds text that shows.
        if (n != 1 || static_cast<unsigned char>(buffer[0]) < 0x20 || buffer[0] == 0x7f)
            return;
        // The first character typed replaces the old label.
        if (e->modified == 0) {
            e->text[0] = '\0';
            e->cursor = 0;
            len = 0;
        }
        // A character beyond YB_EDIT_TEXT_SIZE is dropped. The move takes len - cursor + 1 bytes,
        // which includes the terminator; the extra byte of the array leaves room for it.
        if (len <= YB_EDIT_TEXT_SIZE - 1) {
            memmove(e->text + e->cursor + 1, e->text + e->cursor, size_t(len - e->cursor + 1));
            e->text[e->cursor] = buffer[0];
            e->cursor++;
        }
        break;
    }
    // Set after a cursor key too, so that a character typed next goes in at the cursor instead of
    // replacing the text.
    e->modified = 1;
    if (before != e->text)
        e->changed = 1;
    // Comes before the label is set, because set_button_label redraws the button together with the
    // cursor line.
    set_cursor_offset(w);
    std::string text = e->text;
    set_button_label(w, text.c_str());
}

// ---- Class methods --------------------------------------------------------------

void Initialize(Widget, Widget w, ArgList, Cardinal *)
{
    YotButtonPart &b = yb(w);
    // These fields are no resources, so Xt gives them no value, and release_gc would take a
    // leftover value for a GC.
    b.border_gc = b.text_gc = b.fill_gc = b.background_gc = nullptr;
    b.cursor_offset = -1;
    b.min_width = 0;
    b.h_margin = Dimension(int(3.7 * b.shadow_thickness));
    // Comes before the sizes are computed: fetching the default font can also change the label
    // margin that preferred_width uses.
    if (b.font_list == nullptr)
        b.font_list = get_yb_default_font(w);
    // The resource holds the creator's pointer. The widget needs a string of its own, because it
    // frees the label later.
    if (b.label_string != nullptr)
        b.label_string = XmStringCopy(b.label_string);
    measure_label(w);
    // A size of 0 means that none was asked for. The lower limits that follow also rule out a
    // window of zero size, which X refuses.
    if (w->core.width == 0)
        w->core.width = Dimension(preferred_width(w));
    if (w->core.height == 0)
        w->core.height = Dimension(preferred_height(w));
    w->core.width = std::max<Dimension>(w->core.width, 16);
    w->core.height = std::max<Dimension>(w->core.height, 10);
    // Comes before the GCs are made, as make_other_GCs reads the fill colour and the background
    // that this sets.
    take_parent_background(w);
    make_text_GC(w);
    make_other_GCs(w);
    b.saved_border_width = w->core.border_width;
    w->core.border_width = 0;
    // For an edit button this runs before EditInitialize, because Xt initializes from the
    // superclass down. A create callback must therefore not begin or query an editing.
    call_callbacks(w, YbNcreateCallback, YB_CREATE, nullptr);
}

void EditInitialize(Widget, Widget w, ArgList, Cardinal *)
{
    eb(w).edit = nullptr;
    eb(w).saved_alignment = yb(w).alignment;
    // Activate callbacks given at creation run before this one and can still ask
    // button_text_changed; those added later run when the editing may be over.
    XtAddCallback(w, XmNactivateCallback, end_edit_callback, nullptr);
}

void Realize(Widget w, XtValueMask *mask, XSetWindowAttributes *attributes)
{
    XtCreateWindow(w, InputOutput, static_cast<Visual *>(CopyFromParent), *mask, attributes);
}

// The font list is not freed here, as it may be the default one that the buttons share.
void Destroy(Widget w)
{
    YotButtonPart &b = yb(w);
    forget_latches(w);
    if (b.label_string != nullptr)
        XmStringFree(b.label_string);
    b.label_string = nullptr;
    release_gc(w, b.border_gc);
    release_gc(w, b.text_gc);
    release_gc(w, b.fill_gc);
    release_gc(w, b.background_gc);
}

// Xt destroys from the subclass up, so Destroy still runs after this and releases the GCs that
// finish_edit makes anew.
void EditDestroy(Widget w)
{
    for (auto *funcs : {&mod().escape_funcs, &mod().empty_escape_funcs})
        funcs->erase(std::remove_if(funcs->begin(), funcs->end(),
                                    [w](const auto &entry) { return entry.first == w; }),
                     funcs->end());
    auto &keepers = mod().keys_keepers;
    keepers.erase(std::remove(keepers.begin(), keepers.end(), w), keepers.end());
    // However many begin_edit calls are open, the state goes and the window
    // leaves the input stack: nothing may send keys to a dead window.
    finish_edit(w, false);
}

void ExposeButton(Widget w, XEvent *, Region)
{
    // No clearing is needed: the server has already painted the exposed area with the window's
    // background.
    draw_button(w, false, true);
}

bool background_in(ArgList args, Cardinal count)
{
    // Compares the characters of the names, as equal names may lie at different addresses.
    for (Cardinal i = 0; i < count; i++)
        if (strcmp(args[i].name, XmNbackground) == 0)
            return true;
    return false;
}

Boolean SetValues(Widget old_w, Widget, Widget w, ArgList args, Cardinal *count)
{
    const YotButtonPart &o = yb(old_w);
    YotButtonPart &b = yb(w);
    // Comparing pixels is not enough. The core holds the parent's colour, so a request for just
    // that colour changes no pixel value, yet it has to become the fill colour.
    if (background_in(args, *count) || old_w->core.background_pixel != w->core.background_pixel)
        take_parent_background(w);
    if (b.font_list == nullptr)
        b.font_list = get_yb_default_font(w);
    const bool font = o.font_list != b.font_list;
    const bool label = o.label_string != b.label_string;
    const bool foreground = o.foreground != b.foreground;
    const bool fill = o.fill_color != b.fill_color;
    const bool thickness = o.shadow_thickness != b.shadow_thickness;
    const bool set = o.set != b.set;
    if (label) {
        // Here b holds the caller's pointer and o the widget's own string. The new one is copied
        // before the old one is freed.
        if (b.label_string != nullptr)
            b.label_string = XmStringCopy(b.label_string);
        if (o.label_string != nullptr)
            XmStringFree(o.label_string);
    }
    if (thickness)
        b.h_margin = Dimension(int(3.7 * b.shadow_thickness));
    if (font || label)
        measure_label(w);
    // The text GC holds both the font and the foreground, so a change of either needs a new one.
    if (font || foreground)
        make_text_GC(w);
    if (foreground || fill || background_in(args, *count))
        make_other_GCs(w);
    // True makes Xt clear the window and cause an expose, which draws the button. The widget's
    // size is not adapted to a new label or font here.
    return (font || label || foreground || fill || thickness || set) ? True : False;
}

Boolean EditSetValues(Widget, Widget, Widget, ArgList, Cardinal *)
{
    // Xt combines the answers along the class chain with OR, so a redraw asked for by SetValues
    // still happens.
    return False;
}

XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry *request, XtWidgetGeometry *reply)
{
    // reply carries the preferred size whatever the answer. With 77 x 28 preferred, asking for
    // width 77 gives No, 60 gives Almost and 90 gives Yes. Width 90 with height 20 gives Almost,
    // because one dimension that is too small is enough.
    const int pw = preferred_width(w), ph = preferred_height(w);
    reply->request_mode = CWWidth | CWHeight;
    reply->width = Dimension(pw);
    reply->height = Dimension(ph);
    const XtGeometryMask mode = request->request_mode;
    if ((mode & (CWWidth | CWHeight)) == 0)
        return XtGeometryNo;
    const bool width_asked = (mode & CWWidth) != 0, height_asked = (mode & CWHeight) != 0;
    if ((!width_asked || request->width == pw) && (!height_asked || request->height == ph))
        return XtGeometryNo;
    if ((width_asked && request->width < pw) || (height_asked && request->height < ph))
        return XtGeometryAlmost;
    return XtGeometryYes;
}

// ---- Class records ---------------------------------------------------------------

XtActionsRec button_actions[] = {
    {const_cast<char *>("ButtonDown"), ButtonDown},
    {const_cast<char *>("ButtonUp"), ButtonUp},
};
// Xt looks an action up in the widget's own class first, so these take the place of the superclass
// actions with the same names.
XtActionsRec edit_actions[] = {
    {const_cast<char *>("ButtonDown"), EditButtonDown},
    {const_cast<char *>("ButtonUp"), EditButtonUp},
    {const_cast<char *>("EditKey"), EditKey},
};

// Offsets from the start of the instance record, where Xt stores the resource values.
#define YB_OFFSET(field) XtOffsetOf(YotButtonRec, yot.field)
#define EB_OFFSET(field) XtOffsetOf(YotEditButtonRec, edit.field)

// Type, size and field must agree, because Xt writes that many bytes at the offset. An
// XtRImmediate default is the value itself; the XtRString default is converted to a pixel.
XtResource button_resources[] = {
    {const_cast<char *>(XmNfontList), const_cast<char *>(XmCFontList), const_cast<char *>(XmRFontList),
     sizeof(XmFontList), YB_OFFSET(font_list), const_cast<char *>(XtRImmediate), nullptr},
    {const_cast<char *>(XmNlabelString), const_cast<char *>(XmCLabelString),
     const_cast<char *>(XmRXmString), sizeof(XmString), YB_OFFSET(label_string),
     const_cast<char *>(XtRImmediate), nullptr},
    {const_cast<char *>(XmNforeground), const_cast<char *>(XmCForeground), const_cast<char *>(XmRPixel),
     sizeof(Pixel), YB_OFFSET(foreground), const_cast<char *>(XtRString),
     const_cast<char *>("Black")},
    {const_cast<char *>(XmNshadowThickness), const_cast<char *>("Dimension"),
     const_cast<char *>(XmRDimension), sizeof(Dimension), YB_OFFSET(shadow_thickness),
     const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(2)},
    {const_cast<char *>(XmNset), const_cast<char *>(XmCSet), const_cast<char *>(XmRBoolean),
     sizeof(Boolean), YB_OFFSET(set), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(0)},
    {const_cast<char *>("actionType"), const_cast<char *>(XmCDefaultButtonShadowThickness),
     const_cast<char *>(XmRShort), sizeof(short), YB_OFFSET(action_type),
     const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(1)},
    {const_cast<char *>("showShadow"), const_cast<char *>(XmCFillOnArm), const_cast<char *>(XmRBoolean),
     sizeof(Boolean), YB_OFFSET(show_shadow), const_cast<char *>(XtRImmediate),
     reinterpret_cast<XtPointer>(1)},
    {const_cast<char *>(XmNalignment), const_cast<char *>(XmCAlignment),
     const_cast<char *>(XmRAlignment), sizeof(unsigned char), YB_OFFSET(alignment),
     const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(0)},
    {const_cast<char *>(XmNarmCallback), const_cast<char *>(XtCCallback), const_cast<char *>(XtRCallback),
     sizeof(XtCallbackList), YB_OFFSET(arm_callback), const_cast<char *>(XtRImmediate), nullptr},
    {const_cast<char *>(XmNactivateCallback), const_cast<char *>(XtCCallback),
     const_cast<char *>(XtRCallback), sizeof(XtCallbackList), YB_OFFSET(activate_callback),
     const_cast<char *>(XtRImmediate), nullptr},
    {const_cast<char *>(YbNcreateCallback), const_cast<char *>(XtCCallback),
     const_cast<char *>(XtRCallback), sizeof(XtCallbackList), YB_OFFSET(create_callback),
     const_cast<char *>(XtRImmediate), nullptr},
};

XtResource edit_resources[] = {
    {const_cast<char *>("editMode"), const_cast<char *>(XmCDefaultButtonShadowThickness),
     const_cast<char *>(XmRShort), sizeof(short), EB_OFFSET(edit_mode),
     const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(0)},
    {const_cast<char *>(XmNhighlightColor), const_cast<char *>(XmCHighlightColor),
     const_cast<char *>(XmRPixel), sizeof(Pixel), EB_OFFSET(highlight_color),
     const_cast<char *>(XtRString), const_cast<char *>("Black")},
};

// Not const, since Xt completes the record when the class is first used. resize can be null
// because the face is computed from the current size at each drawing.
YotButtonClassRec yotButtonClassRec = {
    {
        /* superclass */ reinterpret_cast<WidgetClass>(&widgetClassRec),
        /* class_name */ const_cast<char *>("YotButton"),
        /* widget_size */ sizeof(YotButtonRec),
        /* class_initialize */ nullptr,
        /* class_part_initialize */ nullptr,
        /* class_inited */ False,
        /* initialize */ Initialize,
        /* initialize_hook */ nullptr,
        /* realize */ Realize,
        /* actions */ button_actions,
        /* num_actions */ XtNumber(button_actions),
        /* resources */ button_resources,
        /* num_resources */ XtNumber(button_resources),
        /* xrm_class */ NULLQUARK,
        /* compress_motion */ False,
        /* compress_exposure */ XtExposeCompressSeries,
        /* compress_enterleave */ False,
        /* visible_interest */ True,
        /* destroy */ Destroy,
        /* resize */ nullptr,
        /* expose */ ExposeButton,
        /* set_values */ SetValues,
        /* set_values_hook */ nullptr,
        /* set_values_almost */ XtInheritSetValuesAlmost,
        /* get_values_hook */ nullptr,
        /* accept_focus */ nullptr,
        /* version */ XtVersion,
        /* callback_private */ nullptr,
        /* tm_table */ button_translations,
        /* query_geometry */ QueryGeometry,
        /* display_accelerator */ nullptr,
        /* extension */ nullptr,
    },
    {0},
};

// The XtInherit entries take realize, expose and query_geometry from yotButtonClassRec.
// initialize, set_values and destroy are chained by Xt, so the methods here run in addition to
// those of the superclass.
YotEditButtonClassRec yotEditButtonClassRec = {
    {
        /* superclass */ reinterpret_cast<WidgetClass>(&yotButtonClassRec),
        /* class_name */ const_cast<char *>("YotEditButton"),
        /* widget_size */ sizeof(YotEditButtonRec),
        /* class_initialize */ nullptr,
        /* class_part_initialize */ nullptr,
        /* class_inited */ False,
        /* initialize */ EditInitialize,
        /* initialize_hook */ nullptr,
        /* realize */ XtInheritRealize,
        /* actions */ edit_actions,
        /* num_actions */ XtNumber(edit_actions),
        /* resources */ edit_resources,
        /* num_resources */ XtNumber(edit_resources),
        /* xrm_class */ NULLQUARK,
        /* compress_motion */ False,
        /* compress_exposure */ XtExposeCompressSeries,
        /* compress_enterleave */ False,
        /* visible_interest */ True,
        /* destroy */ EditDestroy,
        /* resize */ nullptr,
        /* expose */ XtInheritExpose,
        /* set_values */ EditSetValues,
        /* set_values_hook */ nullptr,
        /* set_values_almost */ XtInheritSetValuesAlmost,
        /* get_values_hook */ nullptr,
        /* accept_focus */ nullptr,
        /* version */ XtVersion,
        /* callback_private */ nullptr,
        /* tm_table */ edit_translations,
        /* query_geometry */ XtInheritQueryGeometry,
        /* display_accelerator */ nullptr,
        /* extension */ nullptr,
    },
    {0},
    {0},
};

// The first font of a font list, null when it has none.
XFontStruct *first_font(XmFontList list, bool report)
{
    XmFontContext context = nullptr;
    if (list == nullptr || !XmFontListInitFontContext(&context, list)) {
        if (report)
            app_message("make_text_GC", "XmFontListInitFontContext returns False\n");
        return nullptr;
    }
    XmStringCharSet charset = nullptr;
    XFontStruct *font = nullptr;
    if (!XmFontListGetNextFont(context, &charset, &font)) {
        if (report)
            app_message("make_text_GC", "XmFontListGetNextFont returns False\n");
        font = nullptr;
    }
    // The character set name was allocated for the caller. The font belongs to the list, so it is
    // not freed and must not be used longer than the list exists.
    XtFree(charset);
    XmFontListFreeFontContext(context);
    return font;
}

} // namespace

XFontStruct *button_default_font(Display *display)
{
    // Motif's display object stands in as the widget, so this works before there is a button. The
    // result is null when the fallback list has no font.
    if (mod().default_font == nullptr)
        get_yb_default_font(XmGetXmDisplay(display));
    return mod().default_fontstruct;
}

WidgetClass yotButtonWidgetClass = reinterpret_cast<WidgetClass>(&yotButtonClassRec);
WidgetClass yotEditButtonWidgetClass = reinterpret_cast<WidgetClass>(&yotEditButtonClassRec);

// ---- Operations ---------------------------------------------------------------------

using mrm_creator = Widget (*)();

void register_button_classes()
{
    Display *d = app().app_display;
    // Must be known before the first button asks for the default font, whose name and margin
    // depend on it.
    if (d != nullptr)
        mod().small_screen = WidthOfScreen(DefaultScreenOfDisplay(d)) <= 1024;
    // Mrm finds the create function and class by these names when it builds a button from the
    // interface file, so this comes before the first fetch. A failed registration ends in XtError.
    if (MrmRegisterClass(MrmwcUnknown, const_cast<char *>("YotButton"),
                         const_cast<char *>("YotButtonCreate"),
                         reinterpret_cast<mrm_creator>(reinterpret_cast<void (*)()>(YotButtonCreate)),
                         yotButtonWidgetClass) != MrmSUCCESS)
        XtError(const_cast<char *>("Cannot register YotButton with Mrm"));
    if (MrmRegisterClass(MrmwcUnknown, const_cast<char *>("YotEditButton"),
                         const_cast<char *>("YotEditButtonCreate"),
                         reinterpret_cast<mrm_creator>(reinterpret_cast<void (*)()>(YotEditButtonCreate)),
                         yotEditButtonWidgetClass) != MrmSUCCESS)
        XtError(const_cast<char *>("Cannot register YotEditButton with Mrm"));
}

Widget YotButtonCreate(Widget parent, String name, ArgList args, Cardinal count)
{
    return XtCreateWidget(name, yotButtonWidgetClass, parent, args, count);
}

Widget YotEditButtonCreate(Widget parent, String name, ArgList args, Cardinal count)
{
    Widget w = XtCreateWidget(name, yotEditButtonWidgetClass, parent, args, count);
    button_module &m = mod();
    // Parsed once and shared by the edit buttons. Overriding puts these bindings on top of
    // whatever translations the button was created with.
    if (m.edit_translations == nullptr)
        m.edit_translations = XtParseTranslationTable(edit_translations);
    XtOverrideTranslations(w, m.edit_translations);
    return w;
}

int set_button_label(Widget w, const char *text)
{
    // A null text is refused and changes nothing; an empty text is a valid label.
    if (!is_button(w) || text == nullptr)
        return 0;
    YotButtonPart &b = yb(w);
    if (b.label_string != nullptr)
        XmStringFree(b.label_string);
    b.label_string = XmStringCreate(const_cast<char *>(text),
                                    const_cast<char *>(XmSTRING_DEFAULT_CHARSET));
    measure_label(w);
    make_text_GC(w);
    // A face is filled before the label is drawn; a plain label has no face,
    // so its old text is cleared away.
    draw_button(w, !b.show_shadow, true);
    return 1;
}

char *get_button_label(Widget w)
{
    if (!is_button(w) || yb(w).label_string == nullptr)
        return nullptr;
    // The caller frees the result with XtFree, as begin_edit does.
    char *text = nullptr;
    if (XmStringGetLtoR(yb(w).label_string, const_cast<char *>(XmSTRING_DEFAULT_CHARSET), &text) &&
        text != nullptr)
        return text;
    // A label from the interface file may carry another character set.
    return static_cast<char *>(XmStringUnparse(yb(w).label_string, nullptr, XmCHARSET_TEXT,
                                               XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
}

int set_button_label_and_edit(Widget w, const char *text)
{
    // The label is set first, because begin_edit copies the text to edit from it.
    if (set_button_label(w, text) == 0)
        return 0;
    begin_edit(w);
    return 1;
}

int set_button_state(Widget w, int state)
{
    // No callback runs and no latch slot changes, so a latched button popped up here still holds
    // its slot.
    if (!is_plain_button(w))
        return 0;
    YotButtonPart &b = yb(w);
    const Boolean on = state != 0 ? True : False;
    if (b.set != on) {
        b.set = on;
        draw_button(w, true, true);
    }
    return 1;
}

int get_button_state(Widget w)
{
    return is_plain_button(w) && yb(w).set ? 1 : 0;
}

int set_button_fill_color(Widget w, Pixel pixel)
{
    if (!is_button(w))
        return 0;
    YotButtonPart &b = yb(w);
    if (b.fill_color != pixel) {
        b.fill_color = pixel;
        // fill_gc holds the colour, so it is made anew before the drawing.
        make_other_GCs(w);
        draw_button(w, false, true);
    }
    return 1;
}

int set_button_highlight_color(Widget w, Pixel pixel)
{
    if (!is_edit_button(w))
        return 0;
    // While editing the border shows the highlight colour.
    Pixel &target = eb(w).edit != nullptr ? w->core.border_pixel : eb(w).highlight_color;
    if (target != pixel) {
        // Written to the place where the swap has put the highlight colour, so finish_edit later
        // moves the new colour back to highlight_color and restores the border unchanged.
        target = pixel;
        make_other_GCs(w);
        draw_button(w, false, true);
    }
    return 1;
}

void release_latched_button(int slot)
{
    button_module &m = mod();
    // Slot 1 also needs pressed. After a press on a YB_LATCH_LOOP button without an arm callback
    // pressed is false, so this call leaves that button down until button 1 is used again.
    if (slot < 0 || slot >= YB_NUM_LATCH_SLOTS || (slot == 1 && !m.pressed))
        return;
    if (m.latched[slot] != nullptr)
        change_state(m.latched[slot], false);
    m.latched[slot] = nullptr;
    m.pressed = false;
}

XmFontList get_yb_default_font(Widget w)
{
    button_module &m = mod();
    // The first call with a widget decides for the whole program. Until then a null widget gives
    // null.
    if (m.default_font != nullptr || w == nullptr)
        return m.default_font;
    const char *name = medium_font;
    if (m.small_screen) {
        name = small_font;
        // int(5.2) is 5. The smaller margin applies even when a font name was given.
        m.label_margin = int(8 * 0.65);
    }
    if (m.font_name_given)
        name = m.font_name.c_str();
    trace(DEBUG_TRACE, "get_yb_default_font", "name \"%s\"\n", name);
    XFontStruct *font = XLoadQueryFont(XtDisplay(w), name);
    if (font != nullptr) {
        m.default_font = XmFontListCreate(font, const_cast<char *>(XmSTRING_DEFAULT_CHARSET));
        m.default_fontstruct = font;
    } else {
        printf("get_yb_default_font: font \"%s\" not found\n", name);
        fflush(stdout);
        // Kept for the life of the program, so a copy of the toolkit's own.
        m.default_font = XmFontListCopy(XmeGetDefaultRenderTable(w, XmLABEL_FONTLIST));
        m.default_fontstruct = first_font(m.default_font, false);
    }
    return m.default_font;
}

XFontStruct *get_default_button_fontstruct(Widget w)
{
    // Called for its effect: it loads the font when there is none yet.
    get_yb_default_font(w);
    return mod().default_fontstruct;
}

void set_default_font(Widget w)
{
    if (w == nullptr)
        return;
    Arg arg;
    XtSetArg(arg, XmNfontList, get_yb_default_font(w));
    XtSetValues(w, &arg, 1);
}

void set_button_font_name(const char *name)
{
    // Has an effect only before get_yb_default_font has made the font. Null goes back to the
    // built-in names.
    mod().font_name_given = name != nullptr;
    mod().font_name = name != nullptr ? name : "";
}

void begin_edit(Widget w)
{
    if (!is_edit_button(w))
        return;
    YotEditButtonPart &e = eb(w);
    // A nested call adds to the count and leaves colours, alignment and input window alone.
    // Cursor, modified and text start afresh in both cases.
    if (e.edit != nullptr) {
        e.edit->refcount++;
    } else {
        e.edit = new (std::nothrow) edit_state{};
        if (e.edit == nullptr)
            XtError(const_cast<char *>("Cannot allocate edit state"));
        e.edit->refcount = 1;
        if (XtIsRealized(w)) {
            // Whether the push took place is seen from the depth, and finish_edit removes the
            // window only if it did. keeps_keys is read here, so that option must be set before
            // the editing begins.
            const int depth = input_window_depth();
            e.edit->window = XtWindow(w);
            push_input_window(e.edit->window, keeps_keys(w));
            e.edit->pushed = input_window_depth() > depth;
        }
        swap_border_and_highlight(w);
        // The text is edited left-aligned; finish_edit puts the saved alignment back.
        e.saved_alignment = yb(w).alignment;
        yb(w).alignment = 0;
    }
    e.edit->cursor = 0;
    e.edit->modified = 0;
    XFlush(XtDisplay(w));
    set_cursor_offset(w);
    draw_button(w, true, true);
    char *label = get_button_label(w);
    // strncat appends to a terminated text, so this comes first. It copies at most
    // YB_EDIT_TEXT_SIZE characters and adds a terminator; a longer label is cut.
    e.edit->text[0] = '\0';
    if (label != nullptr) {
        strncat(e.edit->text, label, YB_EDIT_TEXT_SIZE);
        XtFree(label);
    }
    XmProcessTraversal(w, XmTRAVERSE_CURRENT);
}

void end_edit(Widget w)
{
    if (!is_edit_button(w) || eb(w).edit == nullptr)
        return;
    // Two begin_edit calls need two end_edit calls. Destroying the button, or Escape with an
    // escape function, ends the editing whatever the count.
    if (--eb(w).edit->refcount <= 0)
        finish_edit(w, true);
}

void set_edit_escape_func(Widget w, edit_escape_func f)
{
    if (is_edit_button(w))
        set_func_of(mod().escape_funcs, w, f);
}

void set_edit_empty_escape_func(Widget w, edit_escape_func f)
{
    if (is_edit_button(w))
        set_func_of(mod().empty_escape_funcs, w, f);
}

void set_edit_keeps_keys(Widget w, int on)
{
    if (!is_edit_button(w))
        return;
    std::vector<Widget> &k = mod().keys_keepers;
    // Removed first, so that repeated calls leave a single entry.
    k.erase(std::remove(k.begin(), k.end(), w), k.end());
    if (on)
        k.push_back(w);
}

int button_is_editing(Widget w)
{
    return is_edit_button(w) && eb(w).edit != nullptr ? 1 : 0;
}

int button_text_changed(Widget w)
{
    // The flag goes away with the edit state, so it has to be asked for before the editing ends.
    return button_is_editing(w) && eb(w).edit->changed ? 1 : 0;
}

void make_text_GC(Widget w)
{
    if (!is_button(w))
        return;
    YotButtonPart &b = yb(w);
    release_gc(w, b.text_gc);
    XGCValues values{};
    values.foreground = b.foreground;
    XtGCMask mask = GCForeground;
    // When the list has no font, the GC is made with the foreground alone.
    if (XFontStruct *font = first_font(b.font_list, true)) {
        values.font = font->fid;
        mask |= GCFont;
    }
    // The label drawing sets the font and the clip region of this GC.
    b.text_gc = XtAllocateGC(w, 0, mask, &values,
                             GCFont | GCClipMask | GCClipXOrigin | GCClipYOrigin, 0);
}

// 8, or 5 on a small screen once the default font has been fetched.
int button_label_margin()
{
    return mod().label_margin;
}

int button_horizontal_margin(Widget w)
{
    return is_button(w) ? yb(w).h_margin : 0;
}

int button_preferred_width(Widget w)
{
    return is_button(w) ? preferred_width(w) : 0;
}

void set_button_min_width(Widget w, int width)
{
    if (!is_button(w))
        return;
    // Clamped to 0..32767. A narrower widget is widened at once and a wider one keeps its width;
    // preferred_width respects the minimum from then on.
    yb(w).min_width = Dimension(std::clamp(width, 0, 0x7fff));
    Dimension now = 0;
    XtVaGetValues(w, XmNwidth, &now, nullptr);
    if (int(now) < width)
        XtVaSetValues(w, XmNwidth, Dimension(yb(w).min_width), nullptr);
}

void size_button_for_labels(Widget w, const char *const *labels, int count)
{
    if (!is_button(w) || labels == nullptr)
        return;
    char *old = get_button_label(w);
    int widest = 0;
    // The labels are set one after the other to be measured. Widths of 40, 60 and 50 with margin 8
    // and shadow thickness 2 give 67, 87 and 77, so the minimum becomes 87. preferred_width
    // includes the old minimum, so with at least one label the new one is not lower.
    for (int i = 0; i < count; i++) {
        set_button_label(w, labels[i] != nullptr ? labels[i] : "");
        widest = std::max(widest, preferred_width(w));
    }
    // A button that had no label is left with an empty one.
    set_button_label(w, old != nullptr ? old : "");
    if (old != nullptr)
        XtFree(old);
    set_button_min_width(w, widest);
}

int button_preferred_height(Widget w)
{
    return is_button(w) ? preferred_height(w) : 0;
}

int button_label_height(Widget w)
{
    // For an empty label this is the height of the last non-empty label measured before it, which
    // may belong to another button.
    return is_button(w) ? yb(w).label_height : 0;
}

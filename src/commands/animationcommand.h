// The animation commands: the wire mode, facets and evaluation switch of the
// drawing, the current-frame field, key shapes fixed at frames, time-curve
// editing, arming the key-shape operations of the time-curve window, and
// playing the animation (play, go to a frame read from standard input, step
// frame by frame on lines of standard input).
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <cstdio>

#include "commands/frameline.h"

struct nurbs;
struct typed_window;
struct pick_selection;

// ---- Key shapes fixed at a frame ------------------------------------------------
// Remembers a shape to be fixed as an animation key and asks "fix %s on
// frame ?" with the name of the current window's typed window. from_file:
// the shape came from a file and its reference passes to this module;
// otherwise the module takes a reference of its own. A shape still pending
// from an earlier call is released.
void ask_fix_frame(nurbs *shape, int from_file);
// Looks at an answer of "fix %s on frame ?" before it is taken: a number
// within the frame range, else refused (the question is asked again).
int32_t fix_frame_check(const char *answer, const char *question);
// The answer of "fix %s on frame ?" (the pending shape is released in every
// case); an answer that is no number does nothing but the redraw.
void fix_answer(char **answers);
// The shape waiting for its frame (null when none) and whether it came from
// a file.
nurbs *pending_fix_shape(int *from_file);

// ---- Frames ---------------------------------------------------------------------
// The frame field shows the current frame ("%d", rounded).
void refresh_frame_field();
// The time-curve button shows whether the time curve is being edited (after
// a new or opened model or an undo changed the window set-up).
void refresh_timecurve_button();

// How a playback shows frames and notices the user; the X versions by
// default, tests install their own (null: back to the X versions).
struct animation_player {
    void (*draw_now)();        // redraws all windows at once
    bool (*interrupted)();     // dispatches queued events; true on a key or button press
    FILE *(*input)();          // standard input
    FILE *(*output)();         // standard output (the "frame ?" prompt)
};
void set_animation_player(const animation_player *player);

inline constexpr int32_t PLAY_RUN = 0;
inline constexpr int32_t PLAY_GOTO = 1;
inline constexpr int32_t PLAY_STEP = 2;
// Plays (0), goes to a frame read from the input (1) or steps frame by
// frame on lines of the input (2). 0 without animations in the model or
// while a playback runs already (then with a message), else 1.
int32_t play_animation(int32_t mode);
// 1 while play_animation runs.
int32_t animation_playing();

// ---- The armed key-shape command ------------------------------------------------
// Operation data of "animation" and "animation_nondestro": the pick data in
// cells 0-4, the command code in this cell.
inline constexpr int ANIMATION_CODE_CELL = 5;
// Arms the code with the property ("animation" or "animation_nondestro") in
// entry 1 of every typed window; the same code and property again disarm
// ("none", an empty entry). 1 when it armed.
int32_t arm_animation(int32_t code, const char *property);
// The armed code and property id (0 when disarmed).
void armed_animation(int32_t *code, int32_t *property);
// The selected callback of the armed command: the pick data with the code
// in cell 5 goes through phases 0, 1 and 2 of the armed property.
void animation_selected(pick_selection *candidates);
// The typed window in which time-curve editing was started (null before).
typed_window *timecurve_typed_window();

// ---- Motif callbacks ------------------------------------------------------------
void cb_nurbs_wire_mode(Widget w, XtPointer client_data, XtPointer call_data);
void cb_facets(Widget w, XtPointer client_data, XtPointer call_data);
void cb_myeval(Widget w, XtPointer client_data, XtPointer call_data);
void cb_frame_input(Widget w, XtPointer client_data, XtPointer call_data);
void cb_fix_nurbs(Widget w, XtPointer client_data, XtPointer call_data);
void cb_edit_timecurve(Widget w, XtPointer client_data, XtPointer call_data);
// Remembers w as the active animation button: the previous one is reset,
// pressing the same button again forgets it.
void set_animation_button(Widget w);
void cb_animation(Widget w, XtPointer client_data, XtPointer call_data);
void cb_play_animation(Widget w, XtPointer client_data, XtPointer call_data);

// Forgets the remembered widgets, the pending shape and the armed command
// (tests).
void reset_animation_commands();

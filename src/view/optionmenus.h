// The two option menus beside each 3D window: "win_type_option" chooses the
// typed window the display window shows, "win_cam_option" its camera. Their
// entries are made at run time.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct display_window;

inline constexpr int32_t MAX_OPTIONS = 10;

// Fills one option menu with the names (sorted, at most ten), shows current
// as chosen, and makes it sensitive only with more than one entry.
void make_options(Widget option_menu, const char *const *names, int32_t count,
                  const char *current, display_window *dw, int32_t tag);
// Refills the type menu of the window, and with with_cameras its camera
// menu.
void update_option_menus(display_window *dw, int32_t with_cameras);
void update_option_menus_of_widget(Widget widget);
// Both menus of every display window.
void update_all_option_menus();
void cb_select_option(Widget w, XtPointer client_data, XtPointer call_data);

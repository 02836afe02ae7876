/*
 * Records live in function-local statics, so they carry over from one test to the next until a
 * test clears them. A candidate keeps its own copy of the opdata, so it stays readable after the
 * pick has returned.
 */
#include "entity_stubs.h"

#include "recording_win3d.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/win3d.h"

std::vector<recorded_candidate> &recorded_candidates()
{
    static std::vector<recorded_candidate> c;
    return c;
}

int &redraw_requests()
{
    static int n = 0;
    return n;
}

int enter_pick_selection(int32_t priority, float dist, const opdata *pick_data)
{
    recorded_candidates().push_back({priority, dist, *pick_data});
    return 1;
}

int32_t request_current_window_display()
{
    return ++redraw_requests();
}

int32_t request_typed_window_display(typed_window *)
{
    return ++redraw_requests();
}

// Axis colours: 200 + 10 * selected + axis.
Pixel axis_colour(int32_t selected, int32_t axis)
{
    return Pixel(200 + 10 * selected + axis);
}

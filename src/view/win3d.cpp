/*
 * Draws 3D polylines, points and text into X drawing areas, and turns pixels back into rays for
 * picking. A slot ties a widget to a graphics context and up to three buffers. Drawing goes in a
 * fixed order: set_3D_buffer chooses the target, set_3D_camera sets the base matrix, set_3D_modmat
 * combines it with a model, points are added, and a draw call sends them. Added points are
 * projected to pixels at once and cut to the 16-bit range, which splits the line into separate
 * runs. All of this works on one shared draw_state, so each call depends on the slot, matrix and
 * colour set before it.
 */
#include "view/win3d.h"

#include <X11/StringDefs.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/errlog.h"
#include "linalg/matrix4.h"
#include "x/appmsg.h"
#include "x/literals.h"
#include "x/xapp.h"

namespace {

// buffer[0] is the widget's own window and is not freed here. buffer[1] and buffer[2] are pixmaps
// owned by the slot. A zero entry means that the buffer does not exist, or not yet.
struct slot3d {
    int32_t used;
    int32_t num_buffers;
    Widget widget;
    int16_t width, height;
    GC gc;
    Drawable buffer[3];
};

// Pixel coordinates are 16-bit: segments are clipped to this box before
// their ends are converted.
constexpr double PIXEL_MIN = -32767.0;
constexpr double PIXEL_MAX = 32767.0;

// The point buffer: the projected points since the last reset, split into
// runs where a point could not be projected or a segment left the 16-bit
// range.
struct point_store {
    std::vector<XPoint> points;
    // Holds at least one entry. The last entry is the start of the open run, which is empty while
    // it equals points.size().
    std::vector<size_t> run_starts{0};
    // The previous point before any cutting, in full precision. It may lie far outside the pixel
    // range.
    double prev[2] = {0, 0};
    bool prev_valid = false;
    // The first point added since the reset, also uncut. Closed lines return to it and text is
    // placed at it.
    double first[2] = {0, 0};
    bool first_valid = false;
    bool any_added = false;
};

struct draw_state {
    std::array<slot3d, NUM_3D_WINS> slots{};
    // -1 means that no slot is chosen, and drawing calls then do nothing.
    int32_t cur_slot = -1;
    GC cur_gc = nullptr;
    int32_t cur_buf = 0;
    Drawable cur_drawable = 0;
    Display *cur_display = nullptr;

    drawing_font_func font_source = nullptr;
    XFontStruct *fixed_font = nullptr; // "fixed", loaded once
    // Set on the first attempt even if it fails, so that a missing font is not asked for again at
    // each call.
    bool fixed_font_tried = false;
    XFontStruct *font = nullptr;       // the font in use

    float window_width = 0, window_height = 0;
    // drawing is what points go through. base is the camera part that models are multiplied onto,
    // and saved keeps drawing while fixed-size mode is on.
    matrix4 drawing, base, saved;
    int32_t fixed_count = 0;

    // Pick ray.
    matrix4 inverse;
    bool perspective = false;
    // In perspective the origin is set once by the init call and the direction changes with each
    // pixel. In a parallel view it is the other way round.
    float depth = 0;
    float origin[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};

    point_store point_buffer;
    // Counts up at each use, so the memo entry with the smallest stamp is the one used longest
    // ago.
    uint64_t memo_clock = 0; // uses of projection memos so far

    Pixel overlay_colour = 0;
    bool overlay_rect = false;
    // ow and oh keep the sign of the requested size and are one pixel larger in magnitude, as
    // end_overlay_mode expects.
    int32_t ox = 0, oy = 0, ow = 0, oh = 0;

    Pixel background = 0;
    Pixel axis[2][3] = {};

    draw_state()
    {
        // A matrix4 has no starting value of its own. With the identity, points added before a
        // camera is set are taken as pixels.
        matrix4copy(drawing, matrix4identity);
        matrix4copy(base, matrix4identity);
        matrix4copy(saved, matrix4identity);
        matrix4copy(inverse, matrix4identity);
    }
};

draw_state &ds()
{
    static draw_state s;
    return s;
}

slot3d *used_slot(int32_t slot)
{
    // Gives null for a number out of range as well as for an unused slot, so callers need just
    // this one test.
    if (slot < 0 || slot >= NUM_3D_WINS || !ds().slots[size_t(slot)].used)
        return nullptr;
    return &ds().slots[size_t(slot)];
}

Display *slot_display(const slot3d &s)
{
    return XtDisplay(s.widget);
}

// Buffer 0 is the drawing area's window, which exists only once the widget
// is realised.
Drawable buffer_of(slot3d &s, int32_t buf)
{
    // The window is looked up once and then kept. allocate_buffers reads it afresh.
    if (buf == 0 && s.buffer[0] == 0 && XtIsRealized(s.widget))
        s.buffer[0] = XtWindow(s.widget);
    return s.buffer[buf];
}

void read_widget_size(Widget w, int32_t *width, int32_t *height)
{
    // XtGetValues writes through the pointer in the resource's own type, so it has to be given
    // Dimension variables. Passing the int32_t outputs directly would fill just part of them.
    Dimension dw = 0, dh = 0;
    Arg args[2];
    XtSetArg(args[0], XtNwidth, &dw);
    XtSetArg(args[1], XtNheight, &dh);
    XtGetValues(w, args, 2);
    *width = dw;
    *height = dh;
}

int16_t to_slot_size(int32_t v)
{
    // A Dimension reaches 65535, which does not fit in 16 signed bits: 40000 becomes 32767 instead
    // of a negative size.
    return int16_t(std::clamp(v, 0, 32767));
}

XFontStruct *drawing_font(Display *display)
{
    draw_state &s = ds();
    // The font source is asked at each call, and \"fixed\" serves when it gives nothing. The
    // choice is also stored for text_extents. The result may be null when neither font is
    // available.
    if (s.font_source != nullptr && display != nullptr)
        if (XFontStruct *f = s.font_source(display))
            return s.font = f;
    if (!s.fixed_font_tried && display != nullptr) {
        s.fixed_font_tried = true;
        s.fixed_font = XLoadQueryFont(display, "fixed");
    }
    return s.font = s.fixed_font;
}

int query_error_code = 0;
// Put in place during a colour query. Xlib's default handler would end the program on an error,
// while this one notes the code and goes on.
int catch_x_error(Display *, XErrorEvent *error)
{
    query_error_code = error->error_code;
    return 0;
}

// ---- point buffer -----------------------------------------------------------

void end_run(point_store &p)
{
    // An empty open run is left as it is, so several breaks in a row don't produce empty runs.
    if (p.points.size() > p.run_starts.back())
        p.run_starts.push_back(p.points.size());
}

bool inside(double x, double y)
{
    // False for a non-number too, since each comparison with it fails.
    return x >= PIXEL_MIN && x <= PIXEL_MAX && y >= PIXEL_MIN && y <= PIXEL_MAX;
}

// Truncation toward zero of a value already inside the 16-bit range.
short to_pixel(double v)
{
    return short(std::clamp(v, PIXEL_MIN, PIXEL_MAX));
}

void push_point(point_store &p, double x, double y)
{
    p.points.push_back(XPoint{to_pixel(x), to_pixel(y)});
}

// Liang-Barsky along the line from s: cuts the end e back to the pixel box;
// false when no part of the segment s-e lies inside.
bool cut_end(double sx, double sy, double &ex, double &ey)
{
    // The part of the line inside the box runs from t0 to t1, with 0 at s and 1 at e. Each side of
    // the box can narrow it.
    double t0 = 0, t1 = 1;
    int side = -1; // the box side that cuts e
    const double dx = ex - sx, dy = ey - sy;
    // One entry for each side: left, right, top, bottom. A negative p means that the line enters
    // through that side, a positive one that it leaves there. q is how far s lies inside the side,
    // negative when it is outside.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {sx - PIXEL_MIN, PIXEL_MAX - sx, sy - PIXEL_MIN, PIXEL_MAX - sy};
    for (int i = 0; i < 4; i++) {
        // The line runs parallel to this side, so it is either wholly beyond it or not limited by
        // it. This also avoids a division by zero.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // From (0, 0) to (65534, 0) the left side gives t -0.5, which changes nothing, and the
        // right side gives 0.5. So t1 becomes 0.5, side becomes 1 and e moves to x 32767.
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else if (t < t1) {
            t1 = t;
            side = i;
        }
        if (t0 > t1)
            return false;
    }
    // Just e is moved. If s lies outside, it is cut by a second call with the two ends exchanged.
    if (side >= 0) {
        ex = sx + t1 * dx;
        ey = sy + t1 * dy;
        // The cut coordinate lies on the side exactly, not a rounding step
        // inside it.
        constexpr double sides[4] = {PIXEL_MIN, PIXEL_MAX, PIXEL_MIN, PIXEL_MAX};
        (side < 2 ? ex : ey) = sides[side];
    }
    return true;
}

double magnitude(double x, double y)
{
    return std::max(std::fabs(x), std::fabs(y));
}

// Cuts the segment a-b to the pixel box; false when nothing of it lies
// inside. The far end is cut first along the line from the near end, then
// the near end along the line from the cut far end, so that a point far
// beyond the range costs no precision where the line is drawn.
bool clip_segment(double &ax, double &ay, double &bx, double &by)
{
    // The end nearer to pixel (0, 0) serves as the fixed point of the first cut.
    if (magnitude(ax, ay) <= magnitude(bx, by)) {
        if (!cut_end(ax, ay, bx, by))
            return false;
        // The result can be ignored, because the first cut has already shown that some of the
        // segment lies inside.
        cut_end(bx, by, ax, ay);
    } else {
        if (!cut_end(bx, by, ax, ay))
            return false;
        cut_end(ax, ay, bx, by);
    }
    return true;
}

// Appends the projection of the homogeneous point q (already through the
// drawing matrix).
void add_projected(const double q[4])
{
    point_store &p = ds().point_buffer;
    // A w of zero is a point at infinity and has no pixel. The quotients are tested again below,
    // as a tiny w can still make them overflow.
    bool valid = q[3] != 0 && std::isfinite(q[3]);
    double x = 0, y = 0;
    if (valid) {
        x = q[0] / q[3];
        y = q[1] / q[3];
        valid = std::isfinite(x) && std::isfinite(y);
    }
    // Recorded even when the point is invalid. Otherwise draw_closed_lines would close the figure
    // to a later point that isn't its first.
    if (!p.any_added) {
        p.any_added = true;
        p.first_valid = valid;
        p.first[0] = x;
        p.first[1] = y;
    }
    if (!valid) {
        // The line breaks here: the next valid point starts a new run and is not joined to the one
        // before the gap.
        end_run(p);
        p.prev_valid = false;
        return;
    }
    if (p.prev_valid && inside(x, y) && inside(p.prev[0], p.prev[1])) {
        // Both ends inside the pixel box: clipping would keep them as they
        // are, so the segment is taken without it.
        if (p.points.size() == p.run_starts.back())
            push_point(p, p.prev[0], p.prev[1]);
        push_point(p, x, y);
    } else if (p.prev_valid) {
        double ax = p.prev[0], ay = p.prev[1], bx = x, by = y;
        if (clip_segment(ax, ay, bx, by)) {
            // A moved start means that the line comes back into range, so a new run opens at the
            // entry point. From (0, 0) to (65534, 0) and back to (0, 10), the first run ends at x
            // 32767 and the second one starts there.
            const bool start_cut = ax != p.prev[0] || ay != p.prev[1];
            if (start_cut || p.points.size() == p.run_starts.back()) {
                end_run(p);
                push_point(p, ax, ay);
            }
            push_point(p, bx, by);
            // The line has left the range, so the run is closed. Otherwise the next point would be
            // joined straight to the cut point along the edge.
            if (bx != x || by != y)
                end_run(p);
        } else {
            end_run(p);
        }
    } else {
        // There is no previous point to join to. A point outside the range is not stored, but it
        // is remembered below, because the next segment may still cross the box.
        end_run(p);
        if (inside(x, y))
            push_point(p, x, y);
    }
    // The uncut position is kept, so that the next segment is clipped along its true line and not
    // along one from the cut point.
    p.prev[0] = x;
    p.prev[1] = y;
    p.prev_valid = true;
}

void add_through_matrix(double x, double y, double z, double w)
{
    // Row by row with column vectors. The sums are done in double, which keeps precision for large
    // coordinates that nearly cancel.
    const float *m = ds().drawing;
    double q[4];
    for (int i = 0; i < 4; i++)
        q[i] = double(m[4 * i]) * x + double(m[4 * i + 1]) * y + double(m[4 * i + 2]) * z +
               double(m[4 * i + 3]) * w;
    add_projected(q);
}

// Projects a polyline whose points all land inside the pixel box: they
// make one run, in order, just as add_hpoint would add them one by one to
// an empty buffer. False, with the buffer to be reset, when a point does
// not (it then needs add_projected's cuts and breaks).
bool project_inside(const float *xyzw, int32_t count)
{
    const float *m = ds().drawing;
    point_store &p = ds().point_buffer;
    // The points are written in place, so the buffer must have been reset first: run_starts then
    // holds the single 0 that makes this one run. count must not be negative.
    p.points.resize(size_t(count));
    double x = 0, y = 0;
    for (int32_t i = 0; i < count; i++) {
        const double h[4] = {xyzw[4 * i], xyzw[4 * i + 1], xyzw[4 * i + 2], xyzw[4 * i + 3]};
        double q[4];
        // Row 2 is skipped because the depth is not used for drawing.
        for (int r : {0, 1, 3})
            q[r] = double(m[4 * r]) * h[0] + double(m[4 * r + 1]) * h[1] +
                   double(m[4 * r + 2]) * h[2] + double(m[4 * r + 3]) * h[3];
        if (!(q[3] != 0 && std::isfinite(q[3])))
            return false;
        x = q[0] / q[3];
        y = q[1] / q[3];
        // This also refuses infinite values and non-numbers, so no separate test of the quotients
        // is needed.
        if (!inside(x, y))
            return false;
        p.points[size_t(i)] = XPoint{to_pixel(x), to_pixel(y)};
        if (i == 0) {
            p.first[0] = x;
            p.first[1] = y;
        }
    }
    // Leaves the same first and previous point as adding the points singly, so that the two ways
    // can be exchanged.
    p.any_added = p.first_valid = count > 0;
    p.prev_valid = count > 0;
    p.prev[0] = x;
    p.prev[1] = y;
    return true;
}

// XDrawLines of each run of points on the current target. Each request
// carries at most a buffer's worth of points; the next one starts at the
// last point of the one before.
template <typename Index>
void send_runs(const std::vector<XPoint> &points, const std::vector<Index> &run_starts)
{
    draw_state &st = ds();
    for (size_t r = 0; r < run_starts.size(); r++) {
        const size_t begin = run_starts[r];
        const size_t end = r + 1 < run_starts.size() ? size_t(run_starts[r + 1]) : points.size();
        // Consecutive requests share one point, so the line has no gap. With a limit of S points,
        // a run of S + 1 is sent as S points and then 2. A run of a single point sends nothing.
        for (size_t a = begin; a + 1 < end; a += POINT_BUFFER_SIZE - 1) {
            const size_t n = std::min(end - a, size_t(POINT_BUFFER_SIZE));
            // Xlib takes a pointer that isn't const, so the cast is needed for the const vector.
            XDrawLines(st.cur_display, st.cur_drawable, st.cur_gc,
                       const_cast<XPoint *>(&points[a]), int(n), CoordModeOrigin);
        }
    }
}

// Keeps the buffered points in the memo under the current drawing matrix,
// in place of the entry used longest ago when the memo is full.
void remember_projection(projection_memo &memo)
{
    draw_state &st = ds();
    projection_memo::entry *e;
    // The caller has already searched the memo and found no entry for this matrix, so no duplicate
    // is made here.
    if (memo.entries.size() < PROJECTION_MEMO_ENTRIES) {
        e = &memo.entries.emplace_back();
    } else {
        e = &*std::min_element(memo.entries.begin(), memo.entries.end(),
                               [](const auto &a, const auto &b) { return a.used < b.used; });
    }
    e->used = ++st.memo_clock;
    // The whole matrix is the key, and draw_hpoint_lines compares it byte by byte.
    std::memcpy(e->matrix, st.drawing, sizeof e->matrix);
    e->points = st.point_buffer.points;
    e->run_starts.assign(st.point_buffer.run_starts.begin(), st.point_buffer.run_starts.end());
}

// The current target, or false when nothing can be drawn. The drawable is
// looked up afresh: pixmaps are re-created after a resize, and the window
// exists only once the drawing area is realised.
bool drawing_target()
{
    draw_state &s = ds();
    slot3d *slot = used_slot(s.cur_slot);
    if (slot == nullptr || s.cur_gc == nullptr) {
        s.cur_drawable = 0;
        return false;
    }
    // May be 0 for a slot whose window doesn't exist yet. The result then tells the callers to
    // skip drawing.
    s.cur_drawable = buffer_of(*slot, s.cur_buf);
    return s.cur_drawable != 0;
}

} // namespace

// ---- Slots and buffers ------------------------------------------------------

int32_t slot_used(int32_t slot)
{
    return used_slot(slot) != nullptr ? 1 : 0;
}

int32_t current_3D_win()
{
    return ds().cur_slot;
}

void set_drawing_font_source(drawing_font_func f)
{
    ds().font_source = f;
}

Drawable slot_buffer(int32_t slot, int32_t buf)
{
    slot3d *s = used_slot(slot);
    // The test is against the array's size and not num_buffers. A buffer that the slot doesn't
    // have is 0 anyway.
    if (s == nullptr || buf < 0 || buf >= 3)
        return 0;
    return buffer_of(*s, buf);
}

int32_t find_free_3D_win()
{
    // Finds the slot but does not reserve it. open_3D_win marks it as used.
    for (int32_t i = 0; i < NUM_3D_WINS; i++)
        if (!ds().slots[size_t(i)].used)
            return i;
    app_message("find_free_3D_win", "no 3D window available\n");
    return -1;
}

int32_t open_3D_win(Widget widget, int32_t *slot_out, int32_t num_buffers)
{
    // Set first, so that the caller sees -1 on each failing path. The return value is 0 for
    // success and -1 for failure.
    if (slot_out != nullptr)
        *slot_out = -1;
    if (widget == nullptr)
        return -1;
    const int32_t n = find_free_3D_win();
    if (n < 0)
        return -1;
    slot3d &s = ds().slots[size_t(n)];
    s = slot3d{};
    s.used = 1;
    s.num_buffers = std::clamp(num_buffers, 1, 3);
    s.widget = widget;
    Display *d = XtDisplay(widget);
    XGCValues values{};
    unsigned long mask = GCGraphicsExposures;
    // Turned off because the buffers are copied with XCopyArea, and each copy would otherwise send
    // exposure events back to the program.
    values.graphics_exposures = False;
    if (XFontStruct *font = drawing_font(d)) {
        values.font = font->fid;
        // The font goes into the mask just when there is one. Without it the graphics context
        // keeps the server's default font.
        mask |= GCFont;
    }
    // The root window serves for any drawable of the screen's default depth,
    // so the GC exists before the drawing area is realised.
    s.gc = XCreateGC(d, RootWindowOfScreen(XtScreen(widget)), mask, &values);
    // Must come after used, num_buffers and widget are set, since it looks the slot up again and
    // reads them.
    allocate_buffers(n);
    if (slot_out != nullptr)
        *slot_out = n;
    return 0;
}

void allocate_buffers(int32_t slot)
{
    slot3d *s = used_slot(slot);
    if (s == nullptr)
        return;
    int32_t w, h;
    read_widget_size(s->widget, &w, &h);
    s->width = to_slot_size(w);
    s->height = to_slot_size(h);
    trace(DEBUG_TRACE, "allocate_buffers", "size w %d h %d\n", int(s->width), int(s->height));
    s->buffer[0] = XtIsRealized(s->widget) ? XtWindow(s->widget) : 0;
    Display *d = slot_display(*s);
    Screen *screen = XtScreen(s->widget);
    for (int i = 1; i < 3; i++) {
        // With num_buffers 1 no pixmap is made, with 2 one and with 3 two. An existing pixmap is
        // kept even if its size no longer fits, so a resize has to free it first.
        if (s->num_buffers > i && s->buffer[i] == 0)
            // A pixmap of no size is an X error: one pixel at least.
            s->buffer[i] = XCreatePixmap(d, RootWindowOfScreen(screen),
                                         unsigned(std::max<int16_t>(s->width, 1)),
                                         unsigned(std::max<int16_t>(s->height, 1)),
                                         unsigned(DefaultDepthOfScreen(screen)));
    }
    for (int i = 0; i < 3; i++)
        trace(DEBUG_TRACE, "allocate_buffers", "buf %d %lx\n", i, (unsigned long)s->buffer[i]);
}

void free_3D_buffers(int32_t slot)
{
    slot3d *s = used_slot(slot);
    if (s == nullptr)
        return;
    // Starts at 1 because buffer 0 is the widget's window, which belongs to the toolkit.
    for (int i = 1; i < 3; i++) {
        if (s->buffer[i] != 0) {
            XFreePixmap(slot_display(*s), s->buffer[i]);
            s->buffer[i] = 0;
        }
    }
}

void reallocate_buffers(int32_t slot)
{
    if (used_slot(slot) == nullptr)
        return;
    // Freeing comes first, since allocate_buffers skips buffers that still exist and would leave
    // them at the old size.
    free_3D_buffers(slot);
    allocate_buffers(slot);
}

int32_t update_3D_win_size(int32_t slot, int32_t *shrunk_out)
{
    slot3d *s = used_slot(slot);
    if (s == nullptr)
        return 0;
    int32_t w, h;
    read_widget_size(s->widget, &w, &h);
    const int16_t nw = to_slot_size(w), nh = to_slot_size(h);
    const int32_t changed = nw != s->width || nh != s->height ? 1 : 0;
    // Tells whether the new size fits within the old one, which is also true when nothing changed.
    // From 800 x 600 to 700 x 600 both results are 1; to 700 x 700 changed is 1 and shrunk is 0.
    if (shrunk_out != nullptr)
        *shrunk_out = nw <= s->width && nh <= s->height ? 1 : 0;
    // The stored size changes at once but the pixmaps do not. They keep their old size until
    // reallocate_buffers runs.
    s->width = nw;
    s->height = nh;
    return changed;
}

void get_3D_win_geometry(int32_t slot, int32_t *x, int32_t *y, int32_t *w, int32_t *h)
{
    slot3d *s = used_slot(slot);
    if (s == nullptr)
        return;
    int32_t sx = 0, sy = 0;
    Window child = 0;
    int rx = 0, ry = 0;
    Display *d = XtIsRealized(s->widget) ? XtDisplay(s->widget) : nullptr;
    if (d != nullptr && XTranslateCoordinates(d, XtWindow(s->widget), DefaultRootWindow(d), 0, 0, &rx,
                                              &ry, &child)) {
        // Where the window's inside starts on the screen: the widgets'
        // positions leave out their borders (and the shell's placement).
        sx = rx;
        sy = ry;
    } else {
        // Without a realised window the server can't be asked, so the positions are added up from
        // the widget to the top of its tree. Each one is relative to its parent.
        for (Widget p = s->widget; p != nullptr; p = XtParent(p)) {
            Position px = 0, py = 0;
            Arg args[2];
            XtSetArg(args[0], XtNx, &px);
            XtSetArg(args[1], XtNy, &py);
            XtGetValues(p, args, 2);
            sx += px;
            sy += py;
        }
    }
    int32_t ww, wh;
    read_widget_size(s->widget, &ww, &wh);
    if (x != nullptr)
        *x = sx;
    if (y != nullptr)
        *y = sy;
    if (w != nullptr)
        *w = ww;
    if (h != nullptr)
        *h = wh;
}

int32_t chk_buffer_number(int32_t slot, int32_t buf)
{
    slot3d *s = used_slot(slot);
    // An unused slot counts as having one buffer, so buffer 0 is the one number that passes for
    // it.
    const int32_t n = s != nullptr ? s->num_buffers : 1;
    if (buf < 0) {
        app_message("chk_buffer_number", "buf_num %d < 0\n", buf);
        return 0;
    }
    if (buf < n)
        return buf;
    app_message("chk_buffer_number", "buf_num %d >= num_buffers %d\n", buf, n);
    // Too high a number falls back to the last buffer: with two buffers, 5 gives 1. A negative one
    // gives 0.
    return n - 1;
}

int32_t set_3D_buffer(int32_t slot, int32_t buf, int32_t clear)
{
    draw_state &st = ds();
    slot3d *s = used_slot(slot);
    if (s == nullptr) {
        app_message("set_3D_buffer", "winid %d not used\n", slot);
        // Nothing is drawn until a used slot is chosen, rather than into the
        // window drawn before.
        st.cur_slot = -1;
        // The return value is 0 here as well, so a failure shows in the message and in
        // current_3D_win, not in the result.
        st.cur_gc = nullptr;
        st.cur_drawable = 0;
        st.cur_display = nullptr;
        return 0;
    }
    // The whole target is set before the clear, because clear_3D_buffer works on the current
    // target and not on its arguments.
    st.cur_slot = slot;
    st.cur_gc = s->gc;
    st.cur_display = slot_display(*s);
    st.cur_buf = chk_buffer_number(slot, buf);
    st.cur_drawable = buffer_of(*s, st.cur_buf);
    if (clear)
        clear_3D_buffer();
    return 0;
}

void clear_3D_buffer()
{
    draw_state &st = ds();
    if (!drawing_target())
        return;
    const slot3d &s = st.slots[size_t(st.cur_slot)];
    // The context keeps the background colour afterwards, so a drawing colour has to be set before
    // anything drawn next can be seen.
    XSetForeground(st.cur_display, st.cur_gc, st.background);
    XFillRectangle(st.cur_display, st.cur_drawable, st.cur_gc, 0, 0, unsigned(s.width),
                   unsigned(s.height));
}

int32_t flush_3D_buffer(int32_t slot, int32_t to, int32_t from)
{
    slot3d *s = used_slot(slot);
    if (s == nullptr) {
        app_message("flush_3D_buffer", "winid %d not used\n", slot);
        return 0;
    }
    // With one buffer the drawing went straight to the window, so there is nothing to copy.
    if (s->num_buffers <= 1)
        return 0;
    const Drawable dst = buffer_of(*s, chk_buffer_number(slot, to));
    const Drawable src = buffer_of(*s, chk_buffer_number(slot, from));
    // The two can be equal after chk_buffer_number has brought a number into range.
    if (dst == 0 || src == 0 || dst == src)
        return 0;
    Display *d = slot_display(*s);
    XCopyArea(d, src, dst, s->gc, 0, 0, unsigned(s->width), unsigned(s->height), 0, 0);
    // Sends the copy to the server now rather than at the next event, so that the picture appears
    // at once.
    XFlush(d);
    return 0;
}

int32_t get_3D_flat_mode(int32_t, int32_t *out)
{
    if (out != nullptr)
        *out = 0;
    return 0;
}

int32_t toggle_3D_flat_mode()
{
    return 0;
}

// ---- Matrices ---------------------------------------------------------------

float current_window_width()
{
    return ds().window_width;
}

float current_window_height()
{
    return ds().window_height;
}

const float *drawing_matrix()
{
    return ds().drawing;
}

void cam_to_pixel_matrix(int32_t w, int32_t h, const matrix4 camera_matrix, matrix4 out,
                         float *scale_out, int32_t square)
{
    const float fw = float(w), fh = float(h);
    // Any call stores the window size as a side effect, including those made for a pick ray.
    ds().window_width = fw;
    ds().window_height = fh;
    float sx, sy;
    if (square) {
        // Square pixels use half of the larger side in both directions, so the picture isn't
        // distorted and the shorter side shows less. Otherwise each side is scaled on its own.
        sx = sy = float(std::max(fw, fh) / 2.0);
    } else {
        sx = fw * 0.5f;
        sy = fh * 0.5f;
    }
    if (scale_out != nullptr)
        *scale_out = sx;
    matrix4 t, s;
    matrix4translate(t, fw * 0.5f, fh * 0.5f, 0);
    // y is negated because pixel rows count downward. With a square 800 x 600 window the scale is
    // 400, and (1, 0.5) goes to pixel (400 + 400, 300 - 200), that is (800, 100).
    matrix4scale(s, sx, -sy, sx);
    matrix4mult(t, t, s);
    // Read from right to left: the camera first, then the scaling, then the shift of the origin to
    // the window's centre.
    matrix4mult(out, t, camera_matrix);
    if (debug_flags() & DEBUG_TRACE) {
        printf("get_3D_cam_to_pixel_mat\n");
        matrix4print(out);
        fflush(stdout);
    }
}

void get_3D_cam_to_pixel_mat(int32_t slot, const matrix4 camera_matrix, matrix4 out,
                             float *scale_out, int32_t square)
{
    slot3d *s = used_slot(slot);
    if (s == nullptr)
        return;
    cam_to_pixel_matrix(s->width, s->height, camera_matrix, out, scale_out, square);
}

void get_3D_cam_to_pixel(int32_t slot, const matrix4 camera_matrix, matrix4 out, int32_t square)
{
    get_3D_cam_to_pixel_mat(slot, camera_matrix, out, nullptr, square);
}

void set_3D_camera(int32_t slot, const matrix4 camera_matrix, int32_t square)
{
    if (used_slot(slot) == nullptr)
        return;
    draw_state &st = ds();
    get_3D_cam_to_pixel(slot, camera_matrix, st.base, square);
    // Drops the model matrix used before. A model therefore has to be set after the camera.
    matrix4copy(st.drawing, st.base);
}

void set_3D_modmat(const matrix4 model)
{
    draw_state &st = ds();
    // Starts from base and not from drawing, so each model replaces the previous one. Nested
    // models have to be multiplied by the caller.
    matrix4mult(st.drawing, st.base, model);
    if (debug_flags() & DEBUG_EVENTS) {
        printf("set_3D_modmat\n");
        matrix4print(model);
        matrix4print(st.drawing);
        if (debug_flags() & DEBUG_MATRIX) {
            matrix4 inv;
            if (matrix4invert(inv, st.drawing)) {
                printf("invers\n");
                matrix4print(inv);
            } else {
                printf("singulier!!!!!!!!\n");
            }
        }
        fflush(stdout);
    }
}

void set_3D_modmat_double(const dmatrix4 model)
{
    matrix4 m;
    matrix4fromdouble(m, model);
    set_3D_modmat(m);
}

void begin_fixed_size_mode()
{
    draw_state &st = ds();
    // Just the outermost begin saves the matrix. A nested one would otherwise save the fixed-size
    // matrix and lose the real one.
    if (st.fixed_count == 0) {
        matrix4copy(st.saved, st.drawing);
        matrix4copy(st.drawing, matrix4identity);
    }
    st.fixed_count++;
}

void set_fixed_size_origin(const float p[4])
{
    draw_state &st = ds();
    if (st.fixed_count <= 0)
        return;
    float q[4];
    // The origin is projected with the saved matrix, since drawing no longer holds the camera.
    matrix4hpoint(q, st.saved, p);
    // After the division by w this maps (x, y) to the origin's pixel plus (x, -y), so one unit is
    // one pixel at any distance. With the origin at pixel (200, 100), the point (5, 5) lands on
    // (205, 95).
    st.drawing[0] = q[3];
    st.drawing[3] = q[0];
    st.drawing[5] = -q[3];
    st.drawing[7] = q[1];
    st.drawing[15] = q[3];
}

void set_fixed_size_origin_double(double x, double y, double z, double w)
{
    const float p[4] = {float(x), float(y), float(z), float(w)};
    set_fixed_size_origin(p);
}

void end_fixed_size_mode()
{
    draw_state &st = ds();
    if (st.fixed_count <= 0)
        return; // an end without a begin changes nothing
    // The matrix comes back at the outermost end. Inner ends just count down.
    if (st.fixed_count == 1)
        matrix4copy(st.drawing, st.saved);
    st.fixed_count--;
}

// ---- Pick ray ---------------------------------------------------------------

void init_pixel_to_3D_size(int32_t w, int32_t h, const matrix4 camera_matrix, int32_t square)
{
    draw_state &st = ds();
    matrix4 m;
    float scale = 0;
    cam_to_pixel_matrix(w, h, camera_matrix, m, &scale, square);
    int k = 0;
    const bool perspective = matrix4isperspective(camera_matrix, &k) != 0;
    matrix4 inv;
    // A matrix that can't be inverted leaves the previous ray's values in place, since they are
    // stored after this test.
    if (!matrix4itraf(inv, m, "init_pixel_to_3D"))
        return;
    matrix4copy(st.inverse, inv);
    st.perspective = perspective;
    if (perspective) {
        const float f = 1.0f / camera_matrix[12 + k];
        st.depth = f * m[4 * k + 2];
        // In perspective all rays share this origin: the window's centre at depth 0, taken back
        // through the inverse.
        const float centre[4] = {float(w) * 0.5f, float(h) * 0.5f, 0, 1};
        float o[4];
        matrix4hpoint(o, inv, centre);
        // A w of zero has no finite position, so the undivided values are kept instead of dividing
        // by zero.
        for (int i = 0; i < 3; i++)
            st.origin[i] = o[3] != 0 ? o[i] / o[3] : o[i];
    } else {
        // The w of 0 makes this a direction, which translation doesn't affect. In a parallel view
        // it is the same for all pixels.
        const float far[4] = {0, 0, scale * 10.0f, 0};
        float d[4];
        matrix4hpoint(d, inv, far);
        for (int i = 0; i < 3; i++)
            st.direction[i] = d[i];
    }
}

void init_pixel_to_3D(int32_t slot, const matrix4 camera_matrix, int32_t square)
{
    slot3d *s = used_slot(slot);
    if (s == nullptr)
        return;
    init_pixel_to_3D_size(s->width, s->height, camera_matrix, square);
}

void view_origin(float px, float py, float out[3])
{
    draw_state &st = ds();
    // Homogeneous with w 2, so this is pixel (px, py) at half of depth. init_pixel_to_3D_size or
    // init_pixel_to_3D has to run first to set the inverse.
    const float p[4] = {2 * px, 2 * py, st.perspective ? st.depth : 0.0f, 2};
    float q[4];
    matrix4hpoint(q, st.inverse, p);
    for (int i = 0; i < 3; i++)
        out[i] = q[3] != 0 ? q[i] / q[3] : q[i];
    // In both cases origin plus direction equals the returned point. In perspective the direction
    // follows from the point; in a parallel view the origin is the point found and the direction
    // is added to it.
    if (st.perspective) {
        for (int i = 0; i < 3; i++)
            st.direction[i] = out[i] - st.origin[i];
    } else {
        for (int i = 0; i < 3; i++) {
            st.origin[i] = out[i];
            out[i] += st.direction[i];
        }
    }
}

void pixel_to_3D_ray(int32_t slot, const matrix4 camera_matrix, float px, float py,
                     float origin_out[3], float point_out[3], int32_t square)
{
    init_pixel_to_3D(slot, camera_matrix, square);
    view_origin(px, py, point_out);
    // Copied after view_origin, because in a parallel view that call sets the origin.
    for (int i = 0; i < 3; i++)
        origin_out[i] = ds().origin[i];
}

void pixel_to_3D_ray_size(int32_t w, int32_t h, const matrix4 camera_matrix, float px, float py,
                          float origin_out[3], float point_out[3], int32_t square)
{
    init_pixel_to_3D_size(w, h, camera_matrix, square);
    view_origin(px, py, point_out);
    for (int i = 0; i < 3; i++)
        origin_out[i] = ds().origin[i];
}

// ---- Colours ----------------------------------------------------------------

void get_pixel_color(Pixel pixel, int32_t *r, int32_t *g, int32_t *b)
{
    XColor c{};
    c.pixel = pixel;
    Display *d = app().app_display;
    if (d != nullptr) {
        Colormap map = app().root_colormap != 0 ? app().root_colormap
                                                : DefaultColormap(d, DefaultScreen(d));
        // Errors of earlier requests are brought in first, so that they reach the old handler and
        // aren't taken for a failure of this query.
        XSync(d, False);
        query_error_code = 0;
        XErrorHandler old = XSetErrorHandler(catch_x_error);
        XQueryColor(d, map, &c);
        // Waits for this query's errors before the old handler is put back.
        XSync(d, False);
        XSetErrorHandler(old);
        if (query_error_code == BadColor)
            app_message("get_pixel_color", "BadColor pixel %ld\n", long(pixel));
        else if (query_error_code == BadValue)
            app_message("get_pixel_color", "BadValue pixel %ld\n", long(pixel));
        // Any error gives black, not just the two that are reported. The components run from 0 to
        // 65535, as X delivers them.
        if (query_error_code != 0)
            c.red = c.green = c.blue = 0;
    }
    if (r != nullptr)
        *r = c.red;
    if (g != nullptr)
        *g = c.green;
    if (b != nullptr)
        *b = c.blue;
}

void set_3D_coloridx(Pixel pixel)
{
    draw_state &st = ds();
    // The colour goes into the slot's graphics context, so it stays with that slot when another is
    // chosen.
    if (st.cur_gc != nullptr && st.cur_display != nullptr)
        XSetForeground(st.cur_display, st.cur_gc, pixel);
    // Tested here so that the colour query, which waits for the server, is made just when tracing
    // is on.
    if (debug_flags() & DEBUG_EVENTS) {
        trace(DEBUG_EVENTS, "set_3D_coloridx", "coloridx %d\n", int(pixel));
        int32_t r, g, b;
        get_pixel_color(pixel, &r, &g, &b);
        trace(DEBUG_EVENTS, "set_3D_coloridx", "r %d g %d b %d\n", r, g, b);
    }
}

void set_3D_color(Pixel pixel)
{
    set_3D_coloridx(pixel);
}

void fetch_colour(Pixel *out, const char *name)
{
    fetch_color_literal(out, name);
}

void set_background_colour(Pixel pixel)
{
    ds().background = pixel;
}

Pixel background_colour()
{
    return ds().background;
}

void set_axis_colours()
{
    static constexpr const char *names[3] = {"red_clr", "yellow_clr", "blue_clr"};
    // Both rows get the same three colours, so selected and unselected axes look alike after this
    // call.
    for (auto &triple : ds().axis)
        for (int i = 0; i < 3; i++)
            fetch_colour(&triple[i], names[i]);
}

Pixel axis_colour(int32_t selected, int32_t axis)
{
    // An axis number outside 0 to 2 is brought to the nearest end: 5 gives the third colour.
    return ds().axis[selected ? 1 : 0][std::clamp(axis, 0, 2)];
}

// ---- Point buffer and drawing -----------------------------------------------

void reset_points()
{
    point_store &p = ds().point_buffer;
    p.points.clear();
    // Leaves the single 0 that the run code relies on. The old coordinates of the first and
    // previous point may stay, since their flags are cleared.
    p.run_starts.assign(1, 0);
    p.prev_valid = false;
    p.first_valid = false;
    p.any_added = false;
}

void add_hpoint(const float p[4])
{
    add_through_matrix(p[0], p[1], p[2], p[3]);
}

void add_point3(const float p[3])
{
    add_through_matrix(p[0], p[1], p[2], 1.0);
}

void add_point3_double(const double p[3])
{
    add_through_matrix(p[0], p[1], p[2], 1.0);
}

void add_hpoint_double(const double p[4])
{
    add_through_matrix(p[0], p[1], p[2], p[3]);
}

void move_to_point(float x, float y, float z)
{
    reset_points();
    add_through_matrix(x, y, z, 1.0);
}

const XPoint *buffered_points(int32_t *count_out)
{
    const point_store &p = ds().point_buffer;
    if (count_out != nullptr)
        *count_out = int32_t(p.points.size());
    // Points into the live buffer, so it holds until points are added or the buffer is reset.
    // Breaks between runs aren't reported.
    return p.points.data();
}

void draw_lines()
{
    if (!drawing_target())
        return;
    const point_store &p = ds().point_buffer;
    // The buffer isn't emptied, so the same points can be drawn again, for example into another
    // buffer of the slot.
    send_runs(p.points, p.run_starts);
}

void draw_hpoint_lines(const float *xyzw, int32_t count, projection_memo *memo)
{
    draw_state &st = ds();
    if (memo != nullptr) {
        for (projection_memo::entry &e : memo->entries)
            if (std::memcmp(e.matrix, st.drawing, sizeof e.matrix) == 0) {
                e.used = ++st.memo_clock;
                if (drawing_target())
                    send_runs(e.points, e.run_starts);
                reset_points();
                return;
            }
    }
    reset_points();
    if (!project_inside(xyzw, count)) {
        // The quick way may have filled part of the buffer before it gave up, so that is cleared
        // before the points are added one by one with cuts and breaks.
        reset_points();
        for (int32_t i = 0; i < count; i++)
            add_hpoint(xyzw + 4 * size_t(i));
    }
    if (memo != nullptr)
        remember_projection(*memo);
    draw_lines();
    reset_points();
}

void draw_closed_lines()
{
    point_store &p = ds().point_buffer;
    if (p.any_added && p.first_valid) {
        // The first point is already in pixels, so it goes in with w 1 and without the drawing
        // matrix. It is the uncut position, so the closing segment is clipped like the others.
        const double q[4] = {p.first[0], p.first[1], 0, 1};
        add_projected(q);
    }
    draw_lines();
}

void draw_points()
{
    if (!drawing_target())
        return;
    draw_state &st = ds();
    point_store &p = st.point_buffer;
    // Runs don't matter for single points, so requests follow one another without the shared point
    // that lines need. Points made by cutting a segment at the range's edge are drawn too.
    for (size_t a = 0; a < p.points.size(); a += POINT_BUFFER_SIZE) {
        const size_t n = std::min(p.points.size() - a, size_t(POINT_BUFFER_SIZE));
        XDrawPoints(st.cur_display, st.cur_drawable, st.cur_gc, &p.points[a], int(n),
                    CoordModeOrigin);
    }
}

void draw_text(const char *text)
{
    const point_store &p = ds().point_buffer;
    // The text is anchored at the first point added. If that couldn't be projected or lies outside
    // the pixel range, nothing is drawn, since a clamped position would put the text in a wrong
    // place.
    if (text == nullptr || !p.any_added || !p.first_valid || !inside(p.first[0], p.first[1]))
        return;
    if (!drawing_target())
        return;
    draw_state &st = ds();
    XDrawString(st.cur_display, st.cur_drawable, st.cur_gc, to_pixel(p.first[0]),
                to_pixel(p.first[1]), text, int(strlen(text)));
}

int32_t text_extents(const char *text, int32_t *width, int32_t *ascent, int32_t *descent)
{
    draw_state &st = ds();
    // Uses the font stored by the last lookup, and makes a lookup if there was none. Without any
    // font all sizes are 0.
    XFontStruct *font = st.font != nullptr ? st.font : drawing_font(app().app_display);
    int32_t w = 0, a = 0, d = 0;
    if (font != nullptr) {
        if (text != nullptr)
            w = XTextWidth(font, text, int(strlen(text)));
        a = font->ascent;
        d = font->descent;
    }
    if (width != nullptr)
        *width = w;
    if (ascent != nullptr)
        *ascent = a;
    if (descent != nullptr)
        *descent = d;
    return d;
}

// ---- Overlay rectangle ------------------------------------------------------

void begin_overlay_mode(int32_t slot, Pixel colour)
{
    // Buffer 0 is the window, so the rectangle goes straight onto the screen and the picture in
    // buffer 1 stays whole for erasing it.
    set_3D_buffer(slot, 0, 0);
    ds().overlay_colour = colour;
    ds().overlay_rect = false;
}

void draw_overlay_rectangle(int32_t x, int32_t y, int32_t w, int32_t h)
{
    draw_state &st = ds();
    if (used_slot(st.cur_slot) == nullptr) {
        app_message("draw_overlay_rectangle", "cur_winid %d not used\n", st.cur_slot);
        return;
    }
    // Removes the previous rectangle first, while its position is still stored.
    end_overlay_mode();
    st.overlay_rect = true;
    st.ox = x;
    st.oy = y;
    // X draws an outline of width w over w + 1 pixels. The extra one is remembered in the
    // direction of the size, so that erasing covers the far edge.
    st.ow = w >= 0 ? w + 1 : w - 1;
    st.oh = h >= 0 ? h + 1 : h - 1;
    set_3D_coloridx(st.overlay_colour);
    if (!drawing_target())
        return;
    // X takes unsigned sizes, so a negative one is turned into a corner further left or up: x 10
    // and w -5 is drawn from 5 to 10.
    const int32_t rx = w >= 0 ? x : x + w, ry = h >= 0 ? y : y + h;
    XDrawRectangle(st.cur_display, st.cur_drawable, st.cur_gc, rx, ry, unsigned(std::abs(w)),
                   unsigned(std::abs(h)));
}

void end_overlay_mode()
{
    draw_state &st = ds();
    slot3d *s = used_slot(st.cur_slot);
    if (s == nullptr) {
        app_message("end_overlay_mode", "cur_winid %d not used\n", st.cur_slot);
        return;
    }
    // With a single buffer there is no second copy of the picture to restore from.
    if (s->num_buffers < 2 || !st.overlay_rect)
        return;
    // The remembered sizes include the outline's last pixel: a negative size
    // reaches back from the pixel before x (or y).
    const int32_t rx = st.ow >= 0 ? st.ox : st.ox + st.ow + 1;
    const int32_t ry = st.oh >= 0 ? st.oy : st.oy + st.oh + 1;
    const Drawable window = buffer_of(*s, 0), back = buffer_of(*s, 1);
    if (window == 0 || back == 0)
        return;
    // Erases by copying the same area from buffer 1, which therefore has to hold the finished
    // picture while the overlay is in use.
    XCopyArea(slot_display(*s), back, window, s->gc, rx, ry, unsigned(std::abs(st.ow)),
              unsigned(std::abs(st.oh)), rx, ry);
    XFlush(slot_display(*s));
}

/*
 * Builds the mouse cursors on first use and attaches them to windows by index. The window setters
 * at the end choose an index and go through set_cursor, which runs init_cursors, checks the index
 * and defines the cursor. init_cursors draws bitmaps in memory, turns them into X cursors and
 * keeps their ids in one static table, where zero means not defined. Index 0 is the crosshair, 1
 * to 6 are arrows in normal and active pairs, and 9 is the watch.
 */
#include "x/cursors.h"

#include <X11/cursorfont.h>

#include <cstring>
#include <vector>

#include "x/appmsg.h"
#include "x/literals.h"
#include "x/xapp.h"

namespace {

struct cursor_table {
    Cursor id[NUM_CURSORS] = {};
    bool initialised = false;
};

cursor_table &table()
{
    static cursor_table t;
    return t;
}

// A bitmap in X bitmap order (rows of bytes, lowest bit leftmost).
struct bitmap {
    int w, h;
    std::vector<unsigned char> bits;
    bitmap(int width, int height)
        : w(width), h(height), bits(size_t((width + 7) / 8) * size_t(height), 0)
    {
    }
    void set(int x, int y)
    {
        // Each row is padded to whole bytes: at width 20 a row takes (20 + 7) / 8 = 3 bytes, so
        // (9, 2) is bit 1 of byte 2 * 3 + 1 = 7. Points outside the bitmap are ignored.
        if (x >= 0 && x < w && y >= 0 && y < h)
            bits[size_t(y) * size_t((w + 7) / 8) + size_t(x / 8)] |= (unsigned char)(1u << (x % 8));
    }
    void clear(int x, int y)
    {
        if (x >= 0 && x < w && y >= 0 && y < h)
            bits[size_t(y) * size_t((w + 7) / 8) + size_t(x / 8)] &=
                (unsigned char)~(1u << (x % 8));
    }
    void fill(int x0, int y0, int x1, int y1)
    {
        // Both corners are included.
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                set(x, y);
    }
};

// Crosshair: bars 4 pixels thick through (15, 15), an open square where
// they cross.
bitmap crosshair()
{
    bitmap b(32, 32);
    b.fill(14, 0, 17, 31);
    b.fill(0, 14, 31, 17);
    // Has to follow the bars, since it cuts the hole out of them; the outline below then runs one
    // pixel outside the cleared 12 to 19 square.
    for (int y = 12; y <= 19; y++)
        for (int x = 12; x <= 19; x++)
            b.clear(x, y);
    for (int i = 11; i <= 20; i++) {
        b.set(i, 11);
        b.set(i, 20);
        b.set(11, i);
        b.set(20, i);
    }
    return b;
}

// A shaft through the centre (9, 9) with arrowheads at its ends.
void horizontal_arrow(bitmap &b)
{
    b.fill(2, 8, 16, 10);
    // Column i covers rows 9 - i to 9 + i: a single pixel at the tip, 9 pixels at i = 4. The right
    // head mirrors this from column 18.
    for (int i = 0; i < 5; i++) {
        b.fill(i, 9 - i, i, 9 + i);
        b.fill(18 - i, 9 - i, 18 - i, 9 + i);
    }
}

void vertical_arrow(bitmap &b)
{
    b.fill(8, 2, 10, 16);
    for (int i = 0; i < 5; i++) {
        b.fill(9 - i, i, 9 + i, i);
        b.fill(9 - i, 18 - i, 9 + i, 18 - i);
    }
}

XColor literal_colour(const char *name, unsigned short grey)
{
    // Without the literal the colour stays white (grey non-zero) or black.
    Display *d = app().app_display;
    XColor c{};
    c.pixel = grey != 0 ? WhitePixel(d, DefaultScreen(d)) : BlackPixel(d, DefaultScreen(d));
    // X cursors are coloured by red, green and blue rather than by pixel, so the fallback needs
    // these as well.
    c.red = c.green = c.blue = grey;
    if (app().app_hierarchy != nullptr) {
        Pixel pixel = c.pixel;
        get_xcolor_literal(&pixel, &c, name);
    }
    c.flags = DoRed | DoGreen | DoBlue;
    return c;
}

} // namespace

int32_t check_cursor_index(int32_t index)
{
    if (index >= 0 && index < NUM_CURSORS)
        return 1;
    app_message("set_cursor", "index %d < 0 or index %d >= %d\n", index, index, NUM_CURSORS);
    return 0;
}

Cursor cursor_id(int32_t index)
{
    // Gives 0 without a message for a bad index, and does not build the cursors itself.
    return index >= 0 && index < NUM_CURSORS ? table().id[index] : 0;
}

void make_bitmap_cursor(const unsigned char *bits, int32_t width, int32_t height, int32_t hot_x,
                        int32_t hot_y, int32_t index, XColor *foreground, XColor *background)
{
    if (!check_cursor_index(index))
        return;
    Display *d = app().app_display;
    Cursor &slot = table().id[index];
    if (slot != 0) {
        app_message("make_bitmap_cursor", "cursor[ %d ] redefined\n", index);
        XFreeCursor(d, slot);
        // Cleared at once, so that if the pixmap cannot be made the slot reads as undefined
        // instead of holding a freed id.
        slot = 0;
    }
    Pixmap pixmap = XCreateBitmapFromData(d, RootWindow(d, DefaultScreen(d)),
                                          reinterpret_cast<const char *>(bits),
                                          unsigned(width), unsigned(height));
    if (pixmap == 0) {
        app_message("make_bitmap_cursor",
                    "cannot make pixmap from bitmap 0x%lx w %d h %d hot %d %d\n",
                    (unsigned long)bits, width, height, hot_x, hot_y);
        return;
    }
    // The bitmap is both shape and mask: set bits show in the foreground colour and clear bits are
    // transparent.
    slot = XCreatePixmapCursor(d, pixmap, pixmap, foreground, background, unsigned(hot_x),
                               unsigned(hot_y));
    // The cursor does not need the pixmap once it has been created.
    XFreePixmap(d, pixmap);
}

void make_cursor(int32_t index, unsigned int shape, XColor *foreground, XColor *background)
{
    if (!check_cursor_index(index))
        return;
    Display *d = app().app_display;
    Cursor &slot = table().id[index];
    if (slot != 0) {
        app_message("make_cursor", "cursor[ %d ] redefined\n", index);
        XFreeCursor(d, slot);
        slot = 0;
    }
    // Font cursors start out black on white, hence the recolouring.
    slot = XCreateFontCursor(d, shape);
    if (slot != 0)
        XRecolorCursor(d, slot, foreground, background);
}

void init_cursors()
{
    cursor_table &t = table();
    // Without a display nothing is marked as done, so a later call tries again.
    if (t.initialised || app().app_display == nullptr)
        return;
    t.initialised = true;
    for (Cursor &c : t.id)
        c = 0;
    XColor normal = literal_colour("normal_cursor_color", 0xffff);
    XColor active = literal_colour("active_cursor_color", 0xffff);
    XColor back = literal_colour("back_cursor_color", 0);

    bitmap cross = crosshair();
    make_bitmap_cursor(cross.bits.data(), cross.w, cross.h, 15, 15, 0, &normal, &back);
    bitmap both(20, 20), across(20, 20), upright(20, 20);
    horizontal_arrow(both);
    vertical_arrow(both);
    horizontal_arrow(across);
    vertical_arrow(upright);
    const bitmap *arrows[] = {&both, &across, &upright};
    for (int i = 0; i < 3; i++) {
        // Shape i takes slots 1 + 2i and 2 + 2i, giving 1 and 2, 3 and 4, 5 and 6;
        // stream_cursor_index relies on this layout. The hot spot (9, 9) is the point where the
        // shafts cross.
        make_bitmap_cursor(arrows[i]->bits.data(), 20, 20, 9, 9, 1 + 2 * i, &normal, &back);
        make_bitmap_cursor(arrows[i]->bits.data(), 20, 20, 9, 9, 2 + 2 * i, &active, &back);
    }
    make_cursor(9, XC_watch, &normal, &back);
}

void set_cursor(Window window, int32_t index)
{
    // Comes before the window test, so a call with window 0 still builds the cursors.
    init_cursors();
    if (window == 0)
        return;
    if (!check_cursor_index(index))
        return;
    const Cursor c = table().id[index];
    if (c == 0) {
        app_message("set_cursor", "cursor %d not defined (%lx)\n", index, (unsigned long)c);
        return;
    }
    XDefineCursor(app().app_display, window, c);
}

int32_t stream_cursor_index(int32_t x_allowed, int32_t y_allowed, int32_t active)
{
    // x is tested first, so y_allowed matters only when x is allowed. With x alone allowed and
    // active set, the result is 3 + 1 = 4.
    const int32_t index = !x_allowed ? 5 : (y_allowed ? 1 : 3);
    return index + (active ? 1 : 0);
}

void set_stream_cursor(Window window, int32_t x_allowed, int32_t y_allowed, int32_t active)
{
    set_cursor(window, stream_cursor_index(x_allowed, y_allowed, active));
}

void set_default_cursor(Window window)
{
    set_cursor(window, 0);
}

void set_busy_cursor(Window window)
{
    set_cursor(window, 9);
}

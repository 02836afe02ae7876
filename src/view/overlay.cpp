#include "view/overlay.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "view/displaystruct.h"
#include "view/redraw.h"
#include "view/win3d.h"
#include "x/colours.h"

namespace {

void point(float x, float y)
{
    const float p[3] = {x, y, 0.0f};
    add_point3(p);
}

void drawn_window_size(float *w, float *h)
{
    *w = current_window_width();
    *h = current_window_height();
}

struct overlay_state {
    std::vector<std::unique_ptr<window_item>> items;
    int32_t next_id = 0;
    item_window_size_func size = drawn_window_size;
};

overlay_state &state()
{
    static overlay_state s;
    return s;
}

// Draws the item's text at its place in the window being drawn.
void draw_item_text(window_item *item)
{
    float w = 0.0f, h = 0.0f;
    state().size(&w, &h);
    // An unmapped or empty window has no place for the text.
    if (item == nullptr || !(w > 0.0f) || !(h > 0.0f) || item->text.empty())
        return;
    measure_label(item);
    const float X = item->x >= 0.0f ? item->x : w - float(item->width) + item->x;
    const float Y = item->y >= 0.0f ? item->y + float(item->descent)
                                    : h - float(item->ascent) + item->y;
    reset_points();
    point(X / w, Y / h);
    draw_text(item->text.c_str());
}

} // namespace

window_item *item_of(opdata *data)
{
    return data != nullptr ? static_cast<window_item *>(data->cell[0].p) : nullptr;
}

void measure_label(window_item *item)
{
    if (item == nullptr || !item->measure)
        return;
    text_extents(item->text.c_str(), &item->width, &item->ascent, &item->descent);
    item->measure = 0;
}

int32_t add_window_item(typed_window *tw, void (*draw)(opdata *), int32_t key, Pixel colour,
                        float x, float y, const char *text, window_item_callback callback)
{
    auto *item = new (std::nothrow) window_item{};
    if (item == nullptr)
        return 0;
    item->key = key;
    item->x = x;
    item->y = y;
    item->text = text != nullptr ? text : "";
    item->callback = callback;
    item->measure = 1;
    state().items.emplace_back(item);
    opdata data;
    clear_opdata(&data);
    data.cell[0].p = item;
    return add_ds(tw, 1, colour, &data, draw, pick_window_item);
}

int32_t add_label_item(typed_window *tw, int32_t, Pixel colour, float x, float y, const char *text,
                       window_item_callback callback)
{
    return add_window_item(tw, draw_label_item, 1, colour, x, y, text, callback);
}

ds *find_label_item(typed_window *tw, int32_t key)
{
    if (tw == nullptr)
        return nullptr;
    for (display_callback *i = tw->window_fixed; i != nullptr; i = i->next) {
        if (i->entity != ds_entity())
            continue;
        ds *d = static_cast<ds *>(i->data.cell[0].p);
        if (d != nullptr && d->draw == draw_label_item && item_of(&d->data) != nullptr &&
            item_of(&d->data)->key == key)
            return d;
    }
    return nullptr;
}

void set_label_item_text(typed_window *tw, int32_t key, const char *text)
{
    ds *d = find_label_item(tw, key);
    if (d == nullptr)
        return;
    window_item *item = item_of(&d->data);
    item->text = text != nullptr ? text : "";
    item->measure = 1;
}

int32_t new_item_id()
{
    return state().next_id++;
}

int no_pick(opdata *, float *, float *)
{
    return 0;
}

int32_t add_unit_frame(typed_window *tw, Pixel colour)
{
    opdata data;
    clear_opdata(&data);
    return add_ds(tw, 0, colour, &data, draw_unit_frame, no_pick);
}

void draw_label_item(opdata *data)
{
    draw_item_text(item_of(data));
}

void draw_unit_frame(opdata *)
{
    reset_points();
    point(0.0f, 0.0f);
    point(1.0f, 0.0f);
    point(1.0f, 1.0f);
    point(0.0f, 1.0f);
    draw_closed_lines();
}

void label_item_box(const window_item *item, float w, float h, float lower[2], float upper[2])
{
    const float width = float(item->width), ascent = float(item->ascent),
                descent = float(item->descent);
    lower[0] = item->x >= 0.0f ? item->x / w : (w - width + item->x) / w;
    upper[0] = item->x >= 0.0f ? (item->x + width) / w : (w + item->x) / w;
    lower[1] = item->y >= 0.0f ? item->y / h : (h - ascent + item->y - descent) / h;
    upper[1] = item->y >= 0.0f ? (item->y + ascent + descent) / h : (h + item->y) / h;
}

int hit_label_item(const window_item *item, const float matrix[16], const float pixel[2], float w,
                   float h)
{
    if (item == nullptr || !(w > 0.0f) || !(h > 0.0f))
        return 0;
    float lower[2], upper[2];
    label_item_box(item, w, h, lower, upper);
    float a[3], b[3];
    const float lo[3] = {lower[0], lower[1], 0.0f}, hi[3] = {upper[0], upper[1], 0.0f};
    matrix4point(a, matrix, lo);
    matrix4point(b, matrix, hi);
    // The mapped y runs downwards: compare against the corners in order.
    return pixel[0] >= std::min(a[0], b[0]) && pixel[0] <= std::max(a[0], b[0]) &&
                   pixel[1] >= std::min(a[1], b[1]) && pixel[1] <= std::max(a[1], b[1])
               ? 1
               : 0;
}

int pick_window_item(opdata *data, float matrix[16], float pixel[2])
{
    window_item *item = item_of(data);
    if (item == nullptr || item->callback == nullptr)
        return 0;
    measure_label(item);
    float w = 0.0f, h = 0.0f;
    state().size(&w, &h);
    if (!hit_label_item(item, matrix, pixel, w, h))
        return 0;
    item->callback(item);
    return 1;
}

void add_camera_name_overlay(typed_window *tw, float x, float y, int32_t,
                             window_item_callback callback)
{
    // One id for every camera-name item.
    static const int32_t id = new_item_id();
    add_window_item(tw, draw_camera_name, id, colour_pixel(colour::wintext), x, y, nullptr,
                    callback);
}

void draw_camera_name(opdata *data)
{
    window_item *item = item_of(data);
    display_window *dw = window_being_drawn();
    const char *name = dw != nullptr ? display_camera_name(dw) : nullptr;
    if (item == nullptr || name == nullptr)
        return;
    if (item->text != name) {
        item->text = name;
        item->measure = 1;
    }
    draw_item_text(item);
}

namespace {

// A display structure whose drawing takes two numbers from its data.
void add_two_value_ds(typed_window *tw, Pixel colour, float a, float b, ds_draw_func draw)
{
    opdata data;
    clear_opdata(&data);
    data.cell[0].f = a;
    data.cell[1].f = b;
    add_ds(tw, 0, colour, &data, draw, no_pick);
}

} // namespace

void add_cross_marker(typed_window *tw, Pixel colour, float a, float b)
{
    add_two_value_ds(tw, colour, a, b, draw_cross);
}

void draw_cross(opdata *data)
{
    const float a = data->cell[0].f, b = data->cell[1].f;
    reset_points();
    point(0.0f, a);
    point(0.0f, -a);
    draw_lines();
    reset_points();
    point(b, 0.0f);
    point(-b, 0.0f);
    draw_lines();
}

void show_cross_marker(typed_window *tw, int32_t on)
{
    set_ds_enabled(find_ds(tw, draw_cross), on);
}

void set_cross_marker_matrix(typed_window *tw, const matrix4 m)
{
    ds_transform(find_ds(tw, draw_cross), m);
}

void add_axis_lines(typed_window *tw, Pixel colour, float a, float b)
{
    add_two_value_ds(tw, colour, a, b, draw_axis_lines);
}

void draw_axis_lines(opdata *data)
{
    reset_points();
    const float a[3] = {0.0f, data->cell[0].f, 0.0f}, b[3] = {0.0f, data->cell[1].f, 0.0f};
    add_point3(a);
    add_point3(b);
    draw_lines();
}

void enable_axis_lines(typed_window *tw, int32_t on)
{
    set_ds_enabled(find_ds(tw, draw_axis_lines), on);
}

void set_item_window_size_func(item_window_size_func f)
{
    state().size = f != nullptr ? f : drawn_window_size;
}

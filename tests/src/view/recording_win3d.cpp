// Recording definitions of the drawing primitives (see recording_win3d.h).
#include "recording_win3d.h"

#include <cstring>

#include "view/win3d.h"
#include "x/colours.h"

namespace {

// Keeps the current colour, model matrix, fixed-size origin and point buffer in one shared
// recorder, and copies them into the record at each draw call, so later state changes don't alter
// what was recorded. Callers therefore set the state and add points before they draw. Apart from
// draw_hpoint_lines, which empties the buffer, drawing leaves the points in place, so a second
// draw records them again.
struct recorder {
    drawing_record rec;
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 4> origin{};
    std::vector<std::array<float, 4>> buffer;
    Pixel colour = 0;
};

recorder &r()
{
    static recorder s;
    return s;
}

void flush(bool closed)
{
    recorder &s = r();
    recorded_polyline line;
    line.colour = s.colour;
    line.matrix = s.matrix;
    line.fixed = s.rec.fixed_depth > 0;
    line.origin = s.origin;
    line.closed = closed;
    line.points = s.buffer;
    s.rec.lines.push_back(std::move(line));
}

} // namespace

drawing_record &recorded()
{
    return r().rec;
}

// Colour, matrix and origin survive a clear, so a test that depends on them must set them itself.
void clear_recording()
{
    r().rec = drawing_record{};
    r().buffer.clear();
}

Pixel recorded_colour_pixel(int colour_index)
{
    return Pixel(100 + colour_index);
}

Pixel colour_pixel(colour c)
{
    return recorded_colour_pixel(static_cast<int>(c));
}

void set_3D_coloridx(Pixel pixel)
{
    r().colour = pixel;
}

void set_3D_modmat(const matrix4 model)
{
    for (int i = 0; i < 16; i++)
        r().matrix[i] = model[i];
}

void set_3D_modmat_double(const dmatrix4 model)
{
    for (int i = 0; i < 16; i++)
        r().matrix[i] = model[i];
}

void begin_fixed_size_mode()
{
    r().rec.fixed_depth++;
}

void set_fixed_size_origin(const float p[4])
{
    std::memcpy(r().origin.data(), p, sizeof(float) * 4);
}

void end_fixed_size_mode()
{
    // An end without a begin is counted apart, so the depth never goes negative and the next begin
    // still turns fixed-size mode on.
    if (r().rec.fixed_depth == 0)
        r().rec.fixed_unbalanced++;
    else
        r().rec.fixed_depth--;
}

void reset_points()
{
    r().buffer.clear();
}

void add_hpoint(const float p[4])
{
    r().buffer.push_back({p[0], p[1], p[2], p[3]});
}

void add_point3(const float p[3])
{
    r().buffer.push_back({p[0], p[1], p[2], 1.0f});
}

void add_point3_double(const double p[3])
{
    r().buffer.push_back({float(p[0]), float(p[1]), float(p[2]), 1.0f});
}

// Replaces whatever was buffered with this one point, so undrawn points before it are lost.
void move_to_point(float x, float y, float z)
{
    r().buffer.assign(1, {x, y, z, 1.0f});
}

void draw_lines()
{
    if (!r().buffer.empty())
        flush(false);
}

void draw_hpoint_lines(const float *xyzw, int32_t count, projection_memo *)
{
    recorder &s = r();
    s.buffer.clear();
    // With a count of 0 the buffer stays empty and draw_lines records nothing.
    for (int32_t i = 0; i < count; i++)
        s.buffer.push_back({xyzw[4 * i], xyzw[4 * i + 1], xyzw[4 * i + 2], xyzw[4 * i + 3]});
    draw_lines();
    s.buffer.clear();
}

void draw_closed_lines()
{
    if (!r().buffer.empty())
        flush(true);
}

void draw_text(const char *text)
{
    recorder &s = r();
    recorded_text t;
    t.colour = s.colour;
    t.text = text != nullptr ? text : "";
    t.origin = s.origin;
    // With an empty buffer the offset stays 0, 0.
    if (!s.buffer.empty()) {
        t.dx = s.buffer[0][0];
        t.dy = s.buffer[0][1];
    }
    s.rec.texts.push_back(t);
}

int32_t text_extents(const char *text, int32_t *width, int32_t *ascent, int32_t *descent)
{
    // Bytes times the fixed character width: "quiet" gives 5 * 6 = 30.
    if (width != nullptr)
        *width = text != nullptr ? int32_t(std::strlen(text)) * RECORDED_CHAR_WIDTH : 0;
    if (ascent != nullptr)
        *ascent = RECORDED_ASCENT;
    if (descent != nullptr)
        *descent = 2;
    return 2;
}

// A stand-in for the drawing primitives of the 3D windows that records what
// is drawn instead of drawing it: each polyline with its colour, the model
// matrix it went through and, in fixed-size mode, the origin its pixel
// offsets are relative to. Tests of the drawing modules link it in place of
// the X implementation.
#pragma once

#include <X11/Intrinsic.h>

#include <array>
#include <string>
#include <vector>

struct recorded_polyline {
    Pixel colour = 0;
    std::array<double, 16> matrix{}; // model matrix in force
    bool fixed = false;               // points are pixel offsets from origin
    std::array<float, 4> origin{};    // fixed-size origin (homogeneous)
    bool closed = false;
    std::vector<std::array<float, 4>> points; // as added (homogeneous)
};

struct recorded_text {
    Pixel colour = 0;
    std::string text;
    std::array<float, 4> origin{};
    float dx = 0, dy = 0;
};

struct drawing_record {
    std::vector<recorded_polyline> lines;
    std::vector<recorded_text> texts;
    int fixed_depth = 0;     // must be 0 after every drawing
    int fixed_unbalanced = 0; // end without begin
};

// What was drawn since the last clear.
drawing_record &recorded();
void clear_recording();

// Pixels the stand-in answers for the colour literals: 100 + the colour's
// index (see colours.h).
Pixel recorded_colour_pixel(int colour_index);
// Width of one character and the ascent of the stand-in's font.
inline constexpr int RECORDED_CHAR_WIDTH = 6;
inline constexpr int RECORDED_ASCENT = 10;

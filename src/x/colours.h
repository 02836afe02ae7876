// The colours of the drawing, fetched as named colour literals.
#pragma once

#include <X11/Intrinsic.h>

#include <array>

enum class colour : int {
    winback, red, blue, yellow, ctpset, ctpunset, priminactive, primactive, wintext,
    flat1, flat2, flat3, flat4, flat5, flat6, white,
    count
};

inline constexpr int COLOUR_COUNT = static_cast<int>(colour::count);

// Literal names, in the order they are fetched.
inline constexpr std::array<const char *, COLOUR_COUNT> colour_literal_names = {
    "winback_clr", "red_clr", "blue_clr", "yellow_clr", "ctpset_clr", "ctpunset_clr",
    "priminactive_clr", "primactive_clr", "wintext_clr", "flat1_clr", "flat2_clr",
    "flat3_clr", "flat4_clr", "flat5_clr", "flat6_clr", "white_clr"};

// Fetches all sixteen colours. A colour whose literal cannot be fetched
// keeps a defined pixel (black, white for "white_clr").
void fetch_colours();

Pixel colour_pixel(colour c);

/*
 * Fills one static array of pixels, indexed by the colour enum, which colour_pixel then reads;
 * until fetch_colours has run, with the display open, each entry is zero.
 */
#include "x/colours.h"

#include "x/literals.h"
#include "x/xapp.h"

namespace {

std::array<Pixel, COLOUR_COUNT> &pixels()
{
    static std::array<Pixel, COLOUR_COUNT> p{};
    return p;
}

} // namespace

void fetch_colours()
{
    Display *d = app().app_display;
    int screen = DefaultScreen(d);
    for (int i = 0; i < COLOUR_COUNT; i++) {
        // Stored ahead of the fetch, so a failed fetch leaves this pixel standing.
        pixels()[i] = static_cast<colour>(i) == colour::white ? WhitePixel(d, screen)
                                                                : BlackPixel(d, screen);
        fetch_color_literal(&pixels()[i], colour_literal_names[i]);
    }
}

Pixel colour_pixel(colour c)
{
    return pixels()[static_cast<int>(c)];
}

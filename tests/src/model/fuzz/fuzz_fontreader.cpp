// Fuzz target of the built-in font reader: the input is a font file; the
// glyphs of the first codes of its code table are run into the path builder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "build/bezierpath.h"
#include "core/nurbs.h"
#include "model/fontreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!load_font_image(data, size))
        return 0;
    // The text: the codes named in the file (escaped), then a few plain ones.
    std::string text;
    for (size_t at = FONT_HEADER_SIZE; at + 1 < size && text.size() < 200; at += 2)
        text += "\\" + std::to_string(data[at] << 8 | data[at + 1]);
    text += "Ag\\";
    begin_bezier_path();
    draw_loaded_text(text.c_str(), 0, add_bezier_line, add_bezier_segment);
    if (nurbs *nu = end_bezier_path())
        nurbsdel(nu);
    free_font_tables();
    return 0;
}

/*
 * Finds a font file by name and turns text into outline segments through FreeType. Glyphs are
 * loaded unscaled, so the callbacks receive font units, add the pen position and hand the segments
 * to the writer, whose map divides by the em size. A decompose_state made afresh for each glyph
 * carries the current point between callbacks, because FreeType passes only where a segment ends.
 * Name lookup is a separate step that comes first: text_outline_of_font takes a path.
 */
#include "glyphoutline.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace {

bool is_file(const std::string &path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a font file counts; a directory does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Standard PostScript font names and the DejaVu faces that stand in for them.
struct alias {
    const char *name;
    const char *face;
};
const alias ALIASES[] = {
    {"Times-Roman", "DejaVuSerif"},
    {"Times-Bold", "DejaVuSerif-Bold"},
    {"Times-Italic", "DejaVuSerif-Italic"},
    {"Times-BoldItalic", "DejaVuSerif-BoldItalic"},
    {"Dutch801-Roman", "DejaVuSerif"},
    {"Helvetica", "DejaVuSans"},
    {"Helvetica-Bold", "DejaVuSans-Bold"},
    {"Helvetica-Oblique", "DejaVuSans-Oblique"},
    {"Helvetica-BoldOblique", "DejaVuSans-BoldOblique"},
    {"Courier", "DejaVuSansMono"},
    {"Courier-Bold", "DejaVuSansMono-Bold"},
    {"Courier-Oblique", "DejaVuSansMono-Oblique"},
    {"Courier-BoldOblique", "DejaVuSansMono-BoldOblique"},
};

std::string find_in_directories(const std::string &name)
{
    static const char *const SUFFIXES[] = {"", ".ttf", ".otf", ".pfb", ".pfa"};
    // Directory order outranks suffix order: name.pfa in the first directory wins over name.ttf in
    // the second.
    for (const std::string &dir : font_directories())
        for (const char *suffix : SUFFIXES) {
            std::string path = dir + "/" + name + suffix;
            if (is_file(path))
                return path;
        }
    return {};
}

// Collects the outline's segments, in font units, into the writer.
struct decompose_state {
    outline_writer *out;
    double pen_x;  // font units
    // The current point, with pen_x already added to x.
    double x = 0, y = 0;
};

// The callbacks return 0 because any other value makes FreeType stop the decomposition.
int move_to(const FT_Vector *to, void *user)
{
    auto *s = static_cast<decompose_state *>(user);
    s->out->new_subpath();
    s->x = to->x + s->pen_x;
    s->y = to->y;
    return 0;
}

int line_to(const FT_Vector *to, void *user)
{
    auto *s = static_cast<decompose_state *>(user);
    double x = to->x + s->pen_x, y = to->y;
    s->out->line(s->x, s->y, x, y);
    s->x = x;
    s->y = y;
    return 0;
}

int conic_to(const FT_Vector *c, const FT_Vector *to, void *user)
{
    auto *s = static_cast<decompose_state *>(user);
    double x = to->x + s->pen_x, y = to->y;
    s->out->quadratic(s->x, s->y, c->x + s->pen_x, c->y, x, y);
    s->x = x;
    s->y = y;
    return 0;
}

int cubic_to(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user)
{
    auto *s = static_cast<decompose_state *>(user);
    double x = to->x + s->pen_x, y = to->y;
    s->out->cubic(s->x, s->y, c1->x + s->pen_x, c1->y, c2->x + s->pen_x, c2->y, x, y);
    s->x = x;
    s->y = y;
    return 0;
}

}  // namespace

std::vector<std::string> font_directories()
{
    std::vector<std::string> dirs;
    const char *fonts = std::getenv("YOT_D_FONTS");
    // An empty variable counts as unset; an empty entry would turn the search path into "/name".
    if (fonts && *fonts)
        dirs.emplace_back(fonts);
    dirs.emplace_back("/usr/share/fonts/truetype/dejavu");
    return dirs;
}

std::string find_font_file(const std::string &name)
{
    if (name.empty())
        return {};
    // A name with a slash is final: when it is no file, neither the directories nor the aliases
    // are tried.
    if (name.find('/') != std::string::npos)
        return is_file(name) ? name : std::string();
    std::string path = find_in_directories(name);
    if (!path.empty())
        return path;
    for (const alias &a : ALIASES)
        if (name == a.name)
            return find_in_directories(a.face);
    return {};
}

std::vector<unsigned long> decode_text(const std::string &text)
{
    std::vector<unsigned long> codes;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        // The lead byte's top bits give the length; a stray continuation byte gives 0. For C3 A9
        // the length is 2, the lead leaves 3, and 3 << 6 | 0x29 is 0xE9.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        unsigned long code = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        // Checked before the loop, so a sequence cut off by the end of the text is never read past
        // it.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; k++) {
            ok = (s[i + k] & 0xC0) == 0x80;
            code = code << 6 | (s[i + k] & 0x3F);
        }
        // refuse overlong forms and values past Unicode
        static const unsigned long MIN_FOR_LEN[] = {0, 0, 0x80, 0x800, 0x10000};
        if (len > 1)
            ok = ok && code >= MIN_FOR_LEN[len] && code <= 0x10FFFF;
        // A refused sequence gives up only its first byte; the bytes after it are decoded again on
        // their own.
        if (len == 1 || !ok) {
            codes.push_back(c);
            i++;
        } else {
            codes.push_back(code);
            i += len;
        }
    }
    return codes;
}

bool text_outline_of_font(const std::string &font_path, const std::string &text,
                          outline_writer &out, std::string *error)
{
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        *error = "cannot start FreeType";
        return false;
    }
    FT_Face face;
    if (FT_New_Face(lib, font_path.c_str(), 0, &face)) {
        *error = "cannot read the font file " + font_path;
        FT_Done_FreeType(lib);
        return false;
    }
    bool ok = true;
    double units = face->units_per_EM;
    // Tested before the division by units below.
    if (!FT_IS_SCALABLE(face) || units <= 0) {
        *error = "not an outline font: " + font_path;
        ok = false;
    }
    if (ok) {
        outline_map map;
        map.scale = 1.0 / units;
        // The offset is added after scaling, so it is in ems, unlike pen_x, which stays in font
        // units.
        map.dy = -0.5;
        double line_height = face->height > 0 ? face->height : units * 1.2;
        FT_Outline_Funcs funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};
        double pen_x = 0;
        FT_UInt previous = 0;
        for (unsigned long code : decode_text(text)) {
            if (code == '\n') {
                pen_x = 0;
                previous = 0;
                // With 1000 units to the em and a height of 1200, the second baseline lies at -0.5
                // - 1.2 = -1.7.
                map.dy -= line_height / units;
                out.set_map(map);
                continue;
            }
            out.set_map(map);
            FT_UInt glyph = FT_Get_Char_Index(face, code);
            // Glyph 0 is the font's missing-glyph shape; testing it first keeps that shape from
            // being drawn. Clearing previous stops kerning across the gap.
            if (glyph == 0 ||
                FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING |
                                               FT_LOAD_NO_BITMAP) ||
                face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
                pen_x += units;
                previous = 0;
                continue;
            }
            if (previous && FT_HAS_KERNING(face)) {
                FT_Vector kern;
                // Unscaled kerning is in font units like pen_x, and must be added before the state
                // below copies the pen.
                if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &kern) == 0)
                    pen_x += kern.x;
            }
            decompose_state st{&out, pen_x};
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &st);
            pen_x += face->glyph->advance.x;
            previous = glyph;
        }
    }
    // The face goes first: closing the library also destroys its remaining faces.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

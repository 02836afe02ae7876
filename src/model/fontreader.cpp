/*
 * Turns text into outline lines and curves by interpreting the glyph programs of a loaded font,
 * and can gather the result into a NURBS curve record. Loading fills three tables in one static
 * state: character codes, the matching start positions, and a shared program of 16-bit words whose
 * operands are scrambled. Drawing walks the text, looks up each code and runs its program, which
 * reports segments through two callbacks and sets the advance that moves the pen. The tables, key,
 * pen and error code are shared, so a font must be loaded before drawing, and one text runs at a
 * time.
 */
#include "model/fontreader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "build/bezierpath.h"
#include "model/modelfile.h"
#include "model/projectenv.h"

namespace {

// The fixed constants and byte masks of the operand scrambling.
constexpr uint16_t SCRAMBLE_C1 = 0x3A71;
constexpr uint16_t SCRAMBLE_C2 = 0x1D4B;
constexpr uint16_t SCRAMBLE_C3 = 0x52C9;
constexpr uint16_t SCRAMBLE_C4 = 0x6E35;
constexpr uint16_t SCRAMBLE_C5 = 0x0F93;
constexpr uint16_t SCRAMBLE_M1 = 0xA5;
constexpr uint16_t SCRAMBLE_M2 = 0x3C;
constexpr uint16_t SCRAMBLE_M3 = 0xD2;

// Header fields.
constexpr size_t OFFSET_GLYPHS = 280;
constexpr size_t OFFSET_UNITS = 282;

struct font_state {
    // The three tables of the loaded font.
    std::vector<uint16_t> codes;
    // Word indexes into program, parallel to codes: entry i of both describes the same glyph.
    std::vector<uint32_t> offsets;
    std::vector<uint16_t> program;
    // Font units per unit of output. It divides every coordinate, so it stays positive even with
    // no font loaded.
    int32_t units = 1;
    // While a text runs.
    int32_t key = 0;
    double pen_x = 0;
    double cur_x = 0, cur_y = 0;
    // Set by a move and handed to the next line or curve, which clears it. A move by itself draws
    // nothing.
    int32_t new_subpath = 0;
    double advance = 0;
    int32_t steps = 0;  // instructions run for the current character
    int32_t depth = 0;  // composites nested
};

font_state &font()
{
    static font_state s;
    return s;
}

// A signed 16-bit big-endian header value.
int32_t header_value(const uint8_t *p)
{
    uint16_t v = 0;
    swap_halfwords(p, &v, 1);
    return static_cast<int16_t>(v);
}

// Depends on the word's position as well as the key, so equal operands at different places are
// stored differently. All sums wrap at 16 bits. For position 0 and key 0: 0x3A71 + 0xE2B5 wraps to
// 0x1D26, adding 0x52C9 gives 0x6FEF, and the final xor gives 0x6F4A.
uint16_t position_mask(int32_t position, int32_t key)
{
    uint16_t kh = static_cast<uint16_t>(static_cast<uint32_t>(key) >> 16);
    uint16_t kl = static_cast<uint16_t>(key);
    uint16_t p = static_cast<uint16_t>(position);
    uint16_t m = static_cast<uint16_t>((p ^ kh) + SCRAMBLE_C1 + static_cast<uint16_t>(kl - SCRAMBLE_C2));
    return static_cast<uint16_t>(static_cast<uint16_t>(m + SCRAMBLE_C3) ^ SCRAMBLE_M1);
}

// The operand at the word index, unscrambled, as a signed value.
int32_t operand(size_t index)
{
    const font_state &s = font();
    return static_cast<int16_t>(
        descramble_word(s.program[index], static_cast<int32_t>(index), s.key));
}

// Scales and shifts in font units, then divides by units and adds the pen. With 1000 units,
// identity scale and pen 2, the point (500, 500) becomes (2.5, 0). The pen moves in x only, and y
// = 0 lands at -0.5.
void point_of(double a, double b, double c, double d, int32_t x, int32_t y, double *px, double *py)
{
    const font_state &s = font();
    *px = (a * x + c) / s.units + s.pen_x;
    *py = (b * y + d) / s.units - 0.5;
}

// Number of operand words of each opcode below 6.
constexpr int OPERANDS[] = {1, 4, 2, 2, 6, 5};

}  // namespace

// Undoes scramble_word step by step in reverse order, so a change to either function needs the
// mirrored change in the other. At position 0 with key 0, 0x0C96 becomes 0x0CAA, 0x9E75, 0xF13F,
// 0x00D2 and finally 0.
uint16_t descramble_word(uint16_t word, int32_t position, int32_t key)
{
    uint16_t v = static_cast<uint16_t>((word ^ SCRAMBLE_M2) - SCRAMBLE_C4);
    v ^= position_mask(position, key);
    v = static_cast<uint16_t>(v + SCRAMBLE_C5);
    return static_cast<uint16_t>(v ^ SCRAMBLE_M3);
}

uint16_t scramble_word(uint16_t word, int32_t position, int32_t key)
{
    uint16_t v = static_cast<uint16_t>(word ^ SCRAMBLE_M3);
    v = static_cast<uint16_t>(v - SCRAMBLE_C5);
    v ^= position_mask(position, key);
    v = static_cast<uint16_t>(v + SCRAMBLE_C4);
    return static_cast<uint16_t>(v ^ SCRAMBLE_M2);
}

void free_font_tables()
{
    font_state &s = font();
    s.codes = {};
    s.offsets = {};
    s.program = {};
    s.units = 1;
}

// The result points into a static string that the next call rewrites, so callers copy it at once.
// The project setting wins over the environment variable, and the current directory is the last
// resort.
const char *font_directory()
{
    static std::string dir;
    dir = project_env().fonts;
    if (dir.empty()) {
        const char *env = std::getenv("YOT_D_FONTS");
        dir = env ? env : ".";
    }
    return dir.c_str();
}

// Returns 0 both when the file cannot be opened and when it does not start with a number, so the
// caller cannot tell these cases from a stored 0.
int32_t read_font_key()
{
    std::string path = std::string(font_directory()) + "/fontcode";
    FILE *f = open_read(path.c_str());
    if (!f)
        return 0;
    int key = 0;
    if (std::fscanf(f, "%d", &key) != 1)
        key = 0;
    std::fclose(f);
    return key;
}

// Replaces the loaded font. Any failure leaves the tables empty and the reason in the error code.
int32_t load_font_image(const uint8_t *data, size_t size)
{
    free_font_tables();
    set_last_error(0);
    if (size < FONT_HEADER_SIZE) {
        set_last_error(FONT_ERR_SHORT);
        return 0;
    }
    if (data[0] != 0x42 || data[1] != 0x5A || data[2] != 0x00 || data[3] != 0x01) {
        set_last_error(FONT_ERR_FORMAT);
        return 0;
    }
    int32_t n = header_value(data + OFFSET_GLYPHS);
    int32_t units = header_value(data + OFFSET_UNITS);
    if (n < 0 || units <= 0) {
        set_last_error(FONT_ERR_FORMAT);
        return 0;
    }
    // Each glyph takes 2 bytes of code and 4 of offset, so 2 glyphs need 12 bytes. The subtraction
    // below cannot wrap, because the header size was checked first.
    size_t tables = 6 * static_cast<size_t>(n);
    if (size - FONT_HEADER_SIZE < tables) {
        set_last_error(FONT_ERR_SHORT);
        return 0;
    }
    font_state &s = font();
    try {
        const uint8_t *p = data + FONT_HEADER_SIZE;
        s.codes.resize(static_cast<size_t>(n));
        s.offsets.resize(static_cast<size_t>(n));
        swap_halfwords(p, s.codes.data(), static_cast<size_t>(n));
        p += 2 * static_cast<size_t>(n);
        swap_words(p, s.offsets.data(), static_cast<size_t>(n));
        p += 4 * static_cast<size_t>(n);
        // Everything after the tables is program; an odd last byte is dropped.
        size_t words = (size - FONT_HEADER_SIZE - tables) / 2;
        s.program.resize(words);
        swap_halfwords(p, s.program.data(), words);
    } catch (const std::bad_alloc &) {
        free_font_tables();
        set_last_error(FONT_ERR_MEMORY);
        return 0;
    }
    s.units = units;
    return 1;
}

int32_t load_font_file(const char *path)
{
    free_font_tables();
    set_last_error(0);
    FILE *f = open_read_reported(path);
    if (!f)
        return 0;
    struct stat st;
    std::vector<uint8_t> data;
    int32_t ok = 0;
    if (::fstat(fileno(f), &st) != 0 || st.st_size < 0) {
        set_last_error(FONT_ERR_MEMORY);
    } else {
        try {
            // A file that is shorter than fstat said loads as what was read
            // (the image checks report the missing data).
            data.resize(static_cast<size_t>(st.st_size));
            data.resize(std::fread(data.data(), 1, data.size(), f));
            ok = 1;
        } catch (const std::bad_alloc &) {
            set_last_error(FONT_ERR_MEMORY);
        }
    }
    std::fclose(f);
    if (!ok)
        return 0;
    return load_font_image(data.data(), data.size());
}

// A linear search in which the first of duplicate codes wins.
int32_t find_glyph(int32_t code)
{
    const font_state &s = font();
    for (size_t i = 0; i < s.codes.size(); i++)
        if (s.codes[i] == code)
            return static_cast<int32_t>(i);
    return -1;
}

// Runs one glyph and calls itself for components. It returns 0 only when the code has no glyph; a
// run stopped by an error also returns 1, so callers look at last_error().
int32_t run_glyph(int32_t code, double a, double b, double c, double d, int32_t composite,
                  font_line_func line, font_curve_func curve)
{
    font_state &s = font();
    int32_t index = find_glyph(code);
    if (index < 0) {
        // A missing component leaves the advance of the composite glyph alone.
        if (!composite)
            s.advance = 1.0;
        return 0;
    }
    size_t pos = s.offsets[static_cast<size_t>(index)];
    const size_t size = s.program.size();
    for (;;) {
        if (pos >= size) {
            set_last_error(FONT_ERR_SHORT);  // no end mark before the end of the program
            return 1;
        }
        // Components count towards the same total, since the counter is reset only per character.
        // The nesting limit alone would not bound a glyph that names many components at every
        // level.
        if (++s.steps > FONT_MAX_STEPS) {
            set_last_error(FONT_ERR_FORMAT);
            return 1;
        }
        // Opcodes are stored plain; only operands are scrambled. A word of 0x8000 or above is
        // negative here and ends the glyph.
        int32_t op = static_cast<int16_t>(s.program[pos++]);
        if (op < 0)
            return 1;
        if (op >= 6) {
            std::fprintf(stderr, "unknown index\n");
            continue;
        }
        // pos is at most size here, so the unsigned difference cannot wrap.
        if (static_cast<size_t>(OPERANDS[op]) > size - pos) {
            set_last_error(FONT_ERR_SHORT);
            return 1;
        }
        int32_t v[6];
        for (int i = 0; i < OPERANDS[op]; i++)
            v[i] = operand(pos + static_cast<size_t>(i));
        pos += static_cast<size_t>(OPERANDS[op]);
        double x, y, x1, y1, x2, y2;
        switch (op) {
        case 0:
            // Only the outer glyph sets the advance, so a component's own width does not move the
            // pen. 600 with 1000 units gives 0.6.
            if (!composite)
                s.advance = static_cast<double>(v[0]) / s.units;
            break;
        case 1:
            // The four operands were already skipped above and have no effect on the outline.
            break;
        case 2:
            point_of(a, b, c, d, v[0], v[1], &s.cur_x, &s.cur_y);
            s.new_subpath = 1;
            break;
        case 3:
            point_of(a, b, c, d, v[0], v[1], &x, &y);
            if (line)
                line(s.cur_x, s.cur_y, x, y, s.new_subpath);
            s.new_subpath = 0;
            s.cur_x = x;
            s.cur_y = y;
            break;
        case 4:
            point_of(a, b, c, d, v[0], v[1], &x1, &y1);
            point_of(a, b, c, d, v[2], v[3], &x2, &y2);
            point_of(a, b, c, d, v[4], v[5], &x, &y);
            if (curve)
                curve(s.cur_x, s.cur_y, x1, y1, x2, y2, x, y, s.new_subpath);
            s.new_subpath = 0;
            s.cur_x = x;
            s.cur_y = y;
            break;
        case 5: {
            if (s.depth >= FONT_MAX_NESTING) {
                set_last_error(FONT_ERR_FORMAT);  // a cycle, or nesting no font needs
                return 1;
            }
            // Scales are in 256ths: 256 keeps the size and 128 halves it. The next two operands
            // are the offset in font units, the last the component's code.
            double sx = v[0] / 256.0, sy = v[1] / 256.0;
            s.depth++;
            run_glyph(v[4], a * sx, b * sy, sx * c + v[2], sy * d + v[3], 1, line, curve);
            s.depth--;
            // A missing component sets no error, so the rest of the composite is still drawn; a
            // real error unwinds through all levels.
            if (last_error() != 0)
                return 1;
            break;
        }
        }
    }
}

// Does nothing while an error is pending, so a failed load cannot draw. An error midway stops the
// text, but segments already reported stay with the callbacks.
void draw_loaded_text(const char *text, int32_t key, font_line_func line, font_curve_func curve)
{
    font_state &s = font();
    if (!text || !*text || last_error() != 0)
        return;
    s.key = key;
    s.pen_x = 0;
    s.new_subpath = 0;
    s.depth = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && last_error() == 0) {
        int32_t code = *p++;
        // A backslash with digits gives a code in decimal, taking all digits that follow: "\65A"
        // is code 65, then the letter A. A backslash without a digit is an ordinary character.
        if (code == '\\' && *p >= '0' && *p <= '9') {
            code = 0;
            // Stopping the growth above 0xFFFFF keeps the value within 32 bits while it still
            // exceeds every 16-bit code.
            for (; *p >= '0' && *p <= '9'; p++)
                if (code <= 0xFFFFF)  // larger numbers name no glyph; keep them large
                    code = code * 10 + (*p - '0');
        }
        s.advance = 0;
        s.steps = 0;
        s.cur_x = s.pen_x;
        s.cur_y = -0.5;
        run_glyph(code, 1, 1, 0, 0, 0, line, curve);
        s.pen_x += s.advance;
    }
}

// The advance of the last character drawn, which remains readable after the tables are freed.
double glyph_advance() { return font().advance; }

// The font lives only for this call: whatever was loaded before is replaced, and the tables are
// freed even when loading or drawing fails.
void text_to_outline(const char *font_file, const char *text, font_line_func line,
                     font_curve_func curve)
{
    int32_t key = read_font_key();
    std::string path = std::string(font_directory()) + "/" + (font_file ? font_file : "");
    if (load_font_file(path.c_str()))
        draw_loaded_text(text, key, line, curve);
    free_font_tables();
}

// The path must be begun before drawing, since both callbacks add to it, and it is ended even if
// no segment arrived.
nurbs *font_text_to_curves(const char *font_file, const char *text)
{
    begin_bezier_path();
    text_to_outline(font_file, text, add_bezier_line, add_bezier_segment);
    return end_bezier_path();
}

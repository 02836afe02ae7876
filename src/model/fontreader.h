// The built-in reader of outline font files: one font file is loaded, the
// glyph program of each character of a text is run, and its lines and cubic
// segments go to the Bezier path builder (or to functions of the caller).
//
// The font file (multi-byte values after the first four bytes big-endian):
//   0    2   bytes 0x42 0x5A         identification
//   2    2   bytes 0x00 0x01
//   280  2   N, number of glyphs (signed 16-bit)
//   282  2   U, font units per em (signed 16-bit)
//   508  2N  glyph codes, 16-bit
//   +2N  4N  glyph start offsets in words of the glyph program, 32-bit
//   +6N  ..  the glyph program: 16-bit words (a trailing odd byte is unused)
// A glyph is a sequence of instructions from its offset up to a negative
// opcode word. Opcodes are plain; each operand word is scrambled with its
// own word index in the program and the font key (descramble_word).
//   0 A               advance A / U (ignored inside a composite)
//   1 four operands   skipped
//   2 x y             move to (x, y): the next segment starts a sub-path
//   3 x y             line to (x, y)
//   4 x1 y1 x2 y2 x3 y3   cubic segment to (x3, y3)
//   5 sx sy tx ty code    the glyph of code, scaled by sx/256, sy/256 and
//                         offset by (tx, ty)
//   6 and above       "unknown index" on standard error, then the next word
// A glyph point (x, y) under the transform (a, b, c, d) lands at
// ((a x + c) / U + pen x, (b y + d) / U - 0.5).
//
// Errors go to the last-error word, which the directory lister shares:
// 952 data missing (a short file, or a glyph that runs past the end of the
// program), 953 out of memory or no file size, 954 a bad file (wrong
// identification, N < 0, U <= 0, composites nested deeper than
// FONT_MAX_NESTING or a glyph running more than FONT_MAX_STEPS
// instructions). Each load starts with the word cleared, so an earlier
// error of the lister or of another font never disables the reader.
#pragma once

#include <cstddef>
#include <cstdint>

struct nurbs;

inline constexpr int32_t FONT_HEADER_SIZE = 508;
inline constexpr int32_t FONT_ERR_SHORT = 952;
inline constexpr int32_t FONT_ERR_MEMORY = 953;
inline constexpr int32_t FONT_ERR_FORMAT = 954;
// Deepest chain of composites within composites.
inline constexpr int32_t FONT_MAX_NESTING = 8;
// Most instructions one character of a text may run, composites included.
inline constexpr int32_t FONT_MAX_STEPS = 1 << 16;

using font_line_func = void (*)(double x0, double y0, double x1, double y1, int32_t new_subpath);
using font_curve_func = void (*)(double x0, double y0, double x1, double y1, double x2, double y2,
                                 double x3, double y3, int32_t new_subpath);

// The outline curves of a text in a font file of the fonts directory
// (further sub-paths on the Next chain), or null.
nurbs *font_text_to_curves(const char *font_file, const char *text);

// Runs the glyphs of the text in the font file of the fonts directory and
// hands their segments to the two functions. In the text a backslash
// followed by decimal digits stands for the character of that code.
void text_to_outline(const char *font_file, const char *text, font_line_func line,
                     font_curve_func curve);

// The fonts directory: the project environment's, else YOT_D_FONTS, else
// the working directory.
const char *font_directory();

// The number in the file "fontcode" of the fonts directory; 0 when the file
// is missing or holds no number.
int32_t read_font_key();

// Loads the font file; 1 on success, else 0 (the error in the last-error
// word; a file that cannot be opened is reported by the opener and leaves
// the word 0).
int32_t load_font_file(const char *path);
// Loads a font from its bytes (the same checks and errors).
int32_t load_font_image(const uint8_t *data, size_t size);

// Index of the first glyph with the code, -1 when there is none.
int32_t find_glyph(int32_t code);

// Runs the glyph of the code under the transform (a, b, c, d); 0 when the
// font has no such glyph (the advance is then 1.0), else 1.
int32_t run_glyph(int32_t code, double a, double b, double c, double d, int32_t composite,
                  font_line_func line, font_curve_func curve);

// Runs the text with the loaded tables and the key (text_to_outline
// without the loading): the pen starts at 0 and moves by each advance.
void draw_loaded_text(const char *text, int32_t key, font_line_func line, font_curve_func curve);

// The advance of the glyph run last, in ems.
double glyph_advance();

void free_font_tables();

void set_last_error(int32_t code);
int32_t last_error();

// The scrambling of operand words: descramble_word undoes scramble_word for
// the same position (word index in the program) and key.
uint16_t descramble_word(uint16_t word, int32_t position, int32_t key);
uint16_t scramble_word(uint16_t word, int32_t position, int32_t key);

// Small outline font files for the font reader's tests and fuzz seeds: a
// header, the code and offset tables and a glyph program whose operand words
// are scrambled with their word index and the key.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/fontreader.h"

struct font_glyph {
    uint16_t code;
    // Instructions: each an opcode followed by its operands; the end mark
    // (-1) is added.
    std::vector<std::vector<int16_t>> instructions;
};

struct font_image {
    int32_t glyphs = INT32_MIN;  // N as stored; INT32_MIN: the number of glyphs given
    int16_t units = 1000;
    uint8_t magic[4] = {0x42, 0x5A, 0x00, 0x01};
    int32_t key = 0;
    std::vector<font_glyph> glyph_list;
    // Offsets to store instead of the real ones (index -> offset).
    std::vector<std::pair<size_t, uint32_t>> offset_override;
    bool no_end_marks = false;
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

inline std::vector<uint8_t> build_font(const font_image &f)
{
    size_t n = f.glyph_list.size();
    std::vector<uint16_t> program;
    std::vector<uint32_t> offsets;
    for (const font_glyph &g : f.glyph_list) {
        offsets.push_back(static_cast<uint32_t>(program.size()));
        for (const auto &ins : g.instructions)
            for (size_t i = 0; i < ins.size(); i++) {
                uint16_t w = static_cast<uint16_t>(ins[i]);
                if (i > 0)
                    w = scramble_word(w, static_cast<int32_t>(program.size()), f.key);
                program.push_back(w);
            }
        if (!f.no_end_marks)
            program.push_back(0xFFFF);
    }
    for (const auto &[i, off] : f.offset_override)
        offsets[i] = off;
    std::vector<uint8_t> b(FONT_HEADER_SIZE + 6 * n + 2 * program.size(), 0);
    for (int i = 0; i < 4; i++)
        b[static_cast<size_t>(i)] = f.magic[i];
    put16(b, 280, static_cast<uint16_t>(f.glyphs == INT32_MIN ? static_cast<int32_t>(n) : f.glyphs));
    put16(b, 282, static_cast<uint16_t>(f.units));
    size_t at = FONT_HEADER_SIZE;
    for (const font_glyph &g : f.glyph_list) {
        put16(b, at, g.code);
        at += 2;
    }
    for (uint32_t off : offsets) {
        put16(b, at, static_cast<uint16_t>(off >> 16));
        put16(b, at + 2, static_cast<uint16_t>(off));
        at += 4;
    }
    for (uint16_t w : program) {
        put16(b, at, w);
        at += 2;
    }
    return b;
}

inline bool write_bytes(const std::string &path, const std::vector<uint8_t> &b)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// A square glyph of side 500 units with its corner at (100, 0), advance 600.
inline font_glyph square_glyph(uint16_t code)
{
    return {code, {{0, 600}, {2, 100, 0}, {3, 600, 0}, {3, 600, 500}, {3, 100, 500}, {3, 100, 0}}};
}

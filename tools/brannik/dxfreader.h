// DXF group reader: delivers the drawing one (code, value) group at a time,
// with a push-back of one group, and the stop code with its messages.
#pragma once

#include "state.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace brannik {

// Reads the next group; returns its code and leaves the value (without its
// line end) in cv().value. Returns -1 at the end of input, and also when a
// group code is not a number (stop code 7, with a message naming the line).
int32_t read_group(std::FILE* in);

// The same, except that the value is read only for group 0 and the codes
// `wanted` accepts; for other codes it is skipped and left empty.
int32_t read_group_code(std::FILE* in, bool (*wanted)(int32_t code));

// Hands the last group back: the next read_group delivers it again.
void push_back_group();

// Starts reading the input again from its beginning.
void rewind_reader(std::FILE* in);

void set_stop_code(int32_t code);

// 1 when the word is non-zero, 0 when it is zero; 0 with stop code 2 (a read
// error) when there is no word.
int check_entry(const int32_t* word);

// True when the current value is exactly the keyword. Every group of the
// drawing meets a few of these, so the test is inline.
inline bool value_is(const char* keyword)
{
    const std::string_view v = cv().value;
    const std::size_t n = std::strlen(keyword);
    return v.size() == n && std::memcmp(v.data(), keyword, n) == 0;
}

// Numbers of a value: decimal, leading blanks accepted, text without a number
// gives 0; non-finite floats give 0; integers are clamped to 32 bits. A value
// that is not wholly a number (trailing text, an empty line) is named on
// standard error with its line and the number it is read as.
float value_float();
int32_t value_int();

int32_t current_layer_index(int32_t value, int store);
int32_t current_block_index(int32_t value, int store);

int32_t count_known_entities();
void print_entity_counts();

} // namespace brannik

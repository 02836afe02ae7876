#include "dxfreader.h"

#include "base/escapebytes.h"
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace brannik {
namespace {

const char* const kStopMessages[] = {
    "End file Check",
    "End file",
    "!! File read error",
    "!! can't allocate memory",
    "Unknown entity block",
    "!! can't allocate memory for 3dface in face_list",
    "!! can't open dxf file. ",
    "!! group code is not a number",
};

constexpr std::size_t kBlockSize = 1 << 18;
// Bytes after the block that may be read: a newline right after the bytes
// read stops every scan there, and lines are searched a word of eight bytes
// at a time.
constexpr std::size_t kBlockSlack = 16;

// The block the drawing is read into, one for the process: a run (or a
// fuzzing input) does not allocate and clear it anew.
char* g_block = nullptr;

inline char* read_block()
{
    if (!g_block)
        g_block = new char[kBlockSize + kBlockSlack]();
    return g_block;
}

bool in_block(const char* p)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(read_block());
    return at >= start && at < start + kBlockSize + kBlockSlack;
}

// Reads the next block of the stream. A value that stands in the block is
// kept aside first.
void refill(std::FILE* in)
{
    Converter& c = cv();
    if (!c.value.empty() && in_block(c.value.data())) {
        c.value_store.assign(c.value);
        c.value = c.value_store;
    }
    LineBuffer& b = c.lines;
    char* block = read_block();
    b.pos = 0;
    b.end = std::fread(block, 1, kBlockSize, in);
    block[b.end] = '\n';
}

// The first newline in [p, end), or null. Reads whole words, up to seven
// bytes past `end` (inside the block's slack): a word's lowest byte equal to
// the newline is found exactly by the borrow trick.
inline const char* find_newline(const char* p, const char* end)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    for (; p < end; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const uint64_t x = w ^ (kOnes * '\n');
        const uint64_t hit = (x - kOnes) & ~x & (kOnes * 0x80);
        if (hit) {
            const char* nl = p + (__builtin_ctzll(hit) >> 3);
            return nl < end ? nl : nullptr;
        }
    }
    return nullptr;
}

// The next line when the block holds all of it (the usual case): its text
// without the line end, read where it stands. False when the line runs past
// the block (or the block is another stream's), leaving everything as it was.
inline bool line_in_block(std::FILE* in, const char*& text, std::size_t& len)
{
    LineBuffer& b = cv().lines;
    if (b.file != in || b.pos >= b.end)
        return false;
    const char* start = read_block() + b.pos;
    const char* nl = find_newline(start, read_block() + b.end);
    if (!nl)
        return false;
    len = static_cast<std::size_t>(nl - start);
    b.pos += len + 1;
    if (len > 0 && start[len - 1] == '\r')
        --len;
    text = start;
    ++cv().line_number;
    return true;
}

// Reads one physical line of any length; cuts a CR LF or LF ending. The
// stream is read a block at a time; a line is copied out of the block once.
[[gnu::noinline]] bool read_dxf_line(std::FILE* in, std::string& line)
{
    const char* text;
    std::size_t len;
    if (line_in_block(in, text, len)) {
        line.assign(text, len);
        return true;
    }
    LineBuffer& b = cv().lines;
    if (b.file != in) {
        b.file = in;
        b.pos = b.end = 0;
    }
    const char* block = read_block();
    line.clear();
    for (;;) {
        const char* start = block + b.pos;
        const std::size_t left = b.end - b.pos;
        const char* nl = find_newline(start, start + left);
        if (nl) {
            line.append(start, static_cast<std::size_t>(nl - start));
            b.pos += static_cast<std::size_t>(nl - start) + 1;
            break;
        }
        line.append(start, left);
        refill(in);
        if (b.end == 0) {
            if (line.empty())
                return false;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    ++cv().line_number;
    return true;
}

bool parse_code_slowly(const std::string& line, int32_t& code)
{
    const char* s = line.c_str();
    char* end = nullptr;
    errno = 0;
    long lv = std::strtol(s, &end, 10);
    if (end == s || errno != 0 || lv < INT32_MIN || lv > INT32_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    code = static_cast<int32_t>(lv);
    return true;
}

// A group code: an optionally signed decimal number with blanks around it.
// The common form, blanks and a few digits, is read directly from the line's
// bytes; any other form goes through strtol.
bool parse_code(const char* s, std::size_t n, int32_t& code)
{
    const char* p = s;
    const char* end = s + n;
    while (p < end && *p == ' ')
        ++p;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    int64_t v = 0;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 10)
        v = v * 10 + (*p++ - '0');
    const char* after = p;
    while (p < end && *p == ' ')
        ++p;
    if (after != digits && p == end && !(after < end && *after >= '0' && *after <= '9')) {
        v = negative ? -v : v;
        if (v >= INT32_MIN && v <= INT32_MAX) {
            code = static_cast<int32_t>(v);
            return true;
        }
    }
    return parse_code_slowly(std::string(s, n), code);
}

int32_t end_of_input()
{
    Converter& c = cv();
    set_stop_code(kStopEndFile);
    c.last_code = -1;
    return -1;
}

} // namespace

namespace {

// Skips one line; false at the end of input.
bool skip_dxf_line(std::FILE* in)
{
    const char* text;
    std::size_t len;
    if (line_in_block(in, text, len))
        return true;
    LineBuffer& b = cv().lines;
    if (b.file != in) {
        b.file = in;
        b.pos = b.end = 0;
    }
    const char* block = read_block();
    bool any = false;
    for (;;) {
        const char* start = block + b.pos;
        const std::size_t left = b.end - b.pos;
        const char* nl = find_newline(start, start + left);
        if (nl) {
            b.pos += static_cast<std::size_t>(nl - start) + 1;
            break;
        }
        any = any || left > 0;
        refill(in);
        if (b.end == 0) {
            if (!any)
                return false;
            break;
        }
    }
    ++cv().line_number;
    return true;
}

// The usual group code line, wholly in the block: blanks, one to nine
// digits, the line end. Such a code reads as the general reading would
// read it; anything else is left to that. The newline after the block's
// bytes ends every loop.
inline bool plain_code_in_block(std::FILE* in, int32_t& code)
{
    LineBuffer& b = cv().lines;
    if (b.file != in)
        return false;
    const char* block = read_block();
    const char* p = block + b.pos;
    while (*p == ' ')
        ++p;
    const char* digits = p;
    uint32_t v = 0;
    while (static_cast<unsigned char>(*p - '0') < 10)
        v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    if (p == digits || p - digits > 9)
        return false;
    if (*p == '\r')
        ++p;
    if (*p != '\n' || p >= block + b.end)
        return false;
    b.pos = static_cast<std::size_t>(p + 1 - block);
    ++cv().line_number;
    code = static_cast<int32_t>(v);
    return true;
}

// The next line as the current value; false (the value empty) at the end of
// input.
bool read_value(std::FILE* in)
{
    Converter& c = cv();
    c.value = {};
    const char* text;
    std::size_t len;
    if (line_in_block(in, text, len)) {
        c.value = std::string_view(text, len);
        return true;
    }
    const bool read = read_dxf_line(in, c.value_store);
    c.value = c.value_store;
    return read;
}

// A group code line of any other form, or one that runs past the block.
[[gnu::noinline]] int32_t read_code_slowly(std::FILE* in)
{
    Converter& c = cv();
    const char* text = nullptr;
    std::size_t len = 0;
    if (!line_in_block(in, text, len)) {
        if (!read_dxf_line(in, c.code_line))
            return end_of_input();
        text = c.code_line.data();
        len = c.code_line.size();
    }
    int32_t code = 0;
    const bool number = parse_code(text, len, code);
    // Group codes of a drawing file are never negative; -1 is the reader's
    // own end of input.
    if (!number || code < 0) {
        if (c.bad_line != c.line_number) {
            c.bad_line = c.line_number;
            std::fprintf(stderr, "brannik: line %ld: group code \"%.40s\" is %s; "
                                 "the drawing is read up to here\n",
                         c.line_number, escape_bytes(std::string_view(text, std::min<std::size_t>(len, 40))).c_str(),
                         number ? "negative" : "not a number");
        }
        c.bad_input = true;
        c.reader_dead = true;
        set_stop_code(kStopBadGroup);
        c.last_code = -1;
        return -1;
    }
    return code;
}

// The code of the next group, or -1 at the end of input or at a malformed code.
inline int32_t read_code(std::FILE* in)
{
    Converter& c = cv();
    c.prev_section = c.last_code == 0 && value_is("SECTION");
    int32_t code;
    if (plain_code_in_block(in, code))
        return code;
    return read_code_slowly(in);
}

} // namespace

int32_t read_group(std::FILE* in)
{
    Converter& c = cv();
    if (c.pushed_back) {
        c.pushed_back = false;
        return c.last_code;
    }
    if (c.reader_dead)
        return end_of_input();
    const int32_t code = read_code(in);
    if (code < 0)
        return code;
    if (!read_value(in))
        return end_of_input();
    if (code == 0 && c.value.starts_with("EOF"))
        c.eof_seen = true;
    c.last_code = code;
    return code;
}

int32_t read_group_code(std::FILE* in, bool (*wanted)(int32_t code))
{
    Converter& c = cv();
    if (c.pushed_back || c.reader_dead)
        return read_group(in);
    const int32_t code = read_code(in);
    if (code < 0)
        return code;
    if (code == 0 || wanted(code)) {
        if (!read_value(in))
            return end_of_input();
        if (code == 0 && c.value.starts_with("EOF"))
            c.eof_seen = true;
    } else {
        c.value = {};
        if (!skip_dxf_line(in))
            return end_of_input();
    }
    c.last_code = code;
    return code;
}

void push_back_group() { cv().pushed_back = true; }

void rewind_reader(std::FILE* in)
{
    Converter& c = cv();
    std::rewind(in);
    c.lines.pos = c.lines.end = 0;
    c.lines.file = in;
    read_block()[0] = '\n';
    c.pushed_back = false;
    c.reader_dead = false;
    c.line_number = 0;
    c.last_code = -1;
    c.value = {};
}

void set_stop_code(int32_t code)
{
    Converter& c = cv();
    c.stop_code = code;
    if (c.verbose && code >= 0 && code < static_cast<int32_t>(std::size(kStopMessages)))
        std::fprintf(stderr, "%s\n", kStopMessages[code]);
}

int check_entry(const int32_t* word)
{
    if (!word) {
        set_stop_code(kStopReadError);
        return 0;
    }
    return *word != 0;
}

namespace {

// Takes the run of digits at q into m (m times ten to the run's length, plus
// the run) and moves q past it; returns the run's length. The byte after the
// value is never a digit. m may wrap for runs too long to be used.
inline int take_digits(const char*& q, uint64_t& m)
{
    const char* first = q;
    while (static_cast<unsigned char>(*q - '0') < 10)
        m = m * 10 + static_cast<uint64_t>(*q++ - '0');
    return static_cast<int>(q - first);
}

// Most values are short decimals: blanks, a sign, digits with a point among
// them, blanks. With at most 15 digits and no exponent, the digits as an
// integer divided by a power of ten is the exactly rounded value (both are
// exact doubles, and the division rounds once). False for any other text.
bool plain_decimal(std::string_view text, double& v)
{
    const char* q = text.data();
    const char* end = q + text.size();
    while (*q == ' ' || *q == '\t')
        ++q;
    const bool negative = *q == '-';
    if (negative)
        ++q;
    uint64_t m = 0;
    int digits = take_digits(q, m), fraction = 0;
    if (*q == '.' && q < end) {
        ++q;
        fraction = take_digits(q, m);
        digits += fraction;
    }
    while (*q == ' ' || *q == '\t')
        ++q;
    if (q != end || digits == 0 || digits > 15)
        return false;
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    v = static_cast<double>(m) / kPowers[fraction];
    if (negative)
        v = -v;
    return true;
}

// Other decimal numbers are read by from_chars, which rounds exactly as
// strtod does; anything else (hexadecimal, out of range, trailing text)
// takes strtod's own reading.
double other_number(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && (*p == '-' || *p == '.' || (*p >= '0' && *p <= '9'))) {
        double v = 0;
        const auto r = std::from_chars(p, end, v, std::chars_format::general);
        const char* q = r.ptr;
        while (q < end && (*q == ' ' || *q == '\t'))
            ++q;
        if (r.ec == std::errc() && q == end && r.ptr != p)
            return v;
    }
    return std::strtod(std::string(text).c_str(), nullptr);
}

// True when the text is one number as strtod (or, for integers, strtol)
// reads it, with nothing but blanks around it.
bool wholly_a_number(std::string_view text, bool integer)
{
    const std::string copy(text);
    const char* s = copy.c_str();
    char* end = nullptr;
    if (integer)
        (void)std::strtol(s, &end, 10);
    else
        (void)std::strtod(s, &end);
    if (end == s)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0' && end == s + copy.size();
}

// A value that must be a number but is not wholly one is read as the
// standard conversion reads it (its leading number, else 0), and named with
// its line so that a damaged drawing is not taken silently.
void warn_not_a_number(std::string_view text, const char* used)
{
    std::fprintf(stderr, "brannik: line %ld: \"%s\" is not a number; %s is used\n", cv().line_number,
                 escape_bytes(text.substr(0, 40)).c_str(), used);
}

} // namespace

float value_float()
{
    Converter& c = cv();
    double v = 0;
    if (c.value.empty() || !plain_decimal(c.value, v)) {
        v = c.value.empty() ? 0.0 : other_number(c.value);
        if (!wholly_a_number(c.value, false) && std::isfinite(static_cast<float>(v))) {
            char used[32];
            std::snprintf(used, sizeof used, "%g", static_cast<double>(static_cast<float>(v)));
            warn_not_a_number(c.value, used);
            return static_cast<float>(v);
        }
    }
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) {
        std::fprintf(stderr, "brannik: line %ld: the number \"%s\" is out of range; 0 is used\n",
                     c.line_number, escape_bytes(c.value.substr(0, 40)).c_str());
        return 0.0f;
    }
    return f;
}

int32_t value_int()
{
    errno = 0;
    long v = std::strtol(std::string(cv().value).c_str(), nullptr, 10);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    if (!wholly_a_number(cv().value, true))
        warn_not_a_number(cv().value, std::to_string(v).c_str());
    return static_cast<int32_t>(v);
}

int32_t current_layer_index(int32_t value, int store)
{
    if (store)
        cv().current_layer = value;
    return cv().current_layer;
}

int32_t current_block_index(int32_t value, int store)
{
    if (store)
        cv().current_block = value;
    return cv().current_block;
}

int32_t count_known_entities()
{
    Converter& c = cv();
    if (c.verbose && c.counters[kCntAmeSol] != 0)
        std::fprintf(stderr, "Warning !!!!!! This file contains AME solids which are not supported yet\n");
    if (c.verbose && c.counters[kCntPoint] != 0)
        std::fprintf(stderr, "Warning !!!!!! This file contains POINTS which are not supported \n");
    int64_t sum = 0;
    for (int i = 0; i < kCounterCount; ++i)
        if (i != kCntPoint)
            sum += c.counters[i];
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

void print_entity_counts()
{
    static const char* const formats[kCounterCount] = {
        "0:polyline %d;\n", "0:circles  %d;\n", "0:solids   %d;\n", "0:trace    %d;\n",
        "0:arc      %d;\n", "0:points   %d;\n", "0:line     %d;\n", "0:3dline   %d;\n",
        "0:3dface   %d;\n", "0:inserts  %d;\n", "0:text     %d;\n", "0:ame      %d;\n",
    };
    for (int i = 0; i < kCounterCount; ++i)
        std::printf(formats[i], cv().counters[i]);
}

} // namespace brannik

#include "dxfreader.h"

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

// The block the drawing is read into, one for the process: a run (or a
// fuzzing input) does not allocate and clear it anew.
std::vector<char>& read_block()
{
    static std::vector<char>* block = new std::vector<char>(kBlockSize);
    return *block;
}

// Reads one physical line of any length; cuts a CR LF or LF ending. The
// stream is read a block at a time; a line is copied out of the block once.
bool read_dxf_line(std::FILE* in, std::string& line)
{
    LineBuffer& b = cv().lines;
    if (b.file != in) {
        b.file = in;
        b.pos = b.end = 0;
    }
    std::vector<char>& block = read_block();
    {   // The usual case: the whole line is in the block.
        const char* start = block.data() + b.pos;
        const std::size_t left = b.end - b.pos;
        const char* nl = left ? static_cast<const char*>(std::memchr(start, '\n', left)) : nullptr;
        if (nl) {
            std::size_t len = static_cast<std::size_t>(nl - start);
            b.pos += len + 1;
            if (len > 0 && start[len - 1] == '\r')
                --len;
            line.assign(start, len);
            ++cv().line_number;
            return true;
        }
    }
    line.clear();
    for (;;) {
        const char* start = block.data() + b.pos;
        const std::size_t left = b.end - b.pos;
        const char* nl = left ? static_cast<const char*>(std::memchr(start, '\n', left)) : nullptr;
        if (nl) {
            line.append(start, static_cast<std::size_t>(nl - start));
            b.pos += static_cast<std::size_t>(nl - start) + 1;
            break;
        }
        line.append(start, left);
        b.pos = 0;
        b.end = std::fread(block.data(), 1, block.size(), in);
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
    LineBuffer& b = cv().lines;
    if (b.file != in) {
        b.file = in;
        b.pos = b.end = 0;
    }
    std::vector<char>& block = read_block();
    bool any = false;
    for (;;) {
        const char* start = block.data() + b.pos;
        const std::size_t left = b.end - b.pos;
        const char* nl = left ? static_cast<const char*>(std::memchr(start, '\n', left)) : nullptr;
        if (nl) {
            b.pos += static_cast<std::size_t>(nl - start) + 1;
            break;
        }
        any = any || left > 0;
        b.pos = 0;
        b.end = std::fread(block.data(), 1, block.size(), in);
        if (b.end == 0) {
            if (!any)
                return false;
            break;
        }
    }
    ++cv().line_number;
    return true;
}

// The code of the next group, or -1 at the end of input or at a malformed code.
int32_t read_code(std::FILE* in)
{
    Converter& c = cv();
    c.prev_section = c.last_code == 0 && c.value == "SECTION";
    // A code line wholly inside the block is read where it stands.
    LineBuffer& b = c.lines;
    const char* text = nullptr;
    std::size_t len = 0;
    const char* start = read_block().data() + b.pos;
    const char* nl = b.file == in && b.pos < b.end
                         ? static_cast<const char*>(std::memchr(start, '\n', b.end - b.pos))
                         : nullptr;
    if (nl) {
        text = start;
        len = static_cast<std::size_t>(nl - start);
        b.pos += len + 1;
        if (len > 0 && text[len - 1] == '\r')
            --len;
        ++c.line_number;
    } else {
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
                         c.line_number, std::string(text, std::min<std::size_t>(len, 40)).c_str(),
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
    if (!read_dxf_line(in, c.value))
        return end_of_input();
    if (code == 0 && c.value.compare(0, 3, "EOF") == 0)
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
        if (!read_dxf_line(in, c.value))
            return end_of_input();
        if (code == 0 && c.value.compare(0, 3, "EOF") == 0)
            c.eof_seen = true;
    } else {
        if (!skip_dxf_line(in))
            return end_of_input();
        c.value.clear();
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
    c.pushed_back = false;
    c.reader_dead = false;
    c.line_number = 0;
    c.last_code = -1;
    c.value.clear();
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

float value_float()
{
    Converter& c = cv();
    // Plain decimal numbers are read by from_chars, which rounds exactly as
    // strtod does; anything else (hexadecimal, out of range, trailing text)
    // takes strtod's own reading.
    const char* s = c.value.data();
    const char* end = s + c.value.size();
    const char* p = s;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    double v = 0;
    bool done = false;
    // Most values are short decimals: with at most 15 digits and no exponent,
    // the digits as an integer divided by a power of ten is the exactly
    // rounded value (both are exact doubles, and the division rounds once).
    {
        const char* q = p;
        const bool negative = q < end && *q == '-';
        if (negative)
            ++q;
        uint64_t m = 0;
        const char* first = q;
        while (q < end && static_cast<unsigned char>(*q - '0') < 10)
            m = m * 10 + static_cast<uint64_t>(*q++ - '0');
        int digits = static_cast<int>(q - first), fraction = 0;
        if (q < end && *q == '.') {
            const char* f = ++q;
            while (q < end && static_cast<unsigned char>(*q - '0') < 10)
                m = m * 10 + static_cast<uint64_t>(*q++ - '0');
            fraction = static_cast<int>(q - f);
            digits += fraction;
        }
        const char* r = q;
        while (r < end && (*r == ' ' || *r == '\t'))
            ++r;
        if (r == end && digits > 0 && digits <= 15) {
            static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            v = static_cast<double>(m) / kPowers[fraction];
            if (negative)
                v = -v;
            done = true;
        }
    }
    if (!done && p < end && (*p == '-' || *p == '.' || (*p >= '0' && *p <= '9'))) {
        const auto r = std::from_chars(p, end, v, std::chars_format::general);
        const char* q = r.ptr;
        while (q < end && (*q == ' ' || *q == '\t'))
            ++q;
        done = r.ec == std::errc() && q == end && r.ptr != p;
    }
    if (!done)
        v = std::strtod(c.value.c_str(), nullptr);
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) {
        std::fprintf(stderr, "brannik: line %ld: the number \"%.40s\" is out of range; 0 is used\n",
                     c.line_number, c.value.c_str());
        return 0.0f;
    }
    return f;
}

int32_t value_int()
{
    errno = 0;
    long v = std::strtol(cv().value.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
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

#include "meshfile.h"

#include "base/escapebytes.h"
#include "outfile.h"
#include "textout.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessum {

namespace {

constexpr const char* kTextWord = "ascii_format";
constexpr const char* kBinaryWord = "binary_format";
constexpr float kVersion = 1.0f;
constexpr size_t kMaxHeaderWord = 255;
// The byte-order line of a binary file: the bytes '1' '2' '3' '4' read as one
// little-endian integer. The data is always written little-endian, so this is
// byte_order_word() of a little-endian machine.
constexpr long kFileOrderWord = 875770417;

// ---------------------------------------------------------------------------
// Reading

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint32_t load_le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

float load_float(const char* p) {
    uint32_t bits = load_le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The file image being read: a cursor over bytes that need not end with a NUL
// (a memory image, a fuzzer's buffer). No number is scanned by a call that
// looks beyond the number's own characters, so reading stays linear however
// the C library (or a sanitizer checking its calls) treats strings.
struct MeshInput {
    const char* p;
    const char* end;
    bool text = true;
    // The last run of number characters found, so a run that holds several
    // numbers ("1+2+3") is measured once.
    const char* run_start = nullptr;
    const char* run_end = nullptr;

    // Pages of the image before `released` that reading has passed may be
    // given back to the system (an image in its own mapping), so the image and
    // the meshes built from it are not both held in full.
    char* released = nullptr;

    size_t left() const { return size_t(end - p); }
    // Asks the processor for the bytes a little ahead of the reading, so
    // that they are on hand when it gets there.
    void fetch_ahead() const {
        if (left() > kAhead) __builtin_prefetch(p + kAhead);
    }
    static constexpr size_t kAhead = 4096;
    void skip_space() {
        while (p < end && is_space(*p)) ++p;
    }
    void release_read_part() {
        constexpr size_t kStep = size_t(8) << 20;
        if (!released || size_t(p - released) < 2 * kStep) return;
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        size_t n = (size_t(p - released) - kStep) / page * page;
        ::madvise(released, n, MADV_DONTNEED);
        released += n;
    }
};

const char* form_name(const MeshInput& in) { return in.text ? "ASCII" : "BINARY"; }

// Characters that strtol and strtof can take: signs, digits, the point, the
// exponent and hexadecimal letters, "inf", "nan(...)".
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.' || c == '_' || c == '(' || c == ')';
}

// The end of the run of number characters that starts at or before in.p.
const char* number_run_end(MeshInput& in) {
    if (!(in.run_start <= in.p && in.p < in.run_end)) {
        in.run_start = in.p;
        const char* e = in.p;
        while (e < in.end && is_number_char(*e)) ++e;
        in.run_end = e;
    }
    return in.run_end;
}

// Runs a strto* parser on a NUL-terminated copy of the number's run, so the
// parser sees exactly what it would see in the file and nothing after it.
// Returns the number of characters it took.
template <class Parse>
size_t parse_run_copy(MeshInput& in, Parse parse) {
    const char* e = number_run_end(in);
    char small[64];
    std::string large;
    const size_t n = size_t(e - in.p);
    char* copy = small;
    if (n >= sizeof small) {
        large.assign(in.p, n);
        copy = large.data();
    } else {
        std::memcpy(small, in.p, n);
        small[n] = '\0';
    }
    char* stop = copy;
    parse(copy, &stop);
    return size_t(stop - copy);
}

// True when the 8 bytes of x are all decimal digits.
bool eight_digits(uint64_t x) {
    return (((x & 0xF0F0F0F0F0F0F0F0) | (((x + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
            0x3333333333333333);
}

// The number written by the 8 decimal digits of x, the first in its lowest byte.
uint32_t eight_digit_value(uint64_t x) {
    x -= 0x3030303030303030;
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
    return uint32_t((x * 10000 + (x >> 32)) & 0xFFFFFFFF);
}

// A decimal integer as strtol reads it (after white space: a sign, digits),
// refused when it has no digit or lies outside 32 bits.
bool parse_text_int(MeshInput& in, int32_t& value) {
    const char* q = in.p;
    bool negative = false;
    if (q < in.end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    const char* digits = q;
    if (in.end - q >= 8) {
        // Up to 7 digits read a word at a time: the first byte that is not a
        // digit ends them.
        uint64_t x;
        std::memcpy(&x, q, sizeof x);
        const uint64_t not_digit = ((x & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030) |
                                   (((x + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030);
        if (not_digit != 0) {
            const int n = __builtin_ctzll(not_digit) / 8;
            if (n == 0 || !is_space(q[n])) return false;
            const uint64_t y = x << (8 * (8 - n)) | 0x3030303030303030 >> (8 * n);
            const int32_t v = int32_t(eight_digit_value(y));
            value = negative ? -v : v;
            in.p = q + n;
            return true;
        }
    }
    int64_t v = 0;
    while (q < in.end && *q >= '0' && *q <= '9') {
        if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (*q - '0');
        ++q;
    }
    if (q == digits || (q < in.end && !is_space(*q))) return false;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    in.p = q;
    return true;
}

// The text at the reading position up to the next white space (at most 24
// characters), quoted for a message.
std::string quoted_word(const MeshInput& in) {
    const char* e = in.p;
    while (e < in.end && !is_space(*e) && e - in.p < 24) ++e;
    return "\"" + escape_bytes(std::string_view(in.p, size_t(e - in.p))) + "\"";
}

// In the text form every number ends at white space (or the end of the
// file): "4.9" is no count of 4 followed by the number .9.
bool ends_at_space(const MeshInput& in) { return in.p == in.end || is_space(*in.p); }

bool read_int(MeshInput& in, int32_t& value) {
    value = 0;
    if (in.text) {
        in.skip_space();
        if (parse_text_int(in, value)) return true;
        if (in.p < in.end) {
            mesh_read_error("Error reading ASCII integer: " + quoted_word(in) + " is no whole number of 32 bits");
            return false;
        }
    } else if (in.left() >= 4) {
        value = int32_t(load_le32(in.p));
        in.p += 4;
        return true;
    }
    mesh_read_error(std::string("Error reading ") + form_name(in) + " integer");
    return false;
}

// The end of a plain decimal number at q ([-]digits[.digits][e[+-]digits],
// at least one digit), or q when there is none.
const char* plain_decimal_end(const char* q, const char* end) {
    const char* start = q;
    if (q < end && *q == '-') ++q;
    size_t digits = 0;
    while (q < end && *q >= '0' && *q <= '9') ++q, ++digits;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9') ++q, ++digits;
    }
    if (digits == 0) return start;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && *e >= '0' && *e <= '9') {
            while (e < end && *e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    return q;
}

// A plain decimal number (as plain_decimal_end measures it) at q that fills
// its run, has at most 7 digits and an exponent of at most 3 digits, and
// whose power of ten is at most 10 either way: the digits as an integer and
// that power are then exact floats, and one float multiplication or division
// rounds their exact product or quotient once, to the float strtof gives.
// Returns the end of the number (value set), or null (value untouched) for
// any other text. Reads in one pass.
const char* quick_decimal(const char* q, const char* end, float& value) {
    static constexpr float kPowers[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    uint32_t m = 0;
    int digits = 0, scale = 0;
    for (; q < end && *q >= '0' && *q <= '9' && digits < 8; ++q, ++digits) m = m * 10 + uint32_t(*q - '0');
    if (q < end && *q == '.')
        for (++q; q < end && *q >= '0' && *q <= '9' && digits < 8; ++q, ++digits, --scale)
            m = m * 10 + uint32_t(*q - '0');
    if (digits == 0 || digits > 7) return nullptr;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        const bool down = e < end && *e == '-';
        if (e < end && (*e == '-' || *e == '+')) ++e;
        int x = 0, n = 0;
        for (; e < end && *e >= '0' && *e <= '9' && n < 4; ++e, ++n) x = x * 10 + (*e - '0');
        if (n > 3) return nullptr;
        if (n > 0) {  // an exponent without digits is not part of the number
            q = e;
            scale += down ? -x : x;
        }
    }
    if (q < end && is_number_char(*q)) return nullptr;
    if (scale < -10 || scale > 10) return nullptr;
    const float f = scale >= 0 ? float(m) * kPowers[scale] : float(m) / kPowers[-scale];
    value = negative ? -f : f;
    return q;
}

// quick_decimal for the text this converter writes ("% 10.6e": [-]d.dddddde±dd
// followed by a separator or the end), checked and converted a word at a
// time; null for any other text, which quick_decimal then reads. Gives what
// quick_decimal gives for the same text.
const char* quick_sci6(const char* q, const char* end, float& value) {
    static constexpr float kPowers[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    if (end - q < 12) return nullptr;
    uint64_t x;
    std::memcpy(&x, q, sizeof x);
    // The point (second byte) stands as a zero digit for the check and the value.
    if ((x >> 8 & 0xFF) != '.') return nullptr;
    x = (x & ~uint64_t(0xFF00)) | uint64_t('0') << 8;
    if (!eight_digits(x)) return nullptr;
    const char e = q[8], sign = q[9];
    if ((e != 'e' && e != 'E') || (sign != '+' && sign != '-')) return nullptr;
    if (q[10] < '0' || q[10] > '9' || q[11] < '0' || q[11] > '9') return nullptr;
    if (q + 12 < end && is_number_char(q[12])) return nullptr;
    const int exponent = (q[10] - '0') * 10 + (q[11] - '0');
    const int scale = (sign == '-' ? -exponent : exponent) - 6;
    if (scale < -10 || scale > 10) return nullptr;
    // "d0 0 d1 ... d6" read as eight digits is d0 * 10^7 + the six decimals.
    const uint32_t n = eight_digit_value(x), first = uint32_t(q[0] - '0');
    const uint32_t m = n - first * 9000000;
    const float f = scale >= 0 ? float(m) * kPowers[scale] : float(m) / kPowers[-scale];
    value = negative ? -f : f;
    return q + 12;
}

// A float as strtof reads it ("%f"). A plain decimal number that fills its run
// is converted by quick_decimal or else by std::from_chars, which rounds as
// strtof does; anything else (a leading '+', hexadecimal, inf, nan, a value
// out of range) goes to strtof.
bool read_text_float(MeshInput& in, float& value) {
    in.skip_space();
    if (in.p >= in.end) return false;
    if (const char* stop = quick_sci6(in.p, in.end, value)) {
        in.p = stop;
        return true;
    }
    if (const char* stop = quick_decimal(in.p, in.end, value)) {
        in.p = stop;
        return true;
    }
    const char* plain = plain_decimal_end(in.p, in.end);
    if (plain > in.p && (plain == in.end || !is_number_char(*plain))) {
        auto [ptr, ec] = std::from_chars(in.p, plain, value);
        if (ec == std::errc() && ptr == plain) {
            in.p = plain;
            return true;
        }
    }
    float v = 0;
    size_t used = parse_run_copy(in, [&](const char* s, char** stop) { v = std::strtof(s, stop); });
    if (used == 0) {
        value = 0;
        return false;
    }
    value = v;
    in.p += used;
    return true;
}

// Reads n floats: "%f" each in text form, n little-endian IEEE floats in binary.
bool read_floats(MeshInput& in, float* values, int n, const char* what) {
    bool ok = true;
    if (in.text) {
        for (int i = 0; i < n && ok; ++i) ok = read_text_float(in, values[i]) && ends_at_space(in);
    } else if (in.left() >= size_t(4 * n)) {
        for (int i = 0; i < n; ++i, in.p += 4) values[i] = load_float(in.p);
    } else {
        ok = false;
    }
    if (!ok) {
        for (int i = 0; i < n; ++i) values[i] = 0;
        mesh_read_error(std::string("Error reading ") + form_name(in) + " " + what);
    }
    return ok;
}

// A direction character: the next byte; in text form spaces and tabs (not
// newlines) before it are skipped.
bool read_direction(MeshInput& in, char& c) {
    if (in.text)
        while (in.p < in.end && (*in.p == ' ' || *in.p == '\t')) ++in.p;
    if (in.p >= in.end) {
        c = 0;
        mesh_read_error(std::string("Error reading ") + form_name(in) + " character");
        return false;
    }
    c = *in.p++;
    return true;
}

// Reads a count and checks it against what the rest of the file can hold: each
// element takes at least `binary_bytes` bytes in binary form, and `text_tokens`
// numbers (a digit and a separator each) in text form.
bool read_count(MeshInput& in, const std::string& what, int64_t binary_bytes, int64_t text_tokens,
                int32_t& count) {
    if (!read_int(in, count)) return false;
    if (count < 0) {
        mesh_read_error("Negative " + what + " count " + std::to_string(count));
        count = 0;
        return false;
    }
    int64_t need = in.text ? int64_t(count) * text_tokens * 2 - 1 : int64_t(count) * binary_bytes;
    if (need > int64_t(in.left())) {
        mesh_read_error("The " + what + " count " + std::to_string(count) +
                        " is more than the rest of the file can hold");
        count = 0;
        return false;
    }
    return true;
}

bool read_paths(MeshInput& in, std::vector<MeshPath>& paths) {
    int32_t count;
    if (!read_count(in, "path", 4, 1, count)) return false;
    paths.reserve(size_t(count));
    for (size_t k = 0; k < size_t(count); ++k) {
        MeshPath& path = mesh_path_alloc(paths, k);
        int32_t n;
        if (!read_int(in, n)) return false;
        if (n < 0) {
            mesh_read_error("Negative path length " + std::to_string(n));
            return false;
        }
        // One byte per character in both forms (text characters have no separator).
        if (size_t(n) > in.left()) {
            mesh_read_error("The path length " + std::to_string(n) +
                            " is more than the rest of the file can hold");
            return false;
        }
        path.directions.assign(size_t(n), 0);
        size_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            char c;
            if (!read_direction(in, c)) return false;
            if (c == 'L' || c == 'R') path.directions[kept++] = c;
        }
    }
    paths.resize(size_t(count));  // places beyond this mesh's paths go
    return true;
}

// Reads the vertices and hands them to the sink a piece at a time; returns
// their count (-1 on failure).
int64_t read_vertices(MeshInput& in, MeshSink& sink) {
    int32_t count;
    if (!read_count(in, "vertex", 12, 3, count)) return -1;
    sink.begin_vertices(count);
    constexpr size_t kPiece = 1024;
    Vertex piece[kPiece];
    size_t filled = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!read_floats(in, piece[filled].data(), 3, "vertex")) return -1;
        if (++filled == kPiece) {
            sink.add_vertices(piece, filled);
            filled = 0;
            in.release_read_part();
        }
    }
    if (filled) sink.add_vertices(piece, filled);
    return count;
}

std::string face_name(size_t mesh_no, size_t face_no) {
    return "Face " + std::to_string(face_no) + " of mesh " + std::to_string(mesh_no);
}

// Reads the loop count and the loops of one face, each index checked against
// the mesh's nvert vertices.
bool read_face_loops(MeshInput& in, MeshFace& face, size_t mesh_no, size_t f, int64_t nvert) {
    int32_t nloops;
    if (!read_count(in, "loop", 16, 4, nloops)) return false;
    if (nloops == 0) {
        mesh_read_error(face_name(mesh_no, f) + " has no loop");
        return false;
    }
    face.loops.resize(size_t(nloops));
    for (FaceLoop& loop : face.loops) {
        int32_t n;
        if (!read_count(in, "index", 4, 1, n)) return false;
        if (n < 3) {
            mesh_read_error(face_name(mesh_no, f) + " has a loop of " + std::to_string(n) +
                            " indices; at least 3 are needed");
            return false;
        }
        loop.indices.resize(size_t(n));
        for (int32_t& index : loop.indices) {
            if (!read_int(in, index)) return false;
            if (index < 0 || index >= nvert) {
                mesh_read_error(face_name(mesh_no, f) + ": vertex index " + std::to_string(index) +
                                " is outside the mesh's " + std::to_string(nvert) + " vertices");
                return false;
            }
        }
    }
    return true;
}

// Reads the faces into one face record, reused, handing each to the sink.
bool read_faces(MeshInput& in, MeshSink& sink, size_t mesh_no, int64_t nvert) {
    int32_t count;
    if (!read_count(in, "face", 24, 6, count)) return false;
    sink.begin_faces(count);
    MeshFace face;
    for (size_t f = 0; f < size_t(count); ++f) {
        if (f % 4096 == 0) in.release_read_part();
        in.fetch_ahead();
        if (!read_int(in, face.attribute)) return false;
        if (!read_floats(in, face.plane.data(), 4, "float (x, y, z, d)")) return false;
        if (!read_face_loops(in, face, mesh_no, f, nvert)) return false;
        sink.add_face(face);
    }
    return true;
}

bool read_mesh(MeshInput& in, MeshSink& sink, size_t mesh_no, std::vector<MeshPath>& paths) {
    if (!read_paths(in, paths)) return false;
    sink.begin_mesh(mesh_no, paths);
    const int64_t nvert = read_vertices(in, sink);
    return nvert >= 0 && read_faces(in, sink, mesh_no, nvert);
}

// Fills a mesh list: each mesh is made by mesh_alloc at the end of the list
// and filled in place; its paths are those read_paths made.
class ListBuilder : public MeshSink {
public:
    explicit ListBuilder(MeshList& list) : list_(list) {}
    void begin_list(int32_t meshes) override {
        list_.clear();
        list_.reserve(size_t(meshes));
    }
    void begin_mesh(size_t, const std::vector<MeshPath>& paths) override {
        mesh_ = &mesh_alloc(list_);
        mesh_->paths = paths;
    }
    void begin_vertices(int32_t count) override {
        mesh_->vertices.reserve(size_t(count));
        prefer_huge_pages(mesh_->vertices.data(), mesh_->vertices.capacity() * sizeof(Vertex));
    }
    void add_vertices(const Vertex* v, size_t n) override { mesh_->vertices.insert(mesh_->vertices.end(), v, v + n); }
    void begin_faces(int32_t count) override {
        mesh_->faces.reserve(size_t(count));
        prefer_huge_pages(mesh_->faces.data(), mesh_->faces.capacity() * sizeof(MeshFace));
    }
    void add_face(const MeshFace& face) override { mesh_->faces.push_back(face); }
    void end_list() override {}

private:
    MeshList& list_;
    Mesh* mesh_ = nullptr;
};

// Reads a whitespace-delimited header word; false when there is none or it is
// longer than the 255 characters a header word may have.
bool read_header_word(MeshInput& in, std::string& word) {
    in.skip_space();
    const char* start = in.p;
    while (in.p < in.end && !is_space(*in.p)) ++in.p;
    word.assign(start, in.p);
    return !word.empty() && word.size() <= kMaxHeaderWord;
}

// Header: a word (not checked), the version (not checked), the form word; in
// binary form also the byte-order line, whose newline ends the header.
bool read_header(MeshInput& in) {
    std::string word;
    if (!read_header_word(in, word)) {
        mesh_read_error("Not a mesh file: bad or missing header");
        return false;
    }
    float version;
    (void)read_text_float(in, version);
    if (!read_header_word(in, word)) {
        mesh_read_error("Not a mesh file: bad or missing format word");
        return false;
    }
    in.text = word == kTextWord;
    if (in.text) return true;

    in.skip_space();
    long order = 0;
    int err = 0;
    size_t used = 0;
    if (in.p < in.end)
        used = parse_run_copy(in, [&](const char* t, char** stop) {
            errno = 0;
            order = std::strtol(t, stop, 0);
            err = errno;
        });
    if (used == 0 || err != 0 || order != kFileOrderWord) {
        mesh_read_error("Wrong byte-order in binary file!");
        return false;
    }
    in.p += used;
    if (in.p == in.end || *in.p != '\n') {
        mesh_read_error("Wrong byte-order in binary file!");
        return false;
    }
    ++in.p;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

// Writes a mesh file as it receives it: the header first, then each part in
// the text form ("%d" counts and indices, "% 10.6e" floats) or the binary
// form (little-endian 32-bit fields, no padding).
class MeshFileWriter : public MeshSink {
public:
    MeshFileWriter(std::FILE* f, bool text) : out_(f), text_(text) {
        std::fprintf(f, "YOT-output %3.2f\n", double(kVersion));
        if (text) {
            std::fprintf(f, "%s\n", kTextWord);
        } else {
            std::fprintf(f, "%s\n", kBinaryWord);
            std::fprintf(f, "%li\n", kFileOrderWord);
        }
    }

    void begin_list(int32_t meshes) override { count(meshes); }
    void begin_mesh(size_t, const std::vector<MeshPath>& paths) override {
        count(int32_t(paths.size()));
        for (const MeshPath& path : paths) {
            const std::string_view directions(path.directions.data(), path.directions.size());
            if (text_) {
                out_.integer(int32_t(directions.size()));
                out_.ch(' ');
                out_.text(directions);
                out_.ch('\n');
            } else {
                i32(int32_t(directions.size()));
                out_.text(directions);
            }
        }
        if (text_) out_.ch('\n');
    }
    void begin_vertices(int32_t n) override { count(n); }
    void add_vertices(const Vertex* v, size_t n) override {
        for (size_t i = 0; i < n; ++i) {
            if (text_) {
                out_.sci6(double(v[i][0]));
                out_.ch(' ');
                out_.sci6(double(v[i][1]));
                out_.ch(' ');
                out_.sci6(double(v[i][2]));
                out_.ch('\n');
            } else {
                char* o = out_.claim(12);
                for (int k = 0; k < 3; ++k) store_le32(o + 4 * k, bits_of(v[i][size_t(k)]));
                out_.commit(o + 12);
            }
        }
    }
    void begin_faces(int32_t n) override {
        if (text_) out_.ch('\n');  // ends the vertex block
        count(n);
    }
    void add_face(const MeshFace& face) override {
        if (!text_) {
            i32(face.attribute);
            for (float c : face.plane) i32(int32_t(bits_of(c)));
            i32(int32_t(face.loops.size()));
            for (const FaceLoop& loop : face.loops) {
                i32(int32_t(loop.indices.size()));
                for (int32_t index : loop.indices) i32(index);
            }
            return;
        }
        count(face.attribute);
        for (int i = 0; i < 4; ++i) {
            out_.sci6(double(face.plane[size_t(i)]));
            out_.ch(i == 3 ? '\n' : ' ');
        }
        count(int32_t(face.loops.size()));
        for (const FaceLoop& loop : face.loops) {
            count(int32_t(loop.indices.size()));
            for (int32_t index : loop.indices) {
                out_.integer(index);
                out_.ch(' ');
            }
            out_.ch('\n');
        }
        out_.ch('\n');
    }
    void end_list() override { out_.flush(); }

private:
    static uint32_t bits_of(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    static void store_le32(char* o, uint32_t v) {
        o[0] = char(v);
        o[1] = char(v >> 8);
        o[2] = char(v >> 16);
        o[3] = char(v >> 24);
    }
    void i32(int32_t v) {
        char* o = out_.claim(4);
        store_le32(o, uint32_t(v));
        out_.commit(o + 4);
    }
    // A count or other integer field: a line of its own in text form.
    void count(int32_t n) {
        if (text_) {
            out_.integer(n);
            out_.ch('\n');
        } else {
            i32(n);
        }
    }

    TextOut out_;
    const bool text_;
};

// The input file mapped for reading. A file that another program shortens
// while it is mapped makes a read past its new end raise SIGBUS; the handler
// puts zero pages there instead and notes it, so that the reading goes on to
// its end and is then refused ("the file changed while it was read").
struct MappedInput {
    std::atomic<char*> start{nullptr};
    std::atomic<size_t> size{0};
    volatile sig_atomic_t cut = 0;
    size_t page = 4096;
    struct sigaction previous {};
};
MappedInput mapped_input;

void on_sigbus(int sig, siginfo_t* info, void* context) {
    char* a = static_cast<char*>(info->si_addr);
    char* s = mapped_input.start.load();
    const size_t n = mapped_input.size.load();
    if (s && a >= s && a < s + n) {
        void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(a) & ~(mapped_input.page - 1));
        if (::mmap(page, mapped_input.page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            mapped_input.cut = 1;
            return;
        }
    }
    // Not a read of the input: what the signal did before.
    const struct sigaction& old = mapped_input.previous;
    if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction) {
            old.sa_sigaction(sig, info, context);
            return;
        }
    } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);  // returning repeats the fault, which now ends the program
}

}  // namespace

void (*input_mapped_hook)(const std::string& path) = nullptr;

namespace {

// The whole input file in memory: a regular file mapped as it is (its pages
// are those the system already holds for it, and pages already read can be
// given back); when it cannot be mapped, read into an anonymous mapping of
// its own; for inputs that cannot be sized (a pipe), read into a growing
// buffer.
class FileImage {
public:
    ~FileImage() {
        if (map_ == MAP_FAILED) return;
        if (file_mapped_) {
            mapped_input.start = nullptr;
            mapped_input.size = 0;
            ::sigaction(SIGBUS, &mapped_input.previous, nullptr);
            ::close(fd_);
        }
        ::munmap(map_, mapped_);
    }
    const char* data() const { return map_ != MAP_FAILED ? static_cast<const char*>(map_) : buffer_.data(); }
    size_t size() const { return size_; }
    char* releasable() const { return map_ != MAP_FAILED ? static_cast<char*>(map_) : nullptr; }
    // True when the mapped file was shortened while it was read (a read past
    // its new end, or its size now).
    bool cut() const {
        if (!file_mapped_) return false;
        struct stat st;
        return mapped_input.cut || ::fstat(fd_, &st) != 0 || size_t(st.st_size) < size_;
    }

    bool load(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = load_fd(fd);
        if (file_mapped_)
            fd_ = fd;  // kept open to see whether the file shrinks while it is read
        else
            ::close(fd);
        if (ok && file_mapped_ && input_mapped_hook) input_mapped_hook(path);
        return ok;
    }

private:
    bool map_file(int fd, size_t want) {
        if (mapped_input.start.load()) return false;  // one mapped input at a time
        void* m = ::mmap(nullptr, want, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (m == MAP_FAILED) return false;
        mapped_input.page = size_t(::sysconf(_SC_PAGESIZE));
        mapped_input.cut = 0;
        struct sigaction sa {};
        sa.sa_sigaction = on_sigbus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        if (::sigaction(SIGBUS, &sa, &mapped_input.previous) != 0) {
            ::munmap(m, want);
            return false;
        }
        mapped_input.size = want;
        mapped_input.start = static_cast<char*>(m);
        map_ = m;
        mapped_ = size_ = want;
        file_mapped_ = true;
        return true;
    }

    bool load_fd(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            const size_t want = size_t(st.st_size);
            // A file that grows meanwhile: what was there when it was sized.
            if (map_file(fd, want)) return true;
            mapped_ = want;
            map_ = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map_ == MAP_FAILED) throw std::bad_alloc();
            prefer_huge_pages(map_, mapped_);
            char* at = static_cast<char*>(map_);
            while (size_ < want) {
                ssize_t n = ::read(fd, at + size_, want - size_);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return false;
                if (n == 0) break;  // the file shrank meanwhile
                size_ += size_t(n);
            }
            return true;
        }
        char chunk[1 << 16];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            buffer_.append(chunk, size_t(n));
        }
        size_ = buffer_.size();
        return true;
    }

    void* map_ = MAP_FAILED;
    size_t mapped_ = 0;
    size_t size_ = 0;
    bool file_mapped_ = false;
    int fd_ = -1;
    std::string buffer_;
};

bool read_image(MeshInput& in, const std::string& name, MeshSink& sink) {
    if (!read_header(in)) return false;
    int32_t count;
    if (!read_count(in, "mesh", 12, 3, count)) return false;
    sink.begin_list(count);
    std::vector<MeshPath> paths;
    for (size_t i = 0; i < size_t(count); ++i) {
        if (!read_mesh(in, sink, i, paths)) {
            mesh_read_error("Mesh " + std::to_string(i) + " of \"" + name +
                            "\" is damaged or truncated; nothing was read");
            return false;
        }
    }
    // The counts account for the whole file: anything after the last mesh
    // means a count said less than the file holds.
    if (in.text) in.skip_space();
    if (in.p != in.end) {
        mesh_read_error("The file goes on after the last mesh (" + std::to_string(in.left()) +
                        " bytes): its counts do not add up");
        return false;
    }
    sink.end_list();
    return true;
}

}  // namespace

bool read_mesh_image(const char* data, size_t size, const std::string& name, MeshList& list) {
    MeshInput in{data, data + size};
    ListBuilder builder(list);
    list.clear();
    if (read_image(in, name, builder)) return true;
    list.clear();
    return false;
}

bool read_mesh_image(const std::string& image, const std::string& name, MeshList& list) {
    return read_mesh_image(image.data(), image.size(), name, list);
}

bool read_mesh_image(const char* data, size_t size, const std::string& name, MeshSink& sink) {
    MeshInput in{data, data + size};
    return read_image(in, name, sink);
}

bool read_mesh_file(const std::string& path, MeshSink& sink) {
    FileImage image;
    if (!image.load(path)) {
        mesh_read_error("Read failed, cannot open file");
        mesh_read_error(path);
        return false;
    }
    MeshInput in{image.data(), image.data() + image.size()};
    in.released = image.releasable();
    const bool ok = read_image(in, path, sink);
    if (image.cut()) {
        mesh_read_error("Read failed, the file changed while it was read");
        mesh_read_error(path);
        return false;
    }
    return ok;
}

bool yotout_read(const std::string& path, MeshList& list) {
    list.clear();
    ListBuilder builder(list);
    if (read_mesh_file(path, builder)) return true;
    list.clear();
    return false;
}

void send_mesh_list(const MeshList& list, MeshSink& sink) {
    sink.begin_list(int32_t(list.size()));
    for (size_t m = 0; m < list.size(); ++m) {
        const Mesh& mesh = list[m];
        sink.begin_mesh(m, mesh.paths);
        sink.begin_vertices(int32_t(mesh.vertices.size()));
        sink.add_vertices(mesh.vertices.data(), mesh.vertices.size());
        sink.begin_faces(int32_t(mesh.faces.size()));
        for (const MeshFace& face : mesh.faces) sink.add_face(face);
    }
    sink.end_list();
}

std::unique_ptr<MeshSink> mesh_file_writer(std::FILE* out, bool text) {
    return std::make_unique<MeshFileWriter>(out, text);
}

void write_mesh_stream(std::FILE* out, const MeshList& list, bool text) {
    MeshFileWriter writer(out, text);
    send_mesh_list(list, writer);
}

bool write_mesh_file(const MeshList& list, const std::string& path, bool text) {
    return write_output_file(path, [&](std::FILE* f) { write_mesh_stream(f, list, text); });
}

}  // namespace tessum

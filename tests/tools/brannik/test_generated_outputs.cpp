// Scripts of generated drawings compared with digests of the scripts that an
// earlier, slower converter wrote for the same drawings: the reading of
// groups and numbers, the merging of face corners and the writing of numbers
// may be made faster, never different. The drawings are made here from a
// fixed random sequence: face grids on many layers, numbers and group codes
// in every textual form the reader accepts (and some it refuses), CR LF line
// ends, blocks with faces and inserts.
#include "test_util.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace brannik_test;

namespace {

// Small generator of its own, so that the drawings do not depend on the
// standard library's random engines.
struct Rng {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }
};

uint64_t fnv1a(const std::string& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string format(const char* f, double v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

class Drawing {
public:
    explicit Drawing(bool crlf_sometimes = false, uint64_t seed = 1) : rng_{seed}, crlf_(crlf_sometimes) {}
    void group(const std::string& code, const std::string& value)
    {
        line(code);
        line(value);
    }
    void group(int code, const std::string& value) { group(format("%3.0f", code), value); }
    void layers(int n)
    {
        group(0, "SECTION");
        group(2, "TABLES");
        group(0, "TABLE");
        group(2, "LAYER");
        group(70, std::to_string(n));
        for (int k = 0; k < n; ++k) {
            group(0, "LAYER");
            group(2, "L" + std::to_string(k));
            group(70, "0");
            group(62, std::to_string(k + 1));
            group(6, "CONTINUOUS");
        }
        group(0, "ENDTAB");
        group(0, "ENDSEC");
    }
    std::string text() const { return text_; }
    Rng& rng() { return rng_; }

private:
    void line(const std::string& s)
    {
        text_ += s;
        text_ += crlf_ && rng_.below(5) == 0 ? "\r\n" : "\n";
    }
    std::string text_;
    Rng rng_;
    bool crlf_;
};

void header(Drawing& d)
{
    d.group(0, "SECTION");
    d.group(2, "HEADER");
    d.group(9, "$ACADVER");
    d.group(1, "AC1009");
    d.group(9, "$AUNITS");
    d.group(70, "0");
    d.group(0, "ENDSEC");
}

// A height field of faces whose neighbours share corners exactly, each row
// on the next of `layers` layers, with some faces folded to triangles and
// some collapsed to a point or a line, and zeros of both signs.
std::string face_grid(int faces, int columns, int layers)
{
    Drawing d;
    header(d);
    d.layers(layers);
    d.group(0, "SECTION");
    d.group(2, "ENTITIES");
    for (int n = 0; n < faces; ++n) {
        const int i = n % columns, j = n / columns;
        d.group(0, "3DFACE");
        d.group(8, "L" + std::to_string(j % layers));
        const int xs[4] = {i, i + 1, i + 1, i}, ys[4] = {j, j, j + 1, j + 1};
        const int kind = d.rng().below(40);
        for (int c = 0; c < 4; ++c) {
            double x = xs[c] * 0.5, y = ys[c] * 0.5, z = ((xs[c] * 7 + ys[c] * 3) % 11) * 0.125 - 0.5;
            if (kind == 0 && c == 3) {   // a triangle: the fourth corner is the third
                x = xs[2] * 0.5;
                y = ys[2] * 0.5;
                z = ((xs[2] * 7 + ys[2] * 3) % 11) * 0.125 - 0.5;
            }
            if (kind == 1)   // every corner on one point
                x = y = z = 1.25;
            if (kind == 2 && c >= 2)   // two corners on one line with the others
                x = xs[0] * 0.5;
            const std::string zs = z == 0 && d.rng().below(2) ? "-0.000000" : format("%.6f", z);
            d.group(10 + c, format("%.6f", x));
            d.group(20 + c, format("%.6f", y));
            d.group(30 + c, zs);
        }
    }
    d.group(0, "ENDSEC");
    d.group(0, "EOF");
    return d.text();
}

// A number as one of the forms a drawing may hold.
std::string number_text(Rng& r)
{
    const double v = r.uniform(-1000, 1000);
    switch (r.below(30)) {
    case 0: return std::to_string(static_cast<int>(v));
    case 1: return format("   %.3f", v);
    case 2: return format("\t%.4f", v);
    case 3: return format("%.2f  ", v);
    case 4: return format("%.4e", v);
    case 5: return format("%E", v * 1e-9);
    case 6: return format("%.17g", v);
    case 7: return format("%.25f", v / 7);
    case 8: return r.below(2) ? ".5" : "-.25";
    case 9: return r.below(2) ? "7." : "-0";
    case 10: return format("+%.3f", std::fabs(v));
    case 11: return format("%a", v);
    case 12: return r.below(2) ? "1e400" : "-1e39";
    case 13: return r.below(2) ? "abc" : "";
    case 14: return r.below(2) ? "12abc" : "3.5.5";
    case 15: return r.below(2) ? "inf" : "nan";
    case 16: return format("%.6f", 0.0000005 * r.below(8));
    case 17: return format("%.1f", 16777216.0 + r.below(7) * 0.5);
    case 18: return format("%e", 3.0e38 * r.uniform(0.5, 1.1));
    case 19: return format("%.9g", 1.5e-40 * r.uniform(0, 10));
    case 20: return format("%.15f", v / 1000);
    case 21: return format("%.10f", v * 1e5);
    case 22: return format("%.6f", v * 1e-7);
    case 23: return format("%.0f", v * 1e12);
    default: return format("%.6f", v);
    }
}

// Group codes as written by many programs: padded, unpadded, with leading
// zeros or a sign, or blanks after them.
std::string code_text(Rng& r, int code)
{
    switch (r.below(12)) {
    case 0: return std::to_string(code);
    case 1: return format("%06.0f", code);
    case 2: return std::to_string(code) + "  ";
    case 3: return "+" + std::to_string(code);
    default: return format("%3.0f", code);
    }
}

// Entities of many kinds on a few layers, every number and code in a random
// form, some lines ending in CR LF.
std::string number_forms(uint64_t seed, int entities)
{
    Drawing d(true, seed);
    header(d);
    d.layers(5);
    d.group(0, "SECTION");
    d.group(2, "ENTITIES");
    static const char* const kinds[] = {"3DFACE", "LINE", "CIRCLE", "ARC", "SOLID", "TEXT", "3DLINE", "TRACE"};
    for (int n = 0; n < entities; ++n) {
        Rng& r = d.rng();
        const std::string kind = kinds[r.below(8)];
        d.group(0, kind);
        d.group(code_text(r, 8), "L" + std::to_string(r.below(6)));
        static const int codes[] = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 39, 40, 50, 51};
        for (int code : codes)
            if (kind == "3DFACE" || r.below(3) != 0)
                d.group(code_text(r, code), number_text(r));
        if (kind == "TEXT")
            d.group(1, "T" + std::to_string(n));
        if (r.below(10) == 0)
            d.group(62, std::to_string(r.below(300) - 20));
        if (r.below(12) == 0) {
            d.group(210, number_text(r));
            d.group(220, number_text(r));
            d.group(230, number_text(r));
        }
    }
    d.group(0, "ENDSEC");
    d.group(0, "EOF");
    return d.text();
}

// Blocks holding faces and other entities, inserted singly and in arrays.
std::string blocks_and_inserts(uint64_t seed)
{
    Drawing d(false, seed);
    header(d);
    d.layers(3);
    d.group(0, "SECTION");
    d.group(2, "BLOCKS");
    for (int b = 0; b < 4; ++b) {
        Rng& r = d.rng();
        d.group(0, "BLOCK");
        d.group(8, "L0");
        d.group(2, "B" + std::to_string(b));
        d.group(70, "0");
        d.group(10, b % 2 ? number_text(r) : "0.0");
        d.group(20, "0.0");
        d.group(30, "0.0");
        for (int k = 0; k < 6; ++k) {
            d.group(0, k % 3 ? "3DFACE" : "CIRCLE");
            d.group(8, "L" + std::to_string(r.below(3)));
            for (int code : {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33})
                d.group(code, format("%.6f", r.uniform(-20, 20)));
            d.group(40, format("%.4f", r.uniform(0.5, 3)));
        }
        d.group(0, "ENDBLK");
    }
    d.group(0, "ENDSEC");
    d.group(0, "SECTION");
    d.group(2, "ENTITIES");
    for (int k = 0; k < 12; ++k) {
        Rng& r = d.rng();
        d.group(0, "INSERT");
        d.group(8, "L" + std::to_string(r.below(3)));
        d.group(2, "B" + std::to_string(r.below(4)));
        for (int code : {10, 20, 30, 41, 42, 50})
            d.group(code, format("%.5f", r.uniform(0.5, 9)));
        if (k % 4 == 0) {
            d.group(70, "2");
            d.group(71, "3");
            d.group(44, "2.5");
            d.group(45, "1.5");
        }
        d.group(0, "3DFACE");
        d.group(8, "L" + std::to_string(r.below(3)));
        for (int code : {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33})
            d.group(code, format("%.6f", r.uniform(-5, 5)));
    }
    d.group(0, "ENDSEC");
    d.group(0, "EOF");
    return d.text();
}

struct Conversion {
    std::string name;
    std::string drawing;
    std::vector<std::string> options;
    bool scrambled;
    uint64_t script;   // digest of the script
    uint64_t errors;   // digest of the messages on standard error
    int status;
};

} // namespace

// Digests of the scripts and messages of the converter before it was made
// faster. A change here means the output changed: that needs a reason of its
// own, never speed. Changed twice for such reasons, each checked by taking
// the change out again and finding the earlier digests: the first layer of
// these drawings (none is named "0") gets its colour line, and a value that
// is not wholly a number is named on standard error.
TEST(BrannikGeneratedOutputs, ScriptsAreTheSameAsBefore)
{
    const std::string grid = face_grid(6000, 60, 8);
    const std::string wide = face_grid(3000, 500, 1);
    const std::string forms1 = number_forms(7, 1500);
    const std::string forms2 = number_forms(8, 1500);
    const std::string blocks = blocks_and_inserts(3);
    const std::vector<Conversion> runs = {
        {"grid", grid, {"-n"}, false, 0x02a3a13c94f711d5ull, 0xf9a74f1463d4e5dbull, 0},
        {"grid", grid, {}, false, 0xc7ad11ff9f5f5b7bull, 0xb4f7a7a168ad0d7bull, 0},
        {"grid", grid, {"-n"}, true, 0x0506ebe2beaf45b9ull, 0xf9a74f1463d4e5dbull, 0},
        {"wide", wide, {"-n"}, false, 0xc89f4b991f18d7f2ull, 0xb3f81ca5721d76bdull, 0},
        {"forms1", forms1, {"-n"}, false, 0x4a7a5ef5a90a9732ull, 0x067879b521bd3fbaull, 0},
        {"forms1", forms1, {}, true, 0x3450cff964287269ull, 0x7d9e8f9a0cf37c3aull, 0},
        {"forms2", forms2, {"-n"}, false, 0x4d8f59995568b6f5ull, 0x456aa096da84b268ull, 0},
        {"blocks", blocks, {"-n"}, false, 0xde2cd47d25fd21a6ull, 0x8006915140244175ull, 0},
        {"blocks", blocks, {}, true, 0x434c255f79a80244ull, 0x8006915140244175ull, 0},
    };
    TempDir dir;
    for (const Conversion& run : runs) {
        write_file(dir / (run.name + ".dxf"), run.drawing);
        std::string opts;
        for (const std::string& o : run.options)
            opts += o + " ";
        // Once to standard output, once to a script file.
        for (const std::string& out : {std::string(), run.name + "-script"}) {
            std::vector<std::string> args = run.options;
            for (const std::string& a : {std::string("-i"), run.name, std::string("-o"), out})
                args.push_back(a);
            const ProcResult r = run_tool(args, run.scrambled ? kScrambled : kPlain, 60000, dir.path);
            ASSERT_TRUE(r.exited && !r.timed_out) << run.name;
            const std::string script = out.empty() ? r.out : read_file(dir / (out + ".prx"));
            EXPECT_EQ(fnv1a(script), run.script) << run.name << " " << opts << out;
            EXPECT_EQ(fnv1a(r.err), run.errors) << run.name << " " << opts << out;
            EXPECT_EQ(r.status, run.status) << run.name << " " << opts << out;
        }
    }
}

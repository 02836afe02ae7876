// The EPS interpreter of the outline tool: the path operators under the
// current transformation, what is painted and how often, the bounding-box
// mapping, and hostile drawings that end with an error instead of a crash
// or a hang.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "epsreader.h"

namespace {

// The outline file's items: each a code and its numbers.
using items = std::vector<std::vector<double>>;

items parse(const std::string &text)
{
    items v;
    std::istringstream in(text);
    int code;
    while (in >> code) {
        std::vector<double> item{static_cast<double>(code)};
        int n = code == 1 ? 4 : code == 3 ? 8 : 0;
        for (int i = 0; i < n; i++) {
            double x;
            in >> x;
            item.push_back(x);
        }
        v.push_back(item);
    }
    return v;
}

// Interprets the drawing; numbers come back in points (no bounding box: 72
// points to the unit).
items run(const std::string &ps, std::string *error = nullptr)
{
    outline_writer out;
    eps_report r = eps_to_outline(ps, out);
    if (error)
        *error = r.error;
    else
        EXPECT_EQ(r.error, "") << ps;
    items v = parse(out.text());
    for (auto &item : v)
        for (size_t i = 1; i < item.size(); i++)
            item[i] *= 72;
    return v;
}

void expect_items(const items &got, const items &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].size(), want[i].size()) << what << " item " << i;
        for (size_t k = 0; k < got[i].size(); k++)
            EXPECT_NEAR(got[i][k], want[i][k], 1e-5) << what << " item " << i << " value " << k;
    }
}

}  // namespace

TEST(EpsPaths, OperatorsUnderTheCurrentTransformation)
{
    struct {
        const char *ps;
        items want;
    } cases[] = {
        {"0 0 moveto 10 0 lineto stroke", {{0}, {1, 0, 0, 10, 0}}},
        {"10 20 translate 0 0 moveto 1 0 lineto stroke", {{0}, {1, 10, 20, 11, 20}}},
        {"2 3 scale 1 1 moveto 2 1 lineto stroke", {{0}, {1, 2, 3, 4, 3}}},
        {"90 rotate 1 0 moveto 2 0 lineto stroke", {{0}, {1, 0, 1, 0, 2}}},
        {"[1 0 0 1 5 5] concat 0 0 moveto 1 1 lineto stroke", {{0}, {1, 5, 5, 6, 6}}},
        // translate, then scale: the scale applies in the moved system
        {"10 0 translate 2 2 scale 1 0 moveto 2 0 lineto stroke", {{0}, {1, 12, 0, 14, 0}}},
        {"2 2 scale 1 1 moveto 1 0 rlineto 0 1 1 1 1 0 rcurveto stroke",
         {{0}, {1, 2, 2, 4, 2}, {3, 4, 2, 4, 4, 6, 4, 6, 2}}},
        {"0 0 moveto 5 5 rmoveto 1 0 rlineto stroke", {{0}, {1, 5, 5, 6, 5}}},
        {"0 0 moveto 1 2 3 4 5 6 curveto fill", {{0}, {3, 0, 0, 1, 2, 3, 4, 5, 6}}},
        // closepath closes with a line; a closed path does not repeat it
        {"0 0 moveto 1 0 lineto 1 1 lineto closepath fill",
         {{0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {1, 1, 1, 0, 0}}},
        {"0 0 moveto 1 0 lineto 0 0 lineto closepath fill", {{0}, {1, 0, 0, 1, 0}, {1, 1, 0, 0, 0}}},
        // gsave and grestore keep the transformation
        {"gsave 100 100 translate grestore 0 0 moveto 1 0 lineto stroke", {{0}, {1, 0, 0, 1, 0}}},
        // painted twice, written once; a path never painted is not written
        {"0 0 moveto 1 0 lineto gsave fill grestore stroke", {{0}, {1, 0, 0, 1, 0}}},
        {"0 0 moveto 1 0 lineto newpath 2 0 moveto 3 0 lineto", {}},
        {"0 0 moveto 1 0 lineto 5 5 moveto 6 5 lineto stroke",
         {{0}, {1, 0, 0, 1, 0}, {0}, {1, 5, 5, 6, 5}}},
        // the abbreviations of a prolog, arithmetic, comments and strings
        {"/m {moveto} bind def /l {lineto} def 0 0 m 5 0 l stroke", {{0}, {1, 0, 0, 5, 0}}},
        {"/s 2 def 0 0 moveto 3 4 add s s mul lineto stroke", {{0}, {1, 0, 0, 7, 4}}},
        {"(a (b) \\) c) pop <00ff> pop % 9 9 moveto\n0 0 moveto 1 0 lineto stroke",
         {{0}, {1, 0, 0, 1, 0}}},
        {"1 2 3 4 rectfill",
         {{0}, {1, 1, 2, 4, 2}, {1, 4, 2, 4, 6}, {1, 4, 6, 1, 6}, {1, 1, 6, 1, 2}}},
        {"0.5 setgray 1 0 0 setrgbcolor 2 setlinewidth [3 3] 0 setdash 0 0 moveto 1 0 lineto stroke "
         "showpage",
         {{0}, {1, 0, 0, 1, 0}}},
        // arcs: a quarter is one cubic whose handles are 0.5523 of the radius
        {"0 0 10 0 90 arc stroke", {{0}, {3, 10, 0, 10, 5.5228475, 5.5228475, 10, 0, 10}}},
        {"0 0 10 90 0 arcn stroke", {{0}, {3, 0, 10, 5.5228475, 10, 10, 5.5228475, 10, 0}}},
        // arc joins the current point with a line; -270 is 90 once turned
        {"20 0 moveto 0 0 10 90 -270 arc stroke", {{0}, {1, 20, 0, 0, 10}}},
        {"2 1 scale 0 0 10 0 90 arc stroke",
         {{0}, {3, 20, 0, 20, 5.5228475, 11.045695, 10, 0, 10}}},
        // currentpoint in the user space of the moment
        {"2 2 scale 1 1 moveto currentpoint exch lineto stroke", {{0}, {1, 2, 2, 2, 2}}},
    };
    for (const auto &c : cases)
        expect_items(run(c.ps), c.want, c.ps);
}

TEST(EpsPaths, TheBoundingBoxBecomesOneUnitAroundTheOrigin)
{
    struct {
        const char *header;
        double x0, y0, x1, y1;  // where (0, 0) and (200, 100) land
    } cases[] = {
        {"%%BoundingBox: 0 0 200 100\n", -0.5, -0.25, 0.5, 0.25},
        {"%%BoundingBox: -100 -100 100 100\n", 0, 0, 1, 0.5},
        {"%%BoundingBox: 0 0 200 100\n%%HiResBoundingBox: 0 0 100 100\n", -0.5, -0.5, 1.5, 0.5},
        {"%%BoundingBox: (atend)\n", 0, 0, 200.0 / 72, 100.0 / 72},
        {"", 0, 0, 200.0 / 72, 100.0 / 72},
    };
    for (const auto &c : cases) {
        outline_writer out;
        std::string ps = std::string("%!PS-Adobe-3.0 EPSF-3.0\n") + c.header +
                         "0 0 moveto 200 100 lineto stroke\n";
        eps_report r = eps_to_outline(ps, out);
        EXPECT_EQ(r.error, "");
        items v = parse(out.text());
        ASSERT_EQ(v.size(), 2u) << c.header;
        EXPECT_NEAR(v[1][1], c.x0, 1e-8) << c.header;
        EXPECT_NEAR(v[1][2], c.y0, 1e-8) << c.header;
        EXPECT_NEAR(v[1][3], c.x1, 1e-8) << c.header;
        EXPECT_NEAR(v[1][4], c.y1, 1e-8) << c.header;
    }
}

TEST(EpsPaths, BinaryEpsReadsItsPostScriptSection)
{
    std::string ps = "0 0 moveto 72 0 lineto stroke";
    std::string bin(30, '\0');
    const unsigned char head[] = {0xC5, 0xD0, 0xD3, 0xC6, 30, 0, 0, 0,
                                  static_cast<unsigned char>(ps.size()), 0, 0, 0};
    bin.replace(0, sizeof head, reinterpret_cast<const char *>(head), sizeof head);
    outline_writer out;
    EXPECT_EQ(eps_to_outline(bin + ps + "garbage that is not read {", out).error, "");
    expect_items(parse(out.text()), {{0}, {1, 0, 0, 1, 0}}, "binary");

    bin[8] = static_cast<char>(0xFF);  // the section runs past the end
    outline_writer out2;
    EXPECT_NE(eps_to_outline(bin + ps, out2).error, "");
    EXPECT_EQ(out2.text(), "");
}

TEST(EpsPaths, HostileDrawingsEndWithAnErrorAndKeepWhatWasPainted)
{
    std::string nested(300, '{');
    // Each procedure runs the one before six times.
    std::string fan = "/a {0 pop 0 pop} def ";
    for (char c = 'b'; c <= 'k'; c++) {
        std::string prev(1, static_cast<char>(c - 1));
        fan += std::string("/") + c + " {";
        for (int i = 0; i < 6; i++)
            fan += prev + " ";
        fan += "} def ";
    }
    fan += "k";
    const std::string painted = "0 0 moveto 1 0 lineto stroke ";
    const std::string cases[] = {
        "lineto",                          // stack underflow
        "(x) (y) moveto",                  // not numbers
        "5 5 lineto",                      // no current point
        "1 rlineto 0 rlineto",
        nested,                            // procedures nested too deeply
        "{ 0 0 moveto",                    // unterminated procedure
        "}",
        "0 0 moveto (a) ) 1 0 lineto",    // a stray closing parenthesis
        "/a {a} def a",                    // endless recursion
        fan,                               // 6^10 operations
        "1 0 div",
        "0 0 10 0 1e9 arc",                // a million turns
        "1e308 10 mul",
        "[1 2 3] concat",
        "1 2 def",
        "/x load",
        "]",
    };
    for (const std::string &c : cases) {
        std::string error;
        items v = run(painted + c, &error);
        EXPECT_NE(error, "") << c;
        expect_items(v, {{0}, {1, 0, 0, 1, 0}}, c);
    }
}

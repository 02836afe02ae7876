// Outline import: the outline file's grammar read into the path builder;
// the outline tool run without a shell, so that no text, font name or
// drawing name runs anything; and the real tool's curves checked against
// what FreeType reports of the glyphs and against an EPS drawing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "build/bezierpath.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "model/outlineimport.h"
#include "model/projectenv.h"

namespace fs = std::filesystem;

namespace {

struct pt {
    double x, y;
};

std::vector<nurbs *> chain(nurbs *nu)
{
    std::vector<nurbs *> v;
    for (; nu; nu = nu->Next)
        v.push_back(nu);
    return v;
}

pt control(const nurbs *nu, int i) { return {nu->points[i].wx, nu->points[i].wy}; }

// Points along the curve, evenly in its parameter.
std::vector<pt> sample(nurbs *nu, int count)
{
    std::vector<pt> v;
    const knotvector &kv = nu->knotv[KNOT_U];
    double t0 = kv.knots[kv.order - 1], t1 = kv.knots[kv.n];
    for (int i = 0; i <= count; i++) {
        hpoint p, d1, d2;
        curveeval(nu, t0 + (t1 - t0) * i / count, &p, &d1, &d2);
        v.push_back({p.wx / p.w, p.wy / p.w});
    }
    return v;
}

double dist_to_segment(pt p, pt a, pt b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance of p from the closed or open polylines.
double dist_to_polylines(pt p, const std::vector<std::vector<pt>> &lines)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto &l : lines)
        for (size_t i = 0; i + 1 < l.size(); i++)
            best = std::min(best, dist_to_segment(p, l[i], l[i + 1]));
    return best;
}

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A fresh temporary directory, removed at the end.
struct temp_dir {
    fs::path path;
    temp_dir()
    {
        char tmpl[] = "/tmp/kurvo-outline-test-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~temp_dir() { fs::remove_all(path); }
};

// Sets an environment variable for the life of the object.
struct scoped_env {
    std::string name;
    std::string old;
    bool had;
    scoped_env(const char *n, const std::string &value) : name(n)
    {
        const char *o = getenv(n);
        had = o != nullptr;
        if (had)
            old = o;
        setenv(n, value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// A project tree under a temporary root, so that library_dir() is set.
struct temp_project {
    temp_dir root;
    temp_project()
    {
        fs::create_directory(root.path / "projects");
        scoped_env r("YOT_D_ROOT", root.path.string());
        scoped_env c("YOT_F_CURPROJ", (root.path / "curproject").string());
        reset_project_environment();
        testing::internal::CaptureStdout();
        read_environment();
        testing::internal::GetCapturedStdout();
    }
    ~temp_project() { reset_project_environment(); }
};

}  // namespace

// ---- The outline file ---------------------------------------------------------------

TEST(OutlineFile, GrammarCases)
{
    struct expect_curve {
        int points;
        pt first, last;
    };
    struct {
        const char *text;
        std::vector<expect_curve> curves;
    } cases[] = {
        // a line that starts a sub-path, then one continuing it (a corner)
        {"0 1 0 0 1 0 1 1 0 1 1", {{7, {0, 0}, {1, 1}}}},
        // an unknown code takes no numbers: they are read as codes
        {"7 1 0 0 1 0 2 1 1 0 1 1", {{7, {0, 0}, {1, 1}}}},
        {"3 0 0 0 1 1 1 1 0", {{4, {0, 0}, {1, 0}}}},
        // the new-sub-path code splits a continuing path
        {"1 0 0 1 0 0 1 1 0 1 1", {{4, {0, 0}, {1, 0}}, {4, {1, 0}, {1, 1}}}},
        // a segment that does not continue starts a curve of its own
        {"1 0 0 1 0 1 5 5 6 6", {{4, {0, 0}, {1, 0}}, {4, {5, 5}, {6, 6}}}},
        // an incomplete group at the end is skipped
        {"1 0 0 1 0 1 1 0 1", {{4, {0, 0}, {1, 0}}}},
        {"1 0 0 1 0 3 1 0 2 0 3", {{4, {0, 0}, {1, 0}}}},
        // the parse ends at the first item that is not an integer
        {"1 0 0 1 0 x 1 1 0 1 1", {{4, {0, 0}, {1, 0}}}},
        // an integer is read up to the first non-digit: "1.5" is the code 1
        // and the number .5
        {"1.5 0 0 1", {{4, {0.5, 0}, {0, 1}}}},
        {"0 0 0", {}},
        {"", {}},
    };
    temp_dir dir;
    for (const auto &c : cases) {
        fs::path file = dir.path / "outline";
        std::ofstream(file) << c.text;
        begin_bezier_path();
        read_outline_file(file.c_str());
        nurbs *nu = end_bezier_path();
        std::vector<nurbs *> curves = chain(nu);
        ASSERT_EQ(curves.size(), c.curves.size()) << c.text;
        for (size_t i = 0; i < curves.size(); i++) {
            const expect_curve &e = c.curves[i];
            ASSERT_EQ(curves[i]->knotv[KNOT_U].n, e.points) << c.text;
            pt f = control(curves[i], 0), l = control(curves[i], e.points - 1);
            EXPECT_NEAR(f.x, e.first.x, 1e-6) << c.text;
            EXPECT_NEAR(f.y, e.first.y, 1e-6) << c.text;
            EXPECT_NEAR(l.x, e.last.x, 1e-6) << c.text;
            EXPECT_NEAR(l.y, e.last.y, 1e-6) << c.text;
        }
        if (nu)
            nurbsdel(nu);
    }
}

TEST(OutlineFile, MissingFileAddsNothing)
{
    begin_bezier_path();
    read_outline_file("/nonexistent/outline/file");
    EXPECT_EQ(end_bezier_path(), nullptr);
}

// ---- Running the tool -----------------------------------------------------------------

// A stand-in outline tool that records its arguments (NUL-separated, after
// the mode of the output file's directory) and writes one path of two
// lines, then ends with status 3 when asked to fail.
class FakeTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bin.path.empty());
        fs::path tool = bin.path / "yot_font";
        std::ofstream(tool) << "#!/usr/bin/python3\n"
                               "import os, stat, sys\n"
                               "args = sys.argv[1:]\n"
                               "out = args[args.index('-o') + 1]\n"
                               "mode = stat.S_IMODE(os.stat(os.path.dirname(out)).st_mode)\n"
                               "with open(os.environ['FAKE_LOG'], 'wb') as f:\n"
                               "    f.write(b'\\0'.join([oct(mode).encode()] +\n"
                               "                        [os.fsencode(a) for a in args]))\n"
                               "with open(out, 'w') as f:\n"
                               "    f.write('0 1 0 0 1 0 1 1 0 1 1\\n')\n"
                               "if os.environ.get('FAKE_FAIL'):\n"
                               "    sys.exit(3)\n";
        fs::permissions(tool, fs::perms::owner_all);
        log = work.path / "log";
        marker = work.path / "PWNED";
    }

    // The recorded arguments, the directory mode first.
    std::vector<std::string> logged()
    {
        std::string s = slurp(log);
        std::vector<std::string> v;
        size_t start = 0;
        for (;;) {
            size_t z = s.find('\0', start);
            v.push_back(s.substr(start, z == std::string::npos ? z : z - start));
            if (z == std::string::npos)
                break;
            start = z + 1;
        }
        fs::remove(log);
        return v;
    }

    // Texts and names that would run a command in a shell.
    std::vector<std::string> hostile()
    {
        std::string m = marker.string();
        return {"it's",
                "'; touch " + m + "; '",
                "$(touch " + m + ")",
                "`touch " + m + "`",
                "a; touch " + m,
                "a\ntouch " + m,
                "a\" ; touch " + m + " ; \"",
                "a && touch " + m + " #",
                std::string(290, 'x') + "'$(touch " + m + ")'" + std::string(10, 'y')};
    }

    temp_dir bin, work;
    fs::path log, marker;
};

TEST_F(FakeTool, TextsAndFontNamesReachTheToolAsOneWordEach)
{
    scoped_env path("PATH", bin.path.string());
    scoped_env fake("FAKE_LOG", log.string());
    for (const std::string &word : hostile()) {
        for (bool as_font : {false, true}) {
            std::string font = as_font ? word : "Times-Roman";
            std::string text = as_font ? "Ag" : word;
            nurbs *nu = text_outline(font.c_str(), text.c_str());
            ASSERT_NE(nu, nullptr) << word;
            EXPECT_EQ(nu->knotv[KNOT_U].n, 7);
            nurbsdel(nu);
            std::vector<std::string> args = logged();
            ASSERT_EQ(args.size(), 8u) << word;
            EXPECT_EQ(args[0], "0o700") << "the outline file's directory is private";
            EXPECT_EQ(args[1], "-n");
            EXPECT_EQ(args[2], "-f");
            EXPECT_EQ(args[3], font);
            EXPECT_EQ(args[4], "-o");
            EXPECT_EQ(args[6], "-t");
            EXPECT_EQ(args[7], text);
            // The outline file and its directory are gone.
            EXPECT_FALSE(fs::exists(args[5])) << args[5];
            EXPECT_FALSE(fs::exists(fs::path(args[5]).parent_path()));
            EXPECT_FALSE(fs::exists(marker)) << word;
        }
    }
}

TEST_F(FakeTool, DrawingNamesReachTheToolAsOneWord)
{
    temp_project project;
    scoped_env path("PATH", bin.path.string());
    scoped_env fake("FAKE_LOG", log.string());
    for (const std::string &word : hostile()) {
        nurbs *nu = eps_outline(word.c_str());
        ASSERT_NE(nu, nullptr) << word;
        nurbsdel(nu);
        std::vector<std::string> args = logged();
        ASSERT_EQ(args.size(), 6u) << word;
        EXPECT_EQ(args[1], "-n");
        EXPECT_EQ(args[2], "-p");
        EXPECT_EQ(args[3], std::string(library_dir()) + "/" + word + ".eps");
        EXPECT_EQ(args[4], "-o");
        EXPECT_FALSE(fs::exists(args[5]));
        EXPECT_FALSE(fs::exists(marker)) << word;
    }
}

TEST_F(FakeTool, FailingOrMissingToolGivesNoCurves)
{
    scoped_env fake("FAKE_LOG", log.string());
    {
        scoped_env path("PATH", bin.path.string());
        scoped_env fail("FAKE_FAIL", "1");
        // What a failing tool wrote is not taken, and the reason says so.
        std::string why;
        EXPECT_EQ(text_outline("Times-Roman", "A", &why), nullptr);
        EXPECT_EQ(why, "the outline tool yot_font ended with status 3");
        std::vector<std::string> args = logged();
        ASSERT_EQ(args.size(), 8u);
        EXPECT_FALSE(fs::exists(fs::path(args[5]).parent_path()));
    }
    {
        // Neither on PATH nor beside this test program.
        scoped_env path("PATH", (work.path / "empty").string());
        testing::internal::CaptureStdout();
        std::string why;
        EXPECT_EQ(text_outline("Times-Roman", "A"), nullptr);
        EXPECT_EQ(eps_outline("x", &why), nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(why, "the outline tool yot_font is not on PATH nor beside kurvo");
        EXPECT_FALSE(fs::exists(log));
    }
    EXPECT_EQ(text_outline(nullptr, "A"), nullptr);
    EXPECT_EQ(text_outline("Times-Roman", nullptr), nullptr);
    EXPECT_EQ(eps_outline(nullptr), nullptr);
}

// Run as the copy of this test program that FoundBesideTheProgram makes:
// writes the tool found with an empty PATH and ends.
[[maybe_unused]] const bool lookup_probe = [] {
    const char *out = getenv("OUTLINE_LOOKUP_PROBE");
    if (!out)
        return false;
    setenv("PATH", "/nonexistent", 1);
    std::ofstream(out) << find_outline_tool();
    std::_Exit(0);
}();

TEST(OutlineToolLookup, FoundBesideTheProgram)
{
    // A copy of this program with a yot_font beside it finds that one when
    // PATH has none; a yot_font on PATH comes first.
    temp_dir dir, other;
    fs::copy_file("/proc/self/exe", dir.path / "prog");
    fs::permissions(dir.path / "prog", fs::perms::owner_all);
    for (const fs::path &d : {dir.path, other.path}) {
        std::ofstream(d / "yot_font") << "#!/bin/sh\n";
        fs::permissions(d / "yot_font", fs::perms::owner_all);
    }
    fs::path result = dir.path / "found";
    std::string cmd = "OUTLINE_LOOKUP_PROBE='" + result.string() + "' '" +
                      (dir.path / "prog").string() +
                      "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(result), (dir.path / "yot_font").string());
    scoped_env path("PATH", "/nonexistent:" + other.path.string());
    EXPECT_EQ(find_outline_tool(), (other.path / "yot_font").string());
}

// ---- The real tool -------------------------------------------------------------------

namespace {

// The outlines of the text as FreeType holds them, read from the glyphs'
// points and tags (not through FreeType's decomposition), flattened finely,
// in the tool's units: em 1, baseline at -0.5.
std::vector<std::vector<pt>> freetype_outline(const char *font_path, const std::string &text)
{
    std::vector<std::vector<pt>> lines;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, font_path, 0, &face))
        return lines;
    double units = face->units_per_EM;
    double pen = 0;
    for (unsigned char ch : text) {
        FT_UInt gi = FT_Get_Char_Index(face, ch);
        FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        const FT_Outline &o = face->glyph->outline;
        auto at = [&](int i) {
            return pt{(o.points[i].x + pen) / units, o.points[i].y / units - 0.5};
        };
        int start = 0;
        for (int c = 0; c < o.n_contours; c++) {
            int end = o.contours[c];
            int n = end - start + 1;
            // Points with the implied on-curve midpoints between two conic
            // control points made explicit, starting at an on-curve point.
            std::vector<std::pair<pt, bool>> seq;
            for (int k = 0; k < n; k++) {
                int i = start + k, j = start + (k + 1) % n;
                bool on_i = o.tags[i] & 1, on_j = o.tags[j] & 1;
                seq.push_back({at(i), on_i});
                if (!on_i && !on_j)
                    seq.push_back({{(at(i).x + at(j).x) / 2, (at(i).y + at(j).y) / 2}, true});
            }
            size_t first = 0;
            while (!seq[first].second)
                first++;
            std::rotate(seq.begin(), seq.begin() + static_cast<long>(first), seq.end());
            seq.push_back(seq.front());
            std::vector<pt> line{seq[0].first};
            for (size_t i = 1; i < seq.size(); i++) {
                if (seq[i].second) {
                    line.push_back(seq[i].first);
                } else {
                    pt p0 = seq[i - 1].first, q = seq[i].first, p1 = seq[i + 1].first;
                    for (int s = 1; s <= 64; s++) {
                        double t = s / 64.0, u = 1 - t;
                        line.push_back({u * u * p0.x + 2 * u * t * q.x + t * t * p1.x,
                                        u * u * p0.y + 2 * u * t * q.y + t * t * p1.y});
                    }
                    i++;
                }
            }
            lines.push_back(line);
            start = end + 1;
        }
        pen += face->glyph->advance.x;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return lines;
}

}  // namespace

TEST(OutlineTool, TextCurvesLieOnTheGlyphOutlinesOfFreeType)
{
    scoped_env path("PATH", YOT_FONT_DIR);
    std::vector<std::vector<pt>> glyphs = freetype_outline(DEJAVU_SANS, "Ag");
    ASSERT_EQ(glyphs.size(), 4u) << "A and g have two contours each";

    nurbs *nu = text_outline(DEJAVU_SANS, "Ag");
    ASSERT_NE(nu, nullptr);
    std::vector<nurbs *> curves = chain(nu);
    ASSERT_EQ(curves.size(), glyphs.size()) << "one curve per contour";
    // Within the joint tolerance of the path builder (a joint whose handles
    // agree to 0.0001 em counts as smooth and loses its point, which moves
    // the curve by a few ten-thousandths near very short handles) and float
    // storage. Nine points in ten lie closer still; with the inner points of
    // the converted quadratics a tenth off, that share is 0.0007 off.
    const double tol = 1e-3, tol90 = 2e-4;
    auto p90 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() * 9 / 10];
    };
    std::vector<std::vector<pt>> kurvo_lines;
    std::vector<double> off;
    for (nurbs *c : curves) {
        kurvo_lines.push_back(sample(c, 2000));
        for (pt p : kurvo_lines.back()) {
            off.push_back(dist_to_polylines(p, glyphs));
            ASSERT_LT(off.back(), tol) << p.x << " " << p.y;
        }
        // closed contours
        EXPECT_NEAR(kurvo_lines.back().front().x, kurvo_lines.back().back().x, 1e-6);
        EXPECT_NEAR(kurvo_lines.back().front().y, kurvo_lines.back().back().y, 1e-6);
    }
    EXPECT_LT(p90(off), tol90);
    // ... and the curves cover the whole outline.
    off.clear();
    for (const auto &g : glyphs)
        for (pt p : g) {
            off.push_back(dist_to_polylines(p, kurvo_lines));
            ASSERT_LT(off.back(), tol) << p.x << " " << p.y;
        }
    EXPECT_LT(p90(off), tol90);
    nurbsdel(nu);
}

TEST(OutlineTool, FontNamesAndTheUnknownFont)
{
    scoped_env path("PATH", YOT_FONT_DIR);
    nurbs *named = text_outline("Helvetica", "I");
    nurbs *by_file = text_outline(DEJAVU_SANS, "I");
    ASSERT_NE(named, nullptr);
    ASSERT_NE(by_file, nullptr);
    ASSERT_EQ(named->knotv[KNOT_U].n, by_file->knotv[KNOT_U].n);
    for (int i = 0; i < named->knotv[KNOT_U].n; i++)
        EXPECT_EQ(named->points[i].wx, by_file->points[i].wx);
    nurbsdel(named);
    nurbsdel(by_file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(text_outline("No-Such-Font", "I"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no font file"), std::string::npos);
}

TEST(OutlineTool, SquareAndCircleOfAnEpsDrawing)
{
    temp_project project;
    fs::copy_file(fs::path(KURVO_SOURCE_DIR) / "examples/outline/shapes.eps",
                  fs::path(library_dir()) / "shapes.eps");
    scoped_env path("PATH", YOT_FONT_DIR);
    nurbs *nu = eps_outline("shapes");
    ASSERT_NE(nu, nullptr);
    std::vector<nurbs *> curves = chain(nu);
    ASSERT_EQ(curves.size(), 2u) << "the circle is filled and stroked, yet read once";

    // The bounding box 200 x 100 becomes 1 x 0.5 around the origin.
    nurbs *square = curves[0];
    ASSERT_EQ(square->knotv[KNOT_U].n, 13) << "four corners";
    const pt corners[] = {{-0.45, -0.2}, {-0.05, -0.2}, {-0.05, 0.2}, {-0.45, 0.2}, {-0.45, -0.2}};
    for (int k = 0; k < 5; k++) {
        pt p = control(square, 3 * k);
        EXPECT_NEAR(p.x, corners[k].x, 1e-6) << k;
        EXPECT_NEAR(p.y, corners[k].y, 1e-6) << k;
    }
    // The circle: four smooth quarters lose their three inner joint points.
    nurbs *circle = curves[1];
    EXPECT_EQ(circle->knotv[KNOT_U].n, 10);
    std::vector<pt> s = sample(circle, 400);
    double lo = 1, hi = 0;
    for (pt p : s) {
        double r = std::hypot(p.x - 0.25, p.y);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // The four-arc approximation of a circle deviates by 0.03 % at most.
    EXPECT_NEAR(lo, 0.2, 0.2 * 4e-4);
    EXPECT_NEAR(hi, 0.2, 0.2 * 4e-4);
    EXPECT_NEAR(s.front().x, 0.45, 1e-6);
    EXPECT_NEAR(s.back().x, 0.45, 1e-6);
    nurbsdel(nu);
}

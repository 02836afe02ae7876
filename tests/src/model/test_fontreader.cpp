// The built-in font reader on small font files made here: every opcode, the
// point mapping, composites, escapes and missing glyphs; every damaged file
// gives its numbered error without a crash; the last-error word never
// disables the reader for good.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/nurbs.h"
#include "font_fixture.h"
#include "model/fontreader.h"
#include "model/projectenv.h"

namespace fs = std::filesystem;

namespace {

struct segment {
    int kind;  // 1 line, 3 curve
    std::vector<double> p;
    int32_t flag;
};
std::vector<segment> recorded;

void record_line(double x0, double y0, double x1, double y1, int32_t flag)
{
    recorded.push_back({1, {x0, y0, x1, y1}, flag});
}
void record_curve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                  double y3, int32_t flag)
{
    recorded.push_back({3, {x0, y0, x1, y1, x2, y2, x3, y3}, flag});
}

// Loads the image and runs the text with the recording functions.
void run_text(const font_image &f, const char *text)
{
    recorded.clear();
    std::vector<uint8_t> b = build_font(f);
    ASSERT_EQ(load_font_image(b.data(), b.size()), 1) << "error " << last_error();
    draw_loaded_text(text, f.key, record_line, record_curve);
    free_font_tables();
}

void expect_points(const segment &s, const std::vector<double> &want)
{
    ASSERT_EQ(s.p.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(s.p[i], want[i], 1e-12) << "coordinate " << i;
}

}  // namespace

TEST(FontScramble, DescrambleUndoesScrambleForEveryWord)
{
    for (int32_t key : {0, 1, 12345, -7, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)})
        for (int32_t pos : {0, 1, 507, 65535, 65536, 1 << 20})
            for (uint32_t w = 0; w <= 0xFFFF; w++)
                ASSERT_EQ(descramble_word(scramble_word(static_cast<uint16_t>(w), pos, key), pos, key),
                          w)
                    << "key " << key << " position " << pos;
    // The scrambled form depends on the position and the key.
    EXPECT_NE(scramble_word(100, 0, 0), scramble_word(100, 1, 0));
    EXPECT_NE(scramble_word(100, 0, 0), scramble_word(100, 0, 1 << 16));
}

TEST(FontReader, EveryOpcodeAndThePointMapping)
{
    font_image f;
    f.units = 1000;
    f.glyph_list = {{65,
                     {{0, 800},
                      {1, 7, 7, 7, 7},
                      {2, 100, 200},
                      {3, 300, 200},
                      {9},  // unknown: reported and skipped
                      {4, 300, 400, 100, 400, -100, 200},
                      {2, 0, 0},
                      {3, 0, 1000}}}};
    testing::internal::CaptureStderr();
    run_text(f, "AA");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unknown index\n"), std::string::npos);
    ASSERT_EQ(recorded.size(), 6u);
    // First A at pen 0; y is y / U - 0.5.
    EXPECT_EQ(recorded[0].kind, 1);
    EXPECT_EQ(recorded[0].flag, 1);
    expect_points(recorded[0], {0.1, -0.3, 0.3, -0.3});
    EXPECT_EQ(recorded[1].kind, 3);
    EXPECT_EQ(recorded[1].flag, 0);
    expect_points(recorded[1], {0.3, -0.3, 0.3, -0.1, 0.1, -0.1, -0.1, -0.3});
    EXPECT_EQ(recorded[2].flag, 1);
    expect_points(recorded[2], {0, -0.5, 0, 0.5});
    // Second A after the advance of 800 / 1000.
    expect_points(recorded[3], {0.9, -0.3, 1.1, -0.3});
    EXPECT_EQ(recorded[3].flag, 1);
}

TEST(FontReader, CompositeScalesAndOffsetsItsComponent)
{
    font_image f;
    f.glyph_list = {square_glyph(65),
                    // twice as wide, offset by (50, 100); its own advance 900
                    {66, {{0, 900}, {5, 512, 256, 50, 100, 65}}}};
    run_text(f, "BA");
    ASSERT_EQ(recorded.size(), 8u);
    // B: x = 2 * 100 + 50 = 250 .. 2 * 600 + 50 = 1250; y = 0 + 100 .. 600.
    expect_points(recorded[0], {0.25, -0.4, 1.25, -0.4});
    expect_points(recorded[1], {1.25, -0.4, 1.25, 0.1});
    // The component's advance (600) is ignored: A starts at 0.9.
    expect_points(recorded[4], {1.0, -0.5, 1.5, -0.5});
}

TEST(FontReader, EscapesAndMissingGlyphs)
{
    font_image f;
    f.glyph_list = {square_glyph(65), square_glyph(92), square_glyph(200)};
    struct {
        const char *text;
        std::vector<double> first_x;  // x of the first point of each glyph drawn
    } cases[] = {
        {"\\65", {0.1}},                // a backslash and digits: that code
        {"\\65A", {0.1, 0.7}},
        {"\\x", {0.1}},                 // a backslash without digits: itself (92)
        {"ZA", {1.1}},                  // Z has no glyph: the pen moves one em
        {"\xc8", {0.1}},                // codes above 127 are not negative
        {"\\999999999999A", {1.1}},     // a code no glyph has, then A
    };
    for (const auto &c : cases) {
        run_text(f, c.text);
        std::vector<double> xs;
        for (const segment &s : recorded)
            if (s.flag)
                xs.push_back(s.p[0]);
        ASSERT_EQ(xs.size(), c.first_x.size()) << c.text;
        for (size_t i = 0; i < xs.size(); i++)
            EXPECT_NEAR(xs[i], c.first_x[i], 1e-12) << c.text;
    }
}

TEST(FontReader, DamagedFilesGiveTheirErrorAndNoSegments)
{
    auto base = [] {
        font_image f;
        f.glyph_list = {square_glyph(65)};
        return f;
    };
    struct damage {
        const char *what;
        int32_t load_error;  // error of the load (0: loads)
        int32_t run_error;   // error after running "A"
        std::vector<uint8_t> bytes;
    };
    std::vector<damage> cases;
    {
        font_image f = base();
        f.magic[0] = 0x5A;
        f.magic[1] = 0x42;
        cases.push_back({"swapped identification", 954, 954, build_font(f)});
    }
    {
        std::vector<uint8_t> b = build_font(base());
        b.resize(300);
        cases.push_back({"header cut short", 952, 952, b});
    }
    {
        font_image f = base();
        f.glyphs = 100;  // tables of 600 bytes announced
        cases.push_back({"tables past the end", 952, 952, build_font(f)});
    }
    for (int16_t n : {-1, -32768}) {
        font_image f = base();
        f.glyphs = n;
        cases.push_back({"negative glyph count", 954, 954, build_font(f)});
    }
    for (int16_t u : {0, -1000}) {
        font_image f = base();
        f.units = u;
        cases.push_back({"units per em not positive", 954, 954, build_font(f)});
    }
    {
        font_image f = base();
        f.offset_override = {{0, 0xFFFFFFF0u}};
        cases.push_back({"offset past the program", 0, 952, build_font(f)});
    }
    {
        font_image f = base();
        f.no_end_marks = true;
        cases.push_back({"no end mark", 0, 952, build_font(f)});
    }
    {
        std::vector<uint8_t> b = build_font(base());
        b.resize(b.size() - 5);  // the last instruction loses operands, and the end mark
        cases.push_back({"operands past the end", 0, 952, b});
    }
    {
        font_image f;
        f.glyph_list = {{65, {{5, 256, 256, 0, 0, 65}}}};
        cases.push_back({"composite of itself", 0, 954, build_font(f)});
    }
    {
        font_image f;
        f.glyph_list = {{65, {{5, 256, 256, 0, 0, 66}}}, {66, {{5, 256, 256, 0, 0, 65}}}};
        cases.push_back({"composite cycle", 0, 954, build_font(f)});
    }
    // Chains of composites: each glyph uses the next one `fanout` times.
    auto chain = [](int levels, int fanout) {
        font_image f;
        for (int i = 0; i <= levels; i++) {
            uint16_t c = static_cast<uint16_t>(65 + i);
            font_glyph g{c, {}};
            if (i < levels)
                for (int k = 0; k < fanout; k++)
                    g.instructions.push_back({5, 256, 256, 0, 0, static_cast<int16_t>(c + 1)});
            else
                g.instructions = {{2, 0, 0}, {3, 10, 10}};
            f.glyph_list.push_back(g);
        }
        return build_font(f);
    };
    cases.push_back({"composites nested too deeply", 0, 954, chain(FONT_MAX_NESTING + 4, 1)});
    cases.push_back({"too many instructions", 0, 954, chain(FONT_MAX_NESTING, 8)});
    for (const damage &d : cases) {
        set_last_error(0);
        EXPECT_EQ(load_font_image(d.bytes.data(), d.bytes.size()), d.load_error ? 0 : 1) << d.what;
        EXPECT_EQ(last_error(), d.load_error) << d.what;
        recorded.clear();
        draw_loaded_text("A", 0, record_line, record_curve);
        EXPECT_EQ(last_error(), d.run_error) << d.what;
        if (d.load_error) {
            EXPECT_TRUE(recorded.empty()) << d.what;
        }
        free_font_tables();
    }
}

TEST(FontReader, DeepButFiniteCompositesAreRun)
{
    // A chain of FONT_MAX_NESTING composites ends in a line.
    font_image f;
    for (int i = 0; i <= FONT_MAX_NESTING; i++) {
        uint16_t c = static_cast<uint16_t>(65 + i);
        if (i < FONT_MAX_NESTING)
            f.glyph_list.push_back({c, {{5, 256, 256, 1, 0, static_cast<int16_t>(c + 1)}}});
        else
            f.glyph_list.push_back({c, {{2, 0, 0}, {3, 0, 10}}});
    }
    run_text(f, "A");
    EXPECT_EQ(last_error(), 0);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_NEAR(recorded[0].p[0], FONT_MAX_NESTING / 1000.0, 1e-12);
}

// Font files in a fonts directory, through text_to_outline and
// font_text_to_curves.
class FontFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kurvo-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        reset_project_environment();
        setenv("YOT_D_FONTS", dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("YOT_D_FONTS");
        fs::remove_all(dir);
        set_last_error(0);
    }
    void write_key(const std::string &text) { std::ofstream(dir / "fontcode") << text; }

    fs::path dir;
};

TEST_F(FontFiles, KeyFromTheFontcodeFile)
{
    EXPECT_EQ(read_font_key(), 0);  // no file
    write_key("-4711\n");
    EXPECT_EQ(read_font_key(), -4711);
    write_key("none");
    EXPECT_EQ(read_font_key(), 0);
}

TEST_F(FontFiles, TheKeyOfTheDirectoryUnscramblesTheGlyphs)
{
    font_image f;
    f.key = 0x12345678;
    f.glyph_list = {square_glyph(65)};
    ASSERT_TRUE(write_bytes((dir / "Test.font").string(), build_font(f)));
    write_key("305419896\n");  // 0x12345678
    recorded.clear();
    text_to_outline("Test.font", "A", record_line, record_curve);
    ASSERT_EQ(recorded.size(), 4u);
    expect_points(recorded[0], {0.1, -0.5, 0.6, -0.5});
    // Another key reads other numbers.
    write_key("1\n");
    recorded.clear();
    text_to_outline("Test.font", "A", record_line, record_curve);
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_GT(std::abs(recorded[0].p[0] - 0.1) + std::abs(recorded[0].p[2] - 0.6), 1e-6);
}

TEST_F(FontFiles, TextBecomesCurvesAndAnEarlierErrorDoesNotBlockIt)
{
    font_image f;
    f.glyph_list = {square_glyph(65)};
    ASSERT_TRUE(write_bytes((dir / "Sq.font").string(), build_font(f)));
    // An error left by the directory lister (or a bad font) before.
    set_last_error(782);
    nurbs *nu = font_text_to_curves("Sq.font", "AA");
    ASSERT_NE(nu, nullptr);
    ASSERT_NE(nu->Next, nullptr);
    EXPECT_EQ(nu->Next->Next, nullptr);
    // A closed square of four lines: 13 control points.
    EXPECT_EQ(nu->knotv[KNOT_U].n, 13);
    EXPECT_NEAR(nu->Next->points[0].wx, 0.7, 1e-6);
    nurbsdel(nu);
    EXPECT_EQ(last_error(), 0);
}

TEST_F(FontFiles, MissingAndBadFiles)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_text_to_curves("Nope.font", "A"), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("errormsgarg( 164 )"), std::string::npos) << out;
    EXPECT_EQ(last_error(), 0);

    std::ofstream(dir / "Bad.font") << "not a font";
    EXPECT_EQ(font_text_to_curves("Bad.font", "A"), nullptr);
    EXPECT_EQ(last_error(), 952);
    // The empty text draws nothing.
    font_image f;
    f.glyph_list = {square_glyph(65)};
    ASSERT_TRUE(write_bytes((dir / "Sq.font").string(), build_font(f)));
    EXPECT_EQ(font_text_to_curves("Sq.font", ""), nullptr);
}

// The time-curve view of an Animation drawn with the kernel's time-curve
// range: the frame axis and its end labels follow the curve's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build/timecurve.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "recording_win3d.h"
#include "view/wireframe.h"

namespace {

std::vector<std::string> label_texts()
{
    std::vector<std::string> out;
    for (const auto &t : recorded().texts)
        out.push_back(t.text);
    return out;
}

// An Animation over a time curve with keys at frames first and last and one
// key shape at time position 0.5.
nurbs *animation_over(double first, double last)
{
    nurbs *anim = newnurbs(0, 0, 2, 0, 0, 2);
    anim->oper = Animation;
    nurbs *tc = new_timecurve(first, 2);
    int32_t found;
    timecurve_value_at(tc, last, &found, nullptr, nullptr);
    chknurbs(tc);
    anim->Operator_nu = tc;
    nurbs *key = newnurbs(0, 0, 2, 0, 0, 2);
    key->pos = 0.5;
    anim->Target = key;
    return anim;
}

class TimecurveViewTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_draw_settings();
        init_draw_settings();
        wireframe_hook_table() = wireframe_hooks{};
        clear_recording();
    }
    void TearDown() override { wireframe_hook_table() = wireframe_hooks{}; }
};

}  // namespace

TEST_F(TimecurveViewTest, FrameAxisSpansTheKeysOfTheTimeCurve)
{
    const struct {
        double first, last;
        const char *first_label, *last_label;
    } cases[] = {{10, 30, "10", "30"}, {-20, 75, "-20", "75"}};
    for (const auto &c : cases) {
        nurbs *anim = animation_over(c.first, c.last);
        wireframe_hook_table().timecurve_range = timecurve_range;
        clear_recording();
        draw_curve_tree(anim, 0, DRAW_TIMEVIEW | DRAW_CURVE, Animation);
        const std::vector<std::string> labels = label_texts();
        EXPECT_NE(std::find(labels.begin(), labels.end(), c.first_label), labels.end());
        EXPECT_NE(std::find(labels.begin(), labels.end(), c.last_label), labels.end());
        // The key's line runs from the first to the last key frame at its
        // position, drawn through the curve's display matrix.
        bool key_line = false;
        for (const auto &l : recorded().lines)
            if (l.points.size() == 2 && l.points[0][1] == 0.5f && l.points[1][1] == 0.5f) {
                EXPECT_FLOAT_EQ(l.points[0][0], float(c.first));
                EXPECT_FLOAT_EQ(l.points[1][0], float(c.last));
                EXPECT_DOUBLE_EQ(l.matrix[0], 1.0 / (c.last - c.first));
                key_line = true;
            }
        EXPECT_TRUE(key_line);

        // Without the range the axis is not drawn.
        wireframe_hook_table().timecurve_range = nullptr;
        clear_recording();
        draw_curve_tree(anim, 0, DRAW_TIMEVIEW | DRAW_CURVE, Animation);
        EXPECT_TRUE(recorded().texts.empty());
        nurbsdel(anim);
    }
}

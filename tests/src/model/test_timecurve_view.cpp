// The time-curve view of an Animation drawn with the kernel's time-curve
// range: the frame axis and its end labels follow the curve's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build/animation.h"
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
        set_current_frame(0);
        clear_recording();
    }
    void TearDown() override { set_current_frame(0); }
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

        // The current-frame line stands at the kernel's current frame, with
        // its number as label.
        set_current_frame(float(c.first + 7));
        clear_recording();
        draw_curve_tree(anim, 0, DRAW_TIMEVIEW | DRAW_CURVE, Animation);
        const std::string frame_label = std::to_string(int(c.first + 7));
        const std::vector<std::string> with_frame = label_texts();
        EXPECT_NE(std::find(with_frame.begin(), with_frame.end(), frame_label), with_frame.end());
        bool frame_line = false;
        for (const auto &l : recorded().lines)
            if (l.points.size() == 2 && l.points[0][0] == float(c.first + 7) &&
                l.points[1][0] == float(c.first + 7) && l.points[0][1] == 0.0f &&
                l.points[1][1] == 1.0f)
                frame_line = true;
        EXPECT_TRUE(frame_line);
        set_current_frame(0);

        // A time curve without keys has an empty range: the axis is not drawn.
        hpoint *keys = anim->Operator_nu->points;
        anim->Operator_nu->points = nullptr;
        clear_recording();
        draw_curve_tree(anim, 0, DRAW_TIMEVIEW | DRAW_CURVE, Animation);
        EXPECT_TRUE(recorded().texts.empty());
        anim->Operator_nu->points = keys;
        nurbsdel(anim);
    }
}

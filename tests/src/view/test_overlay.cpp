// Display structures and window overlay items in typed windows, without X:
// flags, lists, placement of labels and their hit test.
#include <gtest/gtest.h>

#include <vector>

#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "view/displaystruct.h"
#include "view/overlay.h"
#include "view/win3d.h"

namespace {

// Checks display structures, labels, the cross marker and axis lines by adding them to a typed
// window and calling their draw and pick functions directly. The fixture gives each test a fresh
// window and a fixed size of 400 x 300, so expected pixels can be worked out by hand. Counting
// callbacks report through file-level counters, which outlive a test, so a test that compares them
// resets them first.
int draws = 0;
int picks = 0;

void count_draw(opdata *)
{
    draws++;
}

// The count doubles as the answer, so it is non-zero like a hit, and the first pick after a reset
// returns 1.
int count_pick(opdata *, float *, float *)
{
    return ++picks;
}

// Gives a second function address, so that a search by draw function has two structures to tell
// apart.
void other_draw(opdata *) {}

class Overlay : public ::testing::Test {
  protected:
    void SetUp() override
    {
        tw = add_typed_window("overlaytest");
        ASSERT_NE(tw, nullptr);
        set_item_window_size_func([](float *w, float *h) {
            *w = 400.0f;
            *h = 300.0f;
        });
    }
    void TearDown() override
    {
        // Deleting a typed window leaves its instances' data to their classes.
        for (display_callback *list : {tw->world, tw->window_fixed})
            for (display_callback *i = list; i != nullptr; i = i->next)
                free_opdata(&i->data, i->entity);
        // Must come after the loop above, which reaches the instances through the window's own
        // lists.
        del_typed_window(tw);
        // The size function is global, so it is taken out again before other tests run.
        set_item_window_size_func(nullptr);
    }
    typed_window *tw = nullptr;
};

TEST_F(Overlay, NewStructuresAreChangedAndToBeShown)
{
    opdata d;
    clear_opdata(&d);
    ds *s = make_ds(0, &d, count_draw, count_pick);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, DS_CHANGED | DS_DISPLAY);
    // Cleared so that the changed and display flags expected below must come from set_ds_enabled
    // and not be left over from make_ds.
    s->flags = 0;
    EXPECT_EQ(set_ds_enabled(s, 1), 1);
    EXPECT_EQ(s->flags, DS_ENABLED | DS_CHANGED | DS_DISPLAY);
    s->flags = DS_ENABLED;
    EXPECT_EQ(set_ds_enabled(s, 0), 0);
    EXPECT_EQ(s->flags, DS_CHANGED | DS_DISPLAY);
    EXPECT_EQ(ds_flags(nullptr, 1, 0), 0);
    free_ds(s);
}

TEST_F(Overlay, FixedAndWorldListsAndTheFindByDrawFunction)
{
    opdata d;
    clear_opdata(&d);
    // The second argument chooses the list: 1 puts the structure among the window-fixed ones, 0
    // into the world.
    add_ds(tw, 1, 0, &d, count_draw, count_pick);
    add_ds(tw, 0, 0, &d, other_draw, count_pick);
    ASSERT_NE(tw->window_fixed, nullptr);
    ASSERT_NE(tw->world, nullptr);
    EXPECT_EQ(find_ds(tw, other_draw), first_ds(tw));
    EXPECT_EQ(find_ds(tw, count_draw), nullptr); // it sits in the fixed list
    EXPECT_NE(find_ds_fixed(tw, count_draw), nullptr);
}

TEST_F(Overlay, SwitchedOffIsNotDrawnButStillPicked)
{
    opdata d;
    clear_opdata(&d);
    add_ds(tw, 0, 0, &d, count_draw, count_pick);
    ds *s = find_ds(tw, count_draw);
    set_ds_enabled(s, 0);
    draws = picks = 0;
    // Goes through the entity's slots, not the structure's own functions, because the test is
    // about what the entity does with a switched-off structure.
    entity *e = tw->world->entity;
    e->display(&tw->world->data);
    float pixel[2] = {0, 0}, m[16] = {}, ray[9] = {};
    opdata none;
    clear_opdata(&none);
    EXPECT_EQ(e->pick_select(&tw->world->data, &none, pixel, m, ray), 1);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(picks, 1);
}

// A negative x places the right edge that far from the window's right edge: -10 gives 400 - 10 =
// 390, and the left edge is 390 - 60 = 330. A negative y does the same from the top: -5 gives 300
// - 5 = 295, and the height of 12 + 3 = 15 puts the bottom at 280. The box comes back as fractions
// of the window, hence the factors 400 and 300 below.
TEST_F(Overlay, LabelPlacementFromTheEdges)
{
    window_item item{};
    item.width = 60;
    item.ascent = 12;
    item.descent = 3;
    float lo[2], hi[2];
    struct place_case {
        float x, y;
        float left_px, right_px, bottom_px, top_px;
    };
    const place_case cases[] = {
        // 10 pixels from the right edge: starts at 330.
        {-10, 0, 330, 390, 0, 15},
        {4, 0, 4, 64, 0, 15},
        // Its top 5 pixels below the top edge.
        {4, -5, 4, 64, 280, 295},
    };
    for (const place_case &c : cases) {
        item.x = c.x;
        item.y = c.y;
        label_item_box(&item, 400, 300, lo, hi);
        EXPECT_FLOAT_EQ(lo[0] * 400, c.left_px);
        EXPECT_FLOAT_EQ(hi[0] * 400, c.right_px);
        EXPECT_FLOAT_EQ(lo[1] * 300, c.bottom_px);
        EXPECT_FLOAT_EQ(hi[1] * 300, c.top_px);
    }
}

int clicks = 0;

TEST_F(Overlay, LabelsWithoutCallbackAreNeverPicked)
{
    add_label_item(tw, 0, 0, 4.0f, -1.0f, "quiet", nullptr);
    add_label_item(tw, 0, 0, 4.0f, -1.0f, "loud", [](window_item *) { clicks++; });
    // The first with key 1 is the newest.
    ds *found = find_label_item(tw, 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(item_of(&found->data)->text, "loud");
    // A window-fixed pixel matrix of a 400 x 300 window, y downwards.
    matrix4 m;
    // The camera matrix maps the unit square to -1..1 (x becomes 2x - 1), so positions given as
    // fractions of the window fill all of it.
    cam_to_pixel_matrix(400, 300, (const float[16]){2, 0, 0, -1, 0, 2, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1},
                        m, nullptr, 0);
    clicks = 0;
    int hits = 0;
    for (display_callback *i = tw->window_fixed; i != nullptr; i = i->next) {
        window_item *it = item_of(&static_cast<ds *>(i->data.cell[0].p)->data);
        it->measure = 0; // measured: 40 wide, 10 high
        it->width = 40;
        it->ascent = 8;
        it->descent = 2;
        // Both labels share one box: x from 4 to 44, and y from 1 to 11 counted from the top. So
        // (10, 5) hits and (10, 200) misses for either, and only the callback can make their
        // answers differ.
        float inside[2] = {10.0f, 5.0f}, outside[2] = {10.0f, 200.0f}, ray[9] = {};
        opdata none;
        clear_opdata(&none);
        hits += i->entity->pick_select(&i->data, &none, inside, m, ray);
        hits += i->entity->pick_select(&i->data, &none, outside, m, ray);
    }
    // Four picks were made, two per label; only the inside pick on "loud" counts.
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Overlay, EmptyWindowNeitherDrawsNorHits)
{
    window_item item{};
    // The label itself has a width, so the missing hit is down to the window width of 0 passed
    // below.
    item.width = 10;
    float m[16] = {}, pixel[2] = {0, 0};
    EXPECT_EQ(hit_label_item(&item, m, pixel, 0.0f, 300.0f), 0);
}

TEST_F(Overlay, CrossMarkerFollowsItsMatrix)
{
    add_cross_marker(tw, 0, 0.2f, 0.2f);
    ds *cross = find_ds(tw, draw_cross);
    ASSERT_NE(cross, nullptr);
    matrix4 r;
    // A quarter turn differs from the identity, so a marker that kept an identity matrix would
    // fail the comparison.
    matrix4rotatex(r, 1.5707964f);
    set_cross_marker_matrix(tw, r);
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(cross->traf[i], r[i]);
    EXPECT_TRUE(cross->flags & DS_TRAF_CHANGED);
    show_cross_marker(tw, 0);
    EXPECT_EQ(ds_enabled(cross), 0);
}

TEST_F(Overlay, AxisLinesRunAlongYFromAToBAndSwitchOnAndOff)
{
    // No 3D window slot is open, so the points are projected through the
    // model matrix alone: a scale of 10 keeps the pixels apart.
    const struct {
        float a, b;
    } cases[] = {{-50.0f, 50.0f}, {0.0f, 1.0f}};
    for (const auto &c : cases) {
        // Each case gets its own window, so find_ds can't return the lines of the case before.
        typed_window *w = add_typed_window("axislinestest");
        ASSERT_NE(w, nullptr);
        add_axis_lines(w, 7, c.a, c.b);
        ds *lines = find_ds(w, draw_axis_lines);
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->colour, 7u);
        EXPECT_EQ(ds_enabled(lines), 1);
        matrix4 m;
        matrix4scale(m, 10.0f, 10.0f, 10.0f);
        set_3D_modmat(m);
        lines->draw(&lines->data);
        // The draw leaves its points in the buffer, where they can be read back. For a = -50 and b
        // = 50 they are (0, -500) and (0, 500); for 0 and 1 they are (0, 0) and (0, 10).
        int32_t n = 0;
        const XPoint *p = buffered_points(&n);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(p[0].x, 0);
        EXPECT_EQ(p[0].y, int(10 * c.a));
        EXPECT_EQ(p[1].x, 0);
        EXPECT_EQ(p[1].y, int(10 * c.b));
        enable_axis_lines(w, 0);
        EXPECT_EQ(ds_enabled(lines), 0);
        enable_axis_lines(w, 1);
        EXPECT_EQ(ds_enabled(lines), 1);
        // Point buffer and model matrix are shared drawing state, so both are put back before the
        // next case or test.
        reset_points();
        set_3D_modmat(matrix4identity);
        // TearDown handles only the fixture's window, so this one's instance data is freed here,
        // before the window goes.
        for (display_callback *i = w->world; i != nullptr; i = i->next)
            free_opdata(&i->data, i->entity);
        del_typed_window(w);
    }
    // A typed window without axis lines is left alone.
    enable_axis_lines(tw, 1);
    EXPECT_EQ(find_ds(tw, draw_axis_lines), nullptr);
}

} // namespace

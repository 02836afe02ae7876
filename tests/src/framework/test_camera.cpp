// Cameras: creation, lookup, the lazily inverted traf, the parallel view and
// the matrix slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/camera.h"
#include "linalg/matrix4.h"
#include "stdout_capture.h"

namespace {

// A perspective camera looking down -z, turned a little so that no element
// is trivially 0 or 1.
void sample_traf(matrix4 m)
{
    matrix4 std_cam, rot;
    standard_camera_matrix4(std_cam);
    matrix4rotatey(rot, 0.3f);
    // The result goes to m, a separate array from the two factors. The small rotation about y is
    // there so that mistakes such as a skipped copy or a swapped element show up in the
    // comparisons below.
    matrix4mult(m, std_cam, rot);
}

// Compares with plain float equality, not a tolerance. That fits values which were copied from one
// matrix to another; a computed matrix, such as a product with an inverse, needs EXPECT_NEAR
// instead. Both arguments must point to sixteen floats.
void expect_matrix_eq(const float *a, const float *b)
{
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(a[i], b[i]) << "element " << i;
}

using testout::captured_stdout;

// Owns the cameras a test adds through &list.head and frees them when the test leaves its scope,
// also after a failed ASSERT. The camera pointers a test holds are valid no longer than this
// object.
struct camera_list {
    camera *head = nullptr;
    ~camera_list()
    {
        // The loop ends because del_camera moves head on to the next camera through the pointer it
        // is given. A deletion that left head as it was would repeat for ever.
        while (head != nullptr)
            del_camera(&head, head);
    }
};

TEST(Camera, NewCameraIsChangedWithStaleInverseAndHomeEqualToTraf)
{
    camera_list list;
    matrix4 m;
    sample_traf(m);
    camera *cam = add_camera(&list.head, "xy", m);
    ASSERT_NE(cam, nullptr);
    // Compares the whole flag word, so a third bit set on creation would fail here too.
    EXPECT_EQ(cam->flags, CAMERA_CHANGED | CAMERA_ITRAF_STALE);
    expect_matrix_eq(cam->traf, m);
    expect_matrix_eq(cam->home, m);
    // The view equals traf because a new camera is not parallel, so nothing is cut from it.
    expect_matrix_eq(cam->view, m);
    EXPECT_EQ(camera_is_parallel(cam), 0);
}

TEST(Camera, AddingAnExistingNameReturnsTheCameraUnchanged)
{
    camera_list list;
    matrix4 m, other;
    sample_traf(m);
    matrix4translate(other, 1, 2, 3);
    camera *xy = add_camera(&list.head, "xy", m);
    camera *xz = add_camera(&list.head, "xz", other);
    EXPECT_EQ(list.head, xz) << "newest first";
    // The name exists, so the matrix passed here is dropped: traf is still m, not the translation
    // in other. The links checked below show that no third record came in.
    EXPECT_EQ(add_camera(&list.head, "xy", other), xy);
    expect_matrix_eq(xy->traf, m);
    EXPECT_EQ(xz->next, xy);
    EXPECT_EQ(xy->next, nullptr);
}

TEST(Camera, FindComparesNineteenCharactersAndNullNameGivesTheFirst)
{
    camera_list list;
    camera *a = add_camera(&list.head, "a_camera_name_of_25_chars", matrix4identity);
    camera *b = add_camera(&list.head, "b", matrix4identity);
    // The first 19 characters of both names are "a_camera_name_of_25", so the different tails do
    // not matter.
    EXPECT_EQ(find_camera(list.head, "a_camera_name_of_25_XXXXX"), a);
    // This name has 18 characters. It ends where the stored name still has its "5", so a matching
    // beginning alone is not enough.
    EXPECT_EQ(find_camera(list.head, "a_camera_name_of_2"), nullptr);
    // The first camera is b, since new cameras go to the front of the list.
    EXPECT_EQ(find_camera(list.head, nullptr), b);
    EXPECT_EQ(find_camera(list.head, "c"), nullptr);
    EXPECT_EQ(find_camera(nullptr, nullptr), nullptr);
}

TEST(Camera, InverseIsComputedOnceUntilTrafIsSetAgain)
{
    camera_list list;
    matrix4 m;
    sample_traf(m);
    camera *cam = add_camera(&list.head, "xy", m);
    // Asking for CAM_ITRAF does the inversion and clears the stale bit. The pointer returned leads
    // into the camera itself, so its contents change with the next inversion.
    const float *itraf = camera_matrix(cam, CAM_ITRAF);
    EXPECT_EQ(cam->flags & CAMERA_ITRAF_STALE, 0);
    matrix4 product;
    // A matrix times its inverse gives the identity only up to float rounding, hence the tolerance
    // of 1e-5 per element.
    matrix4mult(product, cam->traf, itraf);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(product[i], matrix4identity[i], 1e-5f) << "element " << i;

    // Changing traf behind the camera's back shows that the inverse is not
    // recomputed while it is marked fresh.
    matrix4 kept;
    // The values have to be copied out, because itraf points at the camera's own slot: after a
    // recomputation both sides of the comparison would show the new numbers.
    matrix4copy(kept, itraf);
    // Written straight into the array, this bypasses set_camera_matrix and leaves the stale bit
    // clear.
    cam->traf[3] = 42.0f;
    expect_matrix_eq(camera_matrix(cam, CAM_ITRAF), kept);

    // Setting traf marks it stale and the next request inverts the new one.
    matrix4 moved;
    matrix4translate(moved, 5, 0, 0);
    set_camera_matrix(cam, 1, CAM_TRAF, moved);
    EXPECT_NE(cam->flags & CAMERA_ITRAF_STALE, 0);
    // Element 3 holds the x translation, the last column of the first row. Moving by 5 is undone
    // by moving by -5.
    EXPECT_FLOAT_EQ(camera_matrix(cam, CAM_ITRAF)[3], -5.0f);
}

TEST(Camera, SingularTrafIsReportedAndLeavesTheInverseAsItWas)
{
    camera_list list;
    camera *cam = add_camera(&list.head, "xy", matrix4identity);
    // Fills itraf with the inverse of the identity, which is the identity, and clears the stale
    // bit. Without this request the inverse would have no known contents to compare with later.
    camera_matrix(cam, CAM_ITRAF);
    // An all-zero matrix has determinant 0 and so no inverse.
    matrix4 singular = {};
    set_camera_matrix(cam, 1, CAM_TRAF, singular);
    const std::string out = captured_stdout([&] { chk_itraf_camera(cam); });
    EXPECT_NE(out.find("chk_itraf_camera : traf is singular"), std::string::npos) << out;
    expect_matrix_eq(cam->itraf, matrix4identity);
    // The failed inversion leaves the bit set, so itraf is still known to be out of step with
    // traf.
    EXPECT_NE(cam->flags & CAMERA_ITRAF_STALE, 0);
}

TEST(Camera, ParallelViewCutsTheProjectiveRowOnly)
{
    camera_list list;
    matrix4 m;
    sample_traf(m);
    camera *cam = add_camera(&list.head, "xy", m);
    // The second argument holds the bits to set, the third those to clear. Creation had set
    // CAMERA_CHANGED, so it is removed first to show that the switch sets it again.
    camera_flags(cam, 0, CAMERA_CHANGED);
    set_camera_parallel(cam, 1);
    EXPECT_NE(camera_is_parallel(cam), 0);
    EXPECT_NE(cam->flags & CAMERA_CHANGED, 0) << "switching re-sets traf";
    expect_matrix_eq(cam->traf, m);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(cam->view[i], m[i]) << "element " << i;
    // Elements 12 to 15 form the fourth row. The first three become 0, which drops the perspective
    // division by depth, while element 15, the overall scale, is kept from traf.
    EXPECT_EQ(cam->view[12], 0.0f);
    EXPECT_EQ(cam->view[13], 0.0f);
    EXPECT_EQ(cam->view[14], 0.0f);
    EXPECT_EQ(cam->view[15], m[15]);

    // A new traf of a parallel camera keeps the view parallel.
    matrix4 zoomed;
    matrix4copy(zoomed, m);
    zoomed[15] = 7.0f;
    set_camera_matrix(cam, 1, CAM_TRAF, zoomed);
    EXPECT_EQ(cam->view[14], 0.0f);
    EXPECT_EQ(cam->view[15], 7.0f);

    // Switching back restores the projective row; setting the same state
    // changes nothing.
    set_camera_parallel(cam, 0);
    // The row comes back from traf, which stayed complete while the view was cut.
    EXPECT_EQ(cam->view[14], zoomed[14]);
    // The bit is cleared again so that a second call with the same state would show if it set traf
    // once more.
    camera_flags(cam, 0, CAMERA_CHANGED);
    set_camera_parallel(cam, 0);
    EXPECT_EQ(cam->flags & CAMERA_CHANGED, 0);
}

TEST(Camera, MatrixTypesSelectTheirSlotAndUnknownTypesMeanTraf)
{
    camera_list list;
    matrix4 m;
    sample_traf(m);
    camera *cam = add_camera(&list.head, "xy", m);
    // The slots are addresses inside the camera, and the loop compares pointers, not matrix
    // contents. The values 99 and -1 lie outside the known types and must lead to traf.
    struct {
        int32_t type;
        float *slot;
    } cases[] = {
        {CAM_TRAF, cam->traf}, {CAM_ITRAF, cam->itraf}, {CAM_START, cam->start},
        {CAM_HOME, cam->home}, {CAM_VIEW, cam->view},   {99, cam->traf},
        {-1, cam->traf},
    };
    for (const auto &c : cases)
        EXPECT_EQ(camera_matrix(cam, c.type), c.slot) << "type " << c.type;

    // Setting a slot other than traf leaves traf, view and the flags alone.
    camera_flags(cam, 0, CAMERA_CHANGED);
    matrix4 t;
    matrix4translate(t, 1, 2, 3);
    set_camera_matrix(cam, 1, CAM_START, t);
    expect_matrix_eq(cam->start, t);
    expect_matrix_eq(cam->traf, m);
    EXPECT_EQ(cam->flags & CAMERA_CHANGED, 0);
    // An unknown type sets traf, with everything that goes with it.
    set_camera_matrix(cam, 1, 57, t);
    expect_matrix_eq(cam->traf, t);
    expect_matrix_eq(cam->view, t);
    EXPECT_NE(cam->flags & CAMERA_CHANGED, 0);

    matrix4 out;
    // With 0 as second argument the call reads: it copies the slot into out. The home matrix is
    // still m although traf was replaced above, so setting traf leaves home alone.
    set_camera_matrix(cam, 0, CAM_HOME, out);
    expect_matrix_eq(out, m);
}

TEST(Camera, NullCamerasAndFlags)
{
    EXPECT_EQ(camera_flags(nullptr, 1, 0), 0);
    EXPECT_EQ(camera_matrix(nullptr, CAM_TRAF), nullptr);
    // A null camera counts as parallel, whereas its flags read as 0.
    EXPECT_EQ(camera_is_parallel(nullptr), 1);
    camera_list list;
    camera *cam = add_camera(&list.head, "xy", matrix4identity);
    EXPECT_EQ(camera_flags(cam, CAMERA_PARALLEL, CAMERA_CHANGED | CAMERA_ITRAF_STALE),
              CAMERA_PARALLEL);
    // Bit 0x100 is both set and cleared in one call and ends up clear, so clearing wins.
    // CAMERA_CHANGED is only set and stays, next to the CAMERA_PARALLEL left from the call before.
    EXPECT_EQ(camera_flags(cam, 0x100 | CAMERA_CHANGED, 0x100), CAMERA_PARALLEL | CAMERA_CHANGED);
}

TEST(Camera, DeleteUnlinksFirstMiddleAndReportsAStranger)
{
    camera_list list;
    // Added in the order c, b, a, the list reads a, b, c. That makes b the middle camera and a the
    // first.
    camera *c = add_camera(&list.head, "c", matrix4identity);
    camera *b = add_camera(&list.head, "b", matrix4identity);
    camera *a = add_camera(&list.head, "a", matrix4identity);
    del_camera(&list.head, b);
    EXPECT_EQ(list.head, a);
    EXPECT_EQ(a->next, c);
    del_camera(&list.head, a);
    EXPECT_EQ(list.head, c);

    // The stranger belongs to a second list. The refused deletion must leave it linked there,
    // since the destructor of other still has to free it.
    camera_list other;
    camera *stranger = add_camera(&other.head, "s", matrix4identity);
    const std::string out = captured_stdout([&] { del_camera(&list.head, stranger); });
    EXPECT_EQ(out, "del_camera : cannot find camera\n");
    EXPECT_EQ(list.head, c);
    EXPECT_EQ(other.head, stranger);
}

TEST(Camera, NamesOfTheProgramWideListAreAnEmptyArray)
{
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t count = -1;
    char **names = camera_names(&count);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(count, 0);
    // The caller owns the array and frees it, even when it holds no names.
    free(names);
}

} // namespace

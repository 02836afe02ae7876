#include "framework/camera.h"

#include <cstdlib>
#include <cstring>

#include "linalg/matrix4.h"
#include "x/appmsg.h"

namespace {

// The program-wide camera list offered by name. The cameras of the program
// live in the lists of their typed windows, so nothing is ever added here.
camera *&named_cameras()
{
    static camera *list = nullptr;
    return list;
}

float *matrix_of_type(camera *cam, int32_t type)
{
    switch (type) {
    case CAM_ITRAF:
        return cam->itraf;
    case CAM_START:
        return cam->start;
    case CAM_HOME:
        return cam->home;
    case CAM_VIEW:
        return cam->view;
    default:
        return cam->traf;
    }
}

// view := traf, with the projective bottom row cut off for a parallel view.
void update_view(camera *cam)
{
    matrix4copy(cam->view, cam->traf);
    if (cam->flags & CAMERA_PARALLEL)
        cam->view[12] = cam->view[13] = cam->view[14] = 0.0f;
}

} // namespace

camera *add_camera(camera **list, const char *name, const matrix4 m)
{
    if (camera *found = find_camera(*list, name); found != nullptr && name != nullptr)
        return found;
    auto *cam = static_cast<camera *>(calloc(1, sizeof(camera)));
    if (cam == nullptr) {
        app_message("add_camera", "cannot allocate \"%s\"\n", name != nullptr ? name : "");
        return nullptr;
    }
    copy_name(cam->name, name != nullptr ? name : "");
    cam->flags = 0;
    set_camera_matrix(cam, 1, CAM_TRAF, const_cast<float *>(m));
    matrix4copy(cam->home, m);
    // A cancel before the first drag restores the camera as created.
    matrix4copy(cam->start, m);
    cam->next = *list;
    *list = cam;
    return cam;
}

camera *find_camera(camera *list, const char *name)
{
    if (name == nullptr)
        return list;
    for (camera *c = list; c != nullptr; c = c->next)
        if (same_name(c->name, name))
            return c;
    return nullptr;
}

void del_camera(camera **list, camera *cam)
{
    for (camera **link = list; *link != nullptr; link = &(*link)->next) {
        if (*link == cam) {
            *link = cam->next;
            free(cam);
            return;
        }
    }
    app_message("del_camera", "cannot find camera\n");
}

int32_t camera_flags(camera *cam, int32_t set, int32_t clear)
{
    if (cam == nullptr)
        return 0;
    cam->flags = (cam->flags | set) & ~clear;
    return cam->flags;
}

float *camera_matrix(camera *cam, int32_t type)
{
    if (cam == nullptr)
        return nullptr;
    if (type == CAM_ITRAF)
        chk_itraf_camera(cam);
    return matrix_of_type(cam, type);
}

void chk_itraf_camera(camera *cam)
{
    if (cam == nullptr || !(cam->flags & CAMERA_ITRAF_STALE))
        return;
    // A singular traf is reported and leaves itraf as it was; the inverse
    // stays stale so that it is computed once traf is usable again.
    if (matrix4itraf(cam->itraf, cam->traf, "chk_itraf_camera"))
        cam->flags &= ~CAMERA_ITRAF_STALE;
}

void set_camera_matrix(camera *cam, int32_t set, int32_t type, matrix4 m)
{
    if (cam == nullptr || m == nullptr)
        return;
    if (!set) {
        if (type == CAM_ITRAF)
            chk_itraf_camera(cam);
        matrix4copy(m, matrix_of_type(cam, type));
        return;
    }
    float *target = matrix_of_type(cam, type);
    matrix4copy(target, m);
    if (target != cam->traf)
        return;
    cam->flags |= CAMERA_ITRAF_STALE;
    update_view(cam);
    cam->flags |= CAMERA_CHANGED;
}

int32_t camera_is_parallel(const camera *cam)
{
    if (cam == nullptr)
        return 1;
    return cam->flags & CAMERA_PARALLEL;
}

void set_camera_parallel(camera *cam, int32_t on)
{
    if (cam == nullptr)
        return;
    const bool now = (cam->flags & CAMERA_PARALLEL) != 0;
    if (now == (on != 0))
        return;
    if (on)
        cam->flags |= CAMERA_PARALLEL;
    else
        cam->flags &= ~CAMERA_PARALLEL;
    matrix4 traf;
    matrix4copy(traf, cam->traf);
    set_camera_matrix(cam, 1, CAM_TRAF, traf);
}

char **camera_names(int32_t *count_out)
{
    int32_t n = 0;
    for (camera *c = named_cameras(); c != nullptr; c = c->next)
        n++;
    // One slot more than needed, so that an empty list is still an array.
    auto **names = static_cast<char **>(calloc(size_t(n) + 1, sizeof(char *)));
    if (names == nullptr) {
        if (count_out != nullptr)
            *count_out = 0;
        return nullptr;
    }
    int32_t i = 0;
    for (camera *c = named_cameras(); c != nullptr; c = c->next)
        names[i++] = c->name;
    if (count_out != nullptr)
        *count_out = n;
    return names;
}

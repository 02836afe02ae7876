// Cameras: named sets of view matrices of a typed window ("xy", "xz",
// "yz"). The user changes traf by panning, rotating, zooming and orbiting;
// the windows draw with view.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"
#include "framework/property.h"

inline constexpr int32_t CAMERA_CHANGED = 0x1;
inline constexpr int32_t CAMERA_PARALLEL = 0x2;
inline constexpr int32_t CAMERA_ITRAF_STALE = 0x10;

// Matrix types selecting one of the five.
enum camera_matrix_type : int32_t {
    CAM_TRAF = 0,
    CAM_ITRAF = 1,
    CAM_START = 2,
    CAM_HOME = 3,
    CAM_VIEW = 4,
};

struct camera {
    char name[NAME_SIZE];
    int32_t flags;
    matrix4 traf;   // element (3,3) is the zoom
    matrix4 view;   // traf; bottom row (3,0..2) zero for a parallel view
    matrix4 itraf;  // inverse of traf, recomputed when stale
    matrix4 start;  // traf at the start of the current drag
    matrix4 home;   // traf as created
    camera *next;
};

camera *add_camera(camera **list, const char *name, const matrix4 m);
camera *find_camera(camera *list, const char *name);
void del_camera(camera **list, camera *cam);
int32_t camera_flags(camera *cam, int32_t set, int32_t clear);
float *camera_matrix(camera *cam, int32_t type);
void chk_itraf_camera(camera *cam);
void set_camera_matrix(camera *cam, int32_t set, int32_t type, matrix4 m);
int32_t camera_is_parallel(const camera *cam);
void set_camera_parallel(camera *cam, int32_t on);
// Newly allocated (malloc) array of the names of the program-wide camera
// list; the caller frees it. Nothing adds to that list.
char **camera_names(int32_t *count_out);

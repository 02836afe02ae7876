// The phases through which the NURBS entity classes answer the
// "transformation", "weight" and "trans_edit" properties: moving control
// points by the world matrix of a pointer stream or typed numbers, dragging
// a point of a curve with the control points that shape it there, and moving
// a multiply copy by its display matrix.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"
#include "framework/entity.h"
#include "framework/property.h"

struct nurbs;

// The operation data of "transformation", "weight" and "trans_edit": two
// opdata blocks (ten cells). Cell 0 the world matrix (float 4x4), cell 1 the
// snap grid or null, cell 2 the matrix in the camera system, cells 5-9 the
// pick data of the dragged curve point ("trans_edit" only).
struct transform_data {
    opcell cell[2 * OPDATA_CELLS];
};
static_assert(sizeof(transform_data) == 80);

inline constexpr int TD_MATRIX = 0;
inline constexpr int TD_GRID = 1;
inline constexpr int TD_CAMERA_MATRIX = 2;
inline constexpr int TD_PICK = 5;

// Pick kind of a point on a curve (a curve-position hit).
inline constexpr int32_t PICK_KIND_CURVE_POSITION = 8;

void nurbs_pre_transf(opdata *data);
void nurbs_transf(opdata *data, void *argument);
void nurbs_post_transf(opdata *data, int cancel);

// 1 when the running transformation has changed a point of the record
// (compared with the copies nurbs_pre_transf kept); 0 when it holds the
// points it started with, or when there is no record.
int nurbs_transf_changed(const opdata *data);

void nurbs_pre_trans_edit(opdata *data);
void nurbs_trans_edit(opdata *data, void *argument);
void nurbs_post_trans_edit(opdata *data, int cancel);

// "setaxis": cells 0-4 the pick data, cell 5 the axis matrix (float 4x4),
// which a control-point hit moves onto the point and a curve-position hit
// sets to the curve's frame there turned by a quarter turn about x. A point
// of weight 0, or a frame that is not finite, leaves the matrix as it was.
inline constexpr int SETAXIS_MATRIX = 5;
void nurbs_setaxis(opdata *data, void *argument);
// m := the frame of the curve nu at (v, u) turned by a quarter turn about x,
// so that its z follows the curve (the frame an axis or a snap takes there);
// false, m unchanged, when the frame is not finite.
bool turned_curve_frame(const nurbs *nu, double v, double u, matrix4 m);

void numult_pre_transf(opdata *data);
void numult_transf(opdata *data, void *argument);
void numult_post_transf(opdata *data, int cancel);

// Puts pre, op and post into e's entry of the named property; nothing when
// the class or its entry does not exist.
void set_property_handlers(entity *e, const char *property, preop_func pre, op_func op,
                           postop_func post);

// Puts the handlers above into the NURBS classes' entries of their
// properties (the classes are registered with do-nothing entries). Runs
// after register_nurbs_entities; later calls change nothing.
void install_transform_handlers();

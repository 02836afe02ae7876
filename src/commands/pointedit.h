// Adding and deleting control points by a pick: a click anywhere adds an end
// point to the nearest free end (a time-curve value in the time-curve
// window), a click on the control polygon inserts a point there, a click on
// the curve inserts a knot; a click on a control point deletes it.
#pragma once

#include <cstdint>

#include "framework/property.h"

// The operation of "addpoint" and "delpoint": argument is a pick_operation
// with the pick data, the property id in cell 6 and the add/change mode in
// cell 7. With timecurve set a click anywhere sets the time curve's value.
void nurbs_add_or_delete_point(opdata *data, void *argument, int32_t timecurve);
void nurbs_addpoint(opdata *data, void *argument);
void timecurve_addpoint(opdata *data, void *argument);

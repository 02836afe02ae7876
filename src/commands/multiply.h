// Multiply: copies of an object along a repeated transformation. A first
// pick makes a movable copy (the template) of the picked object; the user
// moves it, then answers how many objects there are to be, whether the
// copies are spread between the object and the template (a root of the
// transformation) or repeat it, and whether curves are joined into one.
// When no copies can be made (the object's display matrix is singular, the
// move has no root) the template stays in place for another try.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "framework/property.h"

struct nurbs;
struct pick_selection;

// Largest factor (number of objects) a multiply makes.
inline constexpr int32_t MULTIPLY_MAX_FACTOR = 1000;

// Arms "multiply" (multiply_selected); a negative id disarms.
void arm_multiply(int32_t property);
void multiply_selected(pick_selection *candidates);

// The operation of "multiply": with a template in place it asks the
// questions, otherwise the picked record becomes the source and its copy the
// template.
void nurbs_multiply(opdata *data, void *argument);
// Asks "multiply factor ?" and what follows; 0 (nothing asked) without a
// template.
int32_t multiply_ask();
// Around an undo step: the source is the record of the model the undo
// replaced; after the step the multiply follows it to the copy the undo put
// in its place, or, when the model has no such copy, ends and says why.
void multiply_before_undo();
void multiply_after_undo();
// Releases source and template and empties the "numult" instance.
void multiply_clear();
// 1 while a template is in place.
int32_t multiply_template_placed();

// The copies themselves: n objects from source to template (see above);
// connect joins curves with the Curve menu's connect type (first end flag e,
// second end flag f, alternate). A point object leaves the model, replaced
// by the curve through its copies. Returns 1 when the model changed.
int32_t multiply_execute(nurbs *source, nurbs *templ, int32_t n, int32_t interpolate,
                         int32_t connect, int32_t e, int32_t f, int32_t alternate);

void cb_multiply(Widget w, XtPointer client_data, XtPointer call_data);

// Back to the start state (tests).
void reset_multiply();

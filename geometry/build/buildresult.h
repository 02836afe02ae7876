// The record a surface builder builds into, and the sub-records it rebuilds
// along the operands' Next and In structure.
#pragma once

struct nurbs;

// The given result without its tag list (the number of control points may
// change), or a new Patch when result is null (null when it cannot be
// allocated: "cannot allocate nu" is logged under name).
nurbs *reuse_result(nurbs *result, const char *name);

// Stores a rebuilt sub-result into the link, releasing the one it replaces
// (a sub-result rebuilt in place is the same record and stays).
void replace_sub(nurbs **link, nurbs *fresh);

// Saved copies of control points while a transformation runs.
//
// startnutransf keeps a copy of every record's points in its tmppoint field;
// each nutransf call then sets the points from that copy under the total
// matrix since the start; endnutransf restores the copy (cancel) or keeps
// the new points, and drops the copies. Each call covers the record and,
// recursively, its In, Link2 and Next subtrees, in that order (the operands
// reached through Operator_nu, Target, Trims, Next2 and Defcurves are not
// followed).
//
// A point is moved when the record has no main tag array (no tag list, or a
// main record without bytes), or when its tag byte has 0x01 set and 0x02
// clear. startnutransf gives every record without a tag list an empty main
// array, so a record none of whose points is tagged keeps its points during
// a transformation; a new record placed with nutransf alone moves whole.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

void startnutransf(nurbs *nu);
// Points that pass the tag test := M times their saved copy (the current
// point when there is no copy), then snapped to grid when grid is non-null.
// A record with a moved point is marked 0x2001.
void nutransf(nurbs *nu, const dmatrix4 M, void *grid);
// With restore non-zero the saved points come back (marked 0x2001); the
// copies are freed in any case.
void endnutransf(nurbs *nu, int32_t restore);

// 1 when a point of nu or of the records a transformation covers differs
// from its saved copy (or has none to compare with, so that it may have
// moved); 0 when every one holds what it held at the start (a mirror of
// points that lie in the mirror plane).
int32_t nutransf_changed(const nurbs *nu);

// 1 when control point i of nu passes the tag test above.
int32_t nutransf_moves(const nurbs *nu, int32_t i);

// Debug dump of a NURBS record and the records linked to it.
#pragma once

struct nurbs;

// Prints nu on standard output: a heading line with type and operator names,
// flags, reference count and pos; the tag list, the three knot vectors and
// the points; then every non-null link (Operator_nu, Target, Defcurves, Next,
// In, Next2, Trims) under its heading, dumped one level deeper with the level
// printed before its heading line.  Link2 is not dumped.
void nurbsprint(const nurbs *nu);

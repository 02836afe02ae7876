// Walks over trees of NURBS records and the operator dispatch that brings an
// operator record up to date from its operands.
//
// A model is a Next chain of objects with nested In lists; operator records
// hang their operands under Operator_nu, Target and Defcurves.  Editing sets
// the change bits (the four low flag bits) of the record it changes;
// chknurbs of an operator record runs its operator's handler, which asks its
// operands and rebuilds the record when one of them reports a change.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// Callback of a walk: called once per record; the results are summed.
typedef int32_t (*nurbs_walk_fn)(nurbs *nu, void *data);

// Operator handler: returns non-zero when the record's operands had changed
// and the record was rebuilt (it then marks the record 0x2000).
typedef int32_t (*nurbs_handler)(nurbs *nu);

// Sum of fn over nu and, recursively, its Next, In and Link2 subtrees (the
// record before its subtrees); 0 for null.
int32_t nurbswalk(nurbs *nu, nurbs_walk_fn fn, void *data);

// Calls fn for the records of the chain from head along link (&nurbs::Next
// or &nurbs::Next2) until its end, fn answering false, the chain coming back
// to a record it has passed (Floyd's two pointers: a slow one moves every
// second step) or budget running out (each record visited costs one).
template <typename Record, typename Fn>
void walk_chain(Record *head, Record *Record::*link, long &budget, Fn fn)
{
    const Record *slow = head;
    long steps = 0;
    for (Record *nu = head; nu != nullptr; nu = nu->*link) {
        if (budget <= 0)
            return;
        budget--;
        if (!fn(nu))
            return;
        if (++steps % 2 == 0)
            slow = slow->*link;
        if (nu->*link == slow)
            return;
    }
}

// Runs nu's operator handler; returns its result or, when that is 0, nu's
// change bits.  Then checks nu's Trims record (its result is not used).
// An unknown operator code logs "unknown operator".  0 for null.
int32_t chknurbs(nurbs *nu);

// chknurbs of nu OR the results of its Next, In and Link2 subtrees; with
// clear, nu's change bits are cleared after its subtrees were checked.
int32_t nurbschktree(nurbs *nu, int32_t clear);

// Installs the handler of an operator code (1 to 9) and returns the previous
// one; a null handler empties the entry (chknurbs then answers with the
// change bits).  Codes outside the table are refused (null returned).
// The builders' entries are installed by build/handlers.cpp when the
// kernel is loaded; an operator without a builder keeps an empty entry.
nurbs_handler set_nurbs_handler(int32_t oper, nurbs_handler handler);
// The handler installed for an operator code, null for an empty entry or an
// unknown code.
nurbs_handler get_nurbs_handler(int32_t oper);

// The FFD handler: does nothing, returns 0.
int32_t chkffd(nurbs *nu);

// Deformation-curve handler (DefScalex, DefScaley, DefTwist), applied to nu
// and every record of its Next chain.  Without a Target companion the points
// are made non-rational and each point's y becomes the Greville abscissa of
// its index (a deformation curve is the graph of x over its own parameter);
// with a companion B, B gets nu's u knot vector when they differ and its
// points' y values are made increasing.  Returns 0.
int32_t chkdefcurve(nurbs *nu);

// Removes node from the tree under root: 1 when found, else 0.  Root's
// Target and Operator_nu are marked changed whatever the outcome.
int32_t nurbsunlink(nurbs *root, nurbs *node);

// Along nu's Next chain, every In list is moved to the end of the Next chain
// (nested lists included).
void nurbsflattenin(nurbs *nu);

// Turns a Sweep, Swing or Ruled record into a Nonoperator record that keeps
// its built points (operator code saved in flag bits 28-31), and such a
// record back into its operator, marking its operands so that it rebuilds.
void nurbstoggleoper(nurbs *nu);

// Componentwise minimum and maximum of nu's Euclidean control points, with
// recurse also of its Next and In subtrees.  1, or 0 for null.
int32_t nurbsbbox(nurbs *nu, int32_t recurse, point3 *min, point3 *max);

// ---- deformation curves of a sweep ----

// Found bits of the deformation kinds.
inline constexpr int32_t DEFCURVE_SCALEX = 0x1;
inline constexpr int32_t DEFCURVE_SCALEY = 0x2;
inline constexpr int32_t DEFCURVE_TWIST = 0x4;

// The first deformation curve of each kind on a Defcurves list, as the last
// walk_defcurves found them (borrowed: the list holds the records).  One
// kernel-wide set, part of the sweep build: the sweep and swing evaluation
// reads it and fills empty slots with the spine.
struct defcurve_set {
    int32_t found = 0;  // DEFCURVE_ bits
    nurbs *scalex = nullptr;
    nurbs *scaley = nullptr;
    nurbs *twist = nullptr;
};
defcurve_set *current_defcurves();

// For curve and every curve on its Next chain: an empty slot of its kind takes
// it and its found bit is set (another operator logs "unknown deformation
// %d"); every curve is checked with chknurbs and, with clear, its change bits
// are cleared.  Returns the OR of the chknurbs results.
int32_t walk_defcurves(nurbs *curve, int32_t clear);
// Empty the set, then walk_defcurves without (collect) or with (chk) clearing.
int32_t collect_defcurves(nurbs *list);
int32_t chkdefcurves(nurbs *list);

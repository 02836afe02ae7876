// Real powers and roots of real affine 4x4 matrices.
//
// matroot raises M to a real power x, typically a root x = 1/k: the step
// transform that, applied k times, turns one placement of an object into
// another. It works in the complex Jordan form M = H^-1 J H (eigen.h): each
// Jordan block is raised to x and the result transformed back. Negative
// real eigenvalues have no real power of their own; a first pass treats
// them in pairs (a rotation by (2n + 1) pi x in their plane, n the branch
// number of complex.h); when that leaves no real answer, a second pass takes
// the principal complex powers and hands back real and imaginary parts.
// When the decomposition fails or its answer does not pass the check below
// (a nearly defective M, whose eigenvector basis is ill-conditioned), the
// principal real power is taken without it, by repeated square roots
// (Denman-Beavers) and series near the identity, if M has no eigenvalue on
// the closed negative real axis and branch 0 is asked for.
//
// The routines keep process-wide working state (retry flag, pair list) and
// are not re-entrant.
#pragma once

#include "base/kerneltypes.h"
#include "linalg/complex.h"

// out := M^x. Returns
//   0  M is singular (|det M| <= 1e-12), M holds non-finite numbers, its
//      decomposition failed, or the answer raised to q does not give M^p
//      back: its linear part within 1e-5 of the size of M^p's linear part,
//      its translation within 1e-5 of the size of M^p's translation (at
//      least one unit), its bottom row within 1e-5 of (0 0 0 1). Checked
//      for every root 1/k (k up to 2^30) and every other x = p / q with
//      q <= 16 and |p| <= 64. out and out2 are not written, and the error
//      log says why;
//   1  out is the real power;
//   2  M has no real x-th power; out and out2 are two parts of the answer,
//      in one of two forms:
//      - negative real eigenvalues treated in pairs (two different ones, or
//        one in a chain of two): out is the power of their moduli (for a
//        chain the real rotation-scaling block of lambda^x) and out2 the
//        real factor apart from it: the rotation by (2n + 1) pi x in their
//        plane, or the chain factor I + (x / lambda) N. For x = 1/k,
//        out^k out2^k = M.  diag(-1, -4, 1, 1) with x = 0.5 gives
//        out = diag(1, 2, 1, 1) and out2 the quarter turn in the xy plane.
//      - otherwise the principal complex power is out + i out2 (real and
//        imaginary parts), so (out + i out2)^k = M for x = 1/k.
//      Callers keep out, the real part.
// out may be the same array as m.
int matroot(dmatrix4 out, dmatrix4 out2, const dmatrix4 m, double x);

// Tests only: when set, called with the answer matroot found (out, out2 and
// the result 1 or 2) before it checks that answer, and may change it; a
// test hands the check a root that is wrong by construction this way.
extern void (*matroot_answer_hook)(dmatrix4 out, dmatrix4 out2, int result);

// The Jordan block of rows and columns a .. e-1 of j raised to x, in place.
void jordanblockpow(cmatrix4 j, int a, int e, double x);

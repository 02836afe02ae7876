// Sweep machinery shared by the sweep builders: the sweep's two settings,
// the deformation matrix from its scale and twist curves, the longitudinal
// sample parameters along the spine with a moving frame at each, the
// cross-section blended from the key contours at a spine parameter, and the
// longitudinal parameters and knot vector through which sections are
// interpolated.
//
// A Sweep record: Operator_nu the spine curve; Target and its Next2 chain the
// key contours (curves in the xy plane, each with its spine parameter in
// pos); Defcurves and its Next chain the deformation curves (DefScalex,
// DefScaley, DefTwist: value at t = x / w of the curve at t; twist in whole
// turns). auxmat[AUX_TOLERANCE] holds the sample tolerance, auxmat[AUX_TANGENT]
// the tangent mode.
//
// One sweep is built at a time: the build context below is kernel-wide and
// chksweepparts of any sweep or swing refills it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/kerneltypes.h"
#include "core/knotvector.h"

struct nurbs;

struct sweep_context {
    nurbs *spine = nullptr;     // borrowed: the sweep's Operator_nu
    nurbs *longcurve = nullptr;  // owned, made on the first build and kept
    knotvector longkv{};        // longitudinal knot vector of the current build
    bool longkv_shared = false;  // longkv.knots is the spine's own array
    std::vector<float> samples;
    float tol1 = 0.15f;  // flatness of spine spans
    float tol2 = 0.2f;   // flatness of scale spans
    float tol3 = 0.07f;  // range of twist spans
    int32_t tangent = 0;
    float delta = 0.000001f;  // offset of the one-sided tangent frames
    int32_t depth = 0;
};
sweep_context *current_sweep_context();

// With set: stores max(value, 0.001) and marks the spine 0x200F. Returns
// the tolerance in use: 0.15 while the stored value is 0, 0.001 for null.
double sweeptolerance(nurbs *sweep, double value, int32_t set);
// With set: stores value and marks the spine 0x200F. 1 when the stored
// value is non-zero; 0 otherwise and for null.
int32_t sweeptangmode(nurbs *sweep, double value, int32_t set);

// Spine slot := the record's Operator_nu; the report of its tree (clearing)
// OR that of its deformation curves (clearing). Empty deformation slots are
// then filled: scale x by the spine, scale y by scale x, twist by the spine
// (the found bits keep saying which kinds are real). Returns the report.
int32_t chksweepparts(nurbs *record);

// Tolerances and tangent flag of the next build from the sweep's settings
// (the tangent flag needs a spine, and deformation curves, of order 4 or
// less; call after chksweepparts).
void sweepsettings(nurbs *sweep);

// The deformation matrix at spine parameter t: Rz(2 pi twist) diag(sx, sy,
// 1, 1). 0 and the identity when no deformation curve was found.
int32_t defcurvemat(dmatrix4 M, double t);

// Chooses the longitudinal samples and computes a frame at each (three per
// inner sample in tangent mode: t - delta, t, t + delta). keys: the key
// contours sorted by pos (their pos may be pushed apart). degree receives the
// longitudinal degree; samples points at the context's sample list; frames
// receives a new[] array the caller delete[]s (null when it cannot be
// allocated: "cannot allocate %d frames"). Returns 1 when the merged knot
// vector is closed; -1 when the longitudinal curves cannot be combined.
int32_t initlongitudinal(nurbs *const *keys, int32_t count, int32_t *degree, float **samples,
                         int32_t *nsamples, dmatrix4 **frames);
// Releases the longitudinal knot vector and empties the sample list.
void endlongitudinal();

// One cross-section at t from the keys' working copies (scratch), blended
// between neighbouring keys (wrapping when closed), wz := 0, transformed by M.
// out holds as many points as the working copies.
void sweepsection(hpoint *out, nurbs *const *keys, int32_t count, double t, int32_t closed,
                  const dmatrix4 M);
// The same in double precision: out receives 4 doubles per point.
void sweepsectiond(double *out, nurbs *const *keys, int32_t count, double t, int32_t closed,
                   const dmatrix4 M);
// The blend weight of the lower key: x = 1 - ((t - lower) + h) / L and
// the cubic Hermite with neighbour spans c (below) and d (above).
double sweepblend(double t, double lower, double h, double L, double c, double d);

// Averaged centripetal parameters down the rows of a grid (new[] array of
// rows floats; null when rows < 1).
float *makeparmsamples(const hpoint *points, int32_t rows, int32_t columns);

// The knot vector of degree through n parameters (closed: params holds n + 1
// and is replaced by midpoints for degree 2). 1, or 0 when it cannot be made.
int32_t setlongknots(knotvector *kv, int32_t degree, int32_t closed, float *params, int32_t n);

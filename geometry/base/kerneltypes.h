// Plain value types shared by every part of the kernel.
#pragma once

#include <cstdint>

// Homogeneous point: coordinates stored multiplied by the weight w.
struct hpoint {
    float wx, wy, wz, w;
};

// Euclidean point or vector in double precision.
struct point3 {
    double x, y, z;
};

// Row-major 4x4 matrices; points are column vectors (p' = M p), the
// translation is in elements 3, 7 and 11.
typedef double dmatrix4[16];
// Rows 0..2 of an affine dmatrix4; the fourth row 0 0 0 1 is implied.
typedef double dmatrix34[12];
// Single-precision 4x4 transform with the same layout as dmatrix4.
typedef float matrix4[16];

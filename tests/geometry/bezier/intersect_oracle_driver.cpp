// Reads pairs of plane curves from standard input, one pair a line, and
// prints the intersections the kernel finds; intersect_oracle.py compares
// them with shapely and scipy.
//
// A curve is given as: order n closed <order + n knots> <4 n floats wx wy wz w>.
// Output per line: the number of pairs k, then k pairs u v.
#include <cstdio>
#include <vector>

#include "bezier/intersect.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "oracle_records.h"

using namespace oracle_records;

int main()
{
    for (;;) {
        nurbs *a = read_curve();
        if (!a)
            break;
        nurbs *b = read_curve();
        if (!b) {
            nurbsdel(a);
            return 1;
        }
        intersection_pair *result = nullptr;
        const int32_t n = intersectcurves(a, b, &result);
        printf("%d", n);
        for (int32_t i = 0; i < n; i++)
            printf(" %.9g %.9g", double(result[i].u), double(result[i].v));
        printf("\n");
        nurbsdel(a);
        nurbsdel(b);
    }
    return 0;
}

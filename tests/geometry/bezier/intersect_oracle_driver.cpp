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

namespace {

bool read_floats(std::vector<float> &out, size_t count)
{
    out.resize(count);
    for (size_t i = 0; i < count; i++)
        if (scanf("%f", &out[i]) != 1)
            return false;
    return true;
}

nurbs *read_curve()
{
    int order = 0, n = 0, closed = 0;
    if (scanf("%d %d %d", &order, &n, &closed) != 3)
        return nullptr;
    std::vector<float> knots, pts;
    if (!read_floats(knots, size_t(order + n)) || !read_floats(pts, 4 * size_t(n)))
        return nullptr;
    knotvector kv{closed ? KNOT_CLOSED : 0, order, n, 0, knots.data()};
    return makenurbs(nullptr, nullptr, &kv, reinterpret_cast<const hpoint *>(pts.data()));
}

}  // namespace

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

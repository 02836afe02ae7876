// Reads curves and patches with an offset distance from standard input and
// prints the control points of their offsets as the kernel makes them; the
// script offset_oracle.py checks them against an independent construction.
//
// Input, whitespace separated:
//   curve <order> <n> <closed> <order+n knots> <4n homogeneous points> <distance>
//   patch <order_v> <n_v> <closed_v> <order_u> <n_u> <closed_u> <knots v> <knots u>
//         <4 n_v n_u points> <distance>
// Output: one line "R" followed by the 4 * pointcount homogeneous control
// points of the offset per case (the surface offset prints its own line too).
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/offset.h"

namespace {

bool read_floats(std::vector<float> &out, size_t count)
{
    out.resize(count);
    for (size_t i = 0; i < count; i++)
        if (scanf("%f", &out[i]) != 1)
            return false;
    return true;
}

void print_result(const nurbs *nu)
{
    printf("R");
    const int32_t count = nu ? nurbspointcount(nu) : 0;
    for (int32_t i = 0; i < count; i++) {
        const hpoint &p = nu->points[i];
        printf(" %.9g %.9g %.9g %.9g", double(p.wx), double(p.wy), double(p.wz), double(p.w));
    }
    printf("\n");
    fflush(stdout);
}

}  // namespace

int main()
{
    char kind[16];
    while (scanf("%15s", kind) == 1) {
        nurbs *src = nullptr, *off = nullptr;
        float d = 0;
        if (strcmp(kind, "curve") == 0) {
            int k, n, closed;
            std::vector<float> knots, pts;
            if (scanf("%d %d %d", &k, &n, &closed) != 3 || !read_floats(knots, size_t(k + n)) ||
                !read_floats(pts, size_t(4 * n)) || scanf("%f", &d) != 1)
                return 2;
            knotvector kv{closed ? KNOT_CLOSED : 0, k, n, 0, knots.data()};
            src = makenurbs(nullptr, nullptr, &kv, reinterpret_cast<const hpoint *>(pts.data()));
            off = nucurveoffset(src, nullptr, d);
        } else if (strcmp(kind, "patch") == 0) {
            int kv_, nv, cv, ku, nu, cu;
            std::vector<float> knv, knu, pts;
            if (scanf("%d %d %d %d %d %d", &kv_, &nv, &cv, &ku, &nu, &cu) != 6 ||
                !read_floats(knv, size_t(kv_ + nv)) || !read_floats(knu, size_t(ku + nu)) ||
                !read_floats(pts, size_t(4 * nv * nu)) || scanf("%f", &d) != 1)
                return 2;
            knotvector kv{cv ? KNOT_CLOSED : 0, kv_, nv, 0, knv.data()};
            knotvector kvu{cu ? KNOT_CLOSED : 0, ku, nu, 0, knu.data()};
            src = makenurbs(nullptr, &kv, &kvu, reinterpret_cast<const hpoint *>(pts.data()));
            off = nusurfaceoffset(src, nullptr, d);
        } else {
            return 2;
        }
        if (!src || !off)
            return 3;
        print_result(off);
        nurbsdel(off);
        nurbsdel(src);
    }
    return 0;
}

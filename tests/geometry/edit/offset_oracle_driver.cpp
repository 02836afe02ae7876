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
#include "oracle_records.h"

using namespace oracle_records;

namespace {

void print_result(const nurbs *nu)
{
    printf("R");
    if (nu)
        print_points(nu->points, nurbspointcount(nu));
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
            src = read_curve();
            if (!src || scanf("%f", &d) != 1)
                return 2;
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

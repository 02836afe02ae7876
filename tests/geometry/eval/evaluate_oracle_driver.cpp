// Reads curves and patches with parameters from standard input and prints
// their points and derivatives as the kernel's evaluators compute them; the
// script evaluate_oracle.py compares them with an independent evaluation.
//
// Input, whitespace separated:
//   curve <order> <n> <closed> <order+n knots> <4n homogeneous points> <m> <m parameters>
//   patch <order_v> <n_v> <order_u> <n_u> <knots v> <knots u> <4 n_v n_u points>
//         <m> <m pairs v u>
// Output: one line per parameter with 12 numbers, P D1 D2 (curve) or P Dv Du
// (patch), the derivatives Euclidean.
#include <cstdio>
#include <cstring>
#include <vector>

#include "eval/evaluate.h"
#include "oracle_records.h"

using namespace oracle_records;

int main()
{
    char kind[16];
    while (scanf("%15s", kind) == 1) {
        if (strcmp(kind, "curve") == 0) {
            int k, n, closed, m;
            std::vector<float> knots, pts;
            if (scanf("%d %d %d", &k, &n, &closed) != 3 || !read_floats(knots, size_t(k + n)) ||
                !read_floats(pts, size_t(4 * n)) || scanf("%d", &m) != 1)
                return 2;
            for (int i = 0; i < m; i++) {
                double t;
                if (scanf("%lf", &t) != 1)
                    return 2;
                hpoint out[3] = {};
                curveevalraw(knots.data(), k, n, closed, reinterpret_cast<const hpoint *>(pts.data()), t,
                             &out[0], &out[1], &out[2]);
                print_points(out, 3);
                printf("\n");
            }
        } else if (strcmp(kind, "patch") == 0) {
            int kv, nv, ku, nu, m;
            std::vector<float> knv, knu, pts;
            if (scanf("%d %d %d %d", &kv, &nv, &ku, &nu) != 4 || !read_floats(knv, size_t(kv + nv)) ||
                !read_floats(knu, size_t(ku + nu)) || !read_floats(pts, size_t(4 * nv * nu)) ||
                scanf("%d", &m) != 1)
                return 2;
            for (int i = 0; i < m; i++) {
                double v, u;
                if (scanf("%lf %lf", &v, &u) != 2)
                    return 2;
                hpoint out[3] = {};
                patchevalraw(knv.data(), kv, nv, knu.data(), ku, nu,
                             reinterpret_cast<const hpoint *>(pts.data()), v, u, &out[0], &out[1], &out[2]);
                print_points(out, 3);
                printf("\n");
            }
        } else {
            return 2;
        }
    }
    return 0;
}

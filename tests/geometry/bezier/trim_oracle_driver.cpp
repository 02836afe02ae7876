// Reads plane curves from standard input, one request per line, and prints
// what the trim module computes; trim_oracle.py compares the answers with
// shapely and scipy.
//
// A curve is given as: order n closed <order + n knots> <4 n floats wx wy wz w>.
// Requests:
//   loop <curve> q <2 q floats>     -> clockwise spans, then per point: inside on
//   reverse <curve> q <q params>    -> flag, then per parameter t the point
//                                      (x/w y/w) of the reversed curve at
//                                      lo + hi - t
// inside is the parity of the ray crossings summed over the span buffer's
// spans (0 unless the point lies strictly inside box 0); on is 1 when a span
// reported the point on the loop.
#include <cstdio>
#include <string>
#include <vector>

#include "bezier/rationalbezier.h"
#include "bezier/trim.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "oracle_records.h"

using namespace oracle_records;

namespace {

int32_t classify(const ray_bezier_view &v, const float p[2], int32_t *on)
{
    *on = 0;
    const float *box = v.boxes;
    if (!(box[0] < p[0] && p[0] < box[2] && box[1] < p[1] && p[1] < box[3]))
        return 0;
    int32_t count = 0;
    for (int32_t j = 0; j < v.spans; j++) {
        count += bez2fhclassify(v.points + 3 * size_t(j) * v.degree, v.boxes + 4 * (j + 1), v.degree, p, on);
        if (*on)
            return 0;
    }
    return count % 2;
}

}  // namespace

int main()
{
    char kind[16];
    while (scanf("%15s", kind) == 1) {
        const std::string what = kind;
        nurbs *nu = read_curve();
        int q = 0;
        std::vector<float> a;
        if (!nu || scanf("%d", &q) != 1 || !read_floats(a, size_t(what == "loop" ? 2 * q : q))) {
            fprintf(stderr, "bad request\n");
            return 1;
        }
        if (what == "loop") {
            init_ray_bezier(nu, 0, 0);
            ray_bezier_view v;
            ray_bezier_spans(nu, &v);
            printf("%d %d", iscurveclockwise(nu), v.spans);
            for (int i = 0; i < q; i++) {
                int32_t on = 0;
                const int32_t in = v.spans ? classify(v, &a[2 * size_t(i)], &on) : 0;
                printf(" %d %d", in, on);
            }
            free_ray_bezier(nu, 0);
        } else {
            const knotvector &ku = nu->knotv[KNOT_U];
            const double lo = ku.knots[ku.order - 1], hi = ku.knots[ku.n];
            reversecurveordering(nu, 0);
            printf("%u", nu->flags & 0x20);
            for (int i = 0; i < q; i++) {
                hpoint P;
                curveeval(nu, lo + hi - a[size_t(i)], &P, nullptr, nullptr);
                printf(" %.9g %.9g", double(P.wx) / P.w, double(P.wy) / P.w);
            }
        }
        printf("\n");
        nurbsdel(nu);
    }
    return 0;
}

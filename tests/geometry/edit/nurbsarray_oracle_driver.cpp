// Reads rows of curves or patches from standard input, brings each row to
// common knots and order with the kernel's combination and prints the
// records; nurbsarray_oracle.py checks them with an independent B-spline
// evaluation.
//
// A record, whitespace separated:
//   C <order> <n> <closed> <order+n knots> <4n homogeneous points>
//   P <order_v> <n_v> <closed_v> <knots_v> <order_u> <n_u> <closed_u> <knots_u>
//     <4 n_v n_u homogeneous points, u fastest>
// A row: combine <count> <count blend weights> <count records>
// Output per row: the combination's result code; then per element the
// element as it is afterwards and its working copy ("null" when none); then
// the blend: a record on the copies' knots whose points are the weighted
// sums of the copies' homogeneous points; finally the change of the live
// record count once the row's records are released (0 when nothing leaks).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/nurbsarray.h"

#include "oracle_records.h"

using namespace oracle_records;

int main()
{
    char op[16];
    while (scanf("%15s", op) == 1) {
        int count;
        std::vector<float> weights;
        if (strcmp(op, "combine") != 0 || scanf("%d", &count) != 1 || count < 1 || count > 64 ||
            !read_floats(weights, size_t(count)))
            return 2;
        const int64_t live = nurbs_live_count();
        std::vector<nurbs *> recs;
        for (int i = 0; i < count; i++) {
            nurbs *nu = read_record();
            if (!nu)
                return 2;
            recs.push_back(nu);
        }
        const int rc = combinenuarray(recs.data(), count);
        printf("%d\n", rc);
        for (nurbs *nu : recs) {
            print_record(nu);
            print_record(nu->scratch);
        }
        nurbs *blend = nullptr;
        if (rc == 0) {
            const nurbs *w0 = recs[0]->scratch;
            blend = nurbscopy(w0, 0);
            const int32_t n = nurbspointcount(blend);
            for (int j = 0; j < n; j++) {
                double s[4] = {0, 0, 0, 0};
                for (int i = 0; i < count; i++) {
                    const hpoint &p = recs[i]->scratch->points[j];
                    s[0] += double(weights[i]) * p.wx;
                    s[1] += double(weights[i]) * p.wy;
                    s[2] += double(weights[i]) * p.wz;
                    s[3] += double(weights[i]) * p.w;
                }
                blend->points[j] = hpoint{float(s[0]), float(s[1]), float(s[2]), float(s[3])};
            }
        }
        print_record(blend);
        nurbsdel(blend);
        // The array releases the self-references; separate copies go with
        // their elements.
        auto arr = static_cast<nuarray>(malloc(sizeof(nurbs *) * size_t(count)));
        std::copy(recs.begin(), recs.end(), arr);
        freenuarray(arr, count, 1);
        for (nurbs *nu : recs)
            nurbsdel(nu);
        printf("%lld\n", static_cast<long long>(nurbs_live_count() - live));
    }
    return 0;
}

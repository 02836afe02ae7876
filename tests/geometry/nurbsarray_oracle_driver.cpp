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

#include "knotvector.h"
#include "nurbs.h"
#include "nurbsarray.h"

namespace {

bool read_floats(std::vector<float> &out, size_t count)
{
    out.resize(count);
    for (size_t i = 0; i < count; i++)
        if (scanf("%f", &out[i]) != 1)
            return false;
    return true;
}

bool read_vector(knotvector &kv, std::vector<float> &knots)
{
    int k, n, closed;
    if (scanf("%d %d %d", &k, &n, &closed) != 3 || k < 2 || n < k || n > 10000 ||
        !read_floats(knots, size_t(k + n)))
        return false;
    kv = knotvector{closed ? KNOT_CLOSED : 0, k, n, 0, knots.data()};
    return true;
}

nurbs *read_record()
{
    char kind[4];
    if (scanf("%3s", kind) != 1)
        return nullptr;
    knotvector kv{}, ku{};
    std::vector<float> knots_v, knots_u, pts;
    const bool patch = strcmp(kind, "P") == 0;
    if (patch && !read_vector(kv, knots_v))
        return nullptr;
    if (!read_vector(ku, knots_u))
        return nullptr;
    if (!read_floats(pts, size_t(4 * ku.n * (patch ? kv.n : 1))))
        return nullptr;
    return makenurbs(nullptr, patch ? &kv : nullptr, &ku, reinterpret_cast<const hpoint *>(pts.data()));
}

void print_vector(const knotvector &kv)
{
    printf(" %d %d %d", kv.order, kv.n, kv.flags & KNOT_CLOSED);
    for (int i = 0; i < kv.order + kv.n; i++)
        printf(" %.9g", double(kv.knots[i]));
}

void print_record(const nurbs *nu)
{
    if (!nu) {
        printf("null\n");
        return;
    }
    printf(nu->type == Patch ? "P" : "C");
    if (nu->type == Patch)
        print_vector(nu->knotv[KNOT_V]);
    print_vector(nu->knotv[KNOT_U]);
    const int32_t count = nurbspointcount(nu);
    for (int i = 0; i < count; i++) {
        const hpoint &p = nu->points[i];
        printf(" %.9g %.9g %.9g %.9g", double(p.wx), double(p.wy), double(p.wz), double(p.w));
    }
    printf("\n");
}

}  // namespace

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

// Reads curves and patches with operations from standard input, applies
// them with the kernel and prints the resulting records; bezierform_oracle.py
// checks them with an independent B-spline and Bernstein implementation.
//
// A record, whitespace separated:
//   C <order> <n> <closed> <order+n knots> <4n homogeneous points>
//   P <order_v> <n_v> <closed_v> <knots_v> <order_u> <n_u> <closed_u> <knots_u>
//     <4 n_v n_u homogeneous points, u fastest>
// Operations, one a line:
//   raise <d> <record>           exact degree elevation in direction d
//   bezier <record>              the Bezier form
//   interp <d> <m> <m params> <record>
//                                the record's first m points of each line
//                                of direction d are samples; interpolate
// Output: one line per result, a record in the input form, or "null"; for
// interp the record is preceded by the make and solve results.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bezierform.h"
#include "interpolate.h"
#include "knotvector.h"
#include "nurbs.h"
#include "orderraise.h"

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
    if (scanf("%d %d %d", &k, &n, &closed) != 3 || !read_floats(knots, size_t(k + n)))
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
        if (strcmp(op, "raise") == 0) {
            int d;
            if (scanf("%d", &d) != 1)
                return 2;
            nurbs *nu = read_record();
            if (!nu)
                return 2;
            nurbs *raised = nuraiseorder(nu, d);
            print_record(raised);
            nurbsdel(raised);
            nurbsdel(nu);
        } else if (strcmp(op, "bezier") == 0) {
            nurbs *nu = read_record();
            if (!nu)
                return 2;
            nurbs *bez = makebezier(nu);
            print_record(bez);
            nurbsdel(bez);
            nurbsdel(nu);
        } else if (strcmp(op, "interp") == 0) {
            int d, m;
            std::vector<float> params;
            if (scanf("%d %d", &d, &m) != 2 || !read_floats(params, size_t(m)))
                return 2;
            nurbs *nu = read_record();
            if (!nu)
                return 2;
            const int made = makeinterpolsystem(&nu->knotv[d], params.data(), m);
            const int solved = made ? solveinterpolsystem(nu, d) : 0;
            printf("%d %d ", made, solved);
            print_record(nu);
            nurbsdel(nu);
        } else {
            return 2;
        }
    }
    return 0;
}

// Reads curves with knot insertions or a split from standard input, applies
// them with the kernel and prints the resulting knot vectors and control
// points; pointinsert_oracle.py checks them with an independent B-spline
// implementation.
//
// Input, whitespace separated:
//   insert <order> <n> <closed> <order+n knots> <4n homogeneous points> <m> <m knots>
//   split  <order> <n> <closed> <order+n knots> <4n homogeneous points> <t>
// Output per resulting record: a line "<order> <n> <closed>", a line of
// knots and a line of 4n point components; "null" for a refused split.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/nurbssplit.h"
#include "edit/pointinsert.h"
#include "oracle_records.h"

using namespace oracle_records;

namespace {

void print_curve(const nurbs *nu)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    printf("%d %d %d\n", kv.order, kv.n, kv.flags & KNOT_CLOSED);
    for (int i = 0; i < kv.order + kv.n; i++)
        printf("%.9g%s", double(kv.knots[i]), i + 1 < kv.order + kv.n ? " " : "\n");
    for (int i = 0; i < kv.n; i++) {
        const hpoint &p = nu->points[i];
        printf("%.9g %.9g %.9g %.9g%s", double(p.wx), double(p.wy), double(p.wz), double(p.w),
               i + 1 < kv.n ? " " : "\n");
    }
}

}  // namespace

int main()
{
    char kind[16];
    while (scanf("%15s", kind) == 1) {
        nurbs *nu = read_curve();
        if (!nu)
            return 2;
        if (strcmp(kind, "insert") == 0) {
            int m;
            if (scanf("%d", &m) != 1)
                return 2;
            for (int i = 0; i < m; i++) {
                float t;
                if (scanf("%f", &t) != 1)
                    return 2;
                if (!nuinsertknot(nu, KNOT_U, t))
                    return 3;
            }
            print_curve(nu);
        } else if (strcmp(kind, "split") == 0) {
            double t;
            if (scanf("%lf", &t) != 1)
                return 2;
            nurbs *second = nurbssplit(nu, KNOT_U, t);
            if (second) {
                print_curve(nu);
                print_curve(second);
                nurbsdel(second);
            } else {
                printf("null\n");
            }
        } else {
            return 2;
        }
        nurbsdel(nu);
    }
    return 0;
}

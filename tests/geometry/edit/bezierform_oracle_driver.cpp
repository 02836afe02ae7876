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

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/bezierform.h"
#include "edit/interpolate.h"
#include "edit/orderraise.h"

#include "oracle_records.h"

using namespace oracle_records;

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

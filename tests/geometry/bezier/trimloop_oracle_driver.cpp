// Reads sets of trim loops from standard input, one patch per line, brings
// each patch's trims up to date and prints the result; trimloop_oracle.py
// compares it with shapely.
//
// A line: e k <curve> * k, where a curve is: order n closed <order + n knots>
// <4 n floats wx wy wz w>. The loops become the patch's trims in that order
// (the first on Trims, the others on its Next chain); e is the first loop's
// orientation flag before the update.
// Output line: the update's result, then per loop: parent (index of the loop
// whose child list holds it, -1 at the top level), valid mark, orientation
// flag, misorientation flag.
#include <cstdio>
#include <vector>

#include "bezier/trim.h"
#include "bezier/trimloop.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "oracle_records.h"

using namespace oracle_records;

int main()
{
    int e = 0, k = 0;
    while (scanf("%d %d", &e, &k) == 2) {
        std::vector<nurbs *> loops;
        for (int i = 0; i < k; i++) {
            nurbs *nu = read_curve();
            if (!nu)
                return 1;
            loops.push_back(nu);
        }
        nurbs *patch = newnurbs(0, 2, 2, 0, 2, 2);
        nurbslink(patch, SLOT_TRIMS, loops[0], 1, 0);
        for (int i = 1; i < k; i++)
            nurbslink(loops[0], SLOT_NEXT, loops[size_t(i)], 1, 1);
        nurbsflags(loops[0], e ? NU_REVERSED : 0, e ? 0 : NU_REVERSED);
        const int32_t result = update_trims(patch);

        std::vector<int> parent(size_t(k), -1);
        trim_struct *nodes = get_trim_structs(0);
        auto index = [&](const nurbs *nu) {
            for (int i = 0; i < k; i++)
                if (loops[size_t(i)] == nu)
                    return i;
            return -1;
        };
        for (int i = 0; nodes && i < k; i++)
            for (trim_struct *c = nodes[i].child; c; c = c->next)
                parent[size_t(index(c->curve))] = index(nodes[i].curve);
        printf("%d", result);
        for (int i = 0; i < k; i++) {
            const uint32_t f = loops[size_t(i)]->flags;
            printf(" %d %d %d %d", parent[size_t(i)], (f & NU_GOODTRIM) ? 1 : 0, (f & NU_REVERSED) ? 1 : 0,
                   (f & NU_TRIM_MISORIENTED) ? 1 : 0);
        }
        printf("\n");
        nurbsdel(patch);
        for (nurbs *nu : loops)
            nurbsdel(nu);
    }
    return 0;
}

// Debug dump of NURBS records (see nurbsdump.h).
#include "eval/nurbsdump.h"

#include <cstdio>

#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"

namespace {

// Indentation level of the dump; 0 between calls.
int dump_depth = 0;
// A dump deeper than this meets a link cycle; it stops there.
constexpr int MAX_DUMP_DEPTH = 1000;

}  // namespace

void nurbsprint(const nurbs *nu)
{
    if (!nu || dump_depth > MAX_DUMP_DEPTH)
        return;
    if (dump_depth != 0)
        printf("%2d ", dump_depth);
    printf("type %s operator %s flags %x refereces %d pos %6.4lf\n", nurbstypename(nu->type),
           nurbsopername(nu->oper), unsigned(nu->flags), int(nu->refcnt), nu->pos);
    netagprint(nu->tags);
    for (const knotvector &kv : nu->knotv)
        knotprint(&kv);
    // The points only when the array holds what the sizes promise (a record
    // read from a file may say otherwise).
    const int32_t n_w = nu->knotv[KNOT_W].n, n_v = nu->knotv[KNOT_V].n, n_u = nu->knotv[KNOT_U].n;
    const int32_t count = hpointgridcount(n_w, n_v, n_u);
    const bool whole = nu->points && count >= 0 && count <= nu->maxpoints;
    hpointprintgrid(whole ? nu->points : nullptr, n_w, n_v, n_u);
    const struct {
        const char *heading;
        const nurbs *link;
    } links[] = {{"\nOperator_nu:\n", nu->Operator_nu}, {"\nTarget:\n", nu->Target},
                 {"\nDefcurves:\n", nu->Defcurves},     {"\nNext:\n", nu->Next},
                 {"\nIn:\n", nu->In},                   {"\nNext2:\n", nu->Next2},
                 {"\nTrims:\n", nu->Trims}};
    for (const auto &l : links) {
        if (!l.link)
            continue;
        fputs(l.heading, stdout);
        dump_depth++;
        nurbsprint(l.link);
        dump_depth--;
    }
}

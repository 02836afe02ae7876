/*
 * Lets a builder refill a record it already has: tags are stripped or a new Patch supplied, and a
 * linked sub-record is released only when another replaces it.
 */
#include "build/buildresult.h"

#include "base/errlog.h"
#include "core/netag.h"
#include "core/nurbs.h"

nurbs *reuse_result(nurbs *result, const char *name)
{
    if (!result) {
        result = nurbsalloc(Patch, Nonoperator);
        if (!result)
            debug_message(1, name, "cannot allocate nu");
        return result;
    }
    if (result->tags) {
        freenetag(result->tags, 1);
        result->tags = nullptr;
    }
    return result;
}

void replace_sub(nurbs **link, nurbs *fresh)
{
    if (*link != fresh) {
        nurbsdel(*link);
        *link = fresh;
    }
}

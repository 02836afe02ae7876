// Driver of the knot-vector oracle: reads one request per line from standard
// input and writes one answer line per request.
//
// A vector is written "k n flags" followed by its k + n knots. Requests:
//   span <vector> m t1 .. tm        -> m span indices
//   greville <vector>               -> n abscissae
//   insert <vector> t               -> span, then the new vector
//   split <vector> t                -> result index, then the new vector
//   bezier <vector> | raise <vector> -> the new vector
//   localize <vector> a b           -> result, then the new vector
//   merge m <vector> x m            -> the merged vector
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/knotvector.h"

namespace {

bool read_vector(std::istream &in, knotvector *kv)
{
    int32_t k, n, flags;
    if (!(in >> k >> n >> flags) || k < 1 || n < 1 || k + n > 100000)
        return false;
    kv->order = k;
    kv->n = n;
    kv->flags = flags;
    kv->reserved = 0;
    kv->knots = knotalloc(k + n);
    for (int32_t i = 0; i < k + n; i++)
        if (!(in >> kv->knots[i]))
            return false;
    return true;
}

void write_vector(const knotvector *kv)
{
    printf(" %d %d %d", kv->order, kv->n, kv->flags);
    for (int32_t i = 0; kv->knots && i < kv->order + kv->n; i++)
        printf(" %.9g", static_cast<double>(kv->knots[i]));
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        knotvector src{0, 0, 1, 0, nullptr}, dst{0, 0, 1, 0, nullptr};
        if (op == "merge") {
            int m = 0;
            in >> m;
            std::vector<knotvector> vs(static_cast<size_t>(m > 0 ? m : 0));
            std::vector<const knotvector *> ptrs;
            for (knotvector &v : vs) {
                v = knotvector{0, 0, 1, 0, nullptr};
                read_vector(in, &v);
                ptrs.push_back(&v);
            }
            knotmerge(&dst, ptrs.data(), m);
            write_vector(&dst);
            for (knotvector &v : vs)
                knotfree(&v);
        } else {
            if (!read_vector(in, &src)) {
                printf("error\n");
                fflush(stdout);
                knotfree(&src);
                continue;
            }
            if (op == "span") {
                int m = 0;
                in >> m;
                for (int i = 0; i < m; i++) {
                    float t;
                    in >> t;
                    printf(" %d", knotspan(&src, t));
                }
            } else if (op == "greville") {
                std::vector<float> g(static_cast<size_t>(src.n));
                knotgreville(&src, g.data(), 1);
                for (float x : g)
                    printf(" %.9g", static_cast<double>(x));
            } else if (op == "insert") {
                float t;
                in >> t;
                printf(" %d", knotinsert(&dst, &src, t));
                write_vector(&dst);
            } else if (op == "split") {
                float t;
                in >> t;
                int32_t index = -1;
                printf(" %d", knotsplit(&dst, &src, t, &index));
                write_vector(&dst);
            } else if (op == "bezier") {
                knotbezier(&dst, &src);
                write_vector(&dst);
            } else if (op == "raise") {
                knotraise(&dst, &src);
                write_vector(&dst);
            } else if (op == "localize") {
                float a, b;
                in >> a >> b;
                printf(" %d", knotlocalize(&dst, &src, a, b));
                write_vector(&dst);
            } else {
                printf("error");
            }
        }
        printf("\n");
        fflush(stdout);
        knotfree(&src);
        knotfree(&dst);
    }
    return 0;
}

// Reads requests on Bernstein polynomials and Bezier spans from standard
// input, one per line, and prints what the kernel computes; the script
// bezier_oracle.py compares the answers with an independent computation.
//
// Requests (whitespace separated, points as listed floats):
//   rootint n d0..dn              -> result tmin tmax flags
//   split3 n t <3(n+1)>           -> point(3) left(3(n+1)) right(3(n+1))
//   split4 n t <4(n+1)>           -> point(4) left right
//   prod d1 <4(d1+1)> d2 <4(d2+1)> -> degree points
//   raiseto from to rational <4(from+1)> -> degree points
//   combine dA a <4(dA+1)> dB b <4(dB+1)> -> degree points
//   deriv n <4(n+1)>              -> degree points
//   nearest n <4(n+1)> px py pz   -> count roots
//   flat n <4(n+1)>               -> chordflatness
//   loop p m <3(mp+1)> q <2q>     -> union box, m span boxes, then per point: count on
//   split/subdivide outputs are printed with %.9g.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bezier/bezierflat.h"
#include "bezier/bezierhull.h"
#include "bezier/rationalbezier.h"
#include "oracle_records.h"

using namespace oracle_records;

namespace {

void print_hpoints(int degree, const hpoint *p)
{
    printf("%d", degree);
    print_floats(reinterpret_cast<const float *>(p), size_t(4 * (degree + 1)));
    printf("\n");
}

const hpoint *as_hpoints(const std::vector<float> &v)
{
    return reinterpret_cast<const hpoint *>(v.data());
}

}  // namespace

int main()
{
    char kind[16];
    while (scanf("%15s", kind) == 1) {
        std::vector<float> a, b;
        if (strcmp(kind, "rootint") == 0) {
            int n;
            if (scanf("%d", &n) != 1 || !read_floats(a, size_t(n + 1)))
                return 2;
            float tmin = -1, tmax = -1;
            int32_t flags = -1;
            const int r = bezrootinterval(n, a.data(), &tmin, &tmax, &flags);
            printf("%d %.9g %.9g %d\n", r, double(tmin), double(tmax), flags);
        } else if (strcmp(kind, "split3") == 0 || strcmp(kind, "split4") == 0) {
            const int c = kind[5] - '0';
            int n;
            float t;
            if (scanf("%d %f", &n, &t) != 2 || !read_floats(a, size_t(c * (n + 1))))
                return 2;
            std::vector<float> pt(static_cast<size_t>(c)), left(a.size()), right(a.size());
            if (c == 3)
                bezsplit3(a.data(), n, t, pt.data(), left.data(), right.data());
            else
                bezsplit4(as_hpoints(a), n, t, reinterpret_cast<hpoint *>(pt.data()),
                          reinterpret_cast<hpoint *>(left.data()), reinterpret_cast<hpoint *>(right.data()));
            print_floats(pt.data(), pt.size());
            print_floats(left.data(), left.size());
            print_floats(right.data(), right.size());
            printf("\n");
        } else if (strcmp(kind, "prod") == 0) {
            int d1, d2;
            if (scanf("%d", &d1) != 1 || !read_floats(a, size_t(4 * (d1 + 1))) || scanf("%d", &d2) != 1 ||
                !read_floats(b, size_t(4 * (d2 + 1))))
                return 2;
            std::vector<hpoint> out(size_t(d1 + d2 + 1));
            print_hpoints(bezprod(out.data(), as_hpoints(a), d1, as_hpoints(b), d2), out.data());
        } else if (strcmp(kind, "raiseto") == 0) {
            int from, to, rational;
            if (scanf("%d %d %d", &from, &to, &rational) != 3 || !read_floats(a, size_t(4 * (from + 1))))
                return 2;
            std::vector<hpoint> out(BEZ_MAXPOINTS);
            print_hpoints(bezraiseto(out.data(), as_hpoints(a), from, to, rational), out.data());
        } else if (strcmp(kind, "combine") == 0) {
            int dA, dB;
            float fa, fb;
            if (scanf("%d %f", &dA, &fa) != 2 || !read_floats(a, size_t(4 * (dA + 1))) ||
                scanf("%d %f", &dB, &fb) != 2 || !read_floats(b, size_t(4 * (dB + 1))))
                return 2;
            std::vector<hpoint> out(BEZ_MAXPOINTS);
            print_hpoints(bezcombine(out.data(), as_hpoints(a), dA, fa, as_hpoints(b), dB, fb), out.data());
        } else if (strcmp(kind, "deriv") == 0) {
            int n;
            if (scanf("%d", &n) != 1 || !read_floats(a, size_t(4 * (n + 1))))
                return 2;
            std::vector<hpoint> out(size_t(n + 1));
            print_hpoints(bezderiv(out.data(), as_hpoints(a), n), out.data());
        } else if (strcmp(kind, "nearest") == 0) {
            int n;
            double p[3];
            if (scanf("%d", &n) != 1 || !read_floats(a, size_t(4 * (n + 1))) ||
                scanf("%lf %lf %lf", &p[0], &p[1], &p[2]) != 3)
                return 2;
            float roots[NEARFORM_MAXPOINTS];
            const int r = beznearest(as_hpoints(a), n, p, roots);
            printf("%d", r);
            print_floats(roots, size_t(r));
            printf("\n");
        } else if (strcmp(kind, "flat") == 0) {
            int n;
            if (scanf("%d", &n) != 1 || !read_floats(a, size_t(4 * (n + 1))))
                return 2;
            printf("%.9g\n", double(chordflatness(as_hpoints(a), n)));
        } else if (strcmp(kind, "loop") == 0) {
            int p, m, q;
            if (scanf("%d %d", &p, &m) != 2 || !read_floats(a, size_t(3 * (m * p + 1))) || scanf("%d", &q) != 1 ||
                !read_floats(b, size_t(2 * q)))
                return 2;
            std::vector<float> boxes(size_t(4 * (m + 1)));
            bezboxes(a.data(), p, m, boxes.data(), boxes.data() + 4);
            print_floats(boxes.data(), boxes.size());
            for (int i = 0; i < q; i++) {
                int count = 0, on = 0;
                for (int j = 0; j < m; j++) {
                    int32_t o = 0;
                    count += bez2fhclassify(a.data() + 3 * j * p, boxes.data() + 4 * (j + 1), p, &b[2 * size_t(i)],
                                            &o);
                    on |= o;
                }
                printf(" %d %d", count, on);
            }
            printf("\n");
        } else {
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}

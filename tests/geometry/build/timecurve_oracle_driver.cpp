// Builds time curves from keys read on standard input, runs the operator
// handler and prints the derivative companion and values of the curve;
// timecurve_oracle.py checks them with its own Hermite construction.
//
// Input, whitespace separated, per case:
//   <n> then n keys "<frame> <value> <mode> <din> <dout>" in stored order,
//   <m> then m frames to evaluate, <q> then q frames to insert keys at.
// Output per case: n lines "<frame> <value> <din> <dout>" of the keys after
// the handler, one line of the m values, one line of the q values that the
// insertions returned (values asked for at each frame in turn).
#include <cstdio>
#include <vector>

#include "build/timecurve.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"

namespace {

bool read_doubles(std::vector<double> &out, size_t count)
{
    out.resize(count);
    for (size_t i = 0; i < count; i++)
        if (scanf("%lf", &out[i]) != 1)
            return false;
    return true;
}

void print_values(const std::vector<double> &values)
{
    for (size_t i = 0; i < values.size(); i++)
        printf("%.9g%s", values[i], i + 1 < values.size() ? " " : "");
    printf("\n");
}

}  // namespace

int main()
{
    int n;
    while (scanf("%d", &n) == 1) {
        std::vector<double> keys, frames, inserts;
        int m, q;
        if (n < 2 || !read_doubles(keys, size_t(5 * n)) || scanf("%d", &m) != 1 ||
            !read_doubles(frames, size_t(m)) || scanf("%d", &q) != 1 ||
            !read_doubles(inserts, size_t(q)))
            return 2;
        nurbs *tc = new_timecurve(keys[0], n);
        for (int i = 0; i < n; i++) {
            const double *k = &keys[size_t(5 * i)];
            set_timecurve_key(tc, i, k[0], k[1], k[3], k[4], int(k[2]));
        }
        chknurbs(tc);
        for (int i = 0; i < n; i++) {
            double x, y, din, dout;
            get_timecurve_key(tc, i, &x, &y, &din, &dout, nullptr);
            printf("%.9g %.9g %.9g %.9g\n", x, y, din, dout);
        }
        std::vector<double> values;
        for (double f : frames)
            values.push_back(eval_timecurve(tc, f));
        print_values(values);
        values.clear();
        for (double f : inserts) {
            int32_t found;
            values.push_back(timecurve_value_at(tc, f, &found, nullptr, nullptr));
            chknurbs(tc);
        }
        print_values(values);
        nurbsdel(tc);
    }
    return 0;
}

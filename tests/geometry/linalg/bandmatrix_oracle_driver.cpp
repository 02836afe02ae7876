// Oracle driver for the banded solver: reads one system per line on standard
// input and answers on one line. bandmatrix_oracle.py makes the systems and
// checks the answers against numpy.
//
// Request: n band count inplace a(0,0) .. a(n-1,n-1) b(0,0) .. b(n-1,count-1)
//          (the right-hand sides interleaved, count floats per row)
// Answer:  ok shift x(0,0) .. x(n-1,count-1) | what the error log said
//          (ok 0 leaves x out; line breaks of the log shown as '/')
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "linalg/bandmatrix.h"

namespace {

std::string read_all(FILE *f)
{
    fflush(f);
    rewind(f);
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF)
        s.push_back(c == '\n' ? '/' : char(c));
    return s;
}

void answer(const std::string &line)
{
    std::istringstream in(line);
    int n = 0, band = 0, count = 0, inplace = 0;
    if (!(in >> n >> band >> count >> inplace) || n < 1 || count < 1) {
        std::printf("error: bad request header\n");
        return;
    }
    std::vector<double> a(size_t(n) * size_t(n)), b(size_t(n) * size_t(count));
    for (double &v : a)
        in >> v;
    for (double &v : b)
        in >> v;
    if (!in) {
        std::printf("error: short request\n");
        return;
    }
    FILE *log = tmpfile();
    set_debug_stream(log);
    matrixtyp *M = matrixalloc(n, band);
    int ok = 0, shift = 0;
    std::vector<float> rhs(b.begin(), b.end()), x(rhs.size(), -999.0f);
    if (M) {
        matrixclear(M);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                M->rows[i][j] = float(a[size_t(i) * size_t(n) + size_t(j)]);
        ok = matrixLUdecompose(M);
        if (ok) {
            float *out = inplace ? rhs.data() : x.data();
            shift = matrixsolve(M, out, rhs.data(), count, count);
            if (inplace)
                x = rhs;
        }
        matrixfree(M);
    }
    set_debug_stream(nullptr);
    std::printf("%d %d", ok, shift);
    if (ok)
        for (float v : x)
            std::printf(" %.9g", double(v));
    std::printf(" | %s\n", read_all(log).c_str());
    fclose(log);
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line[0] != '#')
            answer(line);
        std::fflush(stdout);
    }
    return 0;
}

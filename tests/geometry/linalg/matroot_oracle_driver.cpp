// Oracle driver for the eigenvalues, the Jordan decomposition and the matrix
// root: reads one request per line on standard input ("op" followed by
// numbers) and writes the result numbers on one line. matroot_oracle.py
// feeds it random affine matrices and checks the answers against numpy and
// scipy.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/dmatrix.h"
#include "linalg/eigen.h"
#include "linalg/matroot.h"

namespace {

void put(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        std::printf(" %.17g", v[i]);
}

void putc(const cmplx *v, int n)
{
    for (int i = 0; i < n; i++)
        std::printf(" %.17g %.17g", v[i].re, v[i].im);
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        std::vector<double> a;
        double v;
        while (in >> v)
            a.push_back(v);
        dmatrix4 m;
        if (op == "eigval" && a.size() == 16) {  // eigenvalues, in order
            for (int k = 0; k < 16; k++)
                m[k] = a[k];
            cmplx eig[4];
            eigval(m, eig);
            putc(eig, 4);
        } else if (op == "jordan" && a.size() == 16) {  // ok, J, H, H^-1
            for (int k = 0; k < 16; k++)
                m[k] = a[k];
            cmplx eig[4];
            eigval(m, eig);
            cmatrix4 j, h, hinv;
            cmatfromreal(j, m);
            std::printf("%d", jordan(j, eig, h, hinv));
            putc(j, 16);
            putc(h, 16);
            putc(hinv, 16);
        } else if (op == "matroot" && a.size() == 17) {  // x, M: result, out, out2
            for (int k = 0; k < 16; k++)
                m[k] = a[1 + k];
            dmatrix4 out, out2;
            for (int k = 0; k < 16; k++)
                out[k] = out2[k] = -7.0;  // visible when left unwritten
            std::printf("%d", matroot(out, out2, m, a[0]));
            put(out, 16);
            put(out2, 16);
        } else if (op == "power34" && a.size() == 13) {  // x, M34: result, M, N
            dmatrix34 p, n = {};
            for (int k = 0; k < 12; k++)
                p[k] = a[1 + k];
            std::printf("%d", dmatrix34power(p, n, a[0]));
            put(p, 12);
            put(n, 12);
        } else if (op == "debug" && a.size() == 1) {  // debug level of the routines
            linalg_debug_level = static_cast<int32_t>(a[0]);
        } else {
            std::printf("error: bad request %s with %zu numbers", op.c_str(), a.size());
        }
        std::printf("\n");
    }
    return 0;
}

// Oracle driver for the matrix routines: reads one request per line on
// standard input ("op" followed by numbers), writes the result numbers on
// one line. matrix_oracle.py feeds it random matrices and checks the answers
// against numpy.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/dmatrix.h"
#include "linalg/matrix4.h"

namespace {

// Prints one answer line. A flag of 0 or more, the success result of an inversion, goes in front
// of the numbers; the default of -1 leaves it out. Seventeen significant digits let the reader
// recover each double exactly.
void put(const double *v, int n, int flag = -1)
{
    if (flag >= 0)
        std::printf("%d ", flag);
    for (int i = 0; i < n; i++)
        std::printf("%.17g ", v[i]);
    std::printf("\n");
}

// Widens the floats, which is exact, and prints them through put. The buffer holds 16 values, so n
// must not exceed 16.
void putf(const float *v, int n, int flag = -1)
{
    double d[16];
    for (int i = 0; i < n; i++)
        d[i] = v[i];
    put(d, n, flag);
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
        double x;
        // Reading stops at the first token that is not a number. Values are kept as double, and
        // the float requests narrow them when they fill their operands.
        while (in >> x)
            a.push_back(x);
        dmatrix4 d1, d2;
        matrix4 f1, f2, f3;
        // Runs only once the name has matched, because it stands to the right of &&. With the
        // exact count assured, the branches index a without further checks.
        auto need = [&](size_t n) {
            if (a.size() != n) {
                std::printf("error: %s wants %zu numbers\n", op.c_str(), n);
                return false;
            }
            return true;
        };
        if (op == "dmult" && need(32)) {  // B := A B
            for (int k = 0; k < 16; k++)
                d1[k] = a[k], d2[k] = a[16 + k];
            dmatrix4mult(d1, d2);
            put(d2, 16);
        } else if (op == "dmult_alias" && need(16)) {  // A := A A
            for (int k = 0; k < 16; k++)
                d1[k] = a[k];
            dmatrix4mult(d1, d1);
            put(d1, 16);
        } else if (op == "ddet" && need(16)) {
            for (int k = 0; k < 16; k++)
                d1[k] = a[k];
            const double det = dmatrix4det(d1);
            put(&det, 1);
        } else if (op == "dinv" && need(16)) {
            for (int k = 0; k < 16; k++)
                d1[k] = a[k];
            const int ok = dmatrix4invert(d1);
            // The matrix is printed whatever ok says, so an answer also shows what a refused
            // inversion left in the array.
            put(d1, 16, ok);
        } else if (op == "d34inv" && need(12)) {
            dmatrix34 m;
            for (int k = 0; k < 12; k++)
                m[k] = a[k];
            const int ok = dmatrix34invert(m);
            put(m, 12, ok);
        } else if (op == "drotate" && need(2)) {
            // Nothing is stored in d1 beforehand, so all sixteen printed numbers have to come from
            // the call.
            dmatrix4rotate(d1, a[0], int(a[1]));
            put(d1, 16);
        } else if ((op == "fmult" || op == "fmult_alias_a" || op == "fmult_alias_b") && need(32)) {
            for (int k = 0; k < 16; k++)
                f1[k] = float(a[k]), f2[k] = float(a[16 + k]);
            // The three forms differ only in where the product goes: a separate array, the first
            // operand or the second. Given the same 32 numbers, their answers can be compared to
            // show whether aliasing matters.
            if (op == "fmult") {
                matrix4mult(f3, f1, f2);
                putf(f3, 16);
            } else if (op == "fmult_alias_a") {
                matrix4mult(f1, f1, f2);
                putf(f1, 16);
            } else {
                matrix4mult(f2, f1, f2);
                putf(f2, 16);
            }
        } else if ((op == "finv" || op == "finv_alias") && need(16)) {
            // The 7s mark the output of finv, so elements the routine leaves unwritten can be
            // recognised in the answer. The aliased form does not use f2.
            for (int k = 0; k < 16; k++)
                f1[k] = float(a[k]), f2[k] = 7.0f;
            if (op == "finv") {
                const int ok = matrix4invert(f2, f1);
                putf(f2, 16, ok);
            } else {
                const int ok = matrix4invert(f1, f1);
                putf(f1, 16, ok);
            }
        } else if (op == "frotatel" && need(7)) {
            const float p[3] = {float(a[0]), float(a[1]), float(a[2])};
            const float r[3] = {float(a[3]), float(a[4]), float(a[5])};
            matrix4rotatel(f1, p, r, float(a[6]));
            putf(f1, 16);
        } else if (op == "fhpoint" && need(20)) {  // h := M h, in place
            for (int k = 0; k < 16; k++)
                f1[k] = float(a[k]);
            float h[4] = {float(a[16]), float(a[17]), float(a[18]), float(a[19])};
            matrix4hpoint(h, f1, h);
            putf(h, 4);
        } else if (op == "fpoint" && need(19)) {  // p := M p, in place
            for (int k = 0; k < 16; k++)
                f1[k] = float(a[k]);
            float p[3] = {float(a[16]), float(a[17]), float(a[18])};
            matrix4point(p, f1, p);
            putf(p, 3);
        } else if (!op.empty() && op[0] != '#') {
            std::printf("error: unknown request %s\n", op.c_str());
        }
        // Output to a pipe is normally block buffered. Flushing after each request lets a caller
        // wait for one answer before sending the next.
        std::fflush(stdout);
    }
    return 0;
}

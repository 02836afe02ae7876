#include "linalg/matroot.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/errlog.h"
#include "linalg/dmatrix.h"
#include "linalg/eigen.h"

namespace {

constexpr double nonzero_tol = 1e-12;
constexpr double singular_det = 1e-12;

// Working state of the matrix root. Negative real eigenvalues met while the
// blocks are raised are recorded here; the retry flag turns that treatment
// off for a second pass.
struct RootState {
    int retry_start = 0;  // value of the retry flag at every call
    int retry = 0;
    int pairs[4] = {};    // diagonal positions of negative real eigenvalues
    int npairs = 0;
    int pair_flag = 0;    // a 2x2 block with a negative eigenvalue was met
    double pair_value = 0.0;  // that eigenvalue (real)
    int pair_block = 0;       // first row of that block
};
RootState state;

bool debug(int level)
{
    return linalg_debug_level >= level;
}

cmplx &at(cmplx *m, int r, int c)
{
    return m[4 * r + c];
}

void cmat4identity(cmatrix4 m)
{
    for (int k = 0; k < 16; k++)
        m[k] = (k % 5 == 0) ? cmplx_one : cmplx_zero;
}

bool all_finite(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

void record_pair(int position)
{
    if (state.npairs < 4)
        state.pairs[state.npairs++] = position;
}

// The triangular block a .. e-1 of j, whose diagonal values lie close
// together around their mean mu, raised to x by the binomial series
// (mu I + E)^x = sum over f of (x over f) mu^(x - f) E^f. The part of E
// above the diagonal is nilpotent and the diagonal of E is small against mu,
// so the terms fall off quickly; for a chain (E nilpotent) the series ends
// by itself.
void clusterblockpow(cmatrix4 j, int a, int e, double x)
{
    const int n = e - a;
    cmplx mu = cmplx_zero;
    for (int i = a; i < e; i++)
        mu = cmplxadd(mu, at(j, i, i));
    mu = cmplxdiv(mu, cmplxfromreal(n));
    cmplx ee[4][4], p[4][4], sum[4][4];
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            ee[r][c] = c < r ? cmplx_zero : at(j, a + r, a + c);
            p[r][c] = r == c ? cmplx_one : cmplx_zero;
        }
    const cmplx mux = cmplxpow(mu, x);
    for (int r = 0; r < n; r++) {
        ee[r][r] = cmplxsub(ee[r][r], mu);
        for (int c = 0; c < n; c++)
            sum[r][c] = r == c ? mux : cmplx_zero;
    }
    double g = 1.0;
    constexpr int max_terms = 200;
    for (int f = 1; f <= max_terms; f++) {
        cmplx next[4][4];
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) {
                next[r][c] = cmplx_zero;
                for (int k = r; k <= c; k++)
                    next[r][c] = cmplxadd(next[r][c], cmplxmul(p[r][k], ee[k][c]));
            }
        g = g * (x - (f - 1)) / f;
        const cmplx coeff = cmplxmul(cmplxfromreal(g), cmplxpow(mu, x - f));
        double term_size = 0.0, sum_size = 0.0;
        for (int r = 0; r < n; r++)
            for (int c = r; c < n; c++) {
                p[r][c] = next[r][c];
                const cmplx term = cmplxmul(coeff, p[r][c]);
                sum[r][c] = cmplxadd(sum[r][c], term);
                term_size = std::fmax(term_size, cmplxabs(term));
                sum_size = std::fmax(sum_size, cmplxabs(sum[r][c]));
            }
        // Past the nilpotent part, a term below the last place of the sum
        // ends the series.
        if (f >= n && !(term_size > 1e-17 * sum_size))
            break;
    }
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++)
            at(j, a + r, a + c) = c < r ? cmplx_zero : sum[r][c];
}

// p := a^k (k >= 0), by repeated squaring: a root 1/k of Finish multiply
// may have k up to a thousand, and squaring keeps the rounding of the check
// to about log2(k) products.
void cmatpower(const cmatrix4 a, int64_t k, cmatrix4 p)
{
    cmatrix4 sq;
    std::memcpy(sq, a, sizeof sq);
    cmat4identity(p);
    while (k > 0) {
        if (k & 1)
            cmatmult(sq, p);
        k >>= 1;
        if (k > 0)
            cmatmult(sq, sq);
    }
}

// x as p / q for the check below: every root 1/k (k up to 2^30), and other
// fractions with q <= 16 and |p| <= 64. Returns false for any other x, whose
// power is not checked.
bool power_as_fraction(double x, int64_t &p, int64_t &q)
{
    constexpr double max_root_index = 1073741824.0;  // 2^30
    if (x != 0.0 && std::fabs(1.0 / x) <= max_root_index) {
        const double k = std::nearbyint(1.0 / x);
        if (k != 0.0 && std::fabs(x * k - 1.0) < 1e-9) {
            p = k < 0 ? -1 : 1;
            q = static_cast<int64_t>(std::fabs(k));
            return true;
        }
    }
    constexpr int max_denominator = 16;
    constexpr int max_numerator = 64;
    for (q = 1; q <= max_denominator; q++)
        if (std::fabs(x * q - std::nearbyint(x * q)) < 1e-9 * q)
            break;
    if (q > max_denominator || !(std::fabs(x * q) <= max_numerator))
        return false;
    p = std::llround(x * q);
    return true;
}

// The check of a power: for x = p / q (every root 1/k and the usual
// powers), the answer raised to q must give M^p back: the real power out,
// the complex power out + i out2, or, for negative values treated in pairs,
// the two real factors (out2^q out^q). The linear part (upper left 3x3) is
// compared on its own scale, the translation on its own, so that a large
// translation cannot hide a wrong linear part, nor a large linear part a
// wrong translation. A translation below one unit of length is measured
// against one unit: the decomposition works to an absolute 1e-6 (it cleans
// entries below that) and loses translations of that order. The bottom row
// is compared with (0 0 0 1) as it is. The tolerance lies above what that
// cleaning may cost and far below any wrong chain or block.
bool power_gives_back(const dmatrix4 m, double x, const dmatrix4 out, const dmatrix4 out2, int result,
                      bool factors)
{
    int64_t p = 0, q = 0;
    if (!power_as_fraction(x, p, q))
        return true;

    cmatrix4 a, got;
    if (result == 2 && !factors) {
        cmatfromparts(a, out, out2);
        cmatpower(a, q, got);
    } else {
        cmatfromreal(a, out);
        cmatpower(a, q, got);
        if (result == 2) {
            cmatrix4 b, bq;
            cmatfromreal(b, out2);
            cmatpower(b, q, bq);
            cmatmult(bq, got);
        }
    }
    // want := M^|p|; for p < 0 the check is got M^|p| = I.
    cmatrix4 mc, want;
    cmatfromreal(mc, m);
    cmatpower(mc, p < 0 ? -p : p, want);
    if (p < 0) {
        cmatpostmult(got, want);
        cmat4identity(want);
    }
    constexpr double tol = 1e-5;
    double size_linear = 0.0, size_translation = 1.0;
    double off_linear = 0.0, off_translation = 0.0, off_bottom = 0.0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            const double off = cmplxabs(cmplxsub(at(got, r, c), at(want, r, c)));
            const double size = cmplxabs(at(want, r, c));
            if (!std::isfinite(off))
                return false;  // the power overflowed
            if (r == 3) {
                off_bottom = std::fmax(off_bottom, off);
            } else if (c == 3) {
                off_translation = std::fmax(off_translation, off);
                size_translation = std::fmax(size_translation, size);
            } else {
                off_linear = std::fmax(off_linear, off);
                size_linear = std::fmax(size_linear, size);
            }
        }
    return off_linear <= tol * size_linear && off_translation <= tol * size_translation &&
           off_bottom <= tol;
}


// The largest row sum of |a - b| (b null: of |a|), the norm the fallback
// below steers by.
double rownorm(const dmatrix4 a, const dmatrix4 b)
{
    double n = 0.0;
    for (int r = 0; r < 4; r++) {
        double sum = 0.0;
        for (int c = 0; c < 4; c++)
            sum += std::fabs(a[4 * r + c] - (b != nullptr ? b[4 * r + c] : 0.0));
        n = std::fmax(n, sum);
    }
    return n;
}

// y := the principal square root of a by the Denman-Beavers iteration
// (Y, Z) := ((Y + Z^-1) / 2, (Z + Y^-1) / 2), which converges to (a^1/2,
// a^-1/2) when no eigenvalue of a lies on the closed negative real axis.
// In real numbers it cannot settle otherwise, and then returns false.
bool principal_sqrt(const dmatrix4 a, dmatrix4 y)
{
    dmatrix4 z;
    dmatrix4copy(y, a);
    dmatrix4identity(z);
    constexpr int max_steps = 100;
    for (int step = 0; step < max_steps; step++) {
        dmatrix4 yi, zi;
        dmatrix4copy(yi, y);
        dmatrix4copy(zi, z);
        if (!dmatrix4invert(yi) || !dmatrix4invert(zi))
            return false;
        dmatrix4 next;
        for (int k = 0; k < 16; k++) {
            next[k] = 0.5 * (y[k] + zi[k]);
            z[k] = 0.5 * (z[k] + yi[k]);
        }
        if (!all_finite(next, 16) || !all_finite(z, 16))
            return false;
        const double change = rownorm(next, y);
        dmatrix4copy(y, next);
        // The convergence is quadratic: a step this small leaves an error
        // near the rounding of the sum.
        if (change <= 1e-13 * rownorm(y, nullptr))
            return true;
    }
    return false;
}

// out := a^x for a near the identity (|a - I| < 1/4): exp(x log a), the
// logarithm by its series in a - I, the exponential by its series on a
// scaled-down argument squared back up.
void power_near_identity(const dmatrix4 a, double x, dmatrix4 out)
{
    dmatrix4 e, term, lg;
    dmatrix4identity(term);
    for (int k = 0; k < 16; k++) {
        e[k] = a[k] - term[k];
        lg[k] = 0.0;
    }
    dmatrix4copy(term, e);
    constexpr int max_terms = 80;
    for (int f = 1; f <= max_terms; f++) {
        const double sign = (f % 2 == 1) ? 1.0 : -1.0;
        for (int k = 0; k < 16; k++)
            lg[k] += sign * term[k] / f;
        if (rownorm(term, nullptr) / f <= 1e-18 * (1.0 + rownorm(lg, nullptr)))
            break;
        dmatrix4mult(e, term);
    }
    // exp(x lg): halve the argument below 1/2, sum the series, square back.
    double b[16];
    for (int k = 0; k < 16; k++)
        b[k] = x * lg[k];
    int squarings = 0;
    const double size = rownorm(b, nullptr);
    if (size > 0.5)
        squarings = static_cast<int>(std::ceil(std::log2(size / 0.5)));
    const double scale = std::ldexp(1.0, -squarings);
    for (int k = 0; k < 16; k++)
        b[k] *= scale;
    dmatrix4identity(out);
    dmatrix4identity(term);
    for (int f = 1; f <= max_terms; f++) {
        dmatrix4mult(b, term);
        for (int k = 0; k < 16; k++) {
            term[k] /= f;
            out[k] += term[k];
        }
        if (rownorm(term, nullptr) <= 1e-18 * rownorm(out, nullptr))
            break;
    }
    for (int s = 0; s < squarings; s++)
        dmatrix4mult(out, out);
}

// out := the principal real power m^x without an eigendecomposition, by
// inverse scaling and squaring: square roots until the matrix lies near the
// identity, whose power is taken by series, m^x = (m^(1/2^s))^(2^s x). It
// serves where the eigenvector basis is ill-conditioned (nearly defective
// matrices), which costs the decomposition its accuracy. Returns false
// when m has an eigenvalue on the closed negative real axis (no principal
// real power) or the roots do not approach the identity.
bool principal_power(const dmatrix4 m, double x, dmatrix4 out)
{
    dmatrix4 a, id;
    dmatrix4copy(a, m);
    dmatrix4identity(id);
    constexpr int max_roots = 64;
    int roots = 0;
    while (rownorm(a, id) >= 0.25) {
        if (roots == max_roots)
            return false;
        dmatrix4 r;
        if (!principal_sqrt(a, r))
            return false;
        dmatrix4copy(a, r);
        roots++;
    }
    power_near_identity(a, std::ldexp(x, roots), out);
    return all_finite(out, 16);
}

}  // namespace

void jordanblockpow(cmatrix4 j, int a, int e, double x)
{
    const cmplx lambda = at(j, a, a);
    for (int i = a + 1; i < e; i++)
        if (cmplxabs(cmplxsub(at(j, i, i), lambda)) >= nonzero_tol) {
            // Nearly equal values in one block (a cluster of the
            // decomposition): no chain of one value.
            clusterblockpow(j, a, e, x);
            return;
        }
    at(j, a, a) = cmplxpow(lambda, x);
    if (!state.retry && lambda.re < 0 && std::fabs(lambda.im) < nonzero_tol) {
        record_pair(a);
        if (e == a + 2) {
            // A defective pair: both diagonal entries get lambda^x, the
            // chain link is carried by a separate shear factor (matroot).
            record_pair(a + 1);
            state.pair_flag = 1;
            state.pair_value = lambda.re;
            state.pair_block = a;
            at(j, a, a + 1) = cmplx_zero;
            at(j, a + 1, a + 1) = at(j, a, a);
            return;
        }
    }
    // First row: generalised binomial coefficients (x over f) times
    // lambda^(x - f); the rows below repeat it shifted to the right.
    double g = 1.0;
    for (int f = 1; f < e - a; f++) {
        g = g * (x - (f - 1)) / f;
        at(j, a, a + f) = cmplxmul(cmplxfromreal(g), cmplxpow(lambda, x - f));
    }
    for (int r = a + 1; r < e; r++)
        for (int c = r; c < e; c++)
            at(j, r, c) = at(j, r - 1, c - 1);
}

void (*matroot_answer_hook)(dmatrix4 out, dmatrix4 out2, int result) = nullptr;

int matroot(dmatrix4 out, dmatrix4 out2, const dmatrix4 m, double x)
{
    if (debug(1))
        std::printf("matroot in\n");
    state.pair_flag = 0;
    state.retry = state.retry_start;

    // The caller may pass out == m; every pass reads this copy.
    dmatrix4 mm;
    dmatrix4copy(mm, m);
    dmatrix4 re, second;  // out, and out2 when the result is 2
    int result = 0;
    bool factors = false;  // result 2 as the two real factors of the pairs
    const double det = dmatrix4det(mm);
    if (all_finite(mm, 16) && std::fabs(det) > singular_det) {
        // At most two passes: the second one runs with the retry flag set
        // and never asks for a third.
        for (int pass = 0; pass < 2; pass++) {
            result = 1;
            state.pair_flag = 0;
            state.npairs = 0;
            cmatrix4 j, h, hinv, j2;
            cmat4identity(h);
            cmat4identity(hinv);
            cmatfromreal(j, mm);
            if (debug(2))
                cmatprint(4, j);
            cmplx eig[4];
            eigval(mm, eig);
            if (!jordan(j, eig, h, hinv)) {
                result = 0;
                break;
            }
            for (int a = 0; a < 4;) {
                // A cluster of nearly equal values is one block; otherwise
                // a block is a chain of ones above the diagonal.
                int e = jordancluster(j, a);
                while (e <= 3 && at(j, e - 1, e).re > 0.5)
                    e++;
                jordanblockpow(j, a, e, x);
                a = e;
            }
            cmat4identity(j2);
            if (state.pair_flag) {
                // The chain link of lambda^x (I + (x / lambda) N).
                result = 2;
                const int k = state.pair_block;
                at(j2, k, k + 1) = cmplxfromreal(x / state.pair_value);
            }
            if (state.npairs == 2) {
                const int k = state.pairs[0], l = state.pairs[1];
                const cmplx d = cmplxsub(at(j, k, k), at(j, l, l));
                if (cmplxabs(d) >= nonzero_tol) {
                    // Two different negative values: their moduli' powers,
                    // and a rotation by (2n + 1) pi x in their plane.
                    result = 2;
                    at(j, k, k) = cmplxfromreal(cmplxabs(at(j, k, k)));
                    at(j, l, l) = cmplxfromreal(cmplxabs(at(j, l, l)));
                    const double theta = (8.0 * cmplx_branch + 4.0) * std::atan(1.0) * x;
                    at(j2, k, k) = at(j2, l, l) = cmplxfromreal(std::cos(theta));
                    at(j2, k, l) = cmplxfromreal(-std::sin(theta));
                    at(j2, l, k) = cmplxfromreal(std::sin(theta));
                } else {
                    // Equal values: the conjugate powers become the real
                    // block [[re, -s], [s, re]].
                    const double s = at(j, k, k).im;
                    at(j, k, k).im = 0.0;
                    at(j, l, l).im = 0.0;
                    at(j, l, k) = cmplxfromreal(s);
                    at(j, k, l) = cmplxfromreal(-s);
                }
            }
            if (debug(2)) {
                std::printf("jordan wortel:\n");
                cmatprint(4, j);
                if (result == 2)
                    cmatprint(4, j2);
                std::printf("H:\n");
                cmatprint(4, h);
                std::printf("H^-1\n");
                cmatprint(4, hinv);
            }
            // Both factors back in the original basis.
            cmatmult(hinv, j);
            cmatpostmult(j, h);
            if (result == 2) {
                cmatmult(hinv, j2);
                cmatpostmult(j2, h);
            }
            if (debug(2)) {
                std::printf("complexe wortel:\n");
                cmatprint(4, j);
                if (result == 2)
                    cmatprint(4, j2);
            }
            if (!cmatrealpart(re, j)) {
                if (state.retry) {
                    // The principal power is complex: its real and
                    // imaginary parts.
                    cmatimagpart(second, j);
                    result = 2;
                    break;
                }
                state.retry = 1;
                continue;
            }
            if (result == 1)
                break;
            // The pair treatment: the power of the moduli (or the real
            // rotation block) and, apart from it, the real factor that
            // carries the rotation or the chain.
            if (cmatrealpart(second, j2)) {
                factors = true;
                break;
            }
            state.retry = 1;
        }
    }
    if (cmplx_branch == 0 && all_finite(mm, 16) && std::fabs(det) > singular_det &&
        (result == 0 || !(all_finite(re, 16) && (result != 2 || all_finite(second, 16))) ||
         !power_gives_back(mm, x, re, second, result, factors))) {
        // The decomposition gave no answer or a wrong one, as it may for a
        // nearly defective matrix: the principal real power, found without
        // it, when that exists and passes the check.
        dmatrix4 p;
        if (principal_power(mm, x, p) && power_gives_back(mm, x, p, second, 1, false)) {
            if (debug(1))
                std::printf("matroot: principal power by square roots\n");
            dmatrix4copy(re, p);
            result = 1;
            factors = false;
        }
    }
    if (result != 0 && !(all_finite(re, 16) && (result != 2 || all_finite(second, 16)))) {
        debug_message(1, "matroot", "no finite power");
        result = 0;
    }
    if (result != 0 && matroot_answer_hook != nullptr)
        matroot_answer_hook(re, second, result);
    if (result != 0 && !power_gives_back(mm, x, re, second, result, factors)) {
        debug_message(1, "matroot", "the power does not give back the matrix");
        result = 0;
    }
    if (result != 0)
        dmatrix4copy(out, re);
    if (result == 2)
        dmatrix4copy(out2, second);
    if (debug(1))
        std::printf("matroot uit\n");
    return result;
}

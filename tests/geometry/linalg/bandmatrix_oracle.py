"""Checks the banded solver against numpy.linalg.solve.

Usage: bandmatrix_oracle.py <path of the bandmatrix_oracle driver>

The systems are those of B-spline interpolation: each row holds the k
non-zero basis values of one sample, for orders 2 to 6, on clamped (open)
knot vectors and on periodic (closed) ones whose columns wrap around. The
right-hand sides are homogeneous points (four interleaved components).
Well-conditioned systems must be solved as numpy solves them, with the
solution in the documented shifted order; singular ones must be refused with
the pivot message. Exit status 0 when all agree.
"""
import re
import subprocess
import sys

import numpy as np

rng = np.random.default_rng(1111)
cases = []     # (label, A (float32 values as float64), band, rhs, inplace)
failures = []

F32_EPS = float(np.finfo(np.float32).eps)


# ---- B-spline basis ---------------------------------------------------------

def basis(t, k, u):
    """Index f of the first non-zero basis function at u and its k values
    (Cox-de Boor on knots t, order k)."""
    lo, hi = k - 1, len(t) - k
    span = lo
    while span < hi - 1 and t[span + 1] <= u:
        span += 1
    left = [0.0] * k
    right = [0.0] * k
    n = [1.0] + [0.0] * (k - 1)
    for j in range(1, k):
        left[j] = u - t[span + 1 - j]
        right[j] = t[span + j] - u
        saved = 0.0
        for r in range(j):
            tmp = n[r] / (right[r + 1] + left[j - r])
            n[r] = saved + right[r + 1] * tmp
            saved = left[j - r] * tmp
        n[j] = saved
    return span - k + 1, n


def open_system(n, k, jitter=0.3):
    """Clamped knots with random interior knots, samples at jittered
    Greville abscissae."""
    interior = np.sort(rng.uniform(0.05, 0.95, n - k))
    t = np.r_[np.zeros(k), interior, np.ones(k)]
    g = np.array([t[i + 1:i + k].mean() for i in range(n)]) if k > 1 else t[:n]
    u = g.copy()
    for i in range(1, n - 1):
        gap = min(g[i] - g[i - 1], g[i + 1] - g[i])
        u[i] = g[i] + rng.uniform(-jitter, jitter) * gap
    return fill(n, k, t, u, wrap=False)


def closed_system(n, k, uniform=False, offset=None):
    """Periodic knots of period 1 with n spans; samples one per span,
    columns wrapping at n."""
    if uniform:
        tau = np.arange(n) / n
    else:
        tau = np.sort(np.r_[0.0, rng.uniform(0.0, 1.0, n - 1)])
        tau = 0.6 * tau + 0.4 * np.arange(n) / n       # no tiny spans
    m = np.arange(n + 2 * k - 1) - (k - 1)
    t = tau[m % n] + m // n
    # One sample in each span, at the same fraction of it give or take a
    # little; the fraction differs from system to system.
    o = rng.uniform(0.05, 0.95) if offset is None else offset
    ends = np.r_[tau, 1.0]
    u = []
    for i in range(n):
        frac = o if uniform else np.clip(o + rng.uniform(-0.2, 0.2), 0.0, 0.99)
        u.append(ends[i] + frac * (ends[i + 1] - ends[i]))
    return fill(n, k, t, np.array(u), wrap=True)


def fill(n, k, t, u, wrap):
    a = np.zeros((n, n))
    for i, ui in enumerate(u):
        f, values = basis(t, k, ui)
        for j, v in enumerate(values):
            c = f + j
            if wrap and c >= n:
                c -= n
            a[i, c] += v
    return np.asarray(a, np.float32).astype(float)


def points(n, count=4):
    p = rng.uniform(-10, 10, (n, count))
    if count == 4:
        p[:, 3] = rng.uniform(0.5, 2.0, n)
        p[:, :3] *= p[:, 3:]
    return np.asarray(p, np.float32).astype(float)


def add(label, a, band, count=4, inplace=False):
    cases.append((label, a, band, points(len(a), count), inplace))


# ---- the cases --------------------------------------------------------------

for k in range(2, 7):
    for n in (k, k + 1, 2 * k, 13, 40):
        for rep in range(3):
            add(f"open k={k} n={n}", open_system(n, k), k, inplace=rep == 1)
    for n in (k, k + 1, 2 * k + 1, 12, 37):
        for rep in range(3):
            add(f"closed k={k} n={n}", closed_system(n, k), k, inplace=rep == 1)
        for offset in (0.0, 0.5):
            add(f"closed uniform k={k} n={n} at {offset}", closed_system(n, k, uniform=True, offset=offset), k)
    # A band wider than the matrix: the shift search stays inside it.
    add(f"open k={k} n={k} band {k + 3}", open_system(k, k), k + 3)
    add(f"closed k={k} n={k} band {2 * k}", closed_system(k, k), 2 * k)
    # A band narrower than the system's: still solved over the whole rows.
    add(f"closed k={k} n=15 band 1", closed_system(15, k), 1)
    add(f"open k={k} n=9 one component", open_system(9, k), k, count=1)
    add(f"open k={k} n=9 three components", open_system(9, k), k, count=3)

# Breakpoint systems of chord parameters (tridiagonal, band 3): u_0 = 0,
# u_m = 1, corners fixed, smooth joints with ratio r.
for m in (2, 3, 6, 11):
    a = np.zeros((m + 1, m + 1))
    a[0, 0] = a[m, m] = 1
    for e in range(1, m):
        if rng.uniform() < 0.3:
            a[e, e] = 1
        else:
            r = rng.uniform(0.2, 5.0)
            a[e, e - 1:e + 2] = (-r, r + 1, -1)
    add(f"breakpoints m={m}", np.asarray(a, np.float32).astype(float), 3, count=1)

# Singular systems.
for k in range(2, 7):
    a = open_system(10, k)
    a[6] = a[3]                                         # two samples at one parameter
    add(f"singular repeated sample k={k}", a, k)
    a = closed_system(11, k)
    a[10] = a[0]
    add(f"singular closed repeated sample k={k}", a, k)
    a = open_system(10, k)
    a[5] = np.asarray(0.1 * a[4] + 0.7 * a[6], np.float32)   # inexact combination
    add(f"singular combination k={k}", a, k)
for k in (3, 5):                                        # odd order at the knots, n even
    add(f"singular closed uniform k={k}", closed_system(10, k, uniform=True, offset=0.0), k)
a = open_system(12, 4)
a[:, 5] = 0                                             # a basis function no sample sees
add("singular empty column", a, 4)


# ---- the rule that picks the shift -------------------------------------------

def expected_shift(a, band):
    n = len(a)
    best, col = None, 0
    for i in range(min(band, n)):
        if a[0, i] == 0:
            continue
        ratios = [a[n - j, i] / a[0, i] for j in range(1, min(band - 1, n - 1) + 1) if a[n - j, i] != 0]
        if ratios and (best is None or max(ratios) < best):
            best, col = max(ratios), i
    return col


# ---- run --------------------------------------------------------------------

def fail(label, why):
    failures.append(f"{label}: {why}")


def check(case, answer):
    label, a, band, rhs, _ = case
    n, count = rhs.shape
    head, _, log = answer.partition(" | ")
    fields = head.split()
    ok, shift = int(fields[0]), int(fields[1])
    cond = np.linalg.cond(a)
    # Singular systems (exactly, or but for the rounding of one row to
    # single precision) and those beyond condition 1e8, where single
    # precision holds no digit of the solution, are refused. Below 1e4 the
    # system must be solved; in between either is right.
    if label.startswith("singular") and cond <= 1e6:
        fail(label, f"meant to be singular, but its condition is {cond:.3g}")
    if cond > 1e8 or label.startswith("singular"):
        if ok or not re.fullmatch(r"matrixLUdecompose: pivot +\d+ zero/", log):
            fail(label, f"singular system (condition {cond:.3g}) not refused: ok {ok}, log '{log}'")
        return
    if not ok:
        if cond < 1e4:
            fail(label, f"refused a system of condition {cond:.3g}: '{log}'")
        return
    if log.strip():
        fail(label, f"solved, but the log says '{log}'")
    a_shift = expected_shift(a, band)
    if shift != -a_shift:
        fail(label, f"shift {shift}, the rule gives {-a_shift}")
    x = np.array([float(v) for v in fields[2:]]).reshape(n, count)
    # Position j of the solution belongs to column (j + a) mod n.
    unshifted = np.empty_like(x)
    unshifted[(np.arange(n) - shift) % n] = x
    want = np.linalg.solve(a, rhs)
    err = np.abs(unshifted - want).max()
    bound = 64 * F32_EPS * cond * max(np.abs(want).max(), 1.0)
    if cond < 1e4 and not err <= bound:
        fail(label, f"off numpy by {err:.3g} (bound {bound:.3g}, condition {cond:.3g})")


def main():
    driver = sys.argv[1]
    lines = []
    for label, a, band, rhs, inplace in cases:
        n, count = rhs.shape
        values = " ".join(repr(float(v)) for v in np.r_[a.ravel(), rhs.ravel()])
        lines.append(f"{n} {band} {count} {int(inplace)} {values}\n")
    proc = subprocess.run([driver], input="".join(lines), capture_output=True, text=True, timeout=100)
    if proc.returncode != 0:
        print(f"driver failed with status {proc.returncode}: {proc.stderr}")
        return 1
    answers = proc.stdout.splitlines()
    if len(answers) != len(cases):
        print(f"driver answered {len(answers)} of {len(cases)} systems")
        return 1
    refused = 0
    for case, answer in zip(cases, answers):
        if answer.startswith("error"):
            fail(case[0], answer)
            continue
        refused += answer.startswith("0 ")
        check(case, answer)
    for f in failures[:30]:
        print(f)
    if failures:
        print(f"{len(failures)} disagreements with numpy")
        return 1
    print(f"agreed with numpy; {refused} singular systems refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks the kernel's knot insertion and curve splitting against scipy.

Random curves (orders 2 to 6, clamped and periodic knot vectors, rational and
not) go to the driver program given as the first argument, with knots to
insert one after another or a parameter to split at. For open curves the
knots and homogeneous control points must match FITPACK's knot insertion
(scipy.interpolate.insert) applied to each coordinate; for closed curves,
and for the pieces of a split, the resulting curves must evaluate like the
original (scipy's BSpline on the homogeneous points, divided by w).
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline, insert

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_random import close_ends, control_points  # noqa: E402
from oracle_records import euclid, fmt  # noqa: E402

rng = np.random.default_rng(1107)
f32 = np.float32


def knot_vector(k, n, closed):
    """k + n float32 knots over [0, 1]: clamped, or periodic with period 1."""
    spans = n - k + 1
    breaks = np.concatenate([[0.0], np.arange(1, spans) + rng.uniform(-0.3, 0.3, spans - 1), [spans]]) / spans
    kn = np.zeros(k + n)
    kn[k - 1:n + 1] = breaks
    return close_ends(kn, k, n, closed)


def new_knot(kn, k, n):
    """A knot to insert: mostly inside a span, now and then an existing
    interior knot whose multiplicity stays below k - 1."""
    interior = [x for x in kn[k:n] if np.sum(np.abs(kn[k:n] - x) < 1e-4) < k - 2]
    if interior and rng.random() < 0.3:
        return float(rng.choice(interior))
    s = int(rng.integers(k - 1, n))
    while kn[s + 1] - kn[s] < 0.02:
        s = int(rng.integers(k - 1, n))
    return float(f32(kn[s] + (kn[s + 1] - kn[s]) * rng.uniform(0.1, 0.9)))


def curve(kn, pts, k):
    return BSpline(kn, pts, k - 1)


def read_curve(lines, at):
    k, n, closed = (int(x) for x in lines[at].split())
    kn = np.array([float(x) for x in lines[at + 1].split()])
    pts = np.array([float(x) for x in lines[at + 2].split()]).reshape(n, 4)
    return (k, n, closed, kn, pts), at + 3


def main():
    driver = sys.argv[1]
    cases = []
    for k in range(2, 7):
        for closed in (0, 1):
            for rational in (False, True):
                for _ in range(4):
                    n = int(rng.integers(2 * k, 2 * k + 5)) if closed else int(rng.integers(k, k + 6))
                    kn = knot_vector(k, n, closed)
                    pts = control_points(rng, n, rational, k - 1 if closed else 0)
                    cases.append(("split", k, n, closed, kn, pts, new_knot(kn, k, n)))
                    ts, kk = [], kn
                    for m in range(3):
                        t = new_knot(kk, k, n + m)
                        ts.append(t)
                        kk = np.sort(np.concatenate([kk, [t]]))
                    cases.append(("insert", k, n, closed, kn, pts, ts))
    lines = []
    for kind, k, n, closed, kn, pts, arg in cases:
        head = f"{kind} {k} {n} {closed} {fmt(kn)} {fmt(pts.ravel())}"
        lines.append(head + (f" {len(arg)} {fmt(arg)}" if kind == "insert" else f" {arg!r}"))
    run = subprocess.run([driver], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        print("driver failed", run.returncode, run.stderr)
        return 1
    out = run.stdout.splitlines()
    at = 0
    failures = 0
    checked = 0

    def fail(what):
        nonlocal failures
        failures += 1
        if failures <= 10:
            print(what)

    def same_shape(got, want, grid_got, grid_want, what):
        """Euclidean points of two curves on corresponding parameter grids."""
        nonlocal checked
        checked += 1
        a, b = euclid(got(grid_got)), euclid(want(grid_want))
        err = float(np.max(np.abs(a - b))) / (1.0 + float(np.max(np.abs(b))))
        if not err <= 2e-5:
            fail(f"{what}: shapes differ by {err:.3g}")

    for kind, k, n, closed, kn, pts, arg in cases:
        what = f"{kind} k={k} n={n} closed={closed} arg={arg}"
        orig = curve(kn, pts, k)
        lo, hi = kn[k - 1], kn[n]
        if kind == "insert":
            (gk, gn, gc, gkn, gpts), at = read_curve(out, at)
            if gk != k or gn != n + len(arg) or gc != closed:
                fail(f"{what}: got order {gk} n {gn} closed {gc}")
                continue
            grid = np.linspace(lo, hi, 81)
            same_shape(curve(gkn, gpts, k), orig, grid, grid, what)
            if not closed:
                # FITPACK's insertion, coordinate by coordinate.
                cols = []
                for j in range(4):
                    t, c = kn, pts[:, j]
                    for x in arg:
                        t, c, _ = insert(x, (t, np.concatenate([c, np.zeros(k)]), k - 1))
                        c = c[:len(t) - k]
                    cols.append(c)
                want = np.column_stack(cols)
                checked += 1
                kerr = float(np.max(np.abs(gkn - t)))
                perr = float(np.max(np.abs(gpts - want))) / (1.0 + float(np.max(np.abs(want))))
                if not (kerr <= 1e-6 and perr <= 2e-6):
                    fail(f"{what}: knots off by {kerr:.3g}, points by {perr:.3g}")
        else:
            if out[at] == "null":
                fail(f"{what}: refused")
                at += 1
                continue
            (k1, n1, c1, kn1, p1), at = read_curve(out, at)
            (k2, n2, c2, kn2, p2), at = read_curve(out, at)
            if c1 or c2:
                fail(f"{what}: a piece is still closed")
            for kk_, knx in ((k1, kn1), (k2, kn2)):
                if kk_ != k or knx[k - 1] != 0.0 or knx[-k] != 1.0:
                    fail(f"{what}: a piece is not over [0, 1] with order {k}")
            x = np.linspace(0.0, 1.0, 61)
            same_shape(curve(kn1, p1, k), orig, x, lo + (arg - lo) * x, what + " first piece")
            same_shape(curve(kn2, p2, k), orig, x, arg + (hi - arg) * x, what + " second piece")
    if at != len(out):
        print("driver printed", len(out), "lines, read", at)
        return 1
    print(f"{checked} comparisons, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks the kernel's knot-vector operations against scipy's B-splines.

The driver program (first argument) answers one request per line (see
knotvector_oracle_driver.cpp). Random clamped and periodic single-precision
knot vectors of orders 2 to 6 are used:

- span search: the basis functions that scipy finds non-zero at t all lie in
  the window [s - k + 1, s] of the returned span s, and sum to 1 there;
- Greville abscissae: as coefficients they reproduce the parameter itself
  (linear precision of B-splines);
- knot insertion and splitting: the knot vector equals the one of FITPACK's
  knot insertion (scipy.interpolate.insert);
- Bezier, raised, merged and localised vectors: a spline on the source
  vector is refitted exactly (least squares) on the result, and the result has
  the size of the smallest such vector.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline, insert, make_lsq_spline

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_random import close_ends  # noqa: E402

rng = np.random.default_rng(1212)
f32 = np.float32
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def knot_vector(k, n, closed, multiple=True):
    """k + n float32 knots over [0, 1], clamped or periodic (period 1)."""
    spans = n - k + 1
    breaks = np.sort(rng.uniform(0.05, 0.95, spans - 1))
    breaks = np.round(breaks, 3)
    if multiple and not closed and spans >= 3 and k > 2 and rng.random() < 0.5:
        j = int(rng.integers(0, spans - 2))
        mult = int(rng.integers(2, k))
        breaks[j:j + mult] = breaks[j]
    breaks = np.sort(breaks)
    kn = np.zeros(k + n)
    kn[k - 1] = 0.0
    kn[k:n] = breaks
    kn[n] = 1.0
    return close_ends(kn, k, n, closed)


def distinct_ok(kn, k, n):
    """Interior multiplicities below k (a valid vector)."""
    vals, counts = np.unique(kn[k:n], return_counts=True)
    return all(c < k for c in counts)


class Driver:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().split()

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=30)


def vec(kn, k, closed=False):
    n = len(kn) - k
    return "%d %d %d %s" % (k, n, 1 if closed else 0, " ".join("%.9g" % x for x in kn))


def parse_vector(words):
    k, n, flags = int(words[0]), int(words[1]), int(words[2])
    kn = np.array([float(x) for x in words[3:3 + k + n]])
    return k, n, flags, kn


def contained(src_kn, k, dst_kn, kd, lo, hi):
    """Largest error of the least-squares refit on dst of a random spline on src."""
    n = len(src_kn) - k
    c = rng.uniform(-1, 1, n)
    spline = BSpline(src_kn, c, k - 1)
    x = np.linspace(lo, hi, 800)
    y = spline(x)
    try:
        fit = make_lsq_spline(x, y, dst_kn, kd - 1)
    except ValueError:  # not a valid knot vector for that degree
        return float("inf")
    return float(np.max(np.abs(fit(x) - y)))


def test_span(d):
    for trial in range(200):
        k = int(rng.integers(2, 7))
        n = k + int(rng.integers(0, 8))
        closed = trial % 3 == 0 and n >= 2 * (k - 1)
        kn = knot_vector(k, n, closed)
        lo, hi = kn[k - 1], kn[n]
        ts = list(rng.uniform(lo, hi, 10)) + list(kn[k - 1:n + 1])
        ts = [float(f32(t)) for t in ts]
        spans = [int(s) for s in d.ask("span %s %d %s" % (vec(kn, k, closed), len(ts),
                                                           " ".join("%.9g" % t for t in ts)))]
        for t, s in zip(ts, spans):
            what = "span k %d closed %d t %.9g s %d knots %s" % (k, closed, t, s, kn)
            check(k - 1 <= s <= n - 1, what + ": outside the control points")
            m = BSpline.design_matrix(np.array([t]), kn, k - 1).toarray()[0]
            nz = [j for j in range(n) if abs(m[j]) > 1e-12]
            check(all(s - k + 1 <= j <= s for j in nz), what + ": basis outside the window")
            check(abs(sum(m[max(s - k + 1, 0):s + 1]) - 1.0) < 1e-9, what + ": window sum")
        # Outside the knots.
        out = d.ask("span %s 2 %.9g %.9g" % (vec(kn, k, closed), kn[0] - 0.5, kn[-1] + 0.5))
        check([int(x) for x in out] == [-1, n - 1], "span outside %s" % out)


def test_greville(d):
    for trial in range(100):
        k = int(rng.integers(2, 7))
        n = k + int(rng.integers(0, 8))
        closed = trial % 2 == 0 and n >= 2 * (k - 1)
        kn = knot_vector(k, n, closed)
        g = np.array([float(x) for x in d.ask("greville " + vec(kn, k, closed))])
        x = np.linspace(kn[k - 1], kn[n], 50)
        err = np.max(np.abs(BSpline(kn, g, k - 1)(x) - x))
        check(err < 1e-5, "greville k %d closed %d err %g" % (k, closed, err))


def test_insert_split(d):
    for trial in range(150):
        k = int(rng.integers(2, 7))
        n = k + int(rng.integers(1, 8))
        kn = knot_vector(k, n, False)
        if not distinct_ok(kn, k, n):
            continue
        c = rng.uniform(-1, 1, n)
        interior = kn[k:n]
        t = float(f32(rng.choice(interior))) if trial % 2 and len(interior) else \
            float(f32(rng.uniform(0.02, 0.98)))
        mult = int(np.sum(np.abs(kn - t) < 1e-4))
        # One knot.
        if mult < k - 1:
            words = d.ask("insert %s %.9g" % (vec(kn, k), t))
            _, n2, _, got = parse_vector(words[1:])
            want = insert(t, (kn, c, k - 1), m=1)[0]
            check(len(got) == len(want) and np.allclose(got, want, atol=1e-7),
                  "insert k %d t %g: %s vs %s" % (k, t, got, want))
        # Up to full multiplicity.
        words = d.ask("split %s %.9g" % (vec(kn, k), t))
        check(words[0] == "1", "split refused at %g" % t)
        _, n2, _, got = parse_vector(words[1:])
        want = kn
        if k - mult > 0:
            want = insert(t, (kn, c, k - 1), m=k - mult)[0]
        check(len(got) == len(want) and np.allclose(got, want, atol=1e-7),
              "split k %d t %g mult %d: %s vs %s" % (k, t, mult, got, want))


def test_bezier_raise(d):
    for trial in range(100):
        k = int(rng.integers(2, 7))
        n = k + int(rng.integers(0, 7))
        kn = knot_vector(k, n, False)
        if not distinct_ok(kn, k, n):
            continue
        dcount = len(np.unique(np.round(kn[k - 1:n + 1], 4)))
        kb, nb, _, bz = parse_vector(d.ask("bezier " + vec(kn, k)))
        check(nb == (k - 1) * (dcount - 1) + 1, "bezier size k %d: %d" % (k, nb))
        err = contained(kn, k, bz, kb, 0.0, 1.0)
        check(err < 1e-5, "bezier k %d refit error %g" % (k, err))
        if k < 6:
            kr, nr, _, rs = parse_vector(d.ask("raise " + vec(kn, k)))
            check(kr == k + 1 and nr == n + dcount - 1, "raise size k %d: %d %d" % (k, kr, nr))
            err = contained(kn, k, rs, kr, 0.0, 1.0)
            check(err < 1e-5, "raise k %d refit error %g" % (k, err))


def test_merge(d):
    pool = [0.125, 0.25, 0.375, 0.5, 0.625, 0.75]
    for trial in range(100):
        k = int(rng.integers(2, 6))
        count = int(rng.integers(2, 4))
        vectors = []
        for _ in range(count):
            inner = []
            for v in rng.choice(pool, int(rng.integers(0, 4)), replace=False):
                inner += [float(v)] * int(rng.integers(1, k))
            inner.sort()
            vectors.append(np.array([0.0] * k + inner + [1.0] * k))
        words = d.ask("merge %d %s" % (count, " ".join(vec(v, k) for v in vectors)))
        km, nm, _, got = parse_vector(words)
        # Every value with the largest multiplicity any vector gives it.
        mult = {}
        for v in vectors:
            vals, cnt = np.unique(v, return_counts=True)
            for x, c in zip(vals, cnt):
                mult[x] = max(mult.get(x, 0), c)
        want = np.array(sum(([x] * mult[x] for x in sorted(mult)), []))
        check(len(got) == len(want) and np.allclose(got, want),
              "merge k %d: %s vs %s" % (k, got, want))
        for v in vectors:
            err = contained(v, k, got, km, 0.0, 1.0)
            check(err < 1e-5, "merge refit error %g" % err)


def test_localize(d):
    for trial in range(100):
        k = int(rng.integers(2, 6))
        n = k + int(rng.integers(0, 5))
        kn = knot_vector(k, n, False, multiple=False)
        a, b = sorted(rng.uniform(0.02, 0.98, 2))
        if trial % 4 == 0 and n > k:
            a = kn[k]  # an existing knot
        a, b = float(f32(a)), float(f32(b))
        if b - a < 0.01:
            continue
        words = d.ask("localize %s %.9g %.9g" % (vec(kn, k), a, b))
        if words[0] != "1":
            # Refused only when enough knots lie between a and b already.
            check(np.sum((kn > a) & (kn < b)) >= k + 1, "localize refused %g %g" % (a, b))
            continue
        kl, nl, _, got = parse_vector(words[1:])
        check(np.min(np.abs(got - a)) < 1e-4 and np.min(np.abs(got - b)) < 1e-4,
              "localize ends not knots")
        check(np.sum((got >= a - 1e-6) & (got <= b + 1e-6)) >= k + 1, "localize too few knots")
        err = contained(kn, k, got, kl, 0.0, 1.0)
        check(err < 1e-5, "localize refit error %g" % err)


def main():
    d = Driver(sys.argv[1])
    test_span(d)
    test_greville(d)
    test_insert_split(d)
    test_bezier_raise(d)
    test_merge(d)
    test_localize(d)
    d.close()
    for f in failures[:30]:
        print("FAIL:", f)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("knot vectors agree with scipy")
    return 0


if __name__ == "__main__":
    sys.exit(main())

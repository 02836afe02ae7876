"""Checks the trim module against shapely and scipy.

Usage: trim_oracle.py <driver>

For a table of closed loops (polygons of order 2, convex and not, full
circles and a half disc made of rational quadratic arcs, smooth periodic
stars, rational and not), each in both directions, moved and scaled:
- the orientation test against the sign of shapely's area of the loop
  sampled densely with scipy;
- the point-in-loop parity summed over the span buffer's spans against
  shapely's point-in-polygon on random points that are not too close to the
  loop.
For random curves, open and periodic, rational and not: the reversed curve
evaluated at the mirrored parameter against scipy's value of the original.
"""
import os
import sys

import numpy as np
from scipy.interpolate import BSpline
import shapely.geometry as sg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import curve_text, fmt, run_lines  # noqa: E402

rng = np.random.default_rng(151)
failures = []
S = np.sqrt(0.5)


def check(ok, what):
    if not ok:
        failures.append(what)


def homog(xyw):
    """(x, y, w) Euclidean points with weights -> (wx, wy, 0, w)."""
    a = np.asarray(xyw, dtype=np.float64)
    return np.c_[a[:, 0] * a[:, 2], a[:, 1] * a[:, 2], np.zeros(len(a)), a[:, 2]]


def sample(order, knots, pts, count):
    knots = np.asarray(knots, dtype=np.float64)
    n = len(pts)
    lo, hi = knots[order - 1], knots[n]
    t = np.linspace(lo, hi, count)
    h = BSpline(knots, np.asarray(pts, dtype=np.float64), order - 1)(t)
    return np.c_[h[:, 0] / h[:, 3], h[:, 1] / h[:, 3]]


def clamped(order, n, interior=None):
    if interior is None:
        interior = np.linspace(0, 1, n - order + 2)[1:-1]
    return np.r_[np.zeros(order), interior, np.ones(order)]


def periodic_star(m, radii, weights, order=4):
    ang = 2 * np.pi * np.arange(m) / m
    xyw = np.c_[radii * np.cos(ang), radii * np.sin(ang), weights]
    xyw = np.r_[xyw, xyw[:order - 1]]
    n = len(xyw)
    knots = (np.arange(n + order) - (order - 1)) / m
    return order, knots, homog(xyw), True


def loops():
    out = []
    square = [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1), (0, 0, 1)]
    out.append(("square", 2, clamped(2, 5), homog(square), False))
    ell = [(0, 0, 1), (2, 0, 1), (2, 1, 1), (1, 1, 1), (1, 2, 1), (0, 2, 1), (0, 0, 1)]
    out.append(("L shape", 2, clamped(2, 7), homog(ell), False))
    comb = [(0, 0, 1), (3, 0, 1), (3, 2, 1), (2.5, 2, 1), (2.5, 0.5, 1), (1.5, 0.5, 1), (1.5, 2, 1),
            (1, 2, 1), (1, 0.5, 1), (0.5, 0.5, 1), (0.5, 2, 1), (0, 2, 1), (0, 0, 1)]
    out.append(("comb", 2, clamped(2, len(comb)), homog(comb), False))
    circle = [(1, 0, 1), (1, 1, S), (0, 1, 1), (-1, 1, S), (-1, 0, 1), (-1, -1, S), (0, -1, 1), (1, -1, S),
              (1, 0, 1)]
    out.append(("circle", 3, [0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1], homog(circle), False))
    half = [(1, 0, 1), (1, 1, S), (0, 1, 1), (-1, 1, S), (-1, 0, 1), (0, 0, 1), (1, 0, 1)]
    out.append(("half disc", 3, [0, 0, 0, .25, .25, .5, .5, 1, 1, 1], homog(half), False))
    # A disc with a bite out of it: three quarter arcs and a concave quarter.
    bite = [(1, 0, 1), (1, 1, S), (0, 1, 1), (-1, 1, S), (-1, 0, 1), (-1, -1, S), (0, -1, 1), (0, 0, 2),
            (1, 0, 1)]
    out.append(("bitten disc", 3, [0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1], homog(bite), False))
    for i in range(4):
        m = 10 + 2 * i
        radii = np.where(np.arange(m) % 2 == 0, 1.0, 0.45) * rng.uniform(0.9, 1.1, m)
        weights = np.ones(m) if i % 2 == 0 else rng.uniform(0.6, 1.6, m)
        order, knots, pts, closed = periodic_star(m, radii, weights, order=3 + i % 2)
        out.append(("star %d" % i, order, knots, pts, closed))
    return out


def reversed_loop(order, knots, pts):
    knots = np.asarray(knots, dtype=np.float64)
    n = len(pts)
    lo, hi = knots[order - 1], knots[n]
    return lo + hi - knots[::-1], pts[::-1].copy()


def moved(pts, scale, dx, dy):
    p = pts.copy()
    p[:, 0] = (p[:, 0] / p[:, 3] * scale + dx) * p[:, 3]
    p[:, 1] = (p[:, 1] / p[:, 3] * scale + dy) * p[:, 3]
    return p


def run(driver, requests):
    return [line.split() for line in run_lines(driver, requests)]


def main():
    driver = sys.argv[1]
    requests, expect = [], []
    for name, order, knots, pts, closed in loops():
        for direction in (0, 1):
            for scale, dx, dy in ((1.0, 0.0, 0.0), (0.3, 0.5, 0.4), (2.0, -40.0, 25.0)):
                k, p = (np.asarray(knots, dtype=np.float64), pts) if direction == 0 else reversed_loop(order, knots, pts)
                p = moved(p, scale, dx, dy)
                # Geometry as the kernel stores it (single precision).
                k = k.astype(np.float32).astype(np.float64)
                p = p.astype(np.float32).astype(np.float64)
                xy = sample(order, k, p, 4001)
                ring = sg.LinearRing(xy)
                poly = sg.Polygon(xy)
                check(poly.is_valid, "%s: sampled loop is not simple" % name)
                lo, hi = xy.min(axis=0), xy.max(axis=0)
                span = hi - lo
                q = rng.uniform(lo - 0.1 * span, hi + 0.1 * span, size=(300, 2)).astype(np.float32)
                keep = np.array([ring.distance(sg.Point(*pt)) > 2e-3 * max(span) for pt in q.astype(np.float64)])
                q = q[keep]
                inside = np.array([poly.contains(sg.Point(*pt)) for pt in q.astype(np.float64)])
                distinct = len(np.unique(k[order - 1:len(p) + 1]))
                what = "%s dir %d scale %g" % (name, direction, scale)
                requests.append("loop %s %d %s" % (curve_text(order, k, p, closed), len(q), fmt(q)))
                expect.append((what, 0 if ring.is_ccw else 1, distinct - 1, inside))
    for (what, cw, spans, inside), got in zip(expect, run(driver, requests)):
        got = [int(x) for x in got]
        check(got[0] == cw, "%s: orientation %d, shapely says %d" % (what, got[0], cw))
        check(got[1] == spans, "%s: %d spans, expected %d" % (what, got[1], spans))
        res = np.array(got[2:]).reshape(-1, 2)
        check(not res[:, 1].any(), "%s: a point away from the loop reported on it" % what)
        bad = np.nonzero(res[:, 0] != inside)[0]
        check(len(bad) == 0, "%s: %d of %d points classified unlike shapely" % (what, len(bad), len(inside)))

    # Reversal keeps the point set and runs it backwards.
    requests, expect = [], []
    for i in range(40):
        order = int(rng.integers(2, 6))
        closed = i % 3 == 2
        rational = i % 2 == 1
        if closed:
            m = int(rng.integers(order, order + 6))
            xyw = np.c_[rng.uniform(-2, 2, (m, 2)), rng.uniform(0.5, 2, m) if rational else np.ones(m)]
            xyw = np.r_[xyw, xyw[:order - 1]]
            n = len(xyw)
            knots = np.cumsum(np.r_[0, rng.uniform(0.5, 1.5, n + order - 1)])
        else:
            n = int(rng.integers(order, order + 7))
            xyw = np.c_[rng.uniform(-2, 2, (n, 2)), rng.uniform(0.5, 2, n) if rational else np.ones(n)]
            interior = np.sort(rng.uniform(0.5, 3.5, n - order))
            if n - order >= 2:
                interior[1] = interior[0]  # a double knot
            knots = np.r_[np.full(order, 0.5), interior, np.full(order, 3.5)]
        knots = knots.astype(np.float32).astype(np.float64)
        pts = homog(xyw).astype(np.float32).astype(np.float64)
        lo, hi = knots[order - 1], knots[n]
        t = np.linspace(lo, hi, 37)[1:-1].astype(np.float32).astype(np.float64)
        h = BSpline(knots, pts, order - 1)(t)
        requests.append("reverse %s %d %s" % (curve_text(order, knots, pts, closed), len(t), fmt(t)))
        expect.append(("random curve %d (order %d%s%s)" % (i, order, ", closed" if closed else "",
                                                           ", rational" if rational else ""),
                       np.c_[h[:, 0] / h[:, 3], h[:, 1] / h[:, 3]]))
    for (what, xy), got in zip(expect, run(driver, requests)):
        check(int(got[0]) == 0x20, "%s: orientation flag not toggled" % what)
        rev = np.array([float(x) for x in got[1:]]).reshape(-1, 2)
        err = np.max(np.abs(rev - xy)) / max(1.0, np.max(np.abs(xy)))
        check(err < 2e-4, "%s: reversed curve differs by %g at mirrored parameters" % (what, err))

    for f in failures:
        print("FAIL:", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

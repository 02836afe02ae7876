"""Checks plane curve intersections against shapely and scipy.

Usage: intersect_oracle.py <driver>

For a table of curve pairs (lines, full circles of rational quadratic arcs,
cubics with several spans and several crossings, curves sharing an end
point, curves without intersection) and random cubic pairs, the pairs the
kernel reports (duplicates folded) must match one to one the crossings that
shapely finds between the curves sampled densely with scipy, each refined
with scipy.optimize on the exactly evaluated curves. Crossings at an end
point common to both curves are not expected. For tangent touches the kernel
must report the known touch point and nothing else.
"""
import os
import sys

import numpy as np
from scipy.interpolate import BSpline
from scipy.optimize import least_squares
import shapely.geometry as sg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import curve_text, run_lines  # noqa: E402

rng = np.random.default_rng(152)
failures = []
S = np.sqrt(0.5)
SAMPLES = 4000


def check(ok, what):
    if not ok:
        failures.append(what)


class Curve:
    def __init__(self, order, knots, pts):
        self.order = order
        self.knots = np.asarray(knots, dtype=np.float64)
        self.pts = np.asarray(pts, dtype=np.float64)
        self.lo = self.knots[order - 1]
        self.hi = self.knots[len(self.pts)]
        self.spline = BSpline(self.knots, self.pts, order - 1)

    def text(self):
        return curve_text(self.order, self.knots, self.pts)

    def at(self, t):
        h = self.spline(np.clip(t, self.lo, self.hi))
        return np.stack([h[..., 0] / h[..., 3], h[..., 1] / h[..., 3]], axis=-1)

    def breaks(self):
        return np.unique(self.knots[self.order - 1:len(self.pts) + 1])


def homog(xyw):
    a = np.asarray(xyw, dtype=np.float64)
    if a.shape[1] == 2:
        a = np.c_[a, np.ones(len(a))]
    return np.c_[a[:, 0] * a[:, 2], a[:, 1] * a[:, 2], np.zeros(len(a)), a[:, 2]]


def clamped(order, n, lo=0.0, hi=1.0):
    interior = np.linspace(lo, hi, n - order + 2)[1:-1]
    return np.r_[np.full(order, lo), interior, np.full(order, hi)]


def polyline(xy, lo=0.0, hi=1.0):
    return Curve(2, clamped(2, len(xy), lo, hi), homog(xy))


def cubic(xy, lo=0.0, hi=1.0):
    return Curve(4, clamped(4, len(xy), lo, hi), homog(xy))


def circle(cx, cy, r, lo=0.0, hi=1.0, arcs=4, turn=0.0):
    """A full circle of `arcs` rational quadratic arcs (weights cos(pi / arcs) in
    between), starting at the angle `turn`, counter-clockwise."""
    step = 2 * np.pi / arcs
    w = np.cos(step / 2)
    xyw = []
    for i in range(arcs):
        a, m = turn + i * step, turn + (i + 0.5) * step
        xyw += [(np.cos(a), np.sin(a), 1), (np.cos(m) / w, np.sin(m) / w, w)]
    xyw = [(cx + r * x, cy + r * y, w) for x, y, w in xyw + [xyw[0]]]
    k = np.r_[0, 0, 0, np.repeat(np.arange(1, arcs) / arcs, 2), 1, 1, 1]
    return Curve(3, lo + (hi - lo) * k, homog(xyw))


def rational(order, xy, w):
    """A clamped rational curve through control points xy with weights w."""
    return Curve(order, clamped(order, len(xy)), homog(np.c_[xy, w]))


def oracle(c1, c2):
    """Refined crossings (u, v) of the two curves, without common end points."""
    t1 = np.linspace(c1.lo, c1.hi, SAMPLES)
    t2 = np.linspace(c2.lo, c2.hi, SAMPLES)
    p1, p2 = c1.at(t1), c2.at(t2)
    g = sg.LineString(p1).intersection(sg.LineString(p2))
    pts = [] if g.is_empty else [np.array(q.coords[0]) for q in getattr(g, "geoms", [g]) if q.geom_type == "Point"]
    out = []
    for q in pts:
        u0 = t1[np.argmin(np.sum((p1 - q) ** 2, axis=1))]
        v0 = t2[np.argmin(np.sum((p2 - q) ** 2, axis=1))]
        r = least_squares(lambda x: c1.at(x[0]) - c2.at(x[1]), [u0, v0],
                          bounds=([c1.lo, c2.lo], [c1.hi, c2.hi]), xtol=1e-14, ftol=1e-14, gtol=1e-14)
        u, v = r.x
        if np.hypot(*(c1.at(u) - c2.at(v))) > 1e-7:
            continue
        at_end1 = min(abs(u - c1.lo), abs(u - c1.hi)) < 1e-6
        at_end2 = min(abs(v - c2.lo), abs(v - c2.hi)) < 1e-6
        if at_end1 and at_end2:
            continue  # a common end point is not reported
        if not any(abs(u - a) < 1e-4 and abs(v - b) < 1e-4 for a, b in out):
            out.append((u, v))
    return out


def fold(pairs, tol):
    out = []
    for u, v in pairs:
        if not any(abs(u - a) < tol and abs(v - b) < tol for a, b in out):
            out.append((u, v))
    return out


def run(driver, pairs):
    out = []
    for line in run_lines(driver, [a.text() + " " + b.text() for a, b in pairs]):
        f = line.split()
        k = int(f[0])
        out.append([(float(f[1 + 2 * i]), float(f[2 + 2 * i])) for i in range(k)])
    return out


def compare(name, c1, c2, got, expected, tol=1e-4):
    s1, s2 = c1.hi - c1.lo, c2.hi - c2.lo
    for u, v in got:
        d = np.hypot(*(c1.at(u) - c2.at(v)))
        check(d < 1e-3 * max(1.0, s1, s2), "%s: reported pair (%g, %g) is %g apart" % (name, u, v, d))
    folded = fold(got, 1e-3 * max(s1, s2))
    check(len(folded) == len(expected),
          "%s: %d distinct pairs %s, expected %d %s" % (name, len(folded), folded, len(expected), expected))
    for u, v in expected:
        check(any(abs(u - a) < tol * s1 and abs(v - b) < tol * s2 for a, b in folded),
              "%s: crossing (%g, %g) not reported; got %s" % (name, u, v, folded))


def random_cubic(n):
    x = np.sort(rng.uniform(-1, 1, n))
    y = rng.uniform(-1, 1, n)
    if rng.random() < 0.5:
        x, y = y, x
    return cubic(np.c_[x, y])


def main():
    driver = sys.argv[1]
    cases = [
        ("diagonals", polyline([(0, 0), (1, 1)]), polyline([(0, 1), (1, 0)])),
        ("star of lines", polyline([(-1, -0.3), (1, 0.4)], 2, 5), polyline([(0.2, -1), (-0.1, 1)], -3, -1)),
        ("line through circle", circle(0, 0, 1), polyline([(-2, 0.3), (2, -0.2)])),
        ("two circles", circle(0, 0, 1), circle(1.2, 0.5, 0.8, 3, 7)),
        ("concentric circles", circle(0, 0, 1), circle(0, 0, 0.5)),
        ("circle and distant line", circle(0, 0, 1), polyline([(1.5, -2), (2.5, 2)])),
        ("cubic wave and line", cubic([(0, 0), (0.2, 1), (0.4, -1), (0.6, 1), (0.8, -1), (1, 0)]),
         polyline([(-0.1, 0.05), (1.1, -0.05)])),
        ("two cubic waves", cubic([(0, 0), (0.2, 1), (0.4, -1), (0.6, 1), (0.8, -1), (1, 0)]),
         cubic([(0, 0.3), (0.25, -0.8), (0.5, 0.9), (0.75, -0.7), (1.05, 0.2)], 10, 20)),
        ("cubic wave and circle", cubic([(-1.5, 0), (-0.9, 1.5), (-0.3, -1.5), (0.3, 1.5), (0.9, -1.5), (1.5, 0)]),
         circle(0, 0, 0.8)),
        ("shared end point and a crossing", polyline([(0, 0), (1, 1), (1, 0)]), polyline([(1, 0), (0, 1)])),
        ("shared start points", cubic([(0, 0), (0.3, 1), (0.7, -1), (1, 0)]),
         cubic([(0, 0), (0.3, -1), (0.7, 1), (1, 0.2)])),
        ("touching boxes only", polyline([(0, 0), (1, 1)]), polyline([(1, 1.5), (2, 1)])),
    ]
    for _ in range(12):
        cases.append(("random cubics", random_cubic(int(rng.integers(4, 8))), random_cubic(int(rng.integers(4, 8)))))

    results = run(driver, [(a, b) for _, a, b in cases])
    for (name, a, b), got in zip(cases, results):
        compare(name, a, b, got, oracle(a, b))

    # Tangent touches: the known touch point and nothing else. The last flag
    # says whether the curves, as single-precision records, still touch: the
    # circles' touch point lies between control points, and with the weight
    # and centre rounded to floats they pass 1.2e-8 apart, so reporting
    # nothing is right there too.
    touches = [
        ("circle touching a line", circle(0, 0, 1), polyline([(-1, 1), (1, 1)]), (0.25, 0.5), True),
        ("circle touching a circle", circle(0, 0, 1), circle(2 * S, 2 * S, 1, 0, 4), (0.125, 2.5), False),
        ("parabola touching a line", Curve(3, [0, 0, 0, 1, 1, 1], homog([(0, 1), (0.5, -1), (1, 1)])),
         polyline([(0, 0), (1, 0)]), (0.5, 0.5), True),
    ]
    results = run(driver, [(a, b) for _, a, b, _, _ in touches])
    for (name, a, b, (u, v), touching), got in zip(touches, results):
        check(len(got) >= 1 or not touching, "%s: touch not reported" % name)
        for gu, gv in got:
            check(abs(gu - u) < 5e-3 * (a.hi - a.lo) and abs(gv - v) < 5e-3 * (b.hi - b.lo),
                  "%s: pair (%g, %g) away from the touch (%g, %g)" % (name, gu, gv, u, v))
            check(np.hypot(*(a.at(gu) - b.at(gv))) < 1e-4, "%s: pair (%g, %g) off the curves" % (name, gu, gv))

    # Both argument orders find the same crossings. Rational curves whose
    # weights lie below 1 somewhere (circles of three and five arcs, whose
    # spans are cut into pieces with end weights below 1, and curves with
    # free weights), circles crossing at a small angle, and a curve whose
    # one span starts and ends at the same point (it runs out and back
    # along a line, so each crossing comes twice). A pair is located to
    # 0.00005 in parameter, which these curves cover at speeds up to 20.
    orders = [
        ("circles of three arcs, 0.02 apart", circle(0, 0, 3, arcs=3, turn=0.7),
         circle(0.02 * np.cos(5.0), 0.02 * np.sin(5.0), 3, arcs=3, turn=1.9)),
        ("circles of three and five arcs", circle(-0.6, -0.8, 0.814, arcs=3, turn=-2.95),
         circle(-0.598, -0.799, 0.816, arcs=5, turn=2.94)),
        ("circles of three and five arcs, turned", circle(0, 0, 0.8, arcs=3, turn=3.3),
         circle(0.002, 0.001, 0.802, arcs=5, turn=2.9)),
        ("rational cubic and quadratic",
         rational(4, [(-0.9, 0.8), (-0.1, 0.6), (0.2, -0.2), (0.6, -0.8), (0.9, 0.0)], [2.9, 0.7, 0.6, 0.2, 0.4]),
         rational(3, [(0.4, 0.1), (0.8, -0.9), (-0.6, -0.4), (-0.3, -0.4), (-0.2, -0.7)], [0.2, 2.0, 2.1, 1.1, 2.7])),
        ("rational cubics with seven crossings",
         rational(4, [(0.8, 0.0), (0.7, 0.6), (-1.0, -0.8), (-0.4, -0.5), (0.7, 0.0), (-0.5, 0.1)],
                  [1.9, 2.2, 2.7, 0.5, 2.7, 0.3]),
         rational(4, [(-0.6, 0.7), (-0.3, 0.5), (0.0, -0.4), (0.4, 0.2), (-0.8, 0.7), (0.5, -0.2)],
                  [0.8, 0.3, 0.6, 1.8, 2.8, 1.8])),
        ("span out and back",
         rational(3, [(0.6, -0.2), (0.5, 0.8), (0.6, -0.2)], [0.5, 1.0, 1.0]),
         rational(3, [(1.0, -0.4), (0.1, 0.1), (1.0, -0.4), (-0.3, 0.8), (-0.2, -0.9)], [1.4, 2.7, 1.2, 0.9, 2.5])),
    ]
    forward = run(driver, [(a, b) for _, a, b in orders])
    backward = run(driver, [(b, a) for _, a, b in orders])
    for (name, a, b), ab, ba in zip(orders, forward, backward):
        points = []
        for what, first, second, got in (("(a, b)", a, b, ab), ("(b, a)", b, a, ba)):
            found = []
            for u, v in got:
                p, q = first.at(u), second.at(v)
                check(np.hypot(*(p - q)) < 2e-3, "%s %s: pair (%g, %g) is %g apart" % (name, what, u, v,
                                                                                     np.hypot(*(p - q))))
                if not any(np.hypot(*(p - f)) < 2e-3 for f in found):
                    found.append(p)
            points.append(found)
            for u, v in oracle(first, second):
                w = first.at(u)
                check(any(np.hypot(*(w - f)) < 2e-3 for f in found),
                      "%s %s: crossing at (%g, %g) not found" % (name, what, *w))
        check(len(points[0]) == len(points[1]),
              "%s: %d crossings in the order (a, b), %d in (b, a)" % (name, len(points[0]), len(points[1])))

    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

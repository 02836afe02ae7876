"""Checks the curve operations on picked records against numpy and scipy.

Usage: ops_oracle.py <path of the ops_oracle driver>

Curves are evaluated independently as B-splines of homogeneous points
(scipy BSpline), then divided by the weight. Split pieces must trace the
original on their ranges and meet at the split point; intersect-and-split
must cut both curves at a point that lies on both; an offset lies at the
distance from its curve; a smooth connection is tangent-continuous; a higher or
lower order keeps the control points; refining keeps the shape; a
curve drawn by three clicks passes through the second click. Refusals (a
split at an end, curves that do not cross, orders past the limits) leave the
curves as they were. Exit status 0 when all agree.
"""
import subprocess
import sys
import unittest

import numpy as np
from scipy.interpolate import BSpline
from scipy.optimize import fsolve, minimize_scalar

DRIVER = None


class Curve:
    def __init__(self, order, knots, points, closed=0):
        self.order = order
        self.knots = np.asarray(knots, float)
        self.points = np.asarray(points, float).reshape(-1, 4)
        self.closed = closed

    @property
    def n(self):
        return len(self.points)

    def range(self):
        return self.knots[self.order - 1], self.knots[self.n]

    def __call__(self, t):
        h = BSpline(self.knots, self.points, self.order - 1, extrapolate=False)(np.asarray(t, float))
        return h[..., :3] / h[..., 3:4]

    def samples(self, count=400, a=None, b=None):
        lo, hi = self.range()
        a = lo if a is None else a
        b = hi if b is None else b
        return self(np.linspace(a, b, count))

    def text(self):
        vals = [self.order, self.n, self.closed] + list(self.knots) + list(self.points.flatten())
        return "C " + " ".join(repr(float(v)) if isinstance(v, float) or hasattr(v, "dtype") else str(v)
                               for v in vals)


def parse(line):
    v = line.split()
    order, n, closed = int(v[1]), int(v[2]), int(v[3])
    nums = [float(x) for x in v[4:]]
    return Curve(order, nums[:n + order], nums[n + order:], closed)


def run(request):
    out = subprocess.run([DRIVER], input=request + "\n", capture_output=True, text=True, check=True)
    lines = out.stdout.strip().splitlines()
    if lines and lines[-1] == "refused":
        return None
    assert lines and lines[-1] == "end", out.stdout + out.stderr
    return [parse(l) for l in lines if l.startswith("C ")]


def clamped(n, order, interior=None):
    inner = list(interior) if interior is not None else list(np.linspace(0, 1, n - order + 2)[1:-1])
    return [0.0] * order + inner + [1.0] * order


def distance_to(curve, p, a=None, b=None):
    """Smallest distance from p to curve on [a, b]."""
    lo, hi = curve.range()
    a = lo if a is None else a
    b = hi if b is None else b
    ts = np.linspace(a, b, 2001)
    d = np.linalg.norm(curve(ts) - p, axis=1)
    i = int(np.nanargmin(d))
    l, h = ts[max(i - 1, 0)], ts[min(i + 1, len(ts) - 1)]
    r = minimize_scalar(lambda t: np.linalg.norm(curve(t) - p), bounds=(l, h), method="bounded",
                        options={"xatol": 1e-10})
    return min(float(r.fun), float(d[i]))


def rational_cubic():
    pts = [(-1.0, 0.0, 0.2, 1.0), (-0.5, 0.9, 0.0, 0.7), (0.1, -0.3, 0.1, 1.3), (0.6, 0.8, -0.2, 0.9),
           (1.0, 0.1, 0.0, 1.1), (1.4, 0.6, 0.3, 1.0)]
    hom = [(x * w, y * w, z * w, w) for x, y, z, w in pts]
    return Curve(4, clamped(6, 4, [0.3, 0.55]), hom)


def plane_curve(order, xy, weights=None):
    n = len(xy)
    w = weights or [1.0] * n
    return Curve(order, clamped(n, order), [(x * wi, y * wi, 0.0, wi) for (x, y), wi in zip(xy, w)])


class Split(unittest.TestCase):
    def test_pieces_trace_the_original_and_meet_at_the_split_point(self):
        c = rational_cubic()
        t = 0.37
        first, second = run(f"split {t} {c.text()}")
        a, b = c.range()
        self.assertLess(np.linalg.norm(first(first.range()[0]) - c(a)), 1e-5)
        self.assertLess(np.linalg.norm(first(first.range()[1]) - c(t)), 1e-4)
        self.assertLess(np.linalg.norm(second(second.range()[0]) - c(t)), 1e-4)
        self.assertLess(np.linalg.norm(second(second.range()[1]) - c(b)), 1e-5)
        for p in first.samples(60):
            self.assertLess(distance_to(c, p, a, t), 1e-4)
        for p in second.samples(60):
            self.assertLess(distance_to(c, p, t, b), 1e-4)

    def test_a_split_at_the_range_end_is_refused(self):
        c = rational_cubic()
        for t in (0.0, 1.0, 1.5, -0.2):
            with self.subTest(t=t):
                self.assertIsNone(run(f"split {t} {c.text()}"))


class Intersect(unittest.TestCase):
    def crossing(self, a, b):
        best = None
        for u0 in np.linspace(0.05, 0.95, 10):
            for v0 in np.linspace(0.05, 0.95, 10):
                sol, info, ok, _ = fsolve(lambda x: (a(x[0]) - b(x[1]))[:2], [u0, v0], full_output=True)
                if ok == 1 and 0 < sol[0] < 1 and 0 < sol[1] < 1 and np.linalg.norm(info["fvec"]) < 1e-10:
                    if best is None or sol[0] < best[0]:
                        best = sol
        return best

    def test_both_curves_are_cut_at_a_point_on_both(self):
        a = plane_curve(4, [(-1.0, -0.5), (-0.3, 0.8), (0.4, -0.6), (1.0, 0.6)])
        b = plane_curve(3, [(-0.2, -1.0), (0.6, 0.1), (0.3, 1.0)], [1.0, 1.6, 1.0])
        a1, a2, b1, b2 = run(f"intersect {a.text()} {b.text()}")
        ends = [a1(a1.range()[1]), a2(a2.range()[0]), b1(b1.range()[1]), b2(b2.range()[0])]
        x = ends[0]
        for e in ends:
            self.assertLess(np.linalg.norm(e - x), 2e-4)
        # The cut lies on both original curves, at one of their crossings.
        self.assertLess(distance_to(a, x), 2e-4)
        self.assertLess(distance_to(b, x), 2e-4)
        sol = self.crossing(a, b)
        self.assertIsNotNone(sol)
        crossings = []
        for u0 in np.linspace(0.02, 0.98, 25):
            for v0 in np.linspace(0.02, 0.98, 25):
                s, info, ok, _ = fsolve(lambda y: (a(y[0]) - b(y[1]))[:2], [u0, v0], full_output=True)
                if ok == 1 and np.linalg.norm(info["fvec"]) < 1e-10 and 0 < s[0] < 1 and 0 < s[1] < 1:
                    crossings.append(a(s[0]))
        self.assertTrue(any(np.linalg.norm(c[:2] - x[:2]) < 2e-4 for c in crossings))

    def test_curves_that_do_not_cross_are_left_alone(self):
        a = plane_curve(3, [(-1.0, 0.0), (0.0, 0.5), (1.0, 0.0)])
        b = plane_curve(3, [(-1.0, 1.0), (0.0, 1.5), (1.0, 1.0)])
        self.assertIsNone(run(f"intersect {a.text()} {b.text()}"))


def arc(radius=1.0, count=8, sweep=1.5):
    return plane_curve(4, [(radius * np.cos(a), radius * np.sin(a)) for a in np.linspace(0, sweep, count)])


class Offset(unittest.TestCase):
    def test_the_offset_lies_at_the_distance(self):
        c = arc()
        for d in (0.05, -0.3):
            with self.subTest(d=d):
                (off,) = run(f"offset {d} {c.text()}")
                dist = [distance_to(c, p) for p in off.samples(40)]
                self.assertLess(max(abs(x - abs(d)) for x in dist), 0.02 * abs(d))

    def test_a_distance_past_the_curvature_radius_is_refused(self):
        # Toward the centre of an arc of radius 1 the offset folds past 1 (less where the cubic bends harder);
        # away from it any distance is fine.
        c = arc()
        self.assertIsNone(run(f"offset 1.5 {c.text()}"))
        self.assertIsNotNone(run(f"offset 0.6 {c.text()}"))
        self.assertIsNotNone(run(f"offset -1.5 {c.text()}"))


def turn_angles(c):
    """Largest angle between the tangents just before and after each knot."""
    lo, hi = c.range()
    worst = 0.0
    for k in np.unique(c.knots):
        if not lo < k < hi:
            continue
        e = 1e-5
        left = c(k - e) - c(k - 2 * e)
        right = c(k + 2 * e) - c(k + e)
        cosang = np.dot(left, right) / (np.linalg.norm(left) * np.linalg.norm(right))
        worst = max(worst, float(np.degrees(np.arccos(np.clip(cosang, -1, 1)))))
    return worst


class Connect(unittest.TestCase):
    A = plane_curve(4, [(-2.0, 0.0), (-1.6, 0.5), (-1.2, -0.3), (-0.8, 0.2)])
    B = plane_curve(4, [(0.0, 0.6), (0.4, 1.0), (0.9, 0.4), (1.3, 0.9)])

    def test_a_smooth_connection_is_tangent_continuous(self):
        (j,) = run(f"connect 1 0.9 0.1 {self.A.text()} {self.B.text()}")
        self.assertLess(np.linalg.norm(j(j.range()[0]) - self.A(0.0)), 1e-5)
        self.assertLess(np.linalg.norm(j(j.range()[1]) - self.B(1.0)), 1e-5)
        self.assertLess(turn_angles(j), 0.5)

    def test_a_pick_near_the_start_joins_at_the_start(self):
        for kind in (0, 1):
            with self.subTest(kind=kind):
                (j,) = run(f"connect {kind} 0.1 0.1 {self.A.text()} {self.B.text()}")
                ends = {tuple(np.round(j(j.range()[0]), 4)), tuple(np.round(j(j.range()[1]), 4))}
                self.assertEqual(ends, {tuple(np.round(self.A(1.0), 4)), tuple(np.round(self.B(1.0), 4))})


class Order(unittest.TestCase):
    def test_raise_then_lower_keeps_the_control_points(self):
        c = rational_cubic()
        (up,) = run(f"raise {c.text()}")
        self.assertEqual(up.order, c.order + 1)
        np.testing.assert_allclose(up.points, c.points, atol=1e-6)
        # The control points stay; a clamped curve keeps its end points.
        for t in (0.0, 1.0):
            np.testing.assert_allclose(up(t), c(t), atol=1e-5)
        (down,) = run(f"lower {up.text()}")
        self.assertEqual(down.order, c.order)
        np.testing.assert_allclose(down.points, c.points, atol=1e-6)

    def test_orders_past_the_limits_are_refused(self):
        line = plane_curve(2, [(0.0, 0.0), (1.0, 0.3), (2.0, 0.0)])
        self.assertIsNone(run(f"lower {line.text()}"))
        n = 12
        top = plane_curve(11, [(float(i), float(i % 3), ) for i in range(n)])
        self.assertIsNone(run(f"raise {top.text()}"))
        short = plane_curve(3, [(0.0, 0.0), (1.0, 1.0), (2.0, 0.0)])
        self.assertIsNone(run(f"raise {short.text()}"))


class Refine(unittest.TestCase):
    def test_refining_between_two_picks_keeps_the_shape(self):
        c = rational_cubic()
        (r,) = run(f"localize 0.2 0.7 {c.text()}")
        self.assertGreater(r.n, c.n)
        ts = np.linspace(0, 1, 201)
        np.testing.assert_allclose(r(ts), c(ts), atol=1e-4)


class Make(unittest.TestCase):
    P = [(0.0, 0.0, 0.0), (0.7, 0.9, 0.0), (1.5, 0.2, 0.0)]

    def test_three_clicks_pass_through_the_second(self):
        req = "make 0 " + " ".join(f"{x} {y} {z}" for x, y, z in self.P)
        (m,) = run(req)
        p = np.array(self.P)
        d1 = np.sqrt(np.linalg.norm(p[1] - p[0]))
        d2 = np.sqrt(np.linalg.norm(p[2] - p[1]))
        t = d1 / (d1 + d2)
        np.testing.assert_allclose(m(t), p[1], atol=1e-4)
        np.testing.assert_allclose(m(0.0), p[0], atol=1e-4)
        np.testing.assert_allclose(m(1.0), p[2], atol=1e-4)

    def test_clicks_as_control_points(self):
        req = "make 1 " + " ".join(f"{x} {y} {z}" for x, y, z in self.P)
        (m,) = run(req)
        np.testing.assert_allclose(m.points[:, :3], np.array(self.P), atol=1e-4)


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main()

"""Checks the kernel's Bernstein polynomial and Bezier span routines against
independent computations with numpy, scipy and shapely.

Usage: bezier_oracle.py <driver> hull|flat|rational

hull      root intervals (graphs of random polynomials of degrees 1 to 11
          against their roots, their signs outside the interval and the
          bounding region intersected with the axis by shapely), de Casteljau
          subdivision, products, elevation, combination and derivatives of
          random spans of degrees 1 to 6, rational and not, evaluated with
          scipy's BSpline on Bernstein knots.
flat      nearest points of random spans (degrees 1 to 7, rational and not)
          against dense sampling with local minimisation (scipy.optimize) and
          the roots of (Q - p) . Q'; chord flatness against numpy distances.
rational  boxes of random rational plane spans against dense samples, and
          ray crossing counts summed over closed loops of rational spans
          against shapely's point-in-polygon on a densely sampled loop.
"""
import os
import sys

import numpy as np
from scipy.interpolate import BPoly, BSpline, PPoly
from scipy.optimize import brentq, minimize_scalar
import shapely.geometry as sg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import fmt, run_lines  # noqa: E402

rng = np.random.default_rng(20261213)
f32 = np.float32
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def bern(coeffs):
    """The Bernstein polynomial (coefficients along axis 0) as a BSpline."""
    c = np.asarray(coeffs, dtype=np.float64)
    n = len(c) - 1
    return BSpline(np.r_[np.zeros(n + 1), np.ones(n + 1)], c, n)


def fl(values):
    return np.asarray(values, dtype=f32).astype(np.float64)


def run(driver, requests):
    return [np.array([float(x) for x in line.split()]) for line in run_lines(driver, requests)]


def rel(a, b):
    return np.max(np.abs(np.asarray(a) - np.asarray(b))) / max(1.0, np.max(np.abs(b)))


# ---- hull ---------------------------------------------------------------------

def region(d):
    """The bounding region of the graph of a Bernstein polynomial: the
    quadrilateral through the ends and the legs' midpoints for degree 2, the
    convex hull of the control points otherwise."""
    n = len(d) - 1
    if n == 2:
        pts = [(0, d[0]), (0.25, (d[0] + d[1]) / 2), (0.75, (d[1] + d[2]) / 2), (1, d[2])]
    else:
        pts = [(i / n, d[i]) for i in range(n + 1)]
    return sg.MultiPoint(pts).convex_hull


def hull_cases(driver):
    requests, data = [], []
    for n in range(1, 12):
        for _ in range(60):
            d = fl(rng.uniform(-1, 1, n + 1) + rng.choice([0.0, 0.6, -0.6]))
            requests.append("rootint %d %s" % (n, fmt(d)))
            data.append(("rootint", n, d))
    for n in range(1, 7):
        for c in (3, 4):
            for rational in (False, True):
                for _ in range(6):
                    P = fl(rng.uniform(-2, 2, (n + 1, c)))
                    if c == 4:
                        w = rng.uniform(0.3, 3, n + 1) if rational else np.ones(n + 1)
                        P[:, 3] = w
                        P[:, :3] *= w[:, None]
                        P = fl(P)
                    t = float(f32(rng.uniform(0.05, 0.95)))
                    requests.append("split%d %d %r %s" % (c, n, t, fmt(P)))
                    data.append(("split", n, (c, t, P)))
        for rational in (False, True):
            for _ in range(4):
                A = fl(rng.uniform(-2, 2, (n + 1, 4)))
                d2 = int(rng.integers(1, 7))
                B = fl(rng.uniform(-2, 2, (d2 + 1, 4)))
                requests.append("prod %d %s %d %s" % (n, fmt(A), d2, fmt(B)))
                data.append(("prod", n, (A, B)))
                # Elevation: rational spans hold Euclidean points and weights.
                to = n + int(rng.integers(1, 4))
                if rational:
                    A = A.copy()
                    A[:, 3] = fl(rng.uniform(0.3, 3, n + 1))
                requests.append("raiseto %d %d %d %s" % (n, to, int(rational), fmt(A)))
                data.append(("raiseto", n, (A, to, rational)))
                a, b = float(f32(rng.uniform(-2, 2))), float(f32(rng.uniform(-2, 2)))
                requests.append("combine %d %r %s %d %r %s" % (n, a, fmt(A), d2, b, fmt(B)))
                data.append(("combine", n, (A, a, B, b)))
                requests.append("deriv %d %s" % (n, fmt(A)))
                data.append(("deriv", n, A))
    results = run(driver, requests)
    s = np.linspace(0, 1, 201)
    for req, (kind, n, x), res in zip(requests, data, results):
        if kind == "rootint":
            d = x
            r, tmin, tmax, flags = res[0], res[1], res[2], int(res[3])
            tt = np.linspace(0, 1, 4001)
            vals = bern(d)(tt)
            # Roots of the polynomial in [0, 1] from its power form.
            roots = list(PPoly.from_bernstein_basis(BPoly(d[:, None], [0, 1])).roots(extrapolate=False))
            hit = region(d).intersection(sg.LineString([(-1, 0), (2, 0)]))
            if r == 0:
                check(hit.is_empty, "rootint says no crossing although the region meets zero: " + req)
                check(len(roots) == 0, "rootint says no crossing but roots %s: %s" % (roots, req))
                continue
            check(not hit.is_empty, "rootint crossing, region misses zero: " + req)
            if hit.is_empty:
                continue
            lo, hi = hit.bounds[0], hit.bounds[2]
            if n <= 2:
                # The line and the quadrilateral: exactly where they meet zero.
                check(abs(tmin - lo) < 2e-5 and abs(tmax - hi) < 2e-5,
                      "rootint interval %g %g, region meets zero on %g %g: %s" % (tmin, tmax, lo, hi, req))
            else:
                # The hull's edges at the two ends, extended: the interval
                # holds where the hull meets zero, and the lines from the end
                # points through (tmin, 0) and (tmax, 0) support the hull.
                check(tmin <= lo + 2e-5 and tmax >= hi - 2e-5 and 0 <= tmin <= tmax <= 1,
                      "rootint interval %g %g, hull meets zero on %g %g: %s" % (tmin, tmax, lo, hi, req))
                ti = np.arange(n + 1) / n
                for (t_end, v_end), tz in (((0.0, d[0]), tmin), ((1.0, d[n]), tmax)):
                    side = (tz - t_end) * (d - v_end) - (0 - v_end) * (ti - t_end)
                    side = side[np.abs(ti - t_end) > 0]
                    scale = 1e-5 * max(1.0, np.abs(d).max())
                    check((np.all(side >= -scale) or np.all(side <= scale)) and np.min(np.abs(side)) < scale,
                          "rootint line through end %g and %g does not support the hull: %s" % (t_end, tz, req))
            for z in roots:
                check(tmin - 2e-5 <= z <= tmax + 2e-5, "root %g outside [%g, %g]: %s" % (z, tmin, tmax, req))
            before, after = vals[tt < tmin - 1e-4], vals[tt > tmax + 1e-4]
            check(np.all(before <= 0) if flags & 1 else np.all(before > 0), "sign before tmin, flags: " + req)
            check(np.all(after > 0) if flags & 2 else np.all(after <= 0), "sign after tmax, flags: " + req)
        elif kind == "split":
            c, t, P = x
            m = c * (n + 1)
            pt, left, right = res[:c], res[c:c + m].reshape(n + 1, c), res[c + m:].reshape(n + 1, c)
            f = bern(P)
            check(rel(pt, f(t)) < 1e-5, "split point: " + req)
            check(rel(bern(left)(s), f(s * t)) < 1e-5, "split left: " + req)
            check(rel(bern(right)(s), f(t + s * (1 - t))) < 1e-5, "split right: " + req)
            if c == 4:
                # Euclidean points of the rational span.
                e = lambda Q, u: bern(Q)(u)[:, :3] / bern(Q)(u)[:, 3:]
                check(rel(e(left, s), e(P, s * t)) < 1e-4, "split rational left: " + req)
        elif kind == "prod":
            A, B = x
            k, out = int(res[0]), res[1:].reshape(-1, 4)
            check(k == n + len(B) - 1, "prod degree: " + req)
            check(rel(bern(out)(s), bern(A)(s) * bern(B)(s)) < 1e-5, "prod values: " + req)
        elif kind == "raiseto":
            A, to, rational = x
            k, out = int(res[0]), res[1:].reshape(-1, 4)[:to + 1]
            check(k == to, "raiseto degree: " + req)
            if rational:
                h = lambda Q: np.column_stack([Q[:, :3] * Q[:, 3:], Q[:, 3]])
                e = lambda Q: bern(h(Q))(s)[:, :3] / bern(h(Q))(s)[:, 3:]
                check(rel(e(out), e(A)) < 1e-5, "raiseto rational curve changed: " + req)
                check(rel(bern(out[:, 3])(s), bern(A[:, 3])(s)) < 1e-5, "raiseto weights changed: " + req)
            else:
                check(rel(bern(out)(s), bern(A)(s)) < 1e-5, "raiseto curve changed: " + req)
        elif kind == "combine":
            A, a, B, b = x
            k, out = int(res[0]), res[1:].reshape(-1, 4)[:max(n, len(B) - 1) + 1]
            check(k == max(n, len(B) - 1), "combine degree: " + req)
            check(rel(bern(out)(s), a * bern(A)(s) + b * bern(B)(s)) < 1e-5, "combine values: " + req)
        elif kind == "deriv":
            k, out = int(res[0]), res[1:].reshape(-1, 4)[:n]
            check(k == n - 1, "deriv degree: " + req)
            check(rel(bern(out)(s), bern(x).derivative()(s)) < 1e-5, "deriv values: " + req)


# ---- flat ----------------------------------------------------------------------

def nearest_cases(driver):
    requests, data = [], []
    for n in range(1, 8):
        for rational in (False, True):
            for _ in range(12):
                P = fl(rng.uniform(-2, 2, (n + 1, 4)))
                P[:, 3] = fl(rng.uniform(0.4, 2.5, n + 1)) if rational else 1.0
                p = rng.uniform(-2.5, 2.5, 3)
                requests.append("nearest %d %s %r %r %r" % (n, fmt(P), *p))
                data.append(("nearest", n, (P, p)))
    for n in (11,):
        for _ in range(6):
            P = fl(rng.uniform(-2, 2, (n + 1, 4)))
            P[:, 3] = 1.0
            p = rng.uniform(-2.5, 2.5, 3)
            requests.append("nearest %d %s %r %r %r" % (n, fmt(P), *p))
            data.append(("nearest", n, (P, p)))
    for n in range(2, 7):
        for _ in range(10):
            P = fl(rng.uniform(-2, 2, (n + 1, 4)))
            requests.append("flat %d %s" % (n, fmt(P)))
            data.append(("flat", n, P))
    results = run(driver, requests)
    for req, (kind, n, x), res in zip(requests, data, results):
        if kind == "flat":
            P = x[:, :3]
            d = P[-1] - P[0]
            v = P[1:-1] - P[0]
            dist = np.linalg.norm(np.cross(v, d), axis=1) / np.linalg.norm(d)
            check(abs(res[0] - dist.max()) < 1e-5 * max(1, dist.max()), "chordflatness: " + req)
            continue
        P, p = x
        H = np.column_stack([P[:, :3] * P[:, 3:], P[:, 3]])
        curve, dcurve = bern(H), bern(H).derivative()

        def Q(t):
            h = curve(t)
            return h[..., :3] / h[..., 3:]

        def dist2(t):
            return float(np.sum((Q(t) - p) ** 2))

        def g(t):
            h, dh = curve(t), dcurve(t)
            q = h[:3] / h[3]
            dq = (dh[:3] * h[3] - h[:3] * dh[3]) / h[3] ** 2
            return float(np.dot(q - p, dq))

        roots = list(res[1:1 + int(res[0])])
        check(all(0 <= t <= 1 for t in roots), "nearest root outside [0, 1]: " + req)
        # Stationary points: sign changes of g on a dense grid, refined.
        tt = np.linspace(0, 1, 2001)
        gv = np.array([g(t) for t in tt])
        true_roots = [brentq(g, tt[i], tt[i + 1]) for i in range(len(tt) - 1) if gv[i] * gv[i + 1] < 0]
        for t in roots:
            check(any(abs(t - z) < 1e-3 for z in true_roots),
                  "nearest %g is no stationary point (%s): %s" % (t, true_roots, req))
        for z in true_roots:
            # Roots that are well separated from others must each be found.
            if all(abs(z - y) > 1e-2 for y in true_roots if y != z):
                check(any(abs(t - z) < 1e-3 for t in roots), "stationary %g missed (%s): %s" % (z, roots, req))
        # Interior local minima of the distance: dense sampling, then local
        # minimisation; each must be among the roots with the same distance.
        dv = np.array([dist2(t) for t in tt])
        for i in range(1, len(tt) - 1):
            if dv[i] <= dv[i - 1] and dv[i] <= dv[i + 1]:
                m = minimize_scalar(dist2, bounds=(tt[i - 1], tt[i + 1]), method="bounded",
                                    options={"xatol": 1e-10})
                if 1e-3 < m.x < 1 - 1e-3:
                    best = min((abs(dist2(t) - m.fun) for t in roots), default=np.inf)
                    check(best < 1e-5 * max(1, m.fun), "minimum at %g (%g) not found: %s" % (m.x, m.fun, req))


# ---- rational ------------------------------------------------------------------

def euclid_samples(span, count):
    b = bern(span)(np.linspace(0, 1, count))
    return b[:, :2] / b[:, 2:]


def make_loop(p):
    """A closed star-shaped loop of m rational spans of degree p: points
    (X, Y, W) with the loop's last point equal to its first."""
    m = int(rng.integers(3, 7))
    ang = np.sort(rng.uniform(0, 2 * np.pi, m))
    rad = rng.uniform(0.6, 1.0, m)
    corners = np.column_stack([rad * np.cos(ang), rad * np.sin(ang)]) + 0.5
    pts = []
    for j in range(m):
        a, b = corners[j], corners[(j + 1) % m]
        normal = np.array([a[1] - b[1], b[0] - a[0]])
        pts.append(a)
        for i in range(1, p):
            pts.append(a + (b - a) * i / p + normal * rng.uniform(-0.25, 0.25))
    pts.append(corners[0])
    pts = np.array(pts)
    w = rng.uniform(0.5, 2.0, len(pts))
    w[-1] = w[0]
    return m, fl(np.column_stack([pts * w[:, None], w]))


def rational_cases(driver):
    requests, data = [], []
    for p in (1, 2, 3, 4, 5, 6):
        for _ in range(8):
            m, pts = make_loop(p)
            spans = [pts[j * p:j * p + p + 1] for j in range(m)]
            samples = np.concatenate([euclid_samples(s, 400)[:-1] for s in spans])
            poly = sg.Polygon(samples)
            if not poly.is_valid:
                continue
            ring = poly.exterior
            q = []
            while len(q) < 40:
                x = rng.uniform(-0.7, 1.7, 2)
                if ring.distance(sg.Point(x)) > 5e-3:
                    q.append(x)
            # Points on the loop.
            on = [euclid_samples(spans[int(rng.integers(m))], 9)[int(rng.integers(1, 8))] for _ in range(6)]
            q = fl(q + on)
            requests.append("loop %d %d %s %d %s" % (p, m, fmt(pts), len(q), fmt(q)))
            data.append((p, m, spans, poly, q, len(on)))
    results = run(driver, requests)
    for req, (p, m, spans, poly, q, n_on), res in zip(requests, data, results):
        boxes = res[:4 * (m + 1)].reshape(m + 1, 4)
        for j, s in enumerate(spans):
            e = euclid_samples(s, 2001)
            b = boxes[j + 1]
            check(np.all(e[:, 0] >= b[0] - 1e-6) and np.all(e[:, 0] <= b[2] + 1e-6) and
                  np.all(e[:, 1] >= b[1] - 1e-6) and np.all(e[:, 1] <= b[3] + 1e-6),
                  "span %d leaves its box: %s" % (j, req))
        check(np.allclose(boxes[0], [boxes[1:, 0].min(), boxes[1:, 1].min(), boxes[1:, 2].max(),
                                     boxes[1:, 3].max()]), "union box: " + req)
        counts = res[4 * (m + 1):].reshape(-1, 2)
        for i, (x, (count, on)) in enumerate(zip(q, counts)):
            if i < len(q) - n_on:
                inside = poly.contains(sg.Point(x))
                check(on == 0, "point %s off the loop reported on it: %s" % (x, req))
                check(int(count) % 2 == int(inside),
                      "point %s: %d crossings, inside %s: %s" % (x, count, inside, req))
            else:
                check(on == 1, "point %s on the loop not reported (%d): %s" % (x, count, req))


def main():
    driver, mode = sys.argv[1], sys.argv[2]
    {"hull": hull_cases, "flat": nearest_cases, "rational": rational_cases}[mode](driver)
    for f in failures[:20]:
        print("FAIL", f)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks the conversion of Bezier paths to NURBS curves.

Paths of cubic segments and lines (smooth joints with random handle ratios,
corners, cusps, zero-length handles, closed outlines, several sub-paths,
large coordinates) are built by the driver program given as the first
argument. Each segment is evaluated in its Bernstein form with numpy; the
curve is evaluated with scipy's BSpline over the segment's parameter span,
so the curve must have exactly the path's shape. The joints the path made
smooth must have become double knots (C1, joint point dropped), the others
triple knots.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import parse_path  # noqa: E402

rng = np.random.default_rng(20261213)


def bernstein(seg, s):
    s = np.asarray(s)[:, None]
    b = [(1 - s) ** 3, 3 * s * (1 - s) ** 2, 3 * s ** 2 * (1 - s), s ** 3]
    return sum(b[i] * np.asarray(seg[i], float) for i in range(4))


def unit(angle):
    return np.array([np.cos(angle), np.sin(angle)])


class Path:
    """Commands for the driver and the expected sub-paths: per sub-path the
    segments (4 points each) and per inner joint 'smooth', 'corner' or None
    (not checked)."""

    def __init__(self, name):
        self.name = name
        self.commands = []
        self.subpaths = []

    def start(self):
        self.subpaths.append({"segments": [], "joints": []})

    def cubic(self, p0, p1, p2, p3, joint=None, flag=0):
        sub = self.subpaths[-1]
        if sub["segments"]:
            sub["joints"].append(joint)
        sub["segments"].append([np.array(p, float) for p in (p0, p1, p2, p3)])
        self.commands.append("c " + " ".join(repr(float(v)) for p in (p0, p1, p2, p3) for v in p)
                             + f" {flag}")

    def line(self, p0, p1, joint=None, flag=0):
        p0, p1 = np.array(p0, float), np.array(p1, float)
        sub = self.subpaths[-1]
        if sub["segments"]:
            sub["joints"].append(joint)
        sub["segments"].append([p0, 2 * p0 / 3 + p1 / 3, p0 / 3 + 2 * p1 / 3, p1])
        self.commands.append("l " + " ".join(repr(float(v)) for v in (*p0, *p1)) + f" {flag}")


def chain(path, start, n, kinds, scale=1.0, close=False, ratio_range=(0.2, 3.0)):
    """n cubic segments from start; kinds[i] is the joint after segment i:
    'smooth' (collinear handles of a random ratio), 'corner', 'cusp' (handles
    pointing back: a corner), 'zeroin' / 'zeroout' (one handle of length 0)."""
    p = np.array(start, float)
    d = unit(rng.uniform(0, 2 * np.pi))
    out_len = rng.uniform(*ratio_range) * scale
    for i in range(n):
        end = np.array(start, float) if close and i == n - 1 else p + rng.uniform(-3, 3, 2) * scale
        p1 = p + out_len * d
        din = unit(rng.uniform(0, 2 * np.pi))
        in_len = rng.uniform(*ratio_range) * scale
        kind = kinds[i] if i < n - 1 else None
        p2 = end - (0.0 if kind == "zeroin" else in_len) * din
        path.cubic(p, p1, p2, end, joint=None if i == 0 else prev_joint)
        out_len = rng.uniform(*ratio_range) * scale
        if kind == "smooth":
            d, prev_joint = din, "smooth"
        elif kind == "cusp":
            d, prev_joint = -din, "corner"
        elif kind == "zeroout":
            d, out_len, prev_joint = din, 0.0, "corner"
        else:
            d, prev_joint = unit(rng.uniform(0, 2 * np.pi)), "corner"
            if abs(np.dot(d, din)) > 0.99:
                d = np.array([-din[1], din[0]])
        p = end


def make_cases():
    cases = []
    c = Path("single cubic"); c.start()
    c.cubic((0, 0), (1, 2), (3, 2), (4, 0)); cases.append(c)

    c = Path("single line"); c.start()
    c.line((1, 1), (5, -2)); cases.append(c)

    c = Path("closed square of lines"); c.start()
    sq = [(0, 0), (2, 0), (2, 2), (0, 2), (0, 0)]
    for i in range(4):
        c.line(sq[i], sq[i + 1], joint="corner"); 
    cases.append(c)

    c = Path("collinear lines of different lengths"); c.start()
    xs = [0, 1, 1.5, 4, 4.1, 7]
    for i in range(5):
        c.line((xs[i], 2 * xs[i]), (xs[i + 1], 2 * xs[i + 1]), joint="smooth")
    cases.append(c)

    c = Path("closed circle of four arcs"); c.start()
    h = 4 * (np.sqrt(2) - 1) / 3
    pts = [unit(a) for a in np.arange(5) * np.pi / 2]
    for i in range(4):
        a, b = pts[i], pts[i + 1]
        c.cubic(a, a + h * np.array([-a[1], a[0]]), b - h * np.array([-b[1], b[0]]), b, joint="smooth")
    cases.append(c)

    for trial in range(12):
        c = Path(f"random chain {trial}"); c.start()
        n = int(rng.integers(2, 12))
        kinds = list(rng.choice(["smooth", "smooth", "smooth", "corner", "cusp", "zeroin", "zeroout"], n))
        chain(c, rng.uniform(-5, 5, 2), n, kinds, scale=float(rng.choice([0.5, 1, 20])),
              close=trial % 3 == 0)
        cases.append(c)

    c = Path("all smooth, far from the origin"); c.start()
    chain(c, (12000.0, -8000.0), 8, ["smooth"] * 8, scale=50.0)
    cases.append(c)

    c = Path("extreme handle ratios"); c.start()
    chain(c, (0, 0), 6, ["smooth"] * 6, ratio_range=(0.002, 30.0))
    for j in range(len(c.subpaths[-1]["joints"])):
        c.subpaths[-1]["joints"][j] = None  # joints may turn into corners
    cases.append(c)

    c = Path("lines and cubics, three sub-paths by flag and by gap")
    c.start()
    c.line((0, 0), (3, 0))
    c.cubic((3, 0), (4, 0), (5, 1), (5, 2), joint="smooth")
    c.line((5, 2), (5, 4), joint="smooth")
    c.start()
    c.cubic((5, 4), (6, 5), (7, 5), (8, 4), flag=1)
    c.line((8, 4), (9, 3), joint="smooth")
    c.start()
    c.line((9.001, 3), (9.001, 0))
    c.line((9.001, 0), (0, 0), joint="corner")
    cases.append(c)
    return cases


def check(case, text):
    curves, _ = parse_path(text.split("\n"))
    assert len(curves) == len(case.subpaths), f"{len(curves)} curves for {len(case.subpaths)} sub-paths"
    worst = 0.0
    for sub, (knots, pts, k) in zip(case.subpaths, curves):
        n = len(pts)
        assert k == 4 and len(knots) == n + k
        assert np.all(np.diff(knots) >= 0), knots
        assert np.all(pts[:, 2] == 0) and np.all(pts[:, 3] == 1)
        spl = BSpline(knots, pts[:, :3], k - 1)
        breaks = np.unique(knots)
        segs = sub["segments"]
        assert len(breaks) == len(segs) + 1, f"{len(breaks)} breakpoints for {len(segs)} segments"
        assert breaks[0] == 0 and breaks[-1] == 1
        assert np.all(np.diff(breaks) >= 1e-4), breaks
        scale = max(1.0, max(np.abs(p).max() for s in segs for p in s))
        for e, seg in enumerate(segs):
            s = np.linspace(0, 1, 9)
            want = bernstein(seg, s)
            got = spl(breaks[e] + s * (breaks[e + 1] - breaks[e]))
            err = np.abs(got[:, :2] - want).max()
            worst = max(worst, err / scale)
            assert err <= 2e-6 * scale + 2e-5, f"segment {e}: off by {err}"
        for e, kind in enumerate(sub["joints"], start=1):
            mult = int(np.sum(knots == breaks[e]))
            if kind is not None:
                assert mult == (2 if kind == "smooth" else 3), f"joint {e} ({kind}): knot x{mult}"
            if mult == 2:
                # The curve is C1 there: both one-sided derivatives agree.
                d = spl.derivative()
                eps = 1e-7
                left = d(breaks[e] - eps)
                right = d(breaks[e] + eps)
                assert np.abs(left - right).max() <= 1e-3 * max(1.0, np.abs(left).max()), (left, right)
        expect_points = 1 + sum(3 if j != "smooth" else 2 for j in sub["joints"]) + 3
        if all(j is not None for j in sub["joints"]):
            assert n == expect_points, f"{n} points, expected {expect_points}"
    return worst


def main():
    driver = sys.argv[1]
    cases = make_cases()
    failed = 0
    for case in cases:
        text = "begin\n" + "\n".join(case.commands) + "\nend\n"
        out = subprocess.run([driver], input=text, capture_output=True, text=True, check=True).stdout
        try:
            worst = check(case, out)
            print(f"ok   {case.name}: largest relative deviation {worst:.2e}")
        except AssertionError as exc:
            failed += 1
            print(f"FAIL {case.name}: {exc}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

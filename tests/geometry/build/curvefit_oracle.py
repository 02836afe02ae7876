"""Checks stroke fitting against the points it fits.

Strokes (circle samples, sine waves, spirals, noisy lines, squares and
zig-zags with corners, strokes with repeated points) are fitted by the
driver program given as the first argument with several tolerances. Each
resulting path is sampled densely with scipy's BSpline; every input point
must lie within the square root of the (squared) error bound of the path,
and every point of the path must lie near the stroke (the polyline through
the points) as well; the path must start and end at the stroke's ends and
stay one curve, and a smooth stroke without corners must give a curve
without corners.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline
from scipy.spatial import cKDTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import parse_path  # noqa: E402

rng = np.random.default_rng(20261214)
# How far the curve may run from the stroke between its points: the points'
# bound plus this fraction of the length of the nearest stroke segment (the
# polyline cuts the corners of a smooth stroke by a little of its step).
# Strokes that turn sharply at every point (a random walk, noise) let a cubic
# swing wider between points while it keeps to the points.
BULGE = {False: 0.25, True: 1.0}


def stroke_cases():
    cases = []
    for n, r in ((24, 100.0), (80, 100.0), (300, 250.0)):
        a = np.linspace(0, 1.6 * np.pi, n)
        cases.append((f"arc of {n} samples, radius {r}", np.column_stack([r * np.cos(a), r * np.sin(a)]), True))
    a = np.linspace(0, 2 * np.pi, 120)
    cases.append(("closed circle", np.column_stack([80 * np.cos(a), 80 * np.sin(a)]) + 300, True))
    x = np.linspace(0, 600, 150)
    cases.append(("sine wave", np.column_stack([x, 60 * np.sin(x / 40)]), True))
    t = np.linspace(0, 4 * np.pi, 250)
    cases.append(("spiral", np.column_stack([(10 + 8 * t) * np.cos(t), (10 + 8 * t) * np.sin(t)]), True))
    x = np.linspace(0, 500, 100)
    noisy = np.column_stack([x, 0.5 * x + rng.normal(0, 1.0, x.size)])
    cases.append(("noisy line", noisy, False))
    cases.append(("straight line", np.column_stack([x, 0.25 * x + 7]), True))
    sq = []
    for (ax, ay), (bx, by) in zip([(0, 0), (200, 0), (200, 200), (0, 200)],
                                  [(200, 0), (200, 200), (0, 200), (0, 0)]):
        for s in np.linspace(0, 1, 12)[:-1]:
            sq.append((ax + s * (bx - ax), ay + s * (by - ay)))
    sq.append((0, 0))
    cases.append(("square with corners", np.array(sq, float), False))
    zz = [(i * 20.0, 0.0 if i % 2 == 0 else 35.0) for i in range(15)]
    cases.append(("zig-zag", np.array(zz), False))
    a = np.linspace(0, np.pi, 40)
    arc = np.column_stack([100 * np.cos(a), 100 * np.sin(a)])
    rep = np.repeat(arc, [2 if i % 7 == 3 else 1 for i in range(40)], axis=0)
    cases.append(("arc with repeated points", rep, False))
    pts = np.cumsum(rng.normal(0, 8, (200, 2)), axis=0)
    cases.append(("random walk", pts, False))
    cases.append(("two points", np.array([[3.0, 4.0], [40.0, -2.0]]), True))
    return cases


def read_paths(lines):
    at = 0
    out = []
    while at < len(lines):
        stats = list(map(int, lines[at].split()[1:]))
        curves, at = parse_path(lines, at + 1)
        out.append((stats, curves))
    return out


def sample(curve, per_span=1500):
    knots, pts, k = curve
    spl = BSpline(knots, pts[:, :2], k - 1)
    breaks = np.unique(knots)
    us = np.concatenate([np.linspace(a, b, per_span) for a, b in zip(breaks[:-1], breaks[1:])])
    return spl(us), breaks, knots


def polyline_distance(samples, pts):
    """Distance of each sample to the polyline through pts (segments, not
    just their end points), and the length of the nearest segment; computed
    in chunks."""
    a, b = pts[:-1], pts[1:]
    ab = b - a
    len2 = np.maximum(np.sum(ab * ab, axis=1), 1e-300)
    dist = np.empty(len(samples))
    step = np.empty(len(samples))
    for lo in range(0, len(samples), 2048):
        q = samples[lo:lo + 2048][:, None, :]
        t = np.clip(np.sum((q - a) * ab, axis=2) / len2, 0.0, 1.0)
        d = q - (a + t[:, :, None] * ab)
        d2 = np.sum(d * d, axis=2)
        nearest = np.argmin(d2, axis=1)
        dist[lo:lo + 2048] = np.sqrt(d2[np.arange(len(nearest)), nearest])
        step[lo:lo + 2048] = np.sqrt(len2[nearest])
    return dist, step


def main():
    driver = sys.argv[1]
    runs = []
    for name, pts, smooth in stroke_cases():
        for error in (1.0, 15.0, 100.0):
            runs.append((name, pts, smooth, error))
    jagged_names = {"random walk", "noisy line"}
    text = ""
    for name, pts, smooth, error in runs:
        text += f"fit {error!r} {5 * error!r} {len(pts)}\n"
        text += "\n".join(f"{x!r} {y!r}" for x, y in pts) + "\n"
    out = subprocess.run([driver], input=text, capture_output=True, text=True, check=True).stdout
    results = read_paths([l for l in out.split("\n") if l.strip()])
    assert len(results) == len(runs)
    failed = 0
    for (name, pts, smooth, error), (stats, curves) in zip(runs, results):
        label = f"{name}, error {error}"
        jagged = name in jagged_names
        try:
            assert len(curves) == 1, f"{len(curves)} curves"
            samples, breaks, knots = sample(curves[0])
            assert np.all(np.diff(breaks) > 0)
            assert np.allclose(samples[0], pts[0], atol=1e-3) and np.allclose(samples[-1], pts[-1], atol=1e-3)
            dist, _ = cKDTree(samples).query(pts)
            bound = np.sqrt(error) + 1e-3 * max(1.0, np.abs(pts).max()) * 1e-2
            worst = dist.max()
            assert worst <= bound, f"a point lies {worst:.4f} from the curve (bound {bound:.4f})"
            # And the other way: the curve stays near the stroke between the
            # points too (a bulge between two samples passes the check above).
            dist, step = polyline_distance(samples, pts)
            allowed = bound + BULGE[jagged] * step
            at = int(np.argmax(dist - allowed))
            away = dist.max()
            assert dist[at] <= allowed[at], \
                f"the curve runs {dist[at]:.4f} from the stroke (bound {allowed[at]:.4f})"
            mults = [int(np.sum(knots == b)) for b in breaks[1:-1]]
            if smooth:
                assert all(m == 2 for m in mults), f"corners in a smooth stroke: {mults}"
            # Repeated points give lines of length 0, which the path ignores.
            cubics, lines = stats[0], stats[1]
            empty = int(np.sum(np.all(pts[1:] == pts[:-1], axis=1)))
            assert cubics + lines - empty == len(breaks) - 1, \
                f"{cubics} cubics, {lines} lines ({empty} empty), {len(breaks) - 1} spans"
            assert stats[4] <= 4, f"{stats[4]} Newton passes"
            print(f"ok   {label}: {len(breaks) - 1} segments, farthest point {worst:.3f}, "
                  f"farthest curve point {away:.3f} (bound {bound:.3f})")
        except AssertionError as exc:
            failed += 1
            print(f"FAIL {label}: {exc}")
    print(f"{len(runs) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks the trim loop update against shapely.

Usage: trimloop_oracle.py <driver>

Random sets of circular loops (polygons of order 2 and rational quadratic
circles, in either direction, started anywhere), sampled densely with scipy:
- loops whose boundaries do not meet: each loop's parent must be its
  smallest container by shapely, every loop valid, the orientation flag
  alternating with the depth from the first loop's flag, and the
  misorientation flag set exactly where shapely's orientation differs;
- loops that may cross: no two valid loops cross (shapely), a valid loop
  lies inside its valid parent, and a loop that crosses nothing and whose
  containers cross nothing stays valid.
"""
import os
import sys

import numpy as np
from scipy.interpolate import BSpline
import shapely.geometry as sg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import oracle_records  # noqa: E402
from oracle_records import run_lines  # noqa: E402

rng = np.random.default_rng(158)
failures = []
S = np.sqrt(0.5)


def check(ok, what):
    if not ok:
        failures.append(what)


def curve_text(order, knots, pts):
    """An open curve with its points rounded to float32."""
    return oracle_records.curve_text(order, knots, np.asarray(pts, dtype=np.float32))


def loop(cx, cy, r):
    """A circular loop: (order, knots, homogeneous points, sampled polygon)."""
    start = rng.uniform(0, 2 * np.pi)
    direction = rng.choice([-1, 1])
    if rng.random() < 0.5:
        m = int(rng.integers(24, 40))
        ang = start + direction * 2 * np.pi * np.arange(m + 1) / m
        ang[-1] = ang[0]
        xyw = np.c_[cx + r * np.cos(ang), cy + r * np.sin(ang), np.ones(m + 1)]
        order = 2
        knots = np.r_[0, np.linspace(0, 1, m + 1), 1]
    else:
        ang = start + direction * np.pi / 4 * np.arange(9)
        rad = np.where(np.arange(9) % 2 == 0, r, r / S)
        xyw = np.c_[cx + rad * np.cos(ang), cy + rad * np.sin(ang), np.where(np.arange(9) % 2 == 0, 1, S)]
        xyw[-1] = xyw[0]
        order = 3
        knots = [0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1]
    xyw = xyw.astype(np.float32).astype(np.float64)
    pts = np.c_[xyw[:, 0] * xyw[:, 2], xyw[:, 1] * xyw[:, 2], np.zeros(len(xyw)), xyw[:, 2]]
    t = np.linspace(0, 1, 600)
    h = BSpline(np.asarray(knots, dtype=np.float64), pts, order - 1)(t)
    poly = sg.Polygon(np.c_[h[:, 0] / h[:, 3], h[:, 1] / h[:, 3]])
    return order, knots, pts, poly


def disks(k, crossing):
    """k disks (cx, cy, r) whose circles either clearly cross or clearly miss."""
    while True:
        out = []
        for _ in range(k):
            out.append((rng.uniform(0, 10), rng.uniform(0, 10), rng.uniform(0.4, 4)))
        ok, crosses = True, False
        for i in range(k):
            for j in range(i):
                d = np.hypot(out[i][0] - out[j][0], out[i][1] - out[j][1])
                a, b = out[i][2], out[j][2]
                gaps = (abs(d - (a + b)), abs(d - abs(a - b)))
                if min(gaps) < 0.15:
                    ok = False
                if abs(a - b) < d < a + b:
                    crosses = True
        if ok and crosses == crossing:
            return out


def run(driver, requests):
    return [[int(x) for x in line.split()] for line in run_lines(driver, requests)]


def main():
    driver = sys.argv[1]
    cases, requests = [], []
    for c in range(160):
        crossing = c % 2 == 1
        k = int(rng.integers(2, 8))
        loops = [loop(*d) for d in disks(k, crossing)]
        e = int(rng.integers(0, 2))
        cases.append((crossing, e, loops))
        requests.append("%d %d %s" % (e, k, " ".join(curve_text(o, kn, p) for o, kn, p, _ in loops)))
    for c, ((crossing, e, loops), out) in enumerate(zip(cases, run(driver, requests))):
        k = len(loops)
        before = len(failures)
        check(out[0] == 1, "update result %d" % out[0])
        parent = [out[1 + 4 * i] for i in range(k)]
        good = [out[2 + 4 * i] for i in range(k)]
        rev = [out[3 + 4 * i] for i in range(k)]
        mis = [out[4 + 4 * i] for i in range(k)]
        polys = [p for *_, p in loops]
        # Every node stands once: following parents always reaches the top.
        for i in range(k):
            j, steps = i, 0
            while j >= 0 and steps <= k:
                j, steps = parent[j], steps + 1
            check(j == -1, "parent cycle at %d: %s" % (i, parent))
        depth = []
        for i in range(k):
            d, j = 0, parent[i]
            while j >= 0 and d <= k:
                d, j = d + 1, parent[j]
            depth.append(d)
        if not crossing:
            for i in range(k):
                holders = [j for j in range(k) if j != i and polys[j].contains(polys[i])]
                want = min(holders, key=lambda j: polys[j].area) if holders else -1
                check(parent[i] == want, "parent of %d: %d, shapely %d" % (i, parent[i], want))
                check(good[i] == 1, "loop %d not valid" % i)
                expect = (e + depth[i]) % 2
                check(rev[i] == expect, "orientation flag of %d at depth %d" % (i, depth[i]))
                clockwise = 1 if not polys[i].exterior.is_ccw else 0
                check(mis[i] == (clockwise != expect), "misorientation of %d" % i)
        else:
            meets = [[i != j and polys[i].boundary.intersects(polys[j].boundary) for j in range(k)]
                     for i in range(k)]
            for i in range(k):
                for j in range(i):
                    check(not (good[i] and good[j] and meets[i][j]), "valid loops %d and %d cross" % (i, j))
                if good[i] and parent[i] >= 0 and good[parent[i]]:
                    check(polys[parent[i]].contains(polys[i]), "valid %d outside its parent" % i)
                clean, j = not any(meets[i]), parent[i]
                while j >= 0:
                    clean, j = clean and not any(meets[j]), parent[j]
                if clean:
                    check(good[i] == 1, "loop %d crosses nothing but lost its mark" % i)
            check(not all(good), "crossing loops all valid: %s" % good)
        if len(failures) > before:
            failures.append("in configuration %d: %s" % (c, requests[c]))
    if failures:
        print("%d failures" % len(failures))
        for f in failures[:40]:
            print(f)
        return 1
    print("all %d configurations agree" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks the grid's steps, snapping, box and line families against numpy.

Usage: grid_oracle.py <path of the grid_oracle driver>

Grids are placed by random rotations, scales and translations; a point
snaps to the nearest multiple of the grid step (units over the length of
the traf's column) along each switched axis in grid coordinates, and keeps
its grid coordinate along the others. The drawn lines of an axis are
floor(2/d + 0.5) made odd (one when that exceeds 1000) at spacing d = step
times drawmod, symmetric about 0. Exit status 0 when all agree.
"""
import subprocess
import sys

import numpy as np
from scipy.spatial.transform import Rotation

rng = np.random.default_rng(20261213)


def placed_traf():
    m = np.eye(4)
    m[:3, :3] = Rotation.random(random_state=rng).as_matrix() @ np.diag(rng.uniform(0.3, 3, 3))
    m[:3, 3] = rng.uniform(-5, 5, 3)
    return m.astype(np.float32).astype(np.float64)


def ask(driver, lines):
    out = subprocess.run([driver], input="".join(l + "\n" for l in lines), capture_output=True,
                         text=True, check=True, timeout=60).stdout.splitlines()
    assert len(out) == len(lines), out
    return [np.array(o.split(), float) for o in out]


def words(*arrays):
    def word(v):
        return str(int(v)) if np.issubdtype(type(v), np.integer) else repr(float(v))
    return " ".join(" ".join(word(v) for v in np.ravel(a)) for a in arrays)


def check_snap(driver):
    cases, want = [], []
    while len(cases) < 300:
        traf = placed_traf()
        units = np.float32(rng.uniform(0.01, 1, 3)).astype(float)
        switches = rng.integers(0, 2, 3)
        if not switches.any():
            switches[rng.integers(0, 3)] = 1
        p = np.float32(rng.uniform(-8, 8, 3)).astype(float)
        steps = units / np.linalg.norm(traf[:3, :3], axis=0)
        q = np.linalg.solve(traf, np.append(p, 1))[:3]
        k = q / steps
        # Points near a half step may round either way in single precision.
        if np.any((np.abs(k - np.floor(k) - 0.5) < 1e-3) & (switches == 1)):
            continue
        q = np.where(switches == 1, steps * np.floor(k + 0.5), q)
        cases.append("snap " + words(traf, units, switches, p))
        want.append((steps, (traf @ np.append(q, 1))[:3]))
    bad = 0
    for got, (steps, point) in zip(ask(driver, cases), want):
        if not (np.allclose(got[:3], steps, rtol=1e-6) and np.allclose(got[3:], point, atol=2e-5)):
            print("snap differs:", got, steps, point)
            bad += 1
    return bad


def check_box(driver):
    cases, want = [], []
    for _ in range(50):
        a = np.float32(rng.uniform(-4, 4, 3)).astype(float)
        b = np.float32(rng.uniform(-4, 4, 3)).astype(float)
        if rng.random() < 0.2:
            b[0] = a[0]  # a flat box keeps a half extent of 1e-5
        lo, hi = np.minimum(a, b), np.maximum(a, b)
        traf = np.eye(4)
        traf[:3, :3] = np.diag(np.maximum((hi - lo) / 2, 1e-5))
        traf[:3, 3] = (hi + lo) / 2
        cases.append("box " + words(a, b))
        want.append(np.concatenate([lo, hi, traf.ravel()]))
    bad = 0
    for got, w in zip(ask(driver, cases), want):
        if not np.allclose(got, w, atol=1e-6):
            print("box differs:", got, w)
            bad += 1
    return bad


def line_count(d):
    if not d > 0 or not np.isfinite(d):
        return 1
    n = np.floor(2 / d + 0.5)
    if n > 1000:
        return 1
    n = int(n) + (1 - int(n) % 2)
    return 1 if n > 1000 else n


def check_lines(driver):
    cases, want = [], []
    planes_axes = [(0, 1), (0, 2), (1, 2)]
    for _ in range(100):
        traf = placed_traf()
        units = np.float32(rng.choice([1e-5, 0.01, 0.1, 0.25, 0.7, 3.0], 3)).astype(float)
        drawmod = rng.integers(1, 6, 3)
        planes = rng.integers(0, 2, 3)
        steps = (units / np.linalg.norm(traf[:3, :3], axis=0)).astype(np.float32).astype(float)
        d = steps * drawmod
        n = [line_count(x) for x in d]
        d = np.where(np.array(n) == 1, 0.0, d)
        e = d * (np.array(n) - 1) / 2
        fams = []
        for p, (i, j) in enumerate(planes_axes):
            if not planes[p]:
                continue
            for step, along in ((i, j), (j, i)):
                a = np.zeros(3)
                b = np.zeros(3)
                off = np.zeros(3)
                a[step] = b[step] = -e[step]
                a[along], b[along] = -e[along], e[along]
                off[step] = d[step]
                fams.append(np.concatenate([[n[step]], a, b, off]))
        cases.append("lines " + words(traf, units, drawmod, planes))
        want.append(np.concatenate(fams) if fams else np.zeros(0))
    bad = 0
    for got, w in zip(ask(driver, cases), want):
        if got.shape != w.shape or not np.allclose(got, w, rtol=1e-5, atol=1e-6):
            print("lines differ:", got, w)
            bad += 1
    return bad


def main():
    driver = sys.argv[1]
    bad = check_snap(driver) + check_box(driver) + check_lines(driver)
    print("differences:", bad)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()

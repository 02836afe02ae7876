"""Checks the kernel's curve and patch offsets against numpy/scipy.

Curves and patches of orders 2 to 6 (clamped and periodic knot vectors,
rational and not) go to the driver program given as the first argument,
which prints the control points of their offsets.  scipy's BSpline
evaluates the source and the offset on homogeneous control points; the
offset direction is built here from the source's derivatives:

- at every Greville abscissa (periodic ones brought into the range) the
  offset lies at the distance from the source point, along the unit normal
  Du x Dv of a patch, and for a curve perpendicular to its tangent: in the
  curve's plane on one side throughout (planar curves), or along the
  principal normal (space curves);
- distance 0 gives back the source everywhere;
- the offset of a circle (closed, rational quadratic, in any plane) is the
  concentric circle of radius r + d, also between the abscissae; the offset
  of a plane patch lies in the parallel plane at distance d everywhere.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_random import close_ends, homogeneous  # noqa: E402
from oracle_records import fmt  # noqa: E402

rng = np.random.default_rng(20260131)
f32 = np.float32


def knot_vector(k, n, closed):
    """k + n float32 knots over [0, 1]: clamped, or periodic with period 1."""
    spans = n - k + 1
    breaks = [0.0]
    for x in np.sort(rng.uniform(0.0, 1.0, spans - 1)):
        breaks.append(max(x, breaks[-1] + 0.05))
    breaks = np.array(breaks + [breaks[-1] + 0.05 + rng.uniform(0.0, 0.3)])
    breaks = breaks / breaks[-1]
    kn = np.zeros(k + n)
    kn[k - 1:n + 1] = breaks
    return close_ends(kn, k, n, closed)


def greville(kn, k, n, closed):
    g = np.array([np.mean(kn[i + 1:i + k]) for i in range(n)])
    if closed:
        g = g[:n - (k - 1)]
        lo, hi = kn[k - 1], kn[n]
        g = lo + np.mod(g - lo, hi - lo)
    return g


def euclid(P, D=None):
    X, w = P[..., :3], P[..., 3:4]
    if D is None:
        return X / w
    return (w * D[..., :3] - D[..., 3:4] * X) / w**2


def euclid2(P, D1, D2):
    X, w = P[:3], P[3]
    X1, w1, X2, w2 = D1[:3], D1[3], D2[:3], D2[3]
    return ((w * X2 - w2 * X) * w**2 - 2 * w * w1 * (w * X1 - w1 * X)) / w**4


def unit(v):
    return v / np.linalg.norm(v)


def random_rotation():
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    return q


def circle(radius, centre, rot):
    """Closed rational quadratic circle: 8 distinct points, double knots."""
    s = np.sqrt(0.5)
    xy = [(1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1)]
    w = np.array([s, 1, s, 1, s, 1, s, 1])
    xyz = np.array([[x, y, 0.0] for x, y in xy]) * radius
    xyz = xyz @ rot.T + centre
    kn = np.array([-.25, -.25, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1.25])
    return kn, homogeneous(xyz, w, 2)


def make_cases():
    cases = []
    dists = [0.0, 0.3, -0.7, 1.1]
    for k in range(2, 7):
        for closed in (0, 1):
            for rational in (False, True):
                for planar in (True, False):
                    for d in dists:
                        lo_n = max(2 * k - 1, k + 2) if closed else k + 1
                        n = int(rng.integers(lo_n, lo_n + 5))
                        kn = knot_vector(k, n, closed)
                        free = n - (k - 1 if closed else 0)
                        # Points around a loop keep the curve from folding back.
                        a = np.sort(rng.uniform(0, 2 * np.pi * (0.9 if closed else 0.6), free))
                        r = rng.uniform(1.5, 2.5, free)
                        z = np.full(free, 0.5) if planar else rng.uniform(-1.0, 1.0, free)
                        xyz = np.column_stack([r * np.cos(a), r * np.sin(a), z])
                        w = rng.uniform(0.5, 2.0, free) if rational else np.ones(free)
                        pts = homogeneous(xyz, w, k - 1 if closed else 0)
                        cases.append(("curve", dict(k=k, n=n, closed=closed, kn=kn, pts=pts, d=d,
                                                    planar=planar, circle=None)))
    for radius, d in ((1.0, 0.25), (2.0, -0.5), (0.5, 0.3)):
        centre = rng.uniform(-2, 2, 3)
        rot = random_rotation()
        kn, pts = circle(radius, centre, rot)
        cases.append(("curve", dict(k=3, n=10, closed=1, kn=kn, pts=pts, d=d, planar=True,
                                    circle=(radius, centre, rot[:, 2]))))
    for kv in range(2, 7):
        for ku in range(2, 7):
            for cv, cu in ((0, 0), (1, 0), (0, 1)):
                for plane in ((False, True) if cv + cu == 0 else (False,)):
                    rational = bool(rng.integers(0, 2))
                    d = float(rng.choice(dists))
                    nv = int(rng.integers(2 * kv - 1 if cv else kv, (2 * kv - 1 if cv else kv) + 3))
                    nu = int(rng.integers(2 * ku - 1 if cu else ku, (2 * ku - 1 if cu else ku) + 3))
                    knv, knu = knot_vector(kv, nv, cv), knot_vector(ku, nu, cu)
                    fv, fu = nv - (kv - 1 if cv else 0), nu - (ku - 1 if cu else 0)
                    # A grid bent into a cylinder around a closed direction,
                    # lifted by a smooth height (or flat, in a tilted plane).
                    rows = []
                    rot = random_rotation()
                    for j in range(fv):
                        s = j / fv if cv else j / max(fv - 1, 1)
                        xyz = []
                        for i in range(fu):
                            t = i / fu if cu else i / max(fu - 1, 1)
                            if plane:
                                p = np.array([3 * t + 0.1 * rng.uniform(), 3 * s + 0.1 * rng.uniform(), 0.0])
                                p = rot @ p
                            elif cu:
                                p = np.array([2 * np.cos(2 * np.pi * t), 2 * np.sin(2 * np.pi * t), 3 * s])
                            elif cv:
                                p = np.array([3 * t, 2 * np.cos(2 * np.pi * s), 2 * np.sin(2 * np.pi * s)])
                            else:
                                p = np.array([3 * t, 3 * s, 0.6 * np.sin(2 * t + 3 * s)])
                            xyz.append(p)
                        w = rng.uniform(0.5, 2.0, fu) if rational else np.ones(fu)
                        rows.append(homogeneous(np.array(xyz), w, ku - 1 if cu else 0))
                    if cv:
                        rows += rows[:kv - 1]
                    pts = np.concatenate(rows)
                    cases.append(("patch", dict(kv=kv, nv=nv, cv=cv, ku=ku, nu=nu, cu=cu, knv=knv, knu=knu,
                                                pts=pts, d=d, plane=rot[:, 2] if plane else None)))
    return cases


class Checker:
    def __init__(self):
        self.failures = 0
        self.checked = 0
        self.worst = 0.0

    def near(self, got, want, tol, what):
        err = float(np.max(np.abs(np.asarray(got) - np.asarray(want))))
        self.checked += 1
        self.worst = max(self.worst, err / tol)
        if not err <= tol:
            self.failures += 1
            if self.failures <= 15:
                print(f"{what}: error {err:.3g}, tolerance {tol:.3g}; got {np.ravel(got)[:4]} want {np.ravel(want)[:4]}")


def check_curve(c, res, chk):
    k, n, closed, kn, pts, d = c["k"], c["n"], c["closed"], c["kn"], c["pts"], c["d"]
    what = f"curve k={k} n={n} closed={closed} d={d}"
    src, off = BSpline(kn, pts, k - 1), BSpline(kn, res.reshape(n, 4), k - 1)
    tol = 2e-5 * (1 + abs(d))
    g = greville(kn, k, n, closed)
    side = None
    for t in g:
        P, D1 = src(t), src(t, nu=1)
        C, T = euclid(P), unit(euclid(P, D1))
        R = euclid(off(t))
        m = R - C
        at = f"{what} t={t:.5f}"
        chk.near(np.linalg.norm(m), abs(d), tol, at + " distance")
        if k > 2 and d != 0:
            chk.near(np.dot(m, T), 0.0, tol, at + " along the tangent")
        if d == 0:
            continue
        if c["planar"]:
            chk.near(m[2] if c["circle"] is None else np.dot(m, c["circle"][2]), 0.0, tol, at + " off the plane")
            if k > 2:
                s = float(np.sign(np.dot(np.cross(c["circle"][2] if c["circle"] is not None
                                                  else np.array([0, 0, 1.0]), T), m)))
                side = s if side is None else side
                chk.near(s, side, 0.5, at + " side")
        elif k > 2:
            D2 = euclid2(P, D1, src(t, nu=2))
            normal = D2 - np.dot(D2, T) * T
            if np.linalg.norm(normal) > 0.05 * np.linalg.norm(D2) and np.linalg.norm(normal) > 1e-2:
                chk.near(abs(np.dot(unit(normal), m)), abs(d), tol, at + " along the principal normal")
    lo, hi = kn[k - 1], kn[n]
    dense = np.linspace(lo, hi, 301)
    if d == 0:
        chk.near(euclid(off(dense)), euclid(src(dense)), 2e-5, what + " zero distance reproduces the curve")
    if c["circle"] is not None:
        radius, centre, _ = c["circle"]
        r = np.linalg.norm(euclid(off(dense)) - centre, axis=1)
        r_src = np.linalg.norm(euclid(src(dense)) - centre, axis=1)
        chk.near(r_src, radius, 1e-5 * (1 + radius), what + " source circle")
        want = abs(radius + d) if abs(r[0] - abs(radius + d)) < abs(r[0] - abs(radius - d)) else abs(radius - d)
        chk.near(r, want, 2e-5 * (1 + radius + abs(d)), what + " concentric circle")
        chk.near(abs(want - radius), abs(d), 1e-9, what + " circle radius")


def patch_eval(knv, kv, knu, ku, grid, v, u):
    along_u = BSpline(knu, grid.transpose(1, 0, 2), ku - 1)
    rows_u, rows_du = along_u(u), along_u(u, nu=1)
    sv = BSpline(knv, rows_u, kv - 1)
    return sv(v), sv(v, nu=1), BSpline(knv, rows_du, kv - 1)(v)


def check_patch(c, res, chk):
    kv, nv, cv, ku, nu, cu = c["kv"], c["nv"], c["cv"], c["ku"], c["nu"], c["cu"]
    knv, knu, pts, d = c["knv"], c["knu"], c["pts"], c["d"]
    what = f"patch kv={kv} nv={nv} cv={cv} ku={ku} nu={nu} cu={cu} d={d}"
    grid, rgrid = pts.reshape(nv, nu, 4), res.reshape(nv, nu, 4)
    tol = 3e-5 * (1 + abs(d))
    for v in greville(knv, kv, nv, cv):
        for u in greville(knu, ku, nu, cu):
            P, Dv, Du = patch_eval(knv, kv, knu, ku, grid, v, u)
            S = euclid(P)
            N = unit(np.cross(euclid(P, Du), euclid(P, Dv)))
            R = euclid(patch_eval(knv, kv, knu, ku, rgrid, v, u)[0])
            chk.near(R, S + d * N, tol, f"{what} v={v:.5f} u={u:.5f} offset point")
    vs = np.linspace(knv[kv - 1], knv[nv], 23)
    us = np.linspace(knu[ku - 1], knu[nu], 23)
    for v in vs:
        for u in us:
            S = euclid(patch_eval(knv, kv, knu, ku, grid, v, u)[0])
            R = euclid(patch_eval(knv, kv, knu, ku, rgrid, v, u)[0])
            at = f"{what} v={v:.5f} u={u:.5f}"
            if d == 0:
                chk.near(R, S, 2e-5, at + " zero distance reproduces the patch")
            if c["plane"] is not None:
                chk.near(abs(np.dot(R - S, c["plane"])), abs(d), tol, at + " parallel plane")


def main():
    driver = sys.argv[1]
    cases = make_cases()
    lines = []
    for kind, c in cases:
        if kind == "curve":
            lines.append(f"curve {c['k']} {c['n']} {c['closed']} {fmt(c['kn'])} {fmt(c['pts'].ravel())} {c['d']!r}")
        else:
            lines.append(f"patch {c['kv']} {c['nv']} {c['cv']} {c['ku']} {c['nu']} {c['cu']} {fmt(c['knv'])} "
                         f"{fmt(c['knu'])} {fmt(c['pts'].ravel())} {c['d']!r}")
    run = subprocess.run([driver], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        print("driver failed", run.returncode, run.stderr)
        return 1
    out = run.stdout.splitlines()
    results = [np.array([float(x) for x in line.split()[1:]]) for line in out if line.startswith("R")]
    announced = [line for line in out if not line.startswith("R")]
    patches = sum(1 for kind, _ in cases if kind == "patch")
    if len(results) != len(cases) or announced != ["nusurfaceoffset2"] * patches:
        print("driver printed", len(results), "results for", len(cases), "cases and", announced[:3])
        return 1
    chk = Checker()
    for (kind, c), res in zip(cases, results):
        if not np.all(np.isfinite(res)):
            chk.failures += 1
            print(kind, "non-finite control points")
            continue
        (check_curve if kind == "curve" else check_patch)(c, res, chk)
    print(f"{chk.checked} comparisons, worst error {chk.worst:.3g} of the tolerance")
    if run.stderr:
        print("log:", run.stderr[:500])
    return 1 if chk.failures else 0


if __name__ == "__main__":
    sys.exit(main())

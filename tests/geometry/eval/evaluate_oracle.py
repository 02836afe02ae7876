"""Checks the kernel's curve and patch evaluation against scipy.

Random curves and patches (orders 2 to 6, clamped and periodic knot vectors,
rational and not) are written to the driver program given as the first
argument; its points and Euclidean first derivatives are compared with
scipy's BSpline on the homogeneous control points, divided by w afterwards
(quotient rule for the derivatives).  The curves' second vector is the scaled
second difference of the evaluation table (computed here by a plain de Boor
triangle), made Euclidean by the same rule.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_random import close_ends, control_points  # noqa: E402
from oracle_records import fmt  # noqa: E402

rng = np.random.default_rng(20261212)
f32 = np.float32
WEIGHTS = (0.3, 3.0)  # of rational control points


def knot_vector(k, n, closed):
    """k + n float32 knots over [0, 1]: clamped, or periodic with period 1."""
    spans = n - k + 1
    # Distinct breakpoints at least 0.04 apart keep derivative scales moderate.
    breaks = [0.0]
    for x in np.sort(rng.uniform(0.0, 1.0, spans - 1)):
        breaks.append(max(x, breaks[-1] + 0.04))
    breaks = np.array(breaks + [breaks[-1] + 0.04 + rng.uniform(0.0, 0.5)])
    breaks = breaks / breaks[-1]
    # Now and then a multiple interior knot of an open vector (at most k - 1).
    if not closed and spans >= 4 and k > 2 and rng.random() < 0.4:
        mult = int(rng.integers(2, min(k - 1, spans - 2) + 1))
        j = int(rng.integers(1, spans - mult + 1))
        breaks[j:j + mult] = breaks[j]
    kn = np.zeros(k + n)
    kn[k - 1:n + 1] = breaks
    return close_ends(kn, k, n, closed)


def params(kn, k, n, count):
    lo, hi = kn[k - 1], kn[n]
    ts = list(rng.uniform(lo, hi, count)) + [lo, hi] + list(kn[k:n])
    return [float(t) for t in ts]


def second_difference(kn, k, n, pts, t):
    """The curve's second vector: c / (u[s+1] - u[s]) (R0 - 2 R1 + R2), R the
    three points left after c - 2 rounds of de Boor's linear interpolation on
    the span s of t (the control points s-2 .. s for degree 2), homogeneous."""
    c = k - 1
    lo, hi = k - 1, n - 1
    if t >= kn[hi]:
        s = hi
        while s > lo and not kn[s] < kn[s + 1]:
            s -= 1
    else:
        s = max(lo, int(np.searchsorted(kn, t, side="right")) - 1)
    d = [pts[s - c + j].copy() for j in range(c + 1)]
    for r in range(1, c - 1):
        for j in range(c, r - 1, -1):
            a, b = kn[s - c + j], kn[s + 1 + j - r]
            alpha = (t - a) / (b - a)
            d[j] = (1 - alpha) * d[j - 1] + alpha * d[j]
    f = c / (kn[s + 1] - kn[s])
    return f * (d[c - 2] - 2 * d[c - 1] + d[c])


def euclid(P, D1, D2):
    """Euclidean point, first and second derivative from homogeneous ones."""
    X, w = P[:3], P[3]
    X1, w1 = D1[:3], D1[3]
    X2, w2 = D2[:3], D2[3]
    d1 = (w * X1 - w1 * X) / w**2
    d2 = ((w * X2 - w2 * X) * w**2 - 2 * w * w1 * (w * X1 - w1 * X)) / w**4
    return d1, d2


def make_cases():
    cases = []
    for k in range(2, 7):
        for closed in (0, 1):
            for rational in (False, True):
                for _ in range(6):
                    lo_n = 2 * k - 2 if closed else k
                    n = int(rng.integers(max(lo_n, k), max(lo_n, k) + 6))
                    kn = knot_vector(k, n, closed)
                    pts = control_points(rng, n, rational, k - 1 if closed else 0, WEIGHTS)
                    cases.append(("curve", k, n, closed, kn, pts, params(kn, k, n, 12)))
    for kv in range(2, 7):
        for ku in range(2, 7):
            for closed in (0, 1):
                rational = bool(rng.integers(0, 2))
                cv, cu = (closed, 1 - closed) if rng.random() < 0.5 else (closed, closed)
                nv = int(rng.integers(2 * kv - 2 if cv else kv, (2 * kv - 2 if cv else kv) + 4))
                nu = int(rng.integers(2 * ku - 2 if cu else ku, (2 * ku - 2 if cu else ku) + 4))
                nv, nu = max(nv, kv), max(nu, ku)
                knv, knu = knot_vector(kv, nv, cv), knot_vector(ku, nu, cu)
                rows = [control_points(rng, nu, rational, ku - 1 if cu else 0, WEIGHTS)
                        for _ in range(nv - (kv - 1 if cv else 0))]
                if cv:
                    rows += rows[:kv - 1]
                pts = np.concatenate(rows)
                tv, tu = params(knv, kv, nv, 8), params(knu, ku, nu, 8)
                uv = [(tv[i], tu[(i * 3) % len(tu)]) for i in range(len(tv))]
                cases.append(("patch", kv, nv, ku, nu, knv, knu, pts, uv))
    return cases


def main():
    driver = sys.argv[1]
    cases = make_cases()
    lines = []
    for c in cases:
        if c[0] == "curve":
            _, k, n, closed, kn, pts, ts = c
            lines.append(f"curve {k} {n} {closed} {fmt(kn)} {fmt(pts.ravel())} {len(ts)} {fmt(ts)}")
        else:
            _, kv, nv, ku, nu, knv, knu, pts, uv = c
            flat = [x for p in uv for x in p]
            lines.append(f"patch {kv} {nv} {ku} {nu} {fmt(knv)} {fmt(knu)} {fmt(pts.ravel())} {len(uv)} {fmt(flat)}")
    run = subprocess.run([driver], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        print("driver failed", run.returncode, run.stderr)
        return 1
    out = [np.array([float(x) for x in line.split()]) for line in run.stdout.splitlines()]
    row = 0
    failures = 0
    checked = 0
    worst = {"P": 0.0, "D1": 0.0, "D2": 0.0}

    def check(name, got, want, what):
        nonlocal failures, checked
        scale = 1.0 + float(np.max(np.abs(want)))
        err = float(np.max(np.abs(got - want))) / scale
        worst[name] = max(worst[name], err)
        tol = {"P": 1e-6, "D1": 3e-5, "D2": 1e-4}[name]
        checked += 1
        if not err <= tol:
            failures += 1
            if failures <= 10:
                print(f"{what} {name}: got {got} want {want} (relative error {err:.3g})")

    for c in cases:
        if c[0] == "curve":
            _, k, n, closed, kn, pts, ts = c
            spl = BSpline(kn, pts, k - 1)
            for t in ts:
                got = out[row]
                row += 1
                P = spl(t)
                D1 = spl(t, nu=1)
                # The second vector is the table's scaled second difference,
                # the direction that frames take their normal from.
                D2 = second_difference(kn, k, n, pts, t) if k > 2 else np.zeros(4)
                e1, e2 = euclid(P, D1, D2)
                what = f"curve k={k} n={n} closed={closed} t={t!r}"
                check("P", got[0:4], P, what)
                # Order 2 gives averaged segment tangents on purpose; they are
                # exact only for a single segment.
                if k > 2 or n == 2:
                    check("D1", got[4:7], e1, what)
                if k > 2:
                    check("D2", got[8:11], e2, what)
        else:
            _, kv, nv, ku, nu, knv, knu, pts, uv = c
            grid = pts.reshape(nv, nu, 4)
            for v, u in uv:
                got = out[row]
                row += 1
                along_u = BSpline(knu, grid.transpose(1, 0, 2), ku - 1)
                rows_u = along_u(u)
                rows_du = along_u(u, nu=1)
                sv = BSpline(knv, rows_u, kv - 1)
                P = sv(v)
                Dv = sv(v, nu=1)
                Du = BSpline(knv, rows_du, kv - 1)(v)
                ev, _ = euclid(P, Dv, np.zeros(4))
                eu, _ = euclid(P, Du, np.zeros(4))
                what = f"patch kv={kv} nv={nv} ku={ku} nu={nu} v={v!r} u={u!r}"
                check("P", got[0:4], P, what)
                check("D1", got[4:7], ev, what + " Dv")
                check("D1", got[8:11], eu, what + " Du")
    if row != len(out):
        print("driver printed", len(out), "lines, expected", row)
        return 1
    print(f"{checked} comparisons, worst relative errors: "
          + ", ".join(f"{k} {v:.3g}" for k, v in worst.items()))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

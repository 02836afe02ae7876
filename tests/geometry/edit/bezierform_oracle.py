"""Checks the kernel's exact degree elevation, Bezier form and interpolation
against numpy/scipy.

Random curves and patches (orders 2 to 6, clamped and periodic knot vectors,
some with double interior knots, rational and not) go to the driver program
given as the first argument.
- Degree elevation: the raised record must evaluate like the original
  (scipy's BSpline on the homogeneous points, divided by w), carry every
  distinct knot once more, and each of its Bezier spans must be the
  Bernstein degree elevation of the original's span (spans found here by
  sampling and solving for Bernstein coefficients, not by knot insertion).
- Bezier form: open knots with every distinct value order - 1 times, and the
  points of each span equal to that span's Bernstein coefficients.
- Interpolation: the result passes through every sample at its parameter;
  open curves must also match scipy's make_interp_spline on the same knots.
"""
import os
import subprocess
import sys
from math import comb

import numpy as np
from scipy.interpolate import make_interp_spline

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_random import as_f32, control_points, knot_vector  # noqa: E402
from oracle_records import basis, euclid, fmt, hvalue, parse_record, rec_text  # noqa: E402

rng = np.random.default_rng(1112)
f32 = np.float32


def crange(v):
    k, n, _, kn = v
    return kn[k - 1], kn[n]


def distinct(v):
    k, n, _, kn = v
    r = kn[k - 1:n + 1]
    out = [r[0]]
    for x in r[1:]:
        if abs(x - out[-1]) >= 1e-4:
            out.append(x)
    return np.array(out)


def bernstein(f, a, b, p):
    """Bernstein coefficients (homogeneous) of the degree-p polynomial f on
    [a, b], from p + 1 samples."""
    s = 0.5 - 0.5 * np.cos(np.pi * (np.arange(p + 1) + 0.5) / (p + 1))
    M = np.array([[comb(p, j) * si ** j * (1 - si) ** (p - j) for j in range(p + 1)] for si in s])
    return np.linalg.solve(M, f(a + (b - a) * s))


def elevate(P):
    p = len(P) - 1
    Q = np.zeros((p + 2, P.shape[1]))
    Q[0], Q[p + 1] = P[0], P[p]
    for i in range(1, p + 1):
        a = i / (p + 1)
        Q[i] = a * P[i - 1] + (1 - a) * P[i]
    return Q


def rel(a, b):
    return float(np.max(np.abs(a - b))) / (1.0 + float(np.max(np.abs(b))))


class Checker:
    def __init__(self):
        self.failures = 0
        self.checked = 0

    def expect(self, ok, what):
        self.checked += 1
        if not ok:
            self.failures += 1
            if self.failures <= 12:
                print(what)


def random_curve(k, closed, rational, double=False):
    c = k - 1
    n = int(rng.integers(2 * k, 2 * k + 4)) if closed else int(rng.integers(k, k + 6))
    return ("C", (k, n, closed, knot_vector(rng, k, n, closed, double)),
            control_points(rng, n, rational, c if closed else 0))


def random_patch(kv, ku, closed_u, rational):
    nv = int(rng.integers(kv, kv + 3))
    nu = int(rng.integers(2 * ku, 2 * ku + 3)) if closed_u else int(rng.integers(ku, ku + 4))
    rows = [control_points(rng, nu, rational, ku - 1 if closed_u else 0) for _ in range(nv)]
    return ("P", (kv, nv, 0, knot_vector(rng, kv, nv, 0, True)),
            (ku, nu, closed_u, knot_vector(rng, ku, nu, closed_u, True)), np.array(rows))


def raised_knots_ok(old, new):
    """Every distinct knot of the range once more, and the order one more."""
    k, n, closed, _ = old
    k2, n2, closed2, kn2 = new
    if k2 != k + 1 or closed2 != closed:
        return False
    want = []
    d = distinct(old)
    mult = lambda kn, lo, hi, x: int(np.sum(np.abs(kn[lo:hi] - x) < 1e-4))
    for x in d:
        want.append(mult(old[3], 0, k + n, x) + 1)
    got = [mult(kn2, 0, k2 + n2, x) for x in d]
    return got == want and np.allclose(distinct(new), d, atol=1e-6)


def check_raise(ck, rec, d, res, what):
    if res[0] != rec[0]:
        ck.expect(False, f"{what}: no result")
        return
    if rec[0] == "C":
        old_v, new_v = rec[1], res[1]
        ck.expect(raised_knots_ok(old_v, new_v), f"{what}: raised knots {new_v}")
        lo, hi = crange(old_v)
        x = np.linspace(lo, hi, 101)
        ck.expect(rel(euclid(hvalue(res, x)), euclid(hvalue(rec, x))) <= 2e-5, f"{what}: shape changed")
        dd = distinct(old_v)
        p = old_v[0] - 1
        err = 0.0
        for a, b in zip(dd[:-1], dd[1:]):
            want = elevate(bernstein(lambda t: hvalue(rec, t), a, b, p))
            got = bernstein(lambda t: hvalue(res, t), a, b, p + 1)
            err = max(err, rel(got, want))
        ck.expect(err <= 1e-4, f"{what}: Bezier spans not elevated ({err:.3g})")
        return
    dirs = {1: 1, 2: 2}
    i = dirs[d]
    other = 3 - i
    ck.expect(raised_knots_ok(rec[i], res[i]), f"{what}: raised knots")
    ck.expect(res[other][0] == rec[other][0] and res[other][1] == rec[other][1]
              and np.allclose(res[other][3], rec[other][3]), f"{what}: other direction changed")
    vl, vh = crange(rec[1])
    ul, uh = crange(rec[2])
    V, U = np.linspace(vl, vh, 23), np.linspace(ul, uh, 29)
    ck.expect(rel(euclid(hvalue(res, V, U)), euclid(hvalue(rec, V, U))) <= 2e-5, f"{what}: shape changed")
    # Iso-curves along the raised direction: Bernstein elevation span by span.
    p = rec[i][0] - 1
    dd = distinct(rec[i])
    err = 0.0
    for fixed in np.linspace(*(crange(rec[other])), 3):
        def iso(r):
            if i == 1:
                return lambda t: hvalue(r, t, np.array([fixed]))[:, 0, :]
            return lambda t: hvalue(r, np.array([fixed]), t)[0]
        for a, b in zip(dd[:-1], dd[1:]):
            want = elevate(bernstein(iso(rec), a, b, p))
            got = bernstein(iso(res), a, b, p + 1)
            err = max(err, rel(got, want))
    ck.expect(err <= 1e-4, f"{what}: iso-curve spans not elevated ({err:.3g})")


def bezier_knots_ok(old, new):
    k, n, _, kn = old
    d = distinct(old)
    want = [d[0]] * k + [x for x in d[1:-1] for _ in range(k - 1)] + [d[-1]] * k
    return new[0] == k and new[2] == 0 and new[1] == (k - 1) * (len(d) - 1) + 1 \
        and np.allclose(new[3], want, atol=1e-6)


def check_bezier(ck, rec, res, what):
    if res[0] != rec[0]:
        ck.expect(False, f"{what}: no result")
        return
    if rec[0] == "C":
        v = rec[1]
        k = v[0]
        if k == 2:
            ck.expect(np.allclose(res[2], rec[2], atol=0), f"{what}: order 2 points changed")
            return
        ck.expect(bezier_knots_ok(v, res[1]), f"{what}: Bezier knots {res[1]}")
        dd = distinct(v)
        p = k - 1
        err = 0.0
        for s, (a, b) in enumerate(zip(dd[:-1], dd[1:])):
            want = bernstein(lambda t: hvalue(rec, t), a, b, p)
            err = max(err, rel(res[2][s * p:s * p + p + 1], want))
        ck.expect(err <= 2e-5, f"{what}: span points differ ({err:.3g})")
        return
    ck.expect(bezier_knots_ok(rec[1], res[1]) and bezier_knots_ok(rec[2], res[2]), f"{what}: Bezier knots")
    vl, vh = crange(rec[1])
    ul, uh = crange(rec[2])
    V, U = np.linspace(vl, vh, 19), np.linspace(ul, uh, 23)
    ck.expect(rel(euclid(hvalue(res, V, U)), euclid(hvalue(rec, V, U))) <= 2e-5, f"{what}: shape changed")


def interp_case(k, closed, rational):
    """A curve whose first m points are samples, its knots and parameters."""
    c = k - 1
    m = int(rng.integers(k + 1, k + 7))
    n = m + c if closed else m
    if closed:
        kn = np.zeros(k + n)
        kn[c:n + 1] = (np.arange(m + 1) + np.concatenate([[0], rng.uniform(-0.15, 0.15, m - 1), [0]])) / m
        for i in range(c):
            kn[i] = kn[n - c + i] - 1.0
            kn[n + 1 + i] = kn[c + 1 + i] + 1.0
        kn = as_f32(kn)
        grev = np.array([np.mean(kn[i + 1:i + k]) for i in range(m)])
        params = as_f32(np.mod(grev + rng.uniform(-0.1, 0.1, m) / m, 1.0))
    else:
        params = np.sort(rng.uniform(0.0, 1.0, m))
        params[0], params[-1] = 0.0, 1.0
        params = as_f32(params)
        kn = np.zeros(k + n)
        kn[n:] = 1.0
        for j in range(1, m - k + 1):
            kn[j + c] = np.mean(params[j:j + c])
        kn = as_f32(kn)
    samples = control_points(rng, m, rational)
    pts = np.concatenate([samples, np.zeros((n - m, 4)) + [0, 0, 0, 1]]) if closed else samples
    return ("C", (k, n, closed, kn), pts), params, samples


def main():
    driver = sys.argv[1]
    ops = []
    for k in range(2, 7):
        for closed in (0, 1):
            for rational in (False, True):
                for rep in range(3):
                    rec = random_curve(k, closed, rational, double=rep == 2)
                    ops.append(("raise", 2, rec))
                    ops.append(("bezier", None, rec))
                ops.append(("interp",) + interp_case(k, closed, rational))
    for kv in (2, 3, 4):
        for ku in (2, 3, 4, 5):
            for closed_u in (0, 1):
                rec = random_patch(kv, ku, closed_u, rational=(kv + ku) % 2 == 1)
                ops.append(("raise", 1, rec))
                ops.append(("raise", 2, rec))
                ops.append(("bezier", None, rec))
    # Patches interpolated along v (columns) and along a closed u (rows).
    patch_interp = []
    for ku, kv in ((4, 3), (3, 4), (5, 2)):
        (_, uvec, _), uparams, _ = interp_case(ku, 1, False)
        (_, vvec, _), vparams, _ = interp_case(kv, 0, False)
        samples = np.array([control_points(rng, uvec[1], True, ku - 1) for _ in range(vvec[1])])
        patch_interp.append((("P", vvec, uvec, samples), vparams, uparams))
    lines = []
    for op in ops:
        if op[0] == "interp":
            rec, params = op[1], op[2]
            lines.append(f"interp 2 {len(params)} {fmt(params)} {rec_text(rec)}")
        elif op[0] == "raise":
            lines.append(f"raise {op[1]} {rec_text(op[2])}")
        else:
            lines.append(f"bezier {rec_text(op[2])}")
    for rec, vparams, uparams in patch_interp:
        lines.append(f"interp 1 {len(vparams)} {fmt(vparams)} {rec_text(rec)}")
        m_u = rec[2][1] - (rec[2][0] - 1)
        lines.append(f"interp 2 {m_u} {fmt(uparams)} {rec_text(rec)}")

    run = subprocess.run([driver], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=100)
    if run.returncode != 0:
        print("driver failed", run.returncode, run.stderr)
        return 1
    out = run.stdout.splitlines()
    if len(out) != len(lines):
        print("driver printed", len(out), "lines for", len(lines), "operations")
        return 1
    ck = Checker()
    at = 0
    for op in ops:
        tokens = out[at].split()
        at += 1
        if op[0] == "raise":
            rec = op[2]
            what = f"raise d={op[1]} {rec[0]} orders {[v[0] for v in rec[1:-1]]} closed {[v[2] for v in rec[1:-1]]}"
            if tokens[0] == "null":
                ck.expect(False, what + ": refused")
                continue
            res, _ = parse_record(tokens, 0)
            check_raise(ck, rec, op[1], res, what)
        elif op[0] == "bezier":
            rec = op[2]
            what = f"bezier {rec[0]} orders {[v[0] for v in rec[1:-1]]} closed {[v[2] for v in rec[1:-1]]}"
            res, _ = parse_record(tokens, 0)
            check_bezier(ck, rec, res, what)
        else:
            rec, params, samples = op[1:]
            k, n, closed, kn = rec[1]
            what = f"interp k={k} n={n} closed={closed}"
            made, solved = int(tokens[0]), int(tokens[1])
            res, _ = parse_record(tokens, 2)
            if k == 2:
                same = np.array_equal(as_f32(res[2][:len(samples)]), samples)
                ck.expect(made == 1 and same, f"{what}: order 2 changed the samples")
                continue
            ck.expect(made == 1 and solved == 1, f"{what}: made {made} solved {solved}")
            got = hvalue(res, params)
            ck.expect(rel(got, samples) <= 1e-4, f"{what}: misses the samples by {rel(got, samples):.3g}")
            c = k - 1
            if closed:
                ck.expect(np.array_equal(res[2][n - c:], res[2][:c]), f"{what}: wrapped points not copied")
            else:
                want = make_interp_spline(params, samples, k=k - 1, t=kn).c
                ck.expect(rel(res[2], want) <= 1e-4, f"{what}: differs from make_interp_spline by {rel(res[2], want):.3g}")
    for rec, vparams, uparams in patch_interp:
        for d, params in ((1, vparams), (2, uparams)):
            tokens = out[at].split()
            at += 1
            made, solved = int(tokens[0]), int(tokens[1])
            res, _ = parse_record(tokens, 2)
            what = f"patch interp d={d} orders v {rec[1][0]} u {rec[2][0]}"
            kd = rec[d][0]
            ck.expect(made == 1 and (solved == 1 or kd == 2), f"{what}: made {made} solved {solved}")
            nu = rec[2][1]
            if d == 1:
                # Every column passes through its samples.
                got = basis(res[1], params) @ res[3].reshape(rec[1][1], -1)
                want = rec[3].reshape(rec[1][1], -1)
                ck.expect(rel(got, want) <= 2e-5 or kd == 2, f"{what}: columns miss their samples")
            else:
                m = len(params)
                got = np.einsum("ai,vic->vac", basis(res[2], params), res[3])
                want = rec[3][:, :m, :]
                ck.expect(rel(got, want) <= 2e-5, f"{what}: rows miss their samples")
                c = rec[2][0] - 1
                ck.expect(np.array_equal(res[3][:, nu - c:], res[3][:, :c]), f"{what}: wrapped columns not copied")
    print(f"{ck.checked} passed, {ck.failures} failed" if not ck.failures else f"{ck.checked - ck.failures} passed, {ck.failures} failed")
    return 1 if ck.failures else 0


if __name__ == "__main__":
    sys.exit(main())

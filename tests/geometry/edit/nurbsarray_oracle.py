"""Checks the kernel's combination of rows of records onto common knots and
order against numpy/scipy.

Rows of random curves and patches (orders 2 to 6, clamped and periodic
knot vectors, some with double interior knots, rational and not, mixed
orders and knots in one row) go to the driver program given as the first
argument, which combines each row and prints the elements afterwards, their
working copies and a blend (weighted sums of the copies' homogeneous
points). Checked here:
- the elements are unchanged;
- every copy has the row's highest order and the same knots as the others,
  and holds every interior knot of its element, raised in multiplicity by
  the order difference;
- every copy evaluates like its element (scipy's BSpline on the homogeneous
  points, divided by w);
- the blend evaluates like the same weighted sum of the elements'
  homogeneous values, computed here from the original records: this holds
  only when the copies really share one basis;
- no record is left alive once the row is released.
"""
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline

rng = np.random.default_rng(1109)
f32 = np.float32


def as_f32(a):
    return np.asarray(a, dtype=np.float64).astype(f32).astype(np.float64)


def knot_vector(k, n, closed, double=False):
    """k + n knots over [0, 1]: clamped, or periodic with period 1; with
    double, one interior knot appears twice (orders 3 and up)."""
    inner = n - k
    while True:
        vals = np.sort(rng.uniform(0.04, 0.96, inner))
        if inner == 0 or np.min(np.diff(np.concatenate([[0], vals, [1]]))) > 0.03:
            break
    if double and k >= 3 and inner >= 2:
        i = int(rng.integers(0, inner - 1))
        vals[i + 1] = vals[i]
    kn = np.zeros(k + n)
    c = k - 1
    kn[c + 1:n] = vals
    kn[n] = 1.0
    for i in range(c):
        kn[i] = kn[n - c + i] - 1.0 if closed else 0.0
        kn[n + 1 + i] = kn[c + 1 + i] + 1.0 if closed else 1.0
    return as_f32(kn)


def control_points(count, rational, wrap=0):
    free = count - wrap
    xyz = rng.uniform(-2.0, 2.0, (free, 3))
    w = rng.uniform(0.5, 2.0, free) if rational else np.ones(free)
    h = as_f32(np.column_stack([xyz * w[:, None], w]))
    return np.concatenate([h, h[:wrap]]) if wrap else h


def make_vector(k, closed, double):
    c = k - 1
    n = int(rng.integers(k, k + 4)) + (c if closed else 0)
    if closed:
        n = max(n, 2 * c + 1)
    return (k, n, int(closed), knot_vector(k, n, closed, double))


def make_curve(k, closed, rational, double=False):
    u = make_vector(k, closed, double)
    return ("C", u, control_points(u[1], rational, u[0] - 1 if closed else 0))


def make_patch(kv, ku, closed_u, rational):
    v = make_vector(kv, False, False)
    u = make_vector(ku, closed_u, False)
    rows = [control_points(u[1], rational, ku - 1 if closed_u else 0) for _ in range(v[1])]
    return ("P", v, u, np.stack(rows))


def fmt(values):
    return " ".join(repr(float(x)) for x in np.ravel(values))


def vec_text(v):
    k, n, closed, kn = v
    return f"{k} {n} {closed} {fmt(kn)}"


def rec_text(rec):
    if rec[0] == "C":
        return f"C {vec_text(rec[1])} {fmt(rec[2])}"
    return f"P {vec_text(rec[1])} {vec_text(rec[2])} {fmt(rec[3])}"


def parse_record(line):
    tokens = line.split()
    if tokens == ["null"]:
        return None
    kind, at = tokens[0], 1

    def vec(at):
        k, n, closed = int(tokens[at]), int(tokens[at + 1]), int(tokens[at + 2])
        kn = np.array([float(x) for x in tokens[at + 3:at + 3 + k + n]])
        return (k, n, closed, kn), at + 3 + k + n

    if kind == "C":
        u, at = vec(at)
        return ("C", u, np.array([float(x) for x in tokens[at:]]).reshape(u[1], 4))
    v, at = vec(at)
    u, at = vec(at)
    return ("P", v, u, np.array([float(x) for x in tokens[at:]]).reshape(v[1], u[1], 4))


def basis(v, x):
    k, n, _, kn = v
    hi = kn[n] - 1e-9 * (kn[n] - kn[k - 1])
    return BSpline.design_matrix(np.clip(x, kn[k - 1], hi), kn, k - 1).toarray()


def hvalue(rec, x, y=None):
    """Homogeneous values: a curve at x, a patch at the grid x (v) by y (u)."""
    if rec[0] == "C":
        return basis(rec[1], x) @ rec[2]
    return np.einsum("ai,ijc,bj->abc", basis(rec[1], x), rec[3], basis(rec[2], y))


def euclid(h):
    return h[..., :3] / h[..., 3:4]


def vectors(rec):
    return [rec[1]] if rec[0] == "C" else [rec[1], rec[2]]


def interior_runs(v):
    """Distinct knot values strictly inside the range with multiplicities
    (for a periodic vector: the knots of one period but the range start)."""
    k, n, _, kn = v
    lo, hi = kn[k - 1], kn[n]
    runs = []
    for x in kn:
        if lo + 1e-4 < x < hi - 1e-4:
            if runs and abs(runs[-1][0] - x) < 1e-4:
                runs[-1][1] += 1
            else:
                runs.append([x, 1])
    return runs


def mult(v, x):
    return int(np.sum(np.abs(v[3] - x) < 1e-4))


def same(a, b):
    if a[0] != b[0]:
        return False
    va, vb = vectors(a), vectors(b)
    pa, pb = a[-1], b[-1]
    return all(x[:3] == y[:3] and np.array_equal(as_f32(x[3]), as_f32(y[3])) for x, y in zip(va, vb)) \
        and np.array_equal(as_f32(pa), as_f32(pb))


def rows():
    """Rows of records to combine, with a name each."""
    out = []
    for k1 in range(2, 7):
        for k2 in range(2, 7):
            for closed in [(False, False), (True, True), (True, False)]:
                for rational in (False, True):
                    recs = [make_curve(k1, closed[0], rational, double=True),
                            make_curve(k2, closed[1], rational, double=(k2 % 2 == 0))]
                    if k1 == k2 == 4:  # a third element and a repeated one
                        recs.append(make_curve(3, closed[0], rational))
                        recs.append(recs[0])
                    out.append((f"curves k={k1},{k2} closed={closed} rational={rational}", recs))
    for (kv1, ku1, kv2, ku2) in [(2, 2, 3, 4), (4, 3, 2, 5), (3, 3, 3, 3), (5, 2, 2, 6)]:
        for closed_u in (False, True):
            for rational in (False, True):
                recs = [make_patch(kv1, ku1, closed_u, rational), make_patch(kv2, ku2, closed_u, rational)]
                out.append((f"patches v={kv1},{kv2} u={ku1},{ku2} closed_u={closed_u} rational={rational}",
                            recs))
    return out


def main():
    cases = rows()
    text = []
    weights = []
    for _, recs in cases:
        w = as_f32(rng.uniform(0.2, 1.0, len(recs)))
        weights.append(w)
        text.append(f"combine {len(recs)} {fmt(w)} " + " ".join(rec_text(r) for r in recs))
    res = subprocess.run([sys.argv[1]], input="\n".join(text) + "\n", capture_output=True, text=True,
                         timeout=100)
    if res.returncode != 0:
        print("driver failed", res.returncode, res.stderr)
        return 1
    lines = res.stdout.splitlines()
    at = 0
    failures = 0
    xs = np.linspace(0.0, 1.0, 41)
    for (name, recs), w in zip(cases, weights):
        problems = []
        rc = int(lines[at])
        at += 1
        elems, copies = [], []
        for _ in recs:
            elems.append(parse_record(lines[at]))
            copies.append(parse_record(lines[at + 1]))
            at += 2
        blend = parse_record(lines[at])
        leaked = int(lines[at + 1])
        at += 2
        if rc != 0 or blend is None or any(c is None for c in copies):
            problems.append(f"combination refused rc={rc}")
        else:
            for i, (orig, after, cp) in enumerate(zip(recs, elems, copies)):
                if not same(orig, after):
                    problems.append(f"element {i} changed")
                for d, (vo, vc, v0) in enumerate(zip(vectors(orig), vectors(cp), vectors(copies[0]))):
                    top = max(vectors(r)[d][0] for r in recs)
                    if vc[0] != top:
                        problems.append(f"copy {i} direction {d} order {vc[0]}, expected {top}")
                    if vc[:3] != v0[:3] or not np.allclose(vc[3], v0[3], atol=1e-6):
                        problems.append(f"copy {i} direction {d} knots differ from copy 0")
                    for x, m in interior_runs(vo):
                        if mult(vc, x) < m + top - vo[0]:
                            problems.append(f"copy {i} direction {d} knot {x} multiplicity {mult(vc, x)}")
                if orig[0] == "C":
                    gap = np.max(np.abs(euclid(hvalue(orig, xs)) - euclid(hvalue(cp, xs))))
                else:
                    gap = np.max(np.abs(euclid(hvalue(orig, xs, xs)) - euclid(hvalue(cp, xs, xs))))
                if gap > 2e-4:
                    problems.append(f"copy {i} shape moved by {gap:.3g}")
            if recs[0][0] == "C":
                want = euclid(sum(wi * hvalue(r, xs) for wi, r in zip(w, recs)))
                got = euclid(hvalue(blend, xs))
            else:
                want = euclid(sum(wi * hvalue(r, xs, xs) for wi, r in zip(w, recs)))
                got = euclid(hvalue(blend, xs, xs))
            gap = np.max(np.abs(want - got))
            if gap > 5e-4:
                problems.append(f"blend off by {gap:.3g}")
        if leaked != 0:
            problems.append(f"{leaked} records left alive")
        if problems:
            failures += 1
            print(f"FAIL {name}: " + "; ".join(problems[:6]))
    if failures:
        print(res.stderr[:3000])
    print(f"{len(cases)} rows, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

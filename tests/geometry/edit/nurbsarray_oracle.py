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
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_random import as_f32, control_points, knot_vector  # noqa: E402
from oracle_records import euclid, fmt, hvalue, parse_record_line, rec_text  # noqa: E402

rng = np.random.default_rng(1109)
f32 = np.float32


def make_vector(k, closed, double):
    c = k - 1
    n = int(rng.integers(k, k + 4)) + (c if closed else 0)
    if closed:
        n = max(n, 2 * c + 1)
    return (k, n, int(closed), knot_vector(rng, k, n, closed, double))


def make_curve(k, closed, rational, double=False):
    u = make_vector(k, closed, double)
    return ("C", u, control_points(rng, u[1], rational, u[0] - 1 if closed else 0))


def make_patch(kv, ku, closed_u, rational):
    v = make_vector(kv, False, False)
    u = make_vector(ku, closed_u, False)
    rows = [control_points(rng, u[1], rational, ku - 1 if closed_u else 0) for _ in range(v[1])]
    return ("P", v, u, np.stack(rows))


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
            elems.append(parse_record_line(lines[at]))
            copies.append(parse_record_line(lines[at + 1]))
            at += 2
        blend = parse_record_line(lines[at])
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

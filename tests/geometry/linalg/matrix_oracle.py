"""Checks the kernel's matrix routines against numpy.

Usage: matrix_oracle.py <path of the matrix_oracle driver>

Random and near-singular matrices are sent to the driver, one request per
line; its answers are compared with numpy. Exit status 0 when all agree.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import answer_requests, fmt, report  # noqa: E402

rng = np.random.default_rng(20261212)
requests = []  # (request line, checker)
failures = []


def ask(op, values, check):
    requests.append((f"{op} {fmt(values)}", check))


def fail(line, why):
    failures.append(f"{line[:70]}...: {why}")


# Determinant exactly as the kernel forms it (Laplace along the first row,
# exact zeros skipped): predicts bit for bit when the inverse is refused.
def laplace_det(n, a):
    if n <= 1:
        return a[0]
    det = 0.0
    for j in range(n):
        if a[j] == 0.0:
            continue
        det += a[j] * cofactor(n, a, 0, j)
    return det


def cofactor(n, a, r, c):
    minor = [0.0] * 16
    for i in range(n - 1):
        si = i if i < r else i + 1
        for j in range(n - 1):
            sj = j if j < c else j + 1
            minor[4 * i + j] = a[4 * si + sj]
    d = laplace_det(n - 1, minor)
    return -d if (r + c) & 1 else d


def close(got, want, tol):
    return np.all(np.abs(np.asarray(got) - np.asarray(want)) <= tol)


def within_ulps(got, want, ulps=1):
    want32 = np.asarray(want, dtype=np.float32)
    got32 = np.asarray(got, dtype=np.float32)
    return np.all(np.abs(got32 - want32) <= ulps * np.spacing(np.abs(want32)))


# ---- double precision -------------------------------------------------------

def check_dmult(a, b):
    want = (a @ b).ravel()

    def check(line, out):
        if not close(out, want, 1e-12 * np.abs(a).max() * np.abs(b).max()):
            fail(line, f"product {out} != {want}")
    return check


def check_dinv(a):
    flat = list(a.ravel())
    refused = laplace_det(4, flat) == 0.0

    def check(line, out):
        ok, m = int(out[0]), np.array(out[1:]).reshape(4, 4)
        if refused:
            if ok != 0 or not np.array_equal(m, a):
                fail(line, "singular matrix not refused or changed")
            return
        if ok != 1:
            fail(line, "invertible matrix refused")
            return
        want = np.linalg.inv(a)
        cond = np.linalg.cond(a)
        rel = np.abs(m - want).max() / np.abs(want).max()
        if not rel <= 64 * np.finfo(float).eps * cond:
            fail(line, f"inverse off by {rel:g} (condition {cond:g})")
    return check


def check_ddet(a):
    want = np.linalg.det(a)

    def check(line, out):
        scale = np.prod(np.linalg.norm(a, axis=1))
        if abs(out[0] - want) > 1e-13 * scale:
            fail(line, f"det {out[0]} != {want}")
    return check


def check_d34inv(m34):
    a = np.vstack([m34, [0, 0, 0, 1]])

    def check(line, out):
        if int(out[0]) != 1 or not close(out[1:], np.linalg.inv(a)[:3].ravel(), 1e-10):
            fail(line, "affine inverse")
    return check


def rotation(axis, angle):
    u = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -u[2], u[1]], [u[2], 0, -u[0]], [-u[1], u[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * (k @ k)


def check_drotate(angle, axis):
    want = np.eye(4)
    want[:3, :3] = rotation(np.eye(3)[axis], angle)

    def check(line, out):
        if not close(out, want.ravel(), 1e-15):
            fail(line, "axis rotation")
    return check


def random_matrix(scale=10.0):
    return rng.uniform(-scale, scale, (4, 4))


def near_singular(eps):
    u, _, vt = np.linalg.svd(random_matrix())
    return u @ np.diag([1.0, 0.7, 0.3, eps]) @ vt


for _ in range(100):
    a, b = random_matrix(), random_matrix()
    ask("dmult", np.r_[a.ravel(), b.ravel()], check_dmult(a, b))
    ask("dmult_alias", a.ravel(), check_dmult(a, a))
    ask("ddet", a.ravel(), check_ddet(a))
    ask("dinv", a.ravel(), check_dinv(a))
    ask("d34inv", a[:3].ravel(), check_d34inv(a[:3]))

for eps in (1e-6, 1e-9, 1e-12, 1e-14):
    for _ in range(10):
        a = near_singular(eps)
        ask("dinv", a.ravel(), check_dinv(a))

# Exactly singular matrices with small integer entries: the determinant comes
# out exactly 0 and the inverse is refused.
for _ in range(20):
    a = rng.integers(-9, 10, (4, 4)).astype(float)
    kind = rng.integers(0, 4)
    i, j = rng.choice(4, 2, replace=False)
    if kind == 0:
        a[i] = 0
    elif kind == 1:
        a[:, i] = 0
    elif kind == 2:
        a[i] = a[j]
    else:
        k = [x for x in range(4) if x not in (i, j)][0]
        a[i] = a[j] + 2 * a[k]
    ask("dinv", a.ravel(), check_dinv(a))

# Tiny but non-zero determinant (1e-300): inverted, not refused.
a = np.diag([1e-100, 1e-100, 1e-100, 1.0])
ask("dinv", a.ravel(), check_dinv(a))

for axis in range(3):
    for angle in (0.0, 0.3, np.pi / 2, -2.5, np.pi):
        ask("drotate", [angle, axis], check_drotate(angle, axis))


# ---- single precision -------------------------------------------------------

def f32(x):
    return np.asarray(x, dtype=np.float32).astype(float)


def check_fmult(a, b):
    want = a @ b

    def check(line, out):
        if not within_ulps(out, want.ravel()):
            fail(line, f"float product {out} != {want.ravel()}")
    return check


def check_finv(a, untouched):
    flat = list(a.ravel())
    refused = laplace_det(4, flat) == 0.0

    def check(line, out):
        ok, m = int(out[0]), np.array(out[1:]).reshape(4, 4)
        if refused:
            if ok != 0 or not np.array_equal(m, untouched):
                fail(line, "singular float matrix not refused or destination changed")
            return
        want = np.linalg.inv(a)
        cond = np.linalg.cond(a)
        rel = np.abs(m - want).max() / np.abs(want).max()
        if ok != 1 or not rel <= 1e-6 + 64 * np.finfo(float).eps * cond:
            fail(line, f"float inverse off by {rel:g}")
    return check


def check_rotatel(p, r, phi):
    # The frame takes its tilt from asin of the single-precision y component
    # of the unit direction; within about 1e-3 rad of the y axis that angle
    # is only good to sqrt(2 * 2^-24).
    u = np.asarray(r) / np.linalg.norm(r)
    tol = 4e-6 if abs(u[1]) < np.cos(1e-3) else 1e-3
    rot = rotation(r, phi)
    want = np.eye(4)
    want[:3, :3] = rot
    want[:3, 3] = p - rot @ p

    def check(line, out):
        if not np.all(np.isfinite(out)):
            fail(line, "rotation about a line is not finite")
        elif not close(out, want.ravel(), tol * (1 + np.abs(p).max())):
            fail(line, f"rotation about a line {out} != {want.ravel()}")
    return check


def check_transform(m, v, n):
    want = m[:n, :len(v)] @ v if len(v) == 4 else m[:n, :3] @ v + m[:n, 3]

    def check(line, out):
        if not within_ulps(out, want):
            fail(line, f"point transform {out} != {want}")
    return check


for _ in range(100):
    a, b = f32(random_matrix()), f32(random_matrix())
    ask("fmult", np.r_[a.ravel(), b.ravel()], check_fmult(a, b))
    ask("fmult_alias_a", np.r_[a.ravel(), b.ravel()], check_fmult(a, b))
    ask("fmult_alias_b", np.r_[a.ravel(), b.ravel()], check_fmult(a, b))
    ask("finv", a.ravel(), check_finv(a, np.full((4, 4), 7.0)))
    ask("finv_alias", a.ravel(), check_finv(a, a))
    h = f32(rng.uniform(-5, 5, 4))
    ask("fhpoint", np.r_[a.ravel(), h], check_transform(a, h, 4))
    ask("fpoint", np.r_[a.ravel(), h[:3]], check_transform(a, h[:3], 3))

for _ in range(10):
    a = f32(near_singular(1e-5))
    ask("finv", a.ravel(), check_finv(a, np.full((4, 4), 7.0)))
a = f32(random_matrix())
a[2] = 0
ask("finv", a.ravel(), check_finv(a, np.full((4, 4), 7.0)))
ask("finv_alias", a.ravel(), check_finv(a, a))

# Rotation about a line: random lines, and directions along or next to the
# axes, where the frame angles reach the ends of the asin/atan2 ranges.
directions = [
    (0, 1, 0), (0, -1, 0), (0, 5, 0), (0, -3, 0), (1, 0, 0), (-1, 0, 0), (0, 0, 1), (0, 0, -2),
    (1e-6, 1, 0), (0, 1, -1e-6), (2e-5, 1, 0), (1e-6, -7, 1e-6), (3, 4, 0), (0, 1e-30, 0),
    (1e30, 1e30, 0), (1, 1, 1),
]
directions += [tuple(rng.normal(size=3)) for _ in range(40)]
for r in directions:
    for phi in (0.0, 0.7, -np.pi / 2, np.pi):
        p = f32(rng.uniform(-3, 3, 3))
        ask("frotatel", np.r_[p, f32(r), f32(phi)], check_rotatel(p, f32(r), float(np.float32(phi))))


# ---- run --------------------------------------------------------------------

def main():
    if answer_requests(sys.argv[1], requests, fail, 60) is None:
        return 1
    return report(failures, "numpy")

if __name__ == "__main__":
    sys.exit(main())

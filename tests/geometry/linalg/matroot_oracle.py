"""Checks eigenvalues, Jordan decompositions and matrix roots against numpy
and scipy on random affine 4x4 matrices.

Usage: matroot_oracle.py <path of the matroot_oracle_driver>

The matrices are rotations about random axes with translations, scales,
shears and products of these. Exit status 0 when all agree.
"""
import os
import sys

import numpy as np
from scipy import linalg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import answer_requests, fmt, report  # noqa: E402

rng = np.random.default_rng(20240611)
requests = []  # (request line, checker)
failures = []


def ask(op, values, check):
    requests.append((f"{op} {fmt(values)}", check))


def fail(line, why):
    failures.append(f"{line[:60]}...: {why}")


def cplx(values):
    v = np.asarray(values)
    return v[0::2] + 1j * v[1::2]


# ---- random affine matrices --------------------------------------------------

def rotation(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    m = np.eye(4)
    m[:3, :3] = linalg.expm(angle * np.cross(np.eye(3), axis))
    return m


def translation(t):
    m = np.eye(4)
    m[:3, 3] = t
    return m


def scale(s):
    return np.diag([s[0], s[1], s[2], 1.0])


def shear():
    m = np.eye(4)
    i, j = rng.choice(3, 2, replace=False)
    m[i, j] = rng.uniform(-2, 2)
    return m


def random_rotation():
    # Angles stay clear of pi: a half turn has negative eigenvalues.
    return rotation(rng.normal(size=3), rng.uniform(-0.9, 0.9) * np.pi)


def has_negative_eigenvalue(m):
    return any(abs(e.imag) < 1e-6 and e.real < 0 for e in np.linalg.eigvals(m))


def random_affine():
    """A random affine matrix without negative real eigenvalues (those have
    no real power; they are the edge cases of the unit tests)."""
    while True:
        m = random_affine_any()
        if not has_negative_eigenvalue(m):
            return m


def random_affine_any():
    kind = rng.integers(6)
    if kind == 0:
        return random_rotation() @ translation(rng.uniform(-5, 5, 3))
    if kind == 1:
        return scale(rng.uniform(0.2, 5, 3))
    if kind == 2:
        return scale([rng.uniform(0.2, 5)] * 3) @ translation(rng.uniform(-5, 5, 3))
    if kind == 3:
        return shear() @ translation(rng.uniform(-5, 5, 3))
    if kind == 4:
        return random_rotation() @ scale([rng.uniform(0.3, 3)] * 3) @ translation(rng.uniform(-5, 5, 3))
    return (translation(rng.uniform(-5, 5, 3)) @ random_rotation() @ scale(rng.uniform(0.3, 3, 3))
            @ shear() @ random_rotation())


# ---- checks ------------------------------------------------------------------

def same_multiset(got, want, tol):
    """Each value of got matched to a distinct value of want within tol."""
    left = list(want)
    for g in got:
        k = int(np.argmin([abs(g - w) for w in left]))
        if abs(g - left[k]) > tol * max(1.0, abs(left[k])):
            return False
        left.pop(k)
    return True


# numpy's eigenvalues of a defective matrix (shears, translations) are only
# good to about the square root of the machine precision.
EIG_TOL = 1e-6


def check_eigval(m):
    want = np.linalg.eigvals(m)

    def check(line, out):
        got = cplx(out)
        if not same_multiset(got, want, EIG_TOL):
            fail(line, f"eigenvalues {got} != numpy {want}")
    return check


def check_jordan(m):
    want = np.linalg.eigvals(m)
    size = np.abs(m).max()

    def check(line, out):
        ok = int(out[0])
        j, h, hinv = (cplx(out[1 + 32 * k:33 + 32 * k]).reshape(4, 4) for k in range(3))
        if not ok:
            fail(line, "decomposition refused")
            return
        if not np.allclose(hinv @ j @ h, m, rtol=0, atol=1e-9 * size):
            fail(line, f"H^-1 J H != M, off by {np.abs(hinv @ j @ h - m).max()}")
        if not np.allclose(h @ hinv, np.eye(4), atol=1e-9):
            fail(line, "H H^-1 != I")
        if np.any(np.tril(j, -1) != 0):
            fail(line, "J not upper triangular")
        if np.any(np.abs(np.triu(j, 2)) > 1e-12):
            fail(line, "J has entries above the superdiagonal")
        for i in range(3):
            s = j[i, i + 1]
            if abs(s) > 1e-12 and (abs(s - 1) > 1e-12 or abs(j[i, i] - j[i + 1, i + 1]) > 1e-9):
                fail(line, f"superdiagonal entry {s} between {j[i, i]} and {j[i + 1, i + 1]}")
        if not same_multiset(np.diag(j), want, EIG_TOL):
            fail(line, f"diagonal {np.diag(j)} != numpy eigenvalues {want}")
    return check


def check_root(m, x, k, tol=1e-8):
    """out^k == M for x = 1/k, and out == scipy's principal power."""
    want = np.real(linalg.fractional_matrix_power(m, x))
    size = np.abs(m).max()

    def check(line, out):
        result = int(out[0])
        r = np.array(out[1:17]).reshape(4, 4)
        if result != 1:
            fail(line, f"result {result}, expected 1")
            return
        if not np.allclose(np.linalg.matrix_power(r, k), m, rtol=0, atol=tol * size):
            fail(line, f"root^{k} != M, off by {np.abs(np.linalg.matrix_power(r, k) - m).max()}")
        if not np.allclose(r, want, rtol=0, atol=tol * max(1.0, np.abs(want).max())):
            fail(line, f"root != scipy, off by {np.abs(r - want).max()}")
        if not np.allclose(r[3], [0, 0, 0, 1], atol=max(1e-12, tol * 1e-5)):
            fail(line, f"root not affine: bottom row {r[3]}")
    return check


def check_power(m, x, want):
    size = max(1.0, np.abs(want).max())

    def check(line, out):
        result = int(out[0])
        r = np.array(out[1:17]).reshape(4, 4)
        if result != 1 or not np.allclose(r, want, rtol=0, atol=1e-8 * size):
            fail(line, f"result {result}, power off by {np.abs(r - want).max()}")
    return check


def check_power34(m, x):
    want = np.real(linalg.fractional_matrix_power(m, x))[:3].ravel()

    def check(line, out):
        if int(out[0]) != 1 or not np.allclose(out[1:13], want, rtol=0, atol=1e-8 * np.abs(m).max()):
            fail(line, f"3x4 power {out} != {want}")
        if any(v != 0 for v in out[13:]):
            fail(line, "second result written although the power is real")
    return check


for _ in range(300):
    m = random_affine()
    flat = m.ravel()
    ask("eigval", flat, check_eigval(m))
    ask("jordan", flat, check_jordan(m))
    k = int(rng.integers(2, 9))
    ask("matroot", np.r_[1.0 / k, flat], check_root(m, 1.0 / k, k))
    x = float(rng.choice([0.3, 2.5, -0.5]))
    ask("matroot", np.r_[x, flat], check_power(m, x, np.real(linalg.fractional_matrix_power(m, x))))
    ask("matroot", np.r_[-1.0, flat], check_power(m, -1.0, np.linalg.inv(m)))
    ask("matroot", np.r_[2.0, flat], check_power(m, 2.0, m @ m))
    ask("power34", np.r_[0.25, flat[:12]], check_power34(m, 0.25))

# Roots agree with exp(x log M) as well (logm as a second, independent route).
for _ in range(40):
    m = random_affine()
    want = np.real(linalg.expm(linalg.logm(m) / 3))
    ask("matroot", np.r_[1.0 / 3, m.ravel()], check_power(m, 1.0 / 3, want))


# Nearly equal eigenvalues: translations (chains of the eigenvalue 1) with a
# scale close to 1 in another axis, screws and a chain of another value, as
# they are and seen in a turned coordinate system. The decomposition drops
# entries below 1e-6 (of the matrix and of its shifted forms), so values that
# lie within about 1e-3 of each other are met only to about 1e-6.
def near_defective():
    cases = []
    for d in (0.0, 4e-8, -4e-8, 1e-6, -1e-6, 1e-3, -1e-3, 0.05):
        cases.append((scale([1.0, 1.0 + d, 1.0]) @ translation([1.5, 0, 0]), abs(d)))
        cases.append((scale([1.0 + d, 1.0, 1.0 - d]) @ translation([0.3, -2.0, 0.7]), abs(d)))
    for angle in (0.9, 3e-4, 2e-5):
        cases.append((rotation([0, 0, 1], angle) @ translation([0, 0, 1.5]), angle))
    chain = np.eye(4)
    chain[0, 0] = chain[1, 1] = 2.0
    chain[0, 1] = 1.0
    cases.append((chain @ translation([0, 0, 1.5]), 1.0))
    return cases


for m, spread in near_defective():
    for turned in (False, True):
        r = rotation(rng.normal(size=3), rng.uniform(0.2, 1.0)) if turned else np.eye(4)
        mt = r @ m @ r.T
        k = int(rng.integers(2, 6))
        ask("matroot", np.r_[1.0 / k, mt.ravel()], check_root(mt, 1.0 / k, k, 2e-6 if 0 < spread <= 1e-3 else 1e-8))


# ---- run -----------------------------------------------------------------------

def main():
    proc = answer_requests(sys.argv[1], requests, fail, 100)
    if proc is None:
        return 1
    if proc.stderr:
        fail("stderr", proc.stderr[:200])
    return report(failures, "numpy/scipy")

if __name__ == "__main__":
    sys.exit(main())

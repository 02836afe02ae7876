"""Every root that matroot accepts gives the matrix back: a table over the
roots 1/k, k = 2 .. 41 (Finish multiply with 3 to 42 objects), of random
nearly defective transforms, checked against numpy and scipy.

Usage: matroot_roots_oracle.py <path of the matroot_oracle_driver>

The transforms are three scales close together (from 1e-9 to 1e-2 apart),
some sheared, turned by a random rotation and moved by translations from
1e-3 to 100; their eigenvalues are positive, so scipy's principal root
(fractional_matrix_power) is real and raised to k gives the matrix back.
For each root matroot either refuses (result 0, nothing written, the reason
on the error log) or returns a root whose k-th power is M within the
tolerance of matroot's own check (result 1; or result 2, a complex root with
a negligible imaginary part, when close values came out as a complex pair): the linear part within 1e-5 of
its largest entry, the translation within 1e-5 of its own size (at least one
unit), the bottom row within 1e-5 of (0 0 0 1). The accepted roots agree
with scipy's, and refusals stay rare. Exit status 0 when all hold.
"""
import os
import sys

import numpy as np
from scipy import linalg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import answer_requests, fmt, report  # noqa: E402

rng = np.random.default_rng(20261214)
requests = []  # (request line, checker)
failures = []
outcome = {"accepted": 0, "refused": 0, "complex": 0}

TOL = 1e-5
CASES_PER_K = 100
# Refusals allowed, as a share of all roots: the decomposition works to an
# absolute 1e-6 and cannot resolve every cluster of close scales.
MAX_REFUSED_SHARE = 0.01
REFUSAL_LINE = "matroot: the power does not give back the matrix"


def fail(line, why):
    failures.append(f"{line[:60]}...: {why}")


def rotation(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    m = np.eye(4)
    m[:3, :3] = linalg.expm(angle * np.cross(np.eye(3), axis))
    return m


def nearly_defective():
    """Scales close together, some sheared, turned by a random rotation."""
    base = rng.uniform(0.3, 3.0)
    spread = 10 ** rng.uniform(-9, -2)
    m = np.diag(np.r_[base * (1 + spread * rng.uniform(-1, 1, 3)), 1.0])
    if rng.random() < 0.5:
        i, j = rng.choice(3, 2, replace=False)
        m[i, j] = rng.uniform(-2, 2)
    m[:3, 3] = rng.uniform(-1, 1, 3) * 10 ** rng.uniform(-3, 2)
    r = rotation(rng.normal(size=3), rng.uniform(0, np.pi))
    return r @ m @ r.T


def misses(power, m):
    """Why power differs from m beyond the tolerance, or None."""
    off = np.abs(power - m)
    linear = np.abs(m[:3, :3]).max()
    translation = max(1.0, np.abs(m[:3, 3]).max())
    if not np.all(np.isfinite(power)):
        return "not finite"
    if off[:3, :3].max() > TOL * linear:
        return f"linear part off by {off[:3, :3].max() / linear:.3g} of its size"
    if off[:3, 3].max() > TOL * translation:
        return f"translation off by {off[:3, 3].max() / translation:.3g} of its size"
    if off[3].max() > TOL:
        return f"bottom row off by {off[3].max():.3g}"
    return None


def check_root(m, k):
    principal = linalg.fractional_matrix_power(m, 1.0 / k)
    if np.abs(principal.imag).max() > 1e-12 or misses(np.linalg.matrix_power(principal.real, k), m):
        fail(fmt(m.ravel()), f"the oracle finds no real root 1/{k}")
    principal = principal.real

    def check(line, out):
        result = int(out[0])
        r = np.array(out[1:17]).reshape(4, 4)
        if result == 0:
            outcome["refused"] += 1
            if np.any(np.array(out[1:]) != -7):
                fail(line, f"k {k}: refused, but written")
            return
        outcome["accepted"] += 1
        if result == 2:
            # Three close values may come out as a real one and a complex
            # pair with tiny imaginary parts: the root is then given as a
            # complex matrix out + i out2, of which Finish multiply keeps the
            # real parts of the powers. Its k-th power must be M, real.
            outcome["complex"] += 1
            r2 = np.array(out[17:33]).reshape(4, 4)
            power = np.linalg.matrix_power(r + 1j * r2, k)
            why = misses(power.real, m) or misses(m + power.imag, m)
            if why:
                fail(line, f"k {k}: the complex root raised to {k} misses M: {why}")
        elif result != 1:
            fail(line, f"k {k}: result {result}")
            return
        else:
            why = misses(np.linalg.matrix_power(r, k), m)
            if why:
                fail(line, f"k {k}: the accepted root raised to {k} misses M: {why}")
        # The root itself (its real part) is scipy's principal root.
        off = np.abs(r[:3, :3] - principal[:3, :3]).max()
        if off > TOL * np.abs(principal[:3, :3]).max():
            fail(line, f"k {k}: linear part off scipy's root by {off:.3g}")
    return check


for k in range(2, 42):
    for _ in range(CASES_PER_K):
        m = nearly_defective()
        requests.append((f"matroot {fmt(np.r_[1.0 / k, m.ravel()])}", check_root(m, k)))


def main():
    proc = answer_requests(sys.argv[1], requests, fail, 100)
    if proc is None:
        return 1
    # Every refusal says why, and nothing else is said.
    lines = proc.stderr.splitlines()
    if any(line != REFUSAL_LINE for line in lines):
        fail("stderr", proc.stderr[:200])
    if len(lines) != outcome["refused"]:
        fail("stderr", f"{len(lines)} reasons for {outcome['refused']} refusals")
    if outcome["refused"] > MAX_REFUSED_SHARE * len(requests):
        fail("refusals", f"{outcome['refused']} of {len(requests)} roots refused")
    print(f"{outcome['accepted']} roots accepted ({outcome['complex']} of them as complex matrices), "
          f"{outcome['refused']} refused")
    return report(failures, "numpy/scipy")


if __name__ == "__main__":
    sys.exit(main())

"""Random knot vectors and control points for the oracle scripts, drawn
from the generator each script seeds for itself, as float32 values (what the
kernel stores) held in doubles.

The scripts sit in the folders below this one and put it on sys.path."""
import numpy as np


def as_f32(a):
    return np.asarray(a, dtype=np.float64).astype(np.float32).astype(np.float64)


def close_ends(kn, k, n, closed):
    """Fills the k - 1 knots before kn[k - 1] and after kn[n]: periodic
    (period kn[n] - kn[k - 1], the range being [0, 1]) or clamped at 0 and 1.
    Returns the knots as float32 values."""
    for i in range(k - 1):
        kn[i] = kn[n - k + 1 + i] - 1.0 if closed else 0.0
        kn[n + 1 + i] = kn[k + i] + 1.0 if closed else 1.0
    return as_f32(kn)


def knot_vector(rng, k, n, closed, double=False):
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
    kn[k:n] = vals
    kn[n] = 1.0
    return close_ends(kn, k, n, closed)


def homogeneous(xyz, w, wrap=0):
    """(x*w, y*w, z*w, w) per point, the first wrap of them repeated at the end."""
    h = as_f32(np.column_stack([xyz * w[:, None], w]))
    return np.concatenate([h, h[:wrap]]) if wrap else h


def control_points(rng, count, rational, wrap=0, weights=(0.5, 2.0)):
    """count homogeneous points in [-2, 2]^3, weights drawn from the range
    when rational, the last wrap of them copies of the first."""
    free = count - wrap
    xyz = rng.uniform(-2.0, 2.0, (free, 3))
    w = rng.uniform(*weights, free) if rational else np.ones(free)
    return homogeneous(xyz, w, wrap)

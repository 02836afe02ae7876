"""Checks the transformation matrices and the moved control points against
numpy and scipy.

Usage: transform_oracle.py <path of the transform_oracle driver>

Every stream and typed type gives the matrix of its formula; the world
matrix is A P A^-1 in the window's system (the normalised rotation of the
camera, or the shown axis); "transformation" moves the tagged points of
curves and patches by M (none of a record without tags), of a time curve by
D^-1 M D; a curve-point drag moves the control points of the span by N_i / S of the
displacement of the curve point and gives the tags back. Exit status 0 when
all agree.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_matrices import f32, flat, rot, scale, trans  # noqa: E402

rng = np.random.default_rng(20261213)
PI = 3.141592653589793
DEG = PI / 180


def normal_axes(m):
    """Bottom row affine, translation over element 15, columns normalised."""
    r = np.array(m, float)
    r[3, :3] = 0
    r[:3, 3] /= r[3, 3]
    r[3, 3] = 1
    for c in range(3):
        r[:3, c] /= np.linalg.norm(r[:3, c])
    return r


# Each request: (line, check(answer words) -> error text or None).
requests = []


def expect_matrix(line, want, tol=2e-5):
    def check(words):
        if words == ["refused"]:
            return "refused"
        got = np.array([float(v) for v in words])
        w = np.asarray(want, float).flatten()
        if got.shape != w.shape or not np.allclose(got, w, rtol=tol, atol=tol * max(1, np.abs(w).max())):
            return f"got\n{got.reshape(-1, 4)}\nwant\n{w.reshape(-1, 4)}"
        return None
    requests.append((line, check))


def expect_refused(line):
    requests.append((line, lambda words: None if words == ["refused"] else f"not refused: {words[:4]}"))


# ---- Stream steps: every type, random gains and drags ------------------------
for _ in range(25):
    g = float(np.float32(rng.uniform(0.5, 8)))
    dx, dy = rng.uniform(-1.2, 1.2, 2)
    s = np.exp(0.25 * g * dx)
    cases = {
        1: trans(dx * g, dy * g, 0),
        2: scale(s, s, s),
        3: scale(s, np.exp(0.25 * g * dy), 1),
        4: rot("x", 0.25 * g * dy * PI) @ rot("y", 0.25 * g * dx * PI),
        5: rot("z", 0.25 * g * dx * PI),
        10: scale(s, 1 / s, 1),
        12: scale(*[np.exp(0.5 * g * dx)] * 4),
    }
    sx, sy = np.eye(4), np.eye(4)
    sx[0, 1], sy[1, 0] = dx, dy
    cases[11] = sx @ sy
    for t, want in cases.items():
        expect_matrix(f"stream {t} {g!r} {dx!r} {dy!r}", want)
for t, flags in zip(range(16, 23), (7, 6, 5, 3, 1, 2, 4)):
    expect_matrix(f"stream {t} 4 0.3 0.2", scale(*[-1 if flags & b else 1 for b in (1, 2, 4)]))
# The shear of a drag is never singular: its determinant is 1.
expect_matrix("stream 11 4 2 0.5", np.array([[2, 2, 0, 0], [0.5, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]))
# A drag to a huge scale or weight is skipped, not applied.
expect_refused("stream 2 8 40 0")
expect_refused("stream 12 8 -40 0")
# Types that build no matrix here.
expect_refused("stream 6 4 0.1 0.1")
expect_refused("stream 99 4 0.1 0.1")

# Pointer directions of each type's stream: the horizontal one only for the
# one-factor types, both for the rest (unknown types included).
for t in (1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 16, 22, 99):
    want = "1" if t in (2, 5, 6, 10, 12) else "3"
    requests.append((f"axes {t}", lambda words, want=want: None if words == [want] else f"got {words}"))

# ---- Typed answers ---------------------------------------------------------------
for _ in range(20):
    a, b, c = rng.uniform(-90, 90, 3)
    p, q, r = rng.uniform(0.2, 5, 3)
    expect_matrix(f"typed 1 3 {a!r} {b!r} {c!r}", trans(a, b, c))
    expect_matrix(f"typed 2 1 {p!r}", scale(p, p, p))
    expect_matrix(f"typed 3 3 {p!r} {q!r} {r!r}", scale(p, q, r))
    expect_matrix(f"typed 4 3 {a!r} {b!r} {c!r}",
                  rot("z", c * DEG) @ rot("y", b * DEG) @ rot("x", a * DEG))
    expect_matrix(f"typed 5 1 {a!r}", rot("z", a * DEG))
    d = (1 / (p * q * r)) ** (1 / 3)
    expect_matrix(f"typed 10 3 {p!r} {q!r} {r!r}", scale(p * d, q * d, r * d))
    six = rng.uniform(-0.4, 0.4, 6)
    sh = np.eye(4)
    for e, v in zip((1, 2, 4, 6, 8, 9), six):
        sh.flat[e] = v
    expect_matrix(f"typed 11 6 {flat(six)}", sh)
    expect_matrix(f"typed 12 1 {p!r}", scale(p, p, p, p))
# Zero factors are read as 1 (said); the stretch 2, 1, 1 keeps the volume.
d = 0.5 ** (1 / 3)
expect_matrix("typed 10 3 2 1 1", scale(2 * d, d, d))
expect_matrix("typed 10 3 0 0 0", np.eye(4))
expect_matrix("typed 2 1 0", np.eye(4))
expect_matrix("typed 3 3 0 2 0", scale(1, 2, 1))
expect_matrix("typed 12 1 0", np.eye(4))
# Unusable answers: no matrix at all.
BAD_TYPED = ("typed 12 1 -2", "typed 1 3 nan 0 0", "typed 2 1 inf", "typed 2 1 1e39",
             "typed 2 1 1e7", "typed 3 3 1e-30 1e-30 1e-30", "typed 11 6 1 0 1 0 0 0",
             "typed 2 0", "typed 20 0")
for bad in BAD_TYPED:
    expect_refused(bad)

# ---- World matrices in the window's system ---------------------------------------
for i in range(20):
    q = np.eye(4)
    q[:3, :3] = Rotation.random(random_state=rng).as_matrix()
    cam = f32(trans(*rng.uniform(-20, 20, 3)) @ q @ scale(*rng.uniform(0.5, 3, 3)))
    p = f32(trans(*rng.uniform(-3, 3, 3)) @ rot("z", rng.uniform(-3, 3)) @ scale(*rng.uniform(0.5, 2, 3)))
    k = normal_axes(np.vstack([np.hstack([cam[:3, :3], np.zeros((3, 1))]), [0, 0, 0, 1]]))
    want_k = k @ p @ np.linalg.inv(k)
    if i % 2:
        axis = f32(trans(*rng.uniform(-5, 5, 3)) @ rot("y", rng.uniform(-3, 3)) @ scale(2, 3, 0.5))
        a = normal_axes(axis)
        want = a @ p @ np.linalg.inv(a)
        expect_matrix(f"world {flat(cam)} 1 {flat(axis)} {flat(p)}",
                      np.vstack([want, want_k]), tol=1e-4)
    else:
        expect_matrix(f"world {flat(cam)} 0 {flat(p)}", np.vstack([want_k, want_k]), tol=1e-4)
# A translation by x in a window whose axis is turned moves along the axis's x.
axis = f32(trans(1, 2, 3) @ rot("z", PI / 2))
want = np.eye(4)
want[:3, 3] = (0, 1, 0)
expect_matrix(f"world {flat(np.eye(4))} 1 {flat(axis)} {flat(trans(1, 0, 0))}",
              np.vstack([want, trans(1, 0, 0)]), tol=1e-6)

# ---- Control points moved by "transformation" --------------------------------------


def random_points(n):
    pts = np.empty((n, 4))
    pts[:, 3] = rng.uniform(0.5, 2, n)
    pts[:, :3] = rng.uniform(-5, 5, (n, 3)) * pts[:, 3:4]
    return f32(pts)


def expect_points(line, want):
    def check(words):
        got = np.array([float(v) for v in words])
        w = np.asarray(want, float).flatten()
        if got.shape != w.shape or not np.allclose(got, w, rtol=2e-5, atol=2e-4):
            return f"got\n{got.reshape(-1, 4)}\nwant\n{w.reshape(-1, 4)}"
        return None
    requests.append((line, check))


for i in range(24):
    oper = 9 if i % 4 == 3 else 0
    nv, kv = (1, 1) if i % 2 == 0 else (int(rng.integers(2, 6)), int(rng.integers(2, 4)))
    nv, kv = max(nv, kv), kv
    ku = int(rng.integers(2, 5))
    nu = int(rng.integers(ku, 8))
    pts = random_points(nu * nv)
    kind = int(rng.integers(1, 13))
    m = f32({1: trans(*rng.uniform(-3, 3, 3)), 2: scale(*[rng.uniform(0.3, 3)] * 3),
             4: rot("x", rng.uniform(-3, 3)) @ rot("y", rng.uniform(-3, 3)),
             12: scale(*[rng.uniform(0.3, 3)] * 4)}.get(kind, rot("z", rng.uniform(-3, 3)) @ scale(1, -1, 2)))
    display = f32(np.vstack([trans(*rng.uniform(-2, 2, 3)) @ rot("z", rng.uniform(-3, 3))])[:3])
    # The picked points are tagged; a record without a tag list gets an
    # empty one when the transformation starts and keeps its points.
    if i % 3 == 1:
        moved = rng.random(nu * nv) < 0.5
    else:
        moved = np.full(nu * nv, i % 6 != 2)
    tags = "".join("1" if t else "0" for t in moved)
    if i % 6 == 2:
        tags = "-"
    used = m
    if oper == 9:
        d4 = np.vstack([display, [0, 0, 0, 1]])
        used = np.linalg.inv(d4) @ m @ d4
    want = pts.copy()
    want[moved] = (used @ pts[moved].T).T
    expect_points(f"move {oper} {nv} {nu} {kv} {ku} {tags} {flat(display)} {flat(m)} {flat(pts)}", want)
# A time curve with a singular display matrix is moved by M itself.
pts = random_points(4)
m = f32(trans(1, 2, 3))
expect_points(f"move 9 1 4 1 3 1111 {flat(np.zeros(12))} {flat(m)} {flat(pts)}", (m @ pts.T).T)

# ---- Dragging a point of a curve ---------------------------------------------------


def expect_drag(n, k, t, tags, m, pts):
    tagged_before = [c == "1" for c in tags] if tags != "-" else [False] * n

    def check(words):
        text = " ".join(words).split("|")
        knots = np.array([float(v) for v in text[0].split()])
        got = np.array([float(v) for v in text[1].split()]).reshape(n, 4)
        got_tags = [int(v) for v in text[2].split()]
        basis = np.array([BSpline(knots, np.eye(n)[j], k - 1, extrapolate=False)(t) for j in range(n)])
        basis = np.nan_to_num(basis)
        c = basis @ pts
        dvec = m @ c - c
        span = [j for j in range(n) if basis[j] != 0]
        chosen = [j for j in span if tagged_before[j]] or span
        s = sum(basis[j] for j in chosen)
        want = pts.copy()
        for j in chosen:
            want[j] = pts[j] + basis[j] / s * dvec
        errors = []
        if not np.allclose(got, want, rtol=1e-5, atol=1e-4):
            errors.append(f"points got\n{got}\nwant\n{want}")
        want_tags = [1 if b else 0 for b in tagged_before]
        if got_tags != want_tags:
            errors.append(f"tags after the drag {got_tags}, before {want_tags}")
        return "\n".join(errors) or None
    requests.append((f"drag {n} {k} {t!r} {tags} {flat(m)} {flat(pts)}", check))


for i in range(16):
    k = int(rng.integers(2, 5))
    n = int(rng.integers(k + 1, 9))
    t = float(np.float32(rng.uniform(0.05, 0.95)))
    pts = random_points(n)
    m = f32(trans(*rng.uniform(-2, 2, 3)) if i % 2 else rot("z", 0.5) @ scale(1.5, 1, 1))
    tags = "-"
    if i % 4 == 1:
        tags = "".join("1" if rng.random() < 0.5 else "0" for _ in range(n))
    expect_drag(n, k, t, tags, m, pts)
# The case of the notes: an untagged cubic, and the same cubic with two of the
# four points of the span tagged.
pts = random_points(6)
m = trans(1, 0, 0)
expect_drag(6, 4, 0.4, "-", m, pts)
expect_drag(6, 4, 0.4, "011000", m, pts)

driver = subprocess.run([sys.argv[1]], input="\n".join(r[0] for r in requests) + "\n",
                        capture_output=True, text=True, timeout=60)
# Messages ("name : text", "name: text") come between the answers.
lines = driver.stdout.splitlines()
answers = [line for line in lines if ":" not in line]
messages = [line for line in lines if ":" in line]
failures = []
if "nurbs_transf: display matrix singular" not in messages:
    failures.append("no message on the singular display matrix of a time curve")
# Every refused answer but the two without questions says why; so does each
# factor 0 taken as 1 (three, one, two and one in the cases above).
zero = [m for m in messages if m.startswith("typed_transform_matrix : ") and "factor of 0" in m]
if sum(1 for m in messages if m.startswith("typed_transform_matrix : ")) - len(zero) != len(BAD_TYPED) - 2:
    failures.append(f"refused typed answers without a message: {messages}")
if len(zero) != 7:
    failures.append(f"factors of 0 taken as 1 without a word: {zero}")
if driver.returncode != 0 or len(answers) != len(requests):
    failures.append(f"driver ended with {driver.returncode} after {len(answers)} answers")
for (line, check), answer in zip(requests, answers):
    error = check(answer.split())
    if error:
        failures.append(f"{line[:60]}...: {error}")
for f in failures[:10]:
    print(f)
print(f"{len(requests)} requests, {len(failures)} failures")
sys.exit(1 if failures else 0)

"""Checks the view drags against numpy and scipy.

Usage: view_oracle.py <path of the view_oracle driver>

For random cameras and drags the driver answers with the camera
transformation; it must equal the product built here from the drag formulas:
pan T(-dx g, -dy g, 0) traf, rotation Rx(dy g pi/4) Ry(dx g pi/4) traf, zoom
diag(1, 1, 1, 1/exp(2 dx)) traf, orbit traf K^-1 M K with K the normalised
rotation of traf. The orbit of a rigid camera is also checked by its meaning:
the rotation part becomes M Q and the translation stays. Exit status 0 when
all agree.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_matrices import flat, rot, trans  # noqa: E402

rng = np.random.default_rng(20240611)
PI = 3.141592653589793


def clamp_zoom(e):
    e = abs(e)
    return min(max(e, 1e-4), 1e4)


def zoom(e):
    m = np.eye(4)
    m[3, 3] = clamp_zoom(e)
    return m


def frame(traf):
    k = traf.copy()
    k[:3, 3] = 0
    k[3, :] = (0, 0, 0, 1)
    for c in range(3):
        k[:3, c] /= np.linalg.norm(k[:3, c])
    return k


def orbit(traf, m):
    k = frame(traf)
    return traf @ np.linalg.inv(k) @ m @ k


def random_camera(rigid):
    q = np.eye(4)
    q[:3, :3] = Rotation.random(random_state=rng).as_matrix()
    t = trans(*rng.uniform(-20, 20, 3))
    if rigid:
        return t @ q
    std = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 10], [0, 0, 0.1, 2]], float)
    return std @ t @ q @ np.diag([1, 1, 1, rng.uniform(0.5, 3)])


requests = []  # (line, expected traf, extra check or None)

for i in range(60):
    rigid = i % 3 == 0
    traf = random_camera(rigid).astype(np.float32).astype(float)
    g = float(np.float32(rng.uniform(0.1, 8)))
    dx, dy = rng.uniform(-1.5, 1.5, 2)
    text = flat(traf)
    requests.append((f"drag 9 {g!r} {dx!r} {dy!r} {text}", trans(-dx * g, -dy * g, 0) @ traf, None))
    requests.append((f"drag 13 {g!r} {dx!r} {dy!r} {text}",
                     rot("x", dy * g * 0.25 * PI) @ rot("y", dx * g * 0.25 * PI) @ traf, None))
    requests.append((f"drag 6 {g!r} {dx!r} {dy!r} {text}", zoom(1 / np.exp(2 * dx)) @ traf, None))
    m = rot("x", dy * g * 0.25 * PI) @ rot("y", -dx * g * 0.25 * PI)
    meaning = None
    if rigid:
        want_rot = m[:3, :3] @ traf[:3, :3]
        want_t = traf[:3, 3].copy()
        meaning = (want_rot, want_t)
    requests.append((f"orbit {g!r} {dx!r} {dy!r} {text}", orbit(traf, m), meaning))
    x, y, z = rng.uniform(-90, 90, 3)
    deg = PI / 180
    requests.append((f"typed 13 {x!r} {y!r} {z!r} {text}",
                     orbit(traf, rot("z", z * deg) @ rot("y", y * deg) @ rot("x", x * deg)), None))
    requests.append((f"typed 9 {x!r} {y!r} {z!r} {text}", trans(-x, -y, -z) @ traf, None))
    v = rng.uniform(0.05, 20)
    requests.append((f"typed 6 {v!r} 0 0 {text}", zoom(1 / v) @ traf, None))

# Zoom bounds: huge drags and typed values never give a zero or huge element.
ident = flat(np.eye(4))
for dx, want in ((0.0, 1.0), (400.0, 1e-4), (-400.0, 1e4), (1e9, 1e-4)):
    requests.append((f"drag 6 2 {dx!r} 0 {ident}", zoom(want), None))
for v, want in ((0.0, 1.0), (0.00001, 1e4), (-2.0, 0.5), (1e9, 1e-4)):
    requests.append((f"typed 6 {v!r} 0 0 {ident}", zoom(want), None))

driver = subprocess.run([sys.argv[1]], input="\n".join(r[0] for r in requests) + "\n",
                        capture_output=True, text=True, timeout=60)
lines = driver.stdout.splitlines()
failures = []
if driver.returncode != 0 or len(lines) != len(requests):
    failures.append(f"driver ended with {driver.returncode} after {len(lines)} answers")
for (line, want, meaning), got_line in zip(requests, lines):
    got = np.array([float(v) for v in got_line.split()]).reshape(4, 4)
    scale = max(1.0, np.abs(want).max())
    if not np.allclose(got, want, rtol=2e-5, atol=2e-5 * scale):
        failures.append(f"{line[:40]}...: got\n{got}\nwant\n{want}")
    if meaning is not None:
        want_rot, want_t = meaning
        if not (np.allclose(got[:3, :3], want_rot, atol=1e-5) and
                np.allclose(got[:3, 3], want_t, atol=1e-4 * max(1, np.abs(want_t).max()))):
            failures.append(f"{line[:40]}...: orbit does not turn about the camera axes")
for f in failures[:10]:
    print(f)
print(f"{len(requests)} requests, {len(failures)} failures")
sys.exit(1 if failures else 0)

"""Checks the kernel's animation evaluation against numpy/scipy.

Each case fixes key shapes (curves or patches of different orders and knot
vectors, open and periodic, rational and not) at frames, in an order that
appends, prepends and inserts keys and replaces one, then shows frames. The
driver given as the first argument prints the time curve's keys, the key
positions and, per frame, the time value and the blended record. Checked
here, with an own model of the keys:
- the key frames and values (a key before all gets 0, after all 1, the old
  values mapped along; one in between the curve's value there; a fixed frame
  keeps its value) and every key shape's position equal to its key's value;
- the time value at each frame: the frame rounded, clamped into the keys'
  range, then the Hermite segment with the derivatives of automatic split
  keys (0.333 constants);
- the shape: (1 - u) times the lower key plus u times the upper key in
  homogeneous coordinates, evaluated from the original key records (not the
  kernel's compatible copies); at a key's frame exactly that key;
- a frame equal to the previous one does not rebuild, another one does;
- no record is left alive once the animation is released.
"""
import math
import os
import subprocess
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "edit"))
import nurbsarray_oracle as na  # noqa: E402  (its random records)
from oracle_records import euclid, hvalue, parse_record_line, rec_text  # noqa: E402

f32 = np.float32
EPS = 1e-4


def model_keys(fixes):
    """Keys [(frame, value)] and the chain [(record, pos)] after the fixes."""
    keys, chain = [], []
    for frame, rec in fixes:
        frame = float(f32(frame))
        if not keys:
            keys = [(frame, 0.0), (frame, 0.0)]
            chain = [(rec, 0.0)]
            continue
        xs = [k[0] for k in keys]
        found = [i for i, x in enumerate(xs) if abs(x - frame) < EPS]
        scale, offset = 1.0, 0.0
        if found:
            v = keys[found[0]][1]
        elif len(keys) == 2 and abs(xs[0] - xs[1]) < EPS:
            # A new curve's coinciding keys are set up, not grown.
            if frame > xs[0]:
                keys = [(xs[0], 0.0), (frame, 1.0)]
                v = 1.0
            else:
                keys = [(frame, 0.0), (xs[0], 1.0)]
                v, scale, offset = 0.0, 0.0, 1.0
        elif frame < xs[0]:
            scale = (xs[-1] - xs[0]) / (xs[-1] - frame)
            offset = 1.0 - scale
            keys = [(frame, 0.0)] + [(x, offset + scale * y) for x, y in keys]
            v = 0.0
        elif frame > xs[-1]:
            scale = (xs[-1] - xs[0]) / (frame - xs[0])
            keys = [(x, scale * y) for x, y in keys] + [(frame, 1.0)]
            v = 1.0
        else:
            v = time_value(keys, frame)
            keys = sorted(keys + [(frame, v)])
        keys = [(x, float(f32(y))) for x, y in keys]
        chain = [(r, min(1.0, max(0.0, scale * p + offset))) for r, p in chain
                 if not (found and abs(p - v) < EPS)]
        chain.append((rec, float(f32(v)) if not found else v))
    return keys, chain


def derivatives(keys):
    n = len(keys)
    din, dout = [0.0] * n, [0.0] * n
    for i in range(1, n - 1):
        g = (keys[i + 1][1] - keys[i - 1][1]) / 2
        f = keys[i + 1][0] - keys[i - 1][0]
        f = f if f >= 0.00001 else 1.0
        din[i] = 2 * g * (keys[i][0] - keys[i - 1][0]) / f
        dout[i] = 2 * g * (keys[i + 1][0] - keys[i][0]) / f
    return din, dout


def time_value(keys, frame):
    xs = [k[0] for k in keys]
    if xs[-1] - xs[0] < EPS:
        return 0.0
    frame = min(max(frame, xs[0]), xs[-1])
    din, dout = derivatives(keys)
    i = max(j for j in range(len(keys) - 1) if xs[j] <= frame and xs[j + 1] > xs[j])
    s = (frame - xs[i]) / (xs[i + 1] - xs[i])
    y0, y3 = keys[i][1], keys[i + 1][1]
    y1, y2 = y0 + 0.333 * dout[i], y3 - 0.333 * din[i + 1]
    return ((1 - s) ** 3 * y0 + 3 * s * (1 - s) ** 2 * y1 + 3 * s * s * (1 - s) * y2 + s ** 3 * y3)


def blend_of(chain, v):
    lower = max((c for c in chain if c[1] - v < EPS), key=lambda c: c[1], default=None)
    upper = min((c for c in chain if c[1] - v >= EPS), key=lambda c: c[1], default=None)
    if lower is None:
        return [(1.0, upper[0])]
    if upper is None or v - lower[1] < EPS:
        return [(1.0, lower[0])]
    d = f32(upper[1] - lower[1])
    d = d if d >= f32(EPS) else f32(1)
    u = float(f32(v - lower[1]) / d)
    return [(1 - u, lower[0]), (u, upper[0])]


def cases():
    C, P = na.make_curve, na.make_patch
    out = [
        ("two open cubics", [(5, C(4, False, False)), (15, C(4, False, False))],
         [10, 10, 5, 15, 0, 30, 7.5, 12.49]),
        ("orders 2 and 5, rational", [(0, C(2, False, True)), (20, C(5, False, True, True))],
         [0, 3, 11, 20, 19]),
        ("closed, different orders", [(1, C(3, True, False)), (9, C(4, True, True))],
         [1, 2, 5, 9, 8]),
        ("three keys, one prepended", [(10, C(3, False, False)), (20, C(4, False, True)),
                                       (0, C(2, False, False))],
         [0, 5, 10, 15, 20, -3, 25]),
        ("earlier second fix", [(15, C(4, False, False)), (5, C(3, False, False))],
         [5, 10, 15, 6]),
        ("inner key and a replaced key", [(0, C(4, False, False)), (30, C(3, False, True)),
                                          (12, C(5, False, False)), (30, C(4, False, True))],
         [0, 6, 12, 21, 30, 29]),
        ("patches", [(2, P(3, 4, False, True)), (8, P(4, 2, False, False)),
                     (14, P(2, 3, True, True))],
         [2, 5, 8, 11, 14, 13]),
    ]
    return out


def check(name, fixes, frames, lines):
    problems = []
    at = 0

    def take():
        nonlocal at
        at += 1
        return lines[at - 1]

    keys, chain = model_keys(fixes)
    n = int(take().split()[1])
    got_keys = [tuple(float(x) for x in take().split()) for _ in range(n)]
    if len(got_keys) != len(keys) or any(abs(a[0] - b[0]) > 1e-4 or abs(a[1] - b[1]) > 1e-5
                                         for a, b in zip(got_keys, keys)):
        problems.append(f"keys {got_keys} want {keys}")
    m = int(take().split()[1])
    got_pos = [float(take()) for _ in range(m)]
    want_pos = [p for _, p in chain]
    if len(got_pos) != len(want_pos) or any(abs(a - b) > 1e-5 for a, b in zip(got_pos, want_pos)):
        problems.append(f"positions {got_pos} want {want_pos}")
    prev = math.floor(float(f32(frames[0])) + 0.5)
    for f in frames:
        _, shown, tv, rebuilt = take().split()
        rec = parse_record_line(take())
        fr = math.floor(float(f32(f)) + 0.5)
        want_rebuilt = 0 if fr == prev else 1
        prev = fr
        if float(shown) != fr or int(rebuilt) != want_rebuilt:
            problems.append(f"frame {f}: shown {shown} rebuilt {rebuilt}, want {fr} {want_rebuilt}")
        v = time_value(keys, fr)
        if abs(float(tv) - v) > 2e-5:
            problems.append(f"frame {f}: time value {tv} want {v:.7g}")
        xs = np.linspace(0, 1, 23)
        parts = blend_of(chain, float(tv))
        if rec[0] == "C":
            want = euclid(sum(w * hvalue(r, xs) for w, r in parts))
            got = euclid(hvalue(rec, xs))
        else:
            want = euclid(sum(w * hvalue(r, xs, xs) for w, r in parts))
            got = euclid(hvalue(rec, xs, xs))
        gap = float(np.max(np.abs(want - got)))
        exact = len(parts) == 1 or parts[1][0] == 0.0
        if gap > (1e-4 if exact else 5e-4):
            problems.append(f"frame {f}: shape off by {gap:.3g}")
    leaked = int(take())
    if leaked != 0:
        problems.append(f"{leaked} records left alive")
    return problems, lines[at:]


def main():
    driver = sys.argv[1]
    table = cases()
    text = []
    for _, fixes, frames in table:
        text.append(f"anim {len(fixes)}")
        for frame, rec in fixes:
            text.append(f"{frame} {rec_text(rec)}")
        text.append(f"{len(frames)} " + " ".join(str(f) for f in frames))
    res = subprocess.run([driver], input="\n".join(text) + "\n", capture_output=True, text=True,
                         timeout=100)
    if res.returncode != 0:
        print(f"driver failed with {res.returncode}\n{res.stdout[-2000:]}\n{res.stderr[-2000:]}")
        return 1
    lines = res.stdout.splitlines()
    failures = 0
    for name, fixes, frames in table:
        try:
            problems, lines = check(name, fixes, frames, lines)
        except (ValueError, IndexError) as e:
            print(f"FAIL {name}: unreadable output ({e})")
            return 1
        if problems:
            failures += 1
            print(f"FAIL {name}: " + "; ".join(problems[:6]))
    if failures:
        print(res.stderr[:3000])
    print(f"{len(table)} animations, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

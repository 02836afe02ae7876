"""Checks time-curve evaluation against an independent construction.

Random time curves (2 to 7 keys, stored in shuffled order, every mode, given
derivatives) go to the driver program given as the first argument, which
runs the operator handler, prints each key's derivatives and evaluates the
curve at a set of frames, then asks for values at new frames (inserting
keys). Here the same keys are sorted, their derivatives computed from the
mode bits, and the piecewise cubic built as a B-spline with triple knots at
the key frames; scipy's BSpline evaluates it. The values must agree, and
must lie within the rounding of the control-point thirds of scipy's cubic
Hermite spline through the keys with those derivatives.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import BSpline, CubicHermiteSpline

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from oracle_records import fmt  # noqa: E402

rng = np.random.default_rng(1127)
f32 = np.float32


class Model:
    """The keys of a time curve: frames, values, modes and derivatives."""

    def __init__(self, keys):
        order = sorted(range(len(keys)), key=lambda i: keys[i][0])
        self.x = [keys[i][0] for i in order]
        self.y = [keys[i][1] for i in order]
        self.mode = [int(keys[i][2]) for i in order]
        self.din = [keys[i][3] for i in order]
        self.dout = [keys[i][4] for i in order]
        self.update()

    def update(self):
        n = len(self.x)
        for i in range(n):
            m = self.mode[i]
            if i in (0, n - 1):
                if m & 2:
                    self.din[i] = self.dout[i] = 0.0
                continue
            if m & 2:
                self.din[i] = self.dout[i] = (self.y[i + 1] - self.y[i - 1]) / 2
            if m & 1:
                g = (self.din[i] + self.dout[i]) / 2
                f = self.x[i + 1] - self.x[i - 1]
                f = 1.0 if f < 1e-5 else f
                self.din[i] = 2 * g * (self.x[i] - self.x[i - 1]) / f
                self.dout[i] = 2 * g * (self.x[i + 1] - self.x[i]) / f

    def spline(self):
        x, y, n = self.x, self.y, len(self.x)
        knots = [x[0]] + [v for v in x for _ in range(3)] + [x[-1]]
        c = []
        for i in range(n):
            if i > 0:
                c.append(y[i] - 0.333 * self.din[i])
            c.append(y[i])
            if i < n - 1:
                c.append(y[i] + 0.333 * self.dout[i])
        return BSpline(np.array(knots), np.array(c), 3)

    def eval(self, frames):
        t = np.clip(frames, self.x[0], self.x[-1])
        return self.spline()(t)

    def hermite(self, frames):
        """The exact cubic Hermite: derivatives per span become slopes."""
        x = np.array(self.x)
        # One slope per side of each key: split the curve at the keys.
        out = np.empty(len(frames))
        t = np.clip(frames, x[0], x[-1])
        for j, f in enumerate(t):
            i = min(max(int(np.searchsorted(x, f, side="right")) - 1, 0), len(x) - 2)
            h = x[i + 1] - x[i]
            s = CubicHermiteSpline([x[i], x[i + 1]], [self.y[i], self.y[i + 1]],
                                   [self.dout[i] / h, self.din[i + 1] / h])
            out[j] = s(f)
        return out

    def ask(self, f):
        """timecurve_value_at: the key's value, or a new key."""
        n = len(self.x)
        for i in range(n):
            if abs(self.x[i] - f) <= 1e-4:
                return self.y[i]
        if f < self.x[0]:
            self.y = [1 / n + (n - 1) / n * v for v in self.y]
            at, v = 0, 0.0
        elif f > self.x[-1]:
            self.y = [(n - 1) / n * v for v in self.y]
            at, v = n, 1.0
        else:
            at = int(np.searchsorted(self.x, f))
            v = float(self.eval(np.array([f]))[0])
        self.x.insert(at, float(f32(f)))
        self.y.insert(at, float(f32(v)))
        self.mode.insert(at, 3)
        self.din.insert(at, 0.0)
        self.dout.insert(at, 0.0)
        self.update()
        return v


def main():
    driver = sys.argv[1]
    cases = []
    for _ in range(120):
        n = int(rng.integers(2, 8))
        x = np.cumsum(rng.uniform(0.5, 20.0, n)) + rng.uniform(-30, 30)
        y = np.sort(rng.uniform(0, 1, n)) if rng.random() < 0.5 else rng.uniform(0, 1, n)
        keys = [[float(f32(x[i])), float(f32(y[i])), int(rng.integers(0, 4)),
                 float(f32(rng.uniform(-1, 1))), float(f32(rng.uniform(-1, 1)))] for i in range(n)]
        if rng.random() < 0.7:
            rng.shuffle(keys)
        frames = np.concatenate([rng.uniform(x[0] - 5, x[-1] + 5, 30), x])
        inner = rng.uniform(x[0], x[-1])
        inserts = [float(f32(v)) for v in rng.permutation([inner, x[0] - rng.uniform(1, 9),
                                                            x[-1] + rng.uniform(1, 9)])]
        cases.append((keys, frames, inserts))
    text = []
    for keys, frames, inserts in cases:
        text.append(f"{len(keys)} {fmt(np.ravel(keys))} {len(frames)} {fmt(frames)} "
                    f"{len(inserts)} {fmt(inserts)}")
    run = subprocess.run([driver], input="\n".join(text) + "\n", capture_output=True, text=True,
                         timeout=60)
    if run.returncode != 0:
        print("driver failed", run.returncode, run.stderr)
        return 1
    out = run.stdout.splitlines()
    at = 0
    failures = 0
    checked = 0

    def check(ok, what):
        nonlocal failures, checked
        checked += 1
        if not ok:
            failures += 1
            if failures <= 10:
                print(what)

    for c, (keys, frames, inserts) in enumerate(cases):
        model = Model(keys)
        n = len(keys)
        got_keys = np.array([[float(v) for v in out[at + i].split()] for i in range(n)])
        at += n
        want_keys = np.column_stack([model.x, model.y, model.din, model.dout])
        err = float(np.max(np.abs(got_keys - want_keys)))
        check(err <= 1e-5, f"case {c}: keys and derivatives off by {err:.3g}\n{got_keys}\n{want_keys}")
        got = np.array([float(v) for v in out[at].split()])
        at += 1
        want = model.eval(frames)
        err = float(np.max(np.abs(got - want)))
        check(err <= 2e-5, f"case {c}: values off by {err:.3g}")
        # The thirds are rounded to 0.333: the curve stays within that rounding
        # of the exact Hermite interpolant.
        bound = 2e-3 * (1 + max(np.abs(model.din + model.dout)))
        err = float(np.max(np.abs(got - model.hermite(frames))))
        check(err <= bound, f"case {c}: {err:.3g} from the cubic Hermite spline")
        got = np.array([float(v) for v in out[at].split()])
        at += 1
        want = np.array([model.ask(f) for f in inserts])
        err = float(np.max(np.abs(got - want)))
        check(err <= 5e-5, f"case {c}: inserted values {got} expected {want}")
    if at != len(out):
        print("driver printed", len(out), "lines, read", at)
        return 1
    print(f"{checked} comparisons, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""Records on the text lines the oracle scripts exchange with their drivers,
as oracle_records.h reads and prints them, their evaluation, and the run of a
driver on request lines.

A knot vector is (order, n, closed, knots); a record is ("C", u, points) with
points of shape (n, 4), or ("P", v, u, points) with points of shape
(n_v, n_u, 4), the points homogeneous (x*w, y*w, z*w, w). On a line: "C" or
"P", per knot vector "order n closed" and its knots, then the points.

The scripts sit in the folders below this one and put it on sys.path."""
import subprocess

import numpy as np
from scipy.interpolate import BSpline


def fmt(values):
    """The numbers, exactly (repr of each as a double), space separated."""
    return " ".join(repr(float(x)) for x in np.ravel(values))


def vec_text(v):
    k, n, closed, kn = v
    return f"{k} {n} {closed} {fmt(kn)}"


def rec_text(rec):
    if rec[0] == "C":
        return f"C {vec_text(rec[1])} {fmt(rec[2])}"
    return f"P {vec_text(rec[1])} {vec_text(rec[2])} {fmt(rec[3])}"


def curve_text(order, knots, pts, closed=False):
    """A curve where a request says it is one, without its letter."""
    pts = np.asarray(pts, dtype=np.float64)
    return "%d %d %d %s %s" % (order, len(pts), 1 if closed else 0, fmt(knots), fmt(pts))


def parse_record(tokens, at=0):
    """The record starting at tokens[at], and the index after it."""
    kind = tokens[at]
    at += 1

    def vec(at):
        k, n, closed = int(tokens[at]), int(tokens[at + 1]), int(tokens[at + 2])
        kn = np.array([float(x) for x in tokens[at + 3:at + 3 + k + n]])
        return (k, n, closed, kn), at + 3 + k + n

    if kind == "C":
        u, at = vec(at)
        pts = np.array([float(x) for x in tokens[at:at + 4 * u[1]]]).reshape(u[1], 4)
        return ("C", u, pts), at + 4 * u[1]
    v, at = vec(at)
    u, at = vec(at)
    cnt = v[1] * u[1]
    pts = np.array([float(x) for x in tokens[at:at + 4 * cnt]]).reshape(v[1], u[1], 4)
    return ("P", v, u, pts), at + 4 * cnt


def parse_record_line(line):
    """A line holding one record and nothing else, or "null" (None)."""
    tokens = line.split()
    if tokens == ["null"]:
        return None
    rec, at = parse_record(tokens)
    if at != len(tokens):
        raise ValueError(f"{len(tokens) - at} numbers after the record")
    return rec


def parse_path(lines, at=0):
    """The chain of curves print_path prints, from lines[at]: a list of
    (knots, points, order), and the index of the line after it."""
    head = lines[at].split()
    assert head[0] == "curves", head
    at += 1
    curves = []
    for _ in range(int(head[1])):
        n, k = map(int, lines[at].split()[1:])
        knots = np.array(lines[at + 1].split(), float)
        pts = np.array(lines[at + 2].split(), float).reshape(n, 4)
        curves.append((knots, pts, k))
        at += 3
    return curves, at


def basis(v, x):
    """The values of the B-spline basis of knot vector v at the parameters x."""
    k, n, _, kn = v
    # Just inside the range end: at a periodic vector's end knot scipy
    # would pick the interval after it.
    hi = kn[n] - 1e-9 * (kn[n] - kn[k - 1])
    return BSpline.design_matrix(np.clip(x, kn[k - 1], hi), kn, k - 1).toarray()


def hvalue(rec, x, y=None):
    """Homogeneous values: a curve at x, a patch at the grid x (v) by y (u)."""
    if rec[0] == "C":
        return basis(rec[1], x) @ rec[2]
    return np.einsum("ai,ijc,bj->abc", basis(rec[1], x), rec[3], basis(rec[2], y))


def euclid(h):
    return h[..., :3] / h[..., 3:4]


def run_lines(driver, requests):
    """The driver's answer lines to the request lines, one each."""
    out = subprocess.run([driver], input="\n".join(requests) + "\n", capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    assert len(lines) == len(requests), (len(lines), len(requests), out.stderr)
    return lines


def answer_requests(driver, requests, fail, timeout):
    """Sends the lines of requests [(line, check)] to the driver, which
    answers each with a line, and calls check(line, numbers) on each answer,
    fail(line, answer) on one starting with "error". The driver's run; None,
    said, when it failed or answered another number of lines."""
    text = "".join(line + "\n" for line, _ in requests)
    proc = subprocess.run([driver], input=text, capture_output=True, text=True, timeout=timeout)
    if proc.returncode != 0:
        print(f"driver failed with status {proc.returncode}: {proc.stderr}")
        return None
    answers = proc.stdout.splitlines()
    if len(answers) != len(requests):
        print(f"driver answered {len(answers)} of {len(requests)} requests")
        return None
    for (line, check), answer in zip(requests, answers):
        if answer.startswith("error"):
            fail(line, answer)
            continue
        check(line, [float(x) for x in answer.split()])
    return proc


def report(failures, oracle):
    """Prints the first failures and their count; the exit status."""
    for f in failures[:20]:
        print(f)
    if failures:
        print(f"{len(failures)} disagreements with {oracle}")
        return 1
    return 0

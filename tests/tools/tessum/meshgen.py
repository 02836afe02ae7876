"""Random planar faces with holes for the tessum oracle tests.

Faces are simple polygons (star-shaped and comb-shaped outlines, star-shaped
holes) drawn in 2D, checked with shapely, and placed on a randomly tilted plane
in 3D. Vertex coordinates are float32 values written with "%.6e" and read back
the same way tessum reads them, so the tests see exactly tessum's input."""

import math
import random

import numpy as np
from shapely.geometry import Polygon
from shapely.geometry.polygon import orient


def star(rng, cx, cy, r, n, jitter=0.7):
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    return [(cx + r * (1 - jitter * rng.random()) * math.cos(a),
             cy + r * (1 - jitter * rng.random()) * math.sin(a)) for a in angles]


def comb(rng, teeth, width=20.0, height=10.0):
    """A counter-clockwise comb: a base bar with `teeth` upward teeth."""
    pts = [(0.0, 0.0), (width, 0.0)]
    step = width / (2 * teeth + 1)
    top = []
    for t in range(teeth):
        x0 = step * (2 * t + 1)
        h = height * (0.4 + 0.6 * rng.random())
        top += [(x0, 2.0), (x0, h), (x0 + step, h), (x0 + step, 2.0)]
    pts += [(width, 2.0)] + list(reversed(top)) + [(0.0, 2.0)]
    return pts


def subdivide(pts, rng, eps):
    """Adds a point on (or within eps of) the middle of some edges."""
    out = []
    for i, p in enumerate(pts):
        q = pts[(i + 1) % len(pts)]
        out.append(p)
        if rng.random() < 0.3:
            out.append(((p[0] + q[0]) / 2 + eps * rng.uniform(-1, 1), (p[1] + q[1]) / 2 + eps * rng.uniform(-1, 1)))
    return out


def plane_frame(rng):
    n = np.array([rng.gauss(0, 1) for _ in range(3)])
    if rng.random() < 0.3:  # axis-aligned planes, either side
        n = np.zeros(3)
        n[rng.randrange(3)] = rng.choice((-1.0, 1.0))
    n /= np.linalg.norm(n)
    helper = np.array([1.0, 0, 0]) if abs(n[0]) < 0.9 else np.array([0, 1.0, 0])
    e1 = np.cross(helper, n)
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(n, e1)  # e1 x e2 = n: counter-clockwise in 2D is counter-clockwise about n
    origin = np.array([rng.uniform(-50, 50) for _ in range(3)])
    return n, e1, e2, origin


def f32text(x):
    """The value as tessum will hold it: written "%.6e", read as float32."""
    return float(np.float32(float("%.6e" % x)))


def projection(plane):
    a, b, c = (abs(float(v)) for v in plane[:3])
    if b > a:
        n = 2 if c > b else 1
    else:
        n = 2 if c > a else 0
    return n, (n + 1) % 3, (n + 2) % 3


def loop_polygon(vertices, loops, plane):
    _, u, v = projection(plane)
    rings = [[(vertices[i][u], vertices[i][v]) for i in loop] for loop in loops]
    return Polygon(rings[0], rings[1:])


def random_face(rng, degenerate=False):
    """Returns (vertices, loops, plane) of one face; loops[0] is the outer
    boundary (counter-clockwise about the normal), the rest holes."""
    while True:
        if rng.random() < 0.25:
            outer = comb(rng, rng.randint(1, 6))
        else:
            outer = star(rng, 0, 0, 10, rng.randint(3, 40))
        holes = []
        base = Polygon(outer)
        if not base.is_valid:
            continue
        for _ in range(rng.choice((0, 0, 1, 2, 3, 5))):
            minx, miny, maxx, maxy = base.bounds
            for _attempt in range(20):
                cx, cy = rng.uniform(minx, maxx), rng.uniform(miny, maxy)
                h = list(reversed(star(rng, cx, cy, rng.uniform(0.3, 2.5), rng.randint(3, 12))))
                hp = Polygon(h)
                if not hp.is_valid or not base.buffer(-0.05).contains(hp):
                    continue
                if any(Polygon(o).buffer(0.05).intersects(hp) for o in holes):
                    continue
                holes.append(h)
                break
        if degenerate:
            outer = subdivide(outer, rng, rng.choice((0.0, 1e-4)))
            holes = [subdivide(h, rng, 0.0) for h in holes]
        # Outer boundary counter-clockwise, holes clockwise.
        shaped = orient(Polygon(outer, holes), 1.0)
        if not shaped.is_valid:
            continue
        loops2d = [list(shaped.exterior.coords)[:-1]] + [list(h.coords)[:-1] for h in shaped.interiors]
        n, e1, e2, origin = plane_frame(rng)
        vertices, loops = [], []
        for ring in loops2d:
            idx = []
            for x, y in ring:
                p = origin + x * e1 + y * e2
                idx.append(len(vertices))
                vertices.append(tuple(f32text(c) for c in p))
            loops.append(idx)
        plane = tuple(f32text(c) for c in list(n) + [-float(np.dot(n, origin))])
        poly = loop_polygon(vertices, loops, plane)
        if poly.is_valid and poly.area > 1e-3:
            return vertices, loops, plane


def write_mesh_text(path, meshes):
    """meshes: list of (vertices, faces) with faces a list of (loops, plane)."""
    with open(path, "w") as f:
        f.write("YOT-output 1.00\nascii_format\n%d\n" % len(meshes))
        for vertices, faces in meshes:
            f.write("0\n\n%d\n" % len(vertices))
            for v in vertices:
                f.write("% 10.6e % 10.6e % 10.6e\n" % v)
            f.write("\n%d\n" % len(faces))
            for attribute, (loops, plane) in enumerate(faces):
                f.write("%d\n% 10.6e % 10.6e % 10.6e % 10.6e\n%d\n" % ((attribute,) + tuple(plane) + (len(loops),)))
                for loop in loops:
                    f.write("%d\n%s\n" % (len(loop), "".join("%d " % i for i in loop)))
                f.write("\n")


def random_mesh(rng, nfaces, degenerate=False):
    """One mesh holding `nfaces` independent faces; returns (vertices, faces)."""
    vertices, faces = [], []
    for _ in range(nfaces):
        v, loops, plane = random_face(rng, degenerate)
        base = len(vertices)
        vertices += v
        faces.append(([[i + base for i in loop] for loop in loops], plane))
    return vertices, faces


def read_mesh_text(path):
    """Reads a text mesh file as tessum writes it: list of (vertices, faces),
    faces as (attribute, plane, loops); vertices as float32 values, as tessum
    reads them."""
    tokens = open(path).read().split()
    pos = 3  # header words and version, form word
    assert tokens[2] == "ascii_format"

    def take():
        nonlocal pos
        pos += 1
        return tokens[pos - 1]

    meshes = []
    for _ in range(int(take())):
        for _p in range(int(take())):
            take(), take()
        vertices = [tuple(float(np.float32(float(take()))) for _ in range(3)) for _v in range(int(take()))]
        faces = []
        for _f in range(int(take())):
            attribute = int(take())
            plane = tuple(float(take()) for _ in range(4))
            loops = [[int(take()) for _ in range(int(take()))] for _l in range(int(take()))]
            faces.append((attribute, plane, loops))
        meshes.append((vertices, faces))
    return meshes


def vertex_mismatches(want, got):
    """Indices of the vertices of `got` that differ from `want` by more than
    the last digit of "%.6e" (the text mesh's precision); a different count
    makes every index a mismatch."""
    if len(want) != len(got):
        return list(range(max(len(want), len(got))))
    return [i for i, (w, g) in enumerate(zip(want, got))
            if any(abs(a - b) > 1e-6 * abs(a) + 1e-30 for a, b in zip(w, g))]


def seeded(seed):
    return random.Random(seed)

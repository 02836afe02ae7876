#!/usr/bin/python3
"""Checks the polyline scripts against ezdxf's reading of the drawing, shapely's
areas and numpy's normals: polyline_oracle.py DRAWING DIR plain|normals
DIR holds poly<i>.txt, the script of the i-th POLYLINE of the drawing."""
import re
import sys

import ezdxf
import numpy as np
from shapely.geometry import LineString, Polygon, Point
from shapely.ops import unary_union

from normals_oracle import expected_face_mesh_normals, check_unit_normals

NUM = r"(-?[\d.]+(?:e[-+]?\d+)?)"
VERTEX = re.compile(r"polvertex\( (\w+) , (\d+) , point\(\s+" + NUM + r" , " + NUM + r" , " + NUM + r" \) \);")
NORMAL = re.compile(r"polnormal\( (\w+) , (\d+) , point\( " + NUM + r" , " + NUM + r" , " + NUM + r" \) \);")
TRIANGLE = re.compile(r"poltriangle\( (\w+) , (\d+)\s+, point\(\s+(-?\d+) , (-?\d+) , (-?\d+) \) \);")
HEADER = re.compile(r"(\w+) = polymesh\( (\d+) , (\d+) , ([TF]) , F \);")
LIST_POINT = re.compile(r"lijst(\d)\s*=\s*(?:lijst\d#)?\[point\(\s*" + NUM + r"\s*,\s*" + NUM + r"\s*,")
SEGMENT = re.compile(r"spline\( lijst(\d)\.(\d+) , lijst(\d)\.(\d+) , bezier1 \)([#;])")

failures = []


def fail(index, text):
    failures.append("polyline %d: %s" % (index, text))


def mesh_of(script):
    header = HEADER.search(script)
    verts = {int(m.group(2)): tuple(float(v) for v in m.group(3, 4, 5)) for m in VERTEX.finditer(script)}
    normals = {int(m.group(2)): tuple(float(v) for v in m.group(3, 4, 5)) for m in NORMAL.finditer(script)}
    tris = [tuple(int(v) for v in m.group(3, 4, 5)) for m in TRIANGLE.finditer(script)]
    nums = [int(m.group(2)) for m in TRIANGLE.finditer(script)]
    return header, np.array([verts[i] for i in sorted(verts)]), normals, tris, nums


def check_counts(index, header, verts, tris, nums):
    if header is None:
        fail(index, "no polymesh line")
        return False
    if int(header.group(2)) != len(verts) or int(header.group(3)) != len(tris):
        fail(index, "polymesh declares %s, %s; written %d, %d" % (header.group(2), header.group(3), len(verts), len(tris)))
    if nums != list(range(len(nums))):
        fail(index, "triangles not numbered 0..n-1")
    return True


def tri_area(p):
    return 0.5 * np.linalg.norm(np.cross(p[1] - p[0], p[2] - p[0]))


def check_wide(index, e, script):
    lists = {1: [], 2: []}
    for m in LIST_POINT.finditer(script):
        lists[int(m.group(1))].append((float(m.group(2)), float(m.group(3))))
    segs = [(int(a), int(b), int(c), int(d)) for a, b, c, d, _ in SEGMENT.findall(script)]
    if len(lists[1]) != len(lists[2]) or len(segs) != 2 * len(lists[1]):
        fail(index, "outline lists %d/%d with %d segments" % (len(lists[1]), len(lists[2]), len(segs)))
        return
    ring = [lists[a][i] for a, i, _, _ in segs]
    outline = Polygon(ring)
    pts = [(v.dxf.location.x, v.dxf.location.y) for v in e.vertices]
    width = e.dxf.default_start_width
    expect = LineString(pts).buffer(width / 2, cap_style=2, join_style=2, mitre_limit=8)
    if not outline.is_valid or abs(outline.area - expect.area) > 1e-4 * expect.area:
        fail(index, "outline area %g, the mitred band of the centre line %g" % (outline.area, expect.area))
    if outline.symmetric_difference(expect).area > 1e-4 * expect.area:
        fail(index, "outline differs from the mitred band")


def check_closed(index, e, script):
    pts = [(float(m.group(2)), float(m.group(3))) for m in LIST_POINT.finditer(script)]
    want = [(v.dxf.location.x, v.dxf.location.y) for v in e.vertices]
    if not np.allclose(pts, want, atol=1e-5):
        fail(index, "outline points differ from the vertices")
    segs = [(int(b), int(d)) for _, b, _, d, _ in SEGMENT.findall(script)]
    order = [a for a, _ in segs]
    if sorted(order) != list(range(len(want))) or any(segs[k][1] != segs[(k + 1) % len(segs)][0] for k in range(len(segs))):
        fail(index, "outline is not one cycle through every vertex")
    ring = Polygon([want[i] for i in order])
    if ring.exterior.is_ccw is not True:
        fail(index, "outline does not run counter-clockwise")


def check_ear(index, e, script):
    header, verts, _, tris, nums = mesh_of(script)
    if not check_counts(index, header, verts, tris, nums):
        return
    ring = [tuple(v.dxf.location) for v in e.vertices]
    poly = Polygon([(x, y) for x, y, _ in ring])
    if len(tris) != len(ring) - 2:
        fail(index, "%d triangles for %d vertices" % (len(tris), len(ring)))
    corners = {(round(x, 5), round(y, 5), round(z, 5)) for x, y, z in ring}
    if any((round(x, 5), round(y, 5), round(z, 5)) not in corners for x, y, z in verts):
        fail(index, "a triangle corner is not a vertex of the polygon")
    shapes = [Polygon(verts[list(t), :2]) for t in tris]
    total = sum(s.area for s in shapes)
    if abs(total - poly.area) > 1e-6 * poly.area:
        fail(index, "triangle areas sum to %g, the polygon's is %g" % (total, poly.area))
    if unary_union(shapes).symmetric_difference(poly).area > 1e-6 * poly.area:
        fail(index, "triangles do not cover the polygon")
    if any(not poly.buffer(1e-9).contains(Point(s.centroid)) for s in shapes):
        fail(index, "a triangle lies outside the polygon")


def grid_triangles(m, n, closed_m, closed_n, p):
    """The grid's triangles, every strip wound like the inner cells."""
    tris = []

    def add(a, b, c):
        pa, pb, pc = map(tuple, (p[a], p[b], p[c]))
        if pa != pb and pa != pc and pb != pc:
            tris.append((a, b, c))

    for r in range(m - 1):
        for c in range(n - 1):
            a, b, e, f = r * n + c, (r + 1) * n + c, (r + 1) * n + c + 1, r * n + c + 1
            add(a, b, e)
            add(e, f, a)
    if closed_m:
        base = (m - 1) * n
        for c in range(n - 1):
            add(base + c, c, c + 1)
            add(c + 1, base + c + 1, base + c)
    if closed_n:
        for r in range(m - 1):
            add((r + 1) * n - 1, (r + 2) * n - 1, (r + 1) * n)
            add((r + 1) * n, r * n, (r + 1) * n - 1)
    return tris


def check_polymesh(index, e, script, normals):
    header, verts, norms, tris, nums = mesh_of(script)
    if not check_counts(index, header, verts, tris, nums):
        return
    m, n = e.dxf.m_count, e.dxf.n_count
    want = np.array([tuple(v.dxf.location) for v in e.vertices], dtype=np.float32)
    if verts.shape != want.shape or not np.allclose(verts, want, atol=2e-6):
        fail(index, "vertices differ from ezdxf's")
        return
    expect = grid_triangles(m, n, e.is_m_closed, e.is_n_closed, want)
    if tris != expect:
        fail(index, "triangles differ from the grid's")
    if not normals:
        if norms:
            fail(index, "normals without -n")
        return
    if header.group(4) != "T" or len(norms) != len(verts):
        fail(index, "normals missing")
        return
    nv = np.array([norms[i] for i in range(len(verts))])
    check_unit_normals(nv, lambda t: fail(index, t))
    # Each vertex: the sum of the unit normals of the grid triangles around
    # it, normalised; vertices at one position (the seam) share the
    # normalised sum of theirs. The grid's cells here include every wrapped
    # one: the closing strips and, closed both ways, the corner cell between
    # the last row and column and the first, whose triangles the mesh itself
    # leaves out.
    w64 = want.astype(np.float64)
    acc = np.zeros((len(want), 3))
    rows = range(m if e.is_m_closed else m - 1)
    cols = range(n if e.is_n_closed else n - 1)
    for r in rows:
        for c in cols:
            a, b = r * n + c, (r + 1) % m * n + c
            e_, f = (r + 1) % m * n + (c + 1) % n, r * n + (c + 1) % n
            for t in ((a, b, e_), (e_, f, a)):
                k = np.cross(w64[t[0]] - w64[t[2]], w64[t[1]] - w64[t[2]])
                length = np.linalg.norm(k)
                if length > 0:
                    acc[list(t)] += k / length
    unit = acc / np.maximum(np.linalg.norm(acc, axis=1, keepdims=True), 1e-30)
    groups = {}
    for i, p in enumerate(map(tuple, want)):
        groups.setdefault(p, []).append(i)
    for members in groups.values():
        s = unit[members].sum(axis=0)
        s /= np.linalg.norm(s)
        unit[members] = s
    if not np.allclose(nv, unit, atol=2e-5):
        fail(index, "normals differ from the averaged grid triangle normals (largest %g)" % np.abs(nv - unit).max())
    # A flat mesh: every normal is perpendicular to every triangle's edges.
    edges = np.array([w64[b] - w64[a] for a, b, _ in tris] + [w64[c] - w64[b] for _, b, c in tris])
    if np.linalg.matrix_rank(edges, tol=1e-6) == 2:
        worst = np.abs(nv @ (edges / np.linalg.norm(edges, axis=1, keepdims=True)).T).max()
        if worst > 1e-5:
            fail(index, "normals of a flat mesh are not perpendicular to it (%g)" % worst)


def check_polyface(index, e, script, normals):
    header, verts, norms, tris, nums = mesh_of(script)
    if not check_counts(index, header, verts, tris, nums):
        return
    # ezdxf hands each face with its face record last: only the vertices count.
    faces = [np.array([tuple(v.dxf.location) for v in f if v.dxf.flags & 64], dtype=np.float64) for f in e.faces()]
    want_area = sum(tri_area(f[[0, j, j + 1]]) for f in faces for j in range(1, len(f) - 1))
    got_area = sum(tri_area(verts[list(t)]) for t in tris)
    if abs(got_area - want_area) > 1e-6 * want_area:
        fail(index, "triangle area %g, the faces' %g (a quad must keep both halves)" % (got_area, want_area))
    want_tris = sorted(tuple(sorted(map(tuple, f[[0, j, j + 1]].round(5)))) for f in faces for j in range(1, len(f) - 1))
    got_tris = sorted(tuple(sorted(map(tuple, verts[list(t)].round(5)))) for t in tris)
    if want_tris != got_tris:
        fail(index, "triangles differ from the faces")
    if not normals:
        return
    if len(norms) != len(verts):
        fail(index, "normals missing")
        return
    nv = np.array([norms[i] for i in range(len(verts))])
    check_unit_normals(nv, lambda t: fail(index, t))
    # Through the face mesh builder: each triangle is a face whose fourth
    # corner repeats the third, so the third corner takes its normal twice.
    corners = [[verts[t[0]], verts[t[1]], verts[t[2]], verts[t[2]]] for t in tris]
    expect = expected_face_mesh_normals(corners, verts)
    if not np.allclose(nv, expect, atol=2e-5):
        fail(index, "normals differ from the averaged face normals (largest %g)" % np.abs(nv - expect).max())


def main():
    doc = ezdxf.readfile(sys.argv[1])
    normals = sys.argv[3] == "normals"
    polylines = [e for e in doc.modelspace() if e.dxftype() == "POLYLINE"]
    for i, e in enumerate(polylines):
        script = open("%s/poly%d.txt" % (sys.argv[2], i)).read()
        flags = e.dxf.flags
        if e.is_poly_face_mesh:
            check_polyface(i, e, script, normals)
        elif e.is_polygon_mesh:
            check_polymesh(i, e, script, normals)
        elif flags & 8:
            check_ear(i, e, script)
        elif flags == 1:
            check_closed(i, e, script)
        elif flags in (0, 4):
            check_wide(i, e, script)
        else:
            fail(i, "kind %d not covered" % flags)
    for f in failures:
        print(f)
    print("%d polylines checked, %d failures" % (len(polylines), len(failures)))
    sys.exit(1 if failures else 0)


main()

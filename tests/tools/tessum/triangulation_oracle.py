"""Checks tessum's triangulation with shapely.

For random simple polygons with holes on tilted planes (and near-degenerate
ones: points on or next to edges), `tessum -v -a` must give, for each face,
every triangle of the merged loop list (none lost), triangles whose areas add
up to the polygon's area, each lying inside the polygon and turning the outer
boundary's way. The triangles are built from tessum's output vertices, and
every output vertex must equal the input vertex of the same index."""

import os
import subprocess
import sys
import tempfile

from shapely.geometry import Polygon

import meshgen


def check(tessum, seed, nfaces, degenerate):
    rng = meshgen.seeded(seed)
    vertices, faces = meshgen.random_mesh(rng, nfaces, degenerate)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.yxm"), os.path.join(tmp, "out.yxm")
        meshgen.write_mesh_text(src, [(vertices, faces)])
        run = subprocess.run([tessum, "-v", "-a", "-i", src, "-o", dst], capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            print("tessum failed:", run.stderr)
            return 1
        (out_vertices, out_faces), = meshgen.read_mesh_text(dst)
    assert len(out_faces) == len(faces)
    # Triangulation changes faces only: every vertex comes out where it went in.
    moved = meshgen.vertex_mismatches(vertices, out_vertices)
    if moved:
        print("seed %d: %d vertices changed, first %d: %s became %s" % (
            seed, len(moved), moved[0], vertices[moved[0]] if moved[0] < len(vertices) else None,
            out_vertices[moved[0]] if moved[0] < len(out_vertices) else None))
        return 1
    for number, ((loops, plane), (attribute, _plane, triangles)) in enumerate(zip(faces, out_faces)):
        poly = meshgen.loop_polygon(vertices, loops, plane)
        _, u, v = meshgen.projection(plane)
        entries = len(loops[0]) if len(loops) == 1 else sum(len(l) + 2 for l in loops) - 1
        problems = []
        if attribute != number:
            problems.append("attribute %d" % attribute)
        if len(triangles) != entries - 2 or any(len(t) != 3 for t in triangles):
            problems.append("%d triangles for %d entries" % (len(triangles), entries))
        outer_sign = 1 if Polygon(poly.exterior).exterior.is_ccw else -1
        tris = [Polygon([(out_vertices[i][u], out_vertices[i][v]) for i in t]) for t in triangles]
        scale = max(poly.bounds[2] - poly.bounds[0], poly.bounds[3] - poly.bounds[1])
        tiny = 1e-9 * scale * scale
        total = sum(t.area for t in tris)
        if abs(total - poly.area) > 1e-6 * poly.area + 1e-5 * scale:
            problems.append("triangle areas %.9g, polygon %.9g" % (total, poly.area))
        grown = poly.buffer(1e-5 * scale)
        for t, idx in zip(tris, triangles):
            if t.area <= tiny:
                continue
            if not grown.contains(t):
                problems.append("triangle %s outside" % (idx,))
            if (1 if t.exterior.is_ccw else -1) != outer_sign:
                problems.append("triangle %s turned" % (idx,))
        if problems:
            failures += 1
            print("seed %d face %d (%d loops): %s" % (seed, number, len(loops), "; ".join(problems[:4])))
            print("  loops:", [[vertices[i][u:] + vertices[i][:u] for i in l][:3] for l in loops][:2])
    return failures


def main():
    tessum = sys.argv[1]
    failures = check(tessum, 1, 300, False) + check(tessum, 2, 300, True) + check(tessum, 3, 300, True)
    print("faces failing:", failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

"""Reads tessum's DXF output back with ezdxf.

Random meshes with holed faces go through `tessum -d` (DXF) and `tessum -v -a`
(the same triangles as a text mesh file). The drawing must carry the $MENU
marker, hold one 3DFACE per triangle on layer QDR-<mesh number>, in order, with
corners i, j, k, k at the input mesh's vertex coordinates (printed with six
decimals)."""

import os
import subprocess
import sys
import tempfile

import ezdxf

import meshgen


def main():
    tessum = sys.argv[1]
    rng = meshgen.seeded(7)
    meshes = [meshgen.random_mesh(rng, 30), meshgen.random_mesh(rng, 1), meshgen.random_mesh(rng, 20, True)]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.yxm")
        meshgen.write_mesh_text(src, meshes)
        for args, out in ((["-d"], "out.dxf"), (["-v", "-a"], "tri.yxm")):
            run = subprocess.run([tessum] + args + ["-i", src, "-o", os.path.join(tmp, out)],
                                 capture_output=True, text=True, timeout=120)
            if run.returncode != 0:
                print("tessum", args, "failed:", run.stderr)
                sys.exit(1)
        doc = ezdxf.readfile(os.path.join(tmp, "out.dxf"))
        triangulated = meshgen.read_mesh_text(os.path.join(tmp, "tri.yxm"))

    menu = doc.header.get("$MENU")
    if menu != "MORV_dxf_outfile":
        problems.append("$MENU is %r" % (menu,))
    faces = [e for e in doc.modelspace() if e.dxftype() == "3DFACE"]
    others = [e.dxftype() for e in doc.modelspace() if e.dxftype() != "3DFACE"]
    if others:
        problems.append("other entities: %s" % sorted(set(others)))
    # The triangles (indices) come from tessum's text output; the corners they
    # must have come from the input mesh.
    for m, ((vertices, _faces), (out_vertices, _out)) in enumerate(zip(meshes, triangulated)):
        moved = meshgen.vertex_mismatches(vertices, out_vertices)
        if moved:
            problems.append("mesh %d: %d vertices changed in the text output" % (m, len(moved)))
    expected = [(m, meshes[m][0], tri) for m, (_vertices, mfaces) in enumerate(triangulated)
                for _attr, _plane, loops in mfaces for tri in loops]
    if len(faces) != len(expected):
        problems.append("%d 3DFACEs for %d triangles" % (len(faces), len(expected)))
    for face, (m, vertices, tri) in zip(faces, expected):
        if face.dxf.layer != "QDR-%d" % m:
            problems.append("layer %s for mesh %d" % (face.dxf.layer, m))
        want = [vertices[i] for i in (tri[0], tri[1], tri[2], tri[2])]
        got = [tuple(face.dxf.get("vtx%d" % c)) for c in range(4)]
        for w, g in zip(want, got):
            # The text mesh has 7 significant digits, the DXF six decimals.
            if any(abs(a - b) > 1e-6 + 1e-6 * abs(a) for a, b in zip(w, g)):
                problems.append("corner %s, want %s (triangle %s of mesh %d)" % (g, w, tri, m))
                break
    for p in problems[:20]:
        print(p)
    print("3DFACEs read:", len(faces), "problems:", len(problems))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

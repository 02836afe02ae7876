#!/usr/bin/python3
"""Checks the per-layer 3D-face meshes of a brannik script written with -n
against the drawing read by ezdxf: normals_check.py DRAWING SCRIPT

For every layer mesh: the vertices are the layer's distinct face corners in
order of first appearance, walking the faces from the last one read; every
normal is of unit length, equals the normalised sum of the face normals of
the face corners on its vertex (computed here with numpy), and is
perpendicular to every face around a vertex whose faces lie in one plane."""
import re
import sys

import ezdxf
import numpy as np

from normals_oracle import expected_face_mesh_normals, face_normal, check_unit_normals

NUM = r"(-?[\d.]+(?:e[-+]?\d+)?)"
HEAD = re.compile(r"^yotpol = polymesh\( (\d+) , (\d+) , ([TF]) , F \);$")
VERTEX = re.compile(r"^polvertex\( yotpol , (\d+) , point\( " + NUM + " , " + NUM + " , " + NUM + r" \) \);$")
NORMAL = re.compile(r"^polnormal\( yotpol , (\d+) , point\( " + NUM + " , " + NUM + " , " + NUM + r" \) \);$")
LAYER_LINE = re.compile(r"^Layer(\d{4}) = \[\);   LayerName = LayerName#\['(.*)'\);$")
ADDED = re.compile(r'^printdxferror\( "add solid to Layer (\d+) of \d+"\);$')

failures = []


def meshes(lines):
    """(layer index, vertices, normals) of every yotpol mesh of the script."""
    out = []
    i = 0
    while i < len(lines):
        m = HEAD.match(lines[i])
        if not m:
            i += 1
            continue
        verts, norms = [], []
        i += 1
        while i < len(lines) and not ADDED.match(lines[i]):
            v = VERTEX.match(lines[i])
            n = NORMAL.match(lines[i])
            if v:
                verts.append([float(x) for x in v.group(2, 3, 4)])
            if n:
                norms.append([float(x) for x in n.group(2, 3, 4)])
            i += 1
        out.append((int(ADDED.match(lines[i]).group(1)), m, np.array(verts), np.array(norms)))
    return out


def main():
    doc = ezdxf.readfile(sys.argv[1])
    lines = open(sys.argv[2]).read().split("\n")
    names = {int(m.group(1)): m.group(2) for m in map(LAYER_LINE.match, lines) if m}
    found = meshes(lines)
    if not found:
        failures.append("no layer mesh in the script")
    for layer, head, verts, norms in found:
        what = "layer %s" % names[layer]
        faces = [[np.float32(c) for c in (f.dxf.vtx0, f.dxf.vtx1, f.dxf.vtx2, f.dxf.vtx3)]
                 for f in doc.modelspace().query("3DFACE") if f.dxf.layer == names[layer]]
        order = {}
        for face in reversed(faces):
            for c in face:
                order.setdefault(tuple(c), len(order))
        want = np.array(list(order.keys()), dtype=np.float64)
        if head.group(3) != "T" or verts.shape != want.shape or norms.shape != want.shape:
            failures.append("%s: %d vertices and %d normals, %d corners" % (what, len(verts), len(norms), len(want)))
            continue
        if np.abs(verts - want).max() > 5e-7:
            failures.append("%s: vertices are not the corners in order" % what)
        check_unit_normals(norms, lambda t: failures.append(what + ": " + t))
        expect = expected_face_mesh_normals(faces, want)
        worst = np.abs(norms - expect).max()
        if worst > 2e-6:
            failures.append("%s: normals differ from the averaged face normals by %g" % (what, worst))
        # Around a vertex whose faces lie in one plane, the normal is
        # perpendicular to that plane's edges.
        for i, p in enumerate(want):
            around = [f for f in faces if any(tuple(c) == tuple(np.float32(p)) for c in f)]
            ns = [face_normal(f) for f in around]
            if any(np.linalg.norm(np.cross(ns[0], n)) > 1e-6 for n in ns) or np.linalg.norm(ns[0]) == 0:
                continue
            for f in around:
                for a in range(4):
                    e = np.asarray(f[(a + 1) % 4], float) - np.asarray(f[a], float)
                    if np.linalg.norm(e) > 0 and abs(np.dot(norms[i], e / np.linalg.norm(e))) > 2e-6:
                        failures.append("%s: normal %d is not perpendicular to its flat faces" % (what, i))
                        break
    for f in failures:
        print(f)
    print("%d meshes checked, %d failures" % (len(found), len(failures)))
    sys.exit(1 if failures else 0)


main()

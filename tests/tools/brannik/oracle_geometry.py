#!/usr/bin/python3
"""Compares the numbers of a brannik script with ezdxf's reading of the drawing.

Usage: oracle_geometry.py drawing.dxf script.prx

The script's numbers are parsed back out of its lines; every point is taken
through the axis change that the script's closing line applies, and compared
with the drawing's point taken through the documented axis change (a rotation
by -90 degrees about x and a scale by 0.01, left out for drawings whose $MENU
begins with "MORV_dxf_outfile"). Each layer's colour line is checked against
ezdxf's colour of the layer. Exits 1 and lists the differences on failure.
"""
import math
import re
import sys

import ezdxf
import numpy as np
from scipy.spatial.transform import Rotation

NUM = r"(-?[0-9.]+(?:e[-+]?[0-9]+)?)"
failures = []


def check_name(what, got, expected):
    if got != expected:
        failures.append(f"{what}: script {got!r} drawing {expected!r}")


def check(what, got, expected, tol=1e-6):
    got = np.asarray(got, dtype=float)
    expected = np.asarray(expected, dtype=float)
    if got.shape != expected.shape or not np.allclose(got, expected, atol=tol, rtol=1e-6):
        failures.append(f"{what}: script {got.tolist()} drawing {expected.tolist()}")


def script_axis_change(script):
    """The transform that the script's closing line applies to the drawing."""
    m = re.search(r"^sol = rotate\(lx," + NUM + r"\)@scale\(o," + NUM + r"\)@Makeglobsol\(\);$",
                  script, re.M)
    if not m:
        assert re.search(r"^sol = Makeglobsol\(\);$", script, re.M), "no closing line"
        return np.eye(3)
    a = math.radians(float(m.group(1)))
    s = float(m.group(2))
    rx = np.array([[1, 0, 0], [0, math.cos(a), -math.sin(a)], [0, math.sin(a), math.cos(a)]])
    return s * rx


def documented_axis_change(doc):
    menu = str(doc.header.get("$MENU", ""))
    if menu.startswith("MORV_dxf_outfile"):
        return np.eye(3)
    return 0.01 * Rotation.from_euler("x", -90, degrees=True).as_matrix()


def chunks(script):
    """Script lines grouped per solid: each ends with the line adding sol to a layer."""
    out, cur, in_macro = [], [], False
    for line in script.split("\n"):
        # Block macros hold the block's own solids, not the drawing's.
        if re.match(r'^Func\d+ = "', line):
            in_macro = True
        if in_macro:
            if "blncboom( Block" in line:
                in_macro, cur = False, []
            continue
        cur.append(line)
        m = re.match(r"^ Layer(\d{4}) = Layer\1#\[sol\);$", line)
        if m:
            out.append((int(m.group(1)), cur))
            cur = []
    return out


def find(lines, pattern):
    for line in lines:
        m = re.match(pattern, line)
        if m:
            return [float(g) for g in m.groups()]
    return None


def scale_of(lines):
    s = find(lines, r"^scale\( o , " + NUM + r" \)@sol;$")
    if s:
        return [s[0]] * 3
    out = []
    for axis in ("lx", "ly", "lz"):
        v = find(lines, r"^scale\(" + axis + "," + NUM + r" \)@$")
        out.append(v[0] if v else 1.0)
    return out


def neutral(values):
    return [1.0 if v in (0.0, 1.0) else v for v in values]


def main():
    dxf_path, script_path = sys.argv[1], sys.argv[2]
    doc = ezdxf.readfile(dxf_path)
    script = open(script_path, encoding="latin-1").read()
    S = script_axis_change(script)
    D = documented_axis_change(doc)

    def point(what, got, expected):
        check(what, S @ np.asarray(got, float), D @ np.asarray(expected, float))

    layer_names = dict((int(i), n) for i, n in re.findall(
        r"^Layer(\d{4}) = \[\);   LayerName = LayerName#\['(.*)'\);$", script, re.M))
    solids = chunks(script)
    meshes = [(i, c) for i, c in solids if any(l.startswith("yotpol = polymesh(") for l in c)]
    singles = [(i, c) for i, c in solids if (i, c) not in meshes]
    faces = {}
    k = 0

    def next_solid(kind):
        nonlocal k
        if k >= len(singles):
            failures.append(f"{kind}: no solid left in the script")
            return None, []
        k += 1
        return singles[k - 1]

    for e in doc.modelspace():
        kind = e.dxftype()
        if kind == "3DFACE":
            faces.setdefault(e.dxf.layer, []).append([tuple(e.dxf.get(f"vtx{i}")) for i in range(4)])
            continue
        if kind in ("POINT", "POLYLINE") or (kind == "LINE" and e.dxf.thickness == 0):
            continue
        if kind == "INSERT":
            if doc.blocks.get(e.dxf.name) is None or not any(
                    x.dxftype() != "LINE" or x.dxf.thickness != 0 for x in doc.blocks.get(e.dxf.name)):
                continue   # a block without solids is not inserted
            # An array insert is written column by column: compare the instances
            # as a set ordered by position.
            expected, got = [], []
            for vi in e.multi_insert():
                layer, lines = next_solid(kind)
                if layer is None:
                    return
                check_name("INSERT layer", layer_names[layer], e.dxf.layer)
                t = find(lines, r"^translate\( " + NUM + " , " + NUM + " , " + NUM + r" \)@sol;$") or [0, 0, 0]
                rot = find(lines, r"^rotate\( lz , " + NUM + r" \)@sol; $")
                got.append(list(S @ np.asarray(t, float)) + neutral(scale_of(lines)) + [rot[0] if rot else 0.0])
                expected.append(list(D @ np.asarray(vi.dxf.insert, float))
                                + neutral([vi.dxf.xscale, vi.dxf.yscale, vi.dxf.zscale]) + [vi.dxf.rotation])
            check("INSERT instances", sorted(np.round(got, 6).tolist()), sorted(np.round(expected, 6).tolist()))
            continue
        layer, lines = next_solid(kind)
        if layer is None:
            return
        check_name(kind + " layer", layer_names[layer], e.dxf.layer)
        if kind == "LINE":
            t = e.dxf.thickness
            ext = np.asarray(e.dxf.extrusion, float)
            s, f = np.asarray(e.dxf.start, float), np.asarray(e.dxf.end, float)
            got = [find(lines, r"^polvertex\( yotpol, %d , point\( " % i + NUM + " , " + NUM + " , " + NUM + r" \) \);$")
                   for i in range(4)]
            for i, p in enumerate([s, f, s + t * ext, f + t * ext]):
                point(f"LINE vertex {i}", got[i], p)
        elif kind == "CIRCLE":
            point("CIRCLE centre", find(lines, r"^translate\( " + NUM + " , " + NUM + " , " + NUM + r" \)@sol;$") or [0, 0, 0],
                  e.dxf.center)
            check("CIRCLE radius and height", neutral(scale_of(lines)), neutral([e.dxf.radius, e.dxf.radius, e.dxf.thickness]))
        elif kind == "ARC":
            cx, cy, r, a, d = find(lines, r"^ arc1 = spline\( point\(" + NUM + "," + NUM + r",0\.0\),point\(" + NUM
                                   + r",0,0\),point\(" + NUM + "," + NUM + r",0\),6 \);$")
            point("ARC centre", [cx, cy, 0], [e.dxf.center[0], e.dxf.center[1], 0])
            check("ARC radius", r, e.dxf.radius)
            check("ARC start", a, math.radians(e.dxf.start_angle))
            check("ARC sweep", d, math.radians((e.dxf.end_angle - e.dxf.start_angle) % 360))
        elif kind in ("SOLID", "TRACE"):
            got = [find(lines, r"^p000%d = point\( " % i + NUM + " , " + NUM + " , " + NUM + r" \);$") for i in range(4)]
            order = [0, 1, 3, 2] if kind == "SOLID" else [0, 1, 2, 3]
            for i, j in enumerate(order):
                v = e.dxf.get(f"vtx{j}")
                point(f"{kind} corner {j}", got[i], [v[0], v[1], 0])
        elif kind == "TEXT":
            point("TEXT position", find(lines, r"^translate\( " + NUM + " , " + NUM + " , " + NUM + r" \)@sol;$"),
                  e.dxf.insert)
            sx, sy, _ = scale_of(lines)
            check("TEXT height", [sx, sy], [e.dxf.height, e.dxf.height])
            rot = find(lines, r"^rotate\( lz , " + NUM + r" \)@sol; $")
            check("TEXT rotation", rot[0] if rot else 0.0, e.dxf.rotation)
    if k != len(singles):
        failures.append(f"{len(singles) - k} solids in the script that the drawing does not have")

    # 3D faces: one mesh per layer, two triangles per face unless degenerate.
    by_layer = {layer_names[i]: c for i, c in meshes}
    check_name("layers with faces", sorted(by_layer), sorted(faces))
    for layer, corner_list in faces.items():
        lines = by_layer.get(layer, [])
        verts, tris = {}, []
        for line in lines:
            m = re.match(r"^polvertex\( yotpol , (\d+) , point\( " + NUM + " , " + NUM + " , " + NUM + r" \) \);$", line)
            if m:
                verts[int(m.group(1))] = S @ np.array([float(g) for g in m.groups()[1:]])
            m = re.match(r"^poltriangle\( yotpol , \d+ , point\( (\d+) , (\d+) , (\d+) \) \);$", line)
            if m:
                tris.append([int(g) for g in m.groups()])
        got = sorted(tuple(np.round(np.concatenate([verts[i] for i in t]), 6)) for t in tris)
        expected = []
        for c in corner_list:
            for t in ((0, 1, 2), (2, 3, 0)):
                p = [c[i] for i in t]
                if len({p[0], p[1], p[2]}) == 3:
                    expected.append(tuple(np.round(np.concatenate([D @ np.asarray(q, float) for q in p]), 6)))
        expected.sort()
        if len(got) != len(expected):
            failures.append(f"layer {layer}: {len(got)} triangles, drawing has {len(expected)}")
        else:
            check(f"layer {layer} triangles", got, expected)
        unique = {tuple(v) for c in corner_list for v in c}
        check(f"layer {layer} vertex count", len(verts), len(unique), 0)


def check_colours(doc, script):
    """Every layer of the script but the one named "0" has one colour line,
    with the tens and units of ezdxf's colour of that layer (0 for a layer
    the LAYER table does not list); layer "0" has none."""
    names = re.findall(r"^Layer(\d{4}) = \[\);   LayerName = LayerName#\['(.*)'\);$", script, re.M)
    lines = {m.group(2): (int(m.group(1)), int(m.group(3)), int(m.group(4)))
             for m in re.finditer(r"^Layer(\d{4}) _= nill \? 0 : \(sol\.'(.*)' \)#GetYOTAttrb\((\d+),(\d+),",
                                  script, re.M)}
    table = {layer.dxf.name: abs(layer.dxf.color) for layer in doc.layers}
    for index, name in names:
        if name == "0":
            if name in lines:
                failures.append("layer 0 has a colour line")
            continue
        if name not in lines:
            failures.append(f"layer {name!r} has no colour line")
            continue
        colour = table.get(name, 0)
        check(f"layer {name!r} colour line", lines[name], (int(index), colour // 10, colour % 10), 0)


main()
check_colours(ezdxf.readfile(sys.argv[1]), open(sys.argv[2], encoding="latin-1").read())
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")

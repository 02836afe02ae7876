#!/usr/bin/python3
"""Writes a drawing with one POLYLINE of every kind, made with ezdxf:
polyline_drawing.py OUT.dxf"""
import math
import sys

import ezdxf

doc = ezdxf.new("R12")
msp = doc.modelspace()
for name in ("WIDE", "MESH", "FACES"):
    doc.layers.new(name)

# Open wide 2D polyline (flags 0): a zigzag of constant width.
msp.add_polyline2d([(0, 0), (10, 0), (14, 6), (20, 2), (26, 9)],
                   dxfattribs={"layer": "WIDE", "default_start_width": 1.0, "default_end_width": 1.0,
                               "thickness": 2.5})
# Closed 2D polyline (flags 1), concave, clockwise.
msp.add_polyline2d([(0, 0), (0, 5), (3, 2), (6, 5), (6, 0), (3, -1)], close=True,
                   dxfattribs={"layer": "WIDE"})
# Spline-fit 2D polyline with a width (flags 4).
pl = msp.add_polyline2d([(0, 0), (5, 1), (9, -2), (15, 0)],
                        dxfattribs={"layer": "WIDE", "default_start_width": 0.6, "default_end_width": 0.6})
pl.dxf.flags = 4
# Closed 3D polygons (flags 9): a star and an L, both concave.
star = []
for k in range(10):
    r = 5.0 if k % 2 == 0 else 2.0
    a = 2 * math.pi * k / 10
    star.append((round(r * math.cos(a), 4), round(r * math.sin(a), 4), 2.0))
msp.add_polyline3d(star, close=True)
msp.add_polyline3d([(0, 0, 1), (4, 0, 1), (4, 1, 1), (1, 1, 1), (1, 3, 1), (0, 3, 1)], close=True)
# Polygon meshes: open and bent, closed in both directions (a torus), flat and tilted.
mesh = msp.add_polymesh((4, 5), dxfattribs={"layer": "MESH"})
for m in range(4):
    for n in range(5):
        mesh.set_mesh_vertex((m, n), (m * 2.0, n * 1.5, 0.3 * m * m - 0.2 * n * n))
torus = msp.add_polymesh((6, 8), dxfattribs={"layer": "MESH"})
torus.close(True, True)
for m in range(6):
    for n in range(8):
        u, v = 2 * math.pi * m / 6, 2 * math.pi * n / 8
        torus.set_mesh_vertex((m, n), (round((4 + math.cos(v)) * math.cos(u), 5),
                                       round((4 + math.cos(v)) * math.sin(u), 5), round(math.sin(v), 5)))
flat = msp.add_polymesh((3, 4), dxfattribs={"layer": "MESH"})
for m in range(3):
    for n in range(4):
        x, y = m * 1.0 + 0.1 * n * n, n * 1.0
        flat.set_mesh_vertex((m, n), (x, y, 0.5 * x + 0.25 * y))
# A small mesh closed both ways, irregular, and an open one whose first row
# is one point (a pole): the normals at the corner cell and at the pole.
small = msp.add_polymesh((3, 4), dxfattribs={"layer": "MESH"})
small.close(True, True)
for m in range(3):
    for n in range(4):
        u, v = 2 * math.pi * m / 3, 2 * math.pi * n / 4
        r = 3 + 0.5 * m + math.cos(v + 0.3 * m)
        small.set_mesh_vertex((m, n), (round(r * math.cos(u), 4), round(r * math.sin(u), 4),
                                       round(math.sin(v) + 0.2 * n, 4)))
cone = msp.add_polymesh((3, 5), dxfattribs={"layer": "MESH"})
for m in range(3):
    for n in range(5):
        a = 2 * math.pi * n / 5
        cone.set_mesh_vertex((m, n), (round(m * math.cos(a), 4), round(m * math.sin(a), 4), 2.0 - m))
# Polyface meshes: a box of quads, and triangles.
box = msp.add_polyface(dxfattribs={"layer": "FACES"})
c = [(0, 0, 0), (2, 0, 0), (2, 3, 0), (0, 3, 0), (0, 0, 1), (2, 0, 1), (2, 3, 1), (0, 3, 1)]
for f in ((0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)):
    box.append_face([c[i] for i in f])
box.optimize()
tri = msp.add_polyface(dxfattribs={"layer": "FACES"})
for f in (((0, 0, 0), (1, 0, 0), (0, 1, 0)), ((1, 0, 0), (1, 1, 0.5), (0, 1, 0)), ((0, 0, 0), (0, 1, 0), (-1, 0.5, 1))):
    tri.append_face(f)
tri.optimize()
doc.saveas(sys.argv[1])

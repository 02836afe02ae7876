#!/usr/bin/python3
"""Writes a drawing of random entities with ezdxf: random_drawing.py SEED OUT.dxf"""
import random
import sys

import ezdxf

rng = random.Random(int(sys.argv[1]))
doc = ezdxf.new("R12")
msp = doc.modelspace()
layers = ["0", "A", "B-2", "c c"]


def r(lo=-50.0, hi=50.0):
    return round(rng.uniform(lo, hi), 4)


def p3():
    return (r(), r(), r())


for _ in range(60):
    attrs = {"layer": rng.choice(layers)}
    kind = rng.randrange(7)
    if kind == 0:
        attrs["thickness"] = r(0.1, 5)
        msp.add_line(p3(), p3(), dxfattribs=attrs)
    elif kind == 1:
        attrs["thickness"] = rng.choice([0, r(0.1, 3)])
        msp.add_circle((r(), r(), r()), r(0.1, 9), dxfattribs=attrs)
    elif kind == 2:
        msp.add_arc((r(), r(), 0), r(0.1, 9), r(0, 360), r(0, 360), dxfattribs=attrs)
    elif kind == 3:
        msp.add_solid([(r(), r()) for _ in range(4)], dxfattribs=attrs)
    elif kind == 4:
        msp.add_trace([(r(), r()) for _ in range(4)], dxfattribs=attrs)
    elif kind == 5:
        attrs.update(height=r(0.5, 4), rotation=r(0, 359), insert=p3())
        msp.add_text("T%d" % rng.randrange(100), dxfattribs=attrs)
    else:
        # faces on a grid so that corners are shared
        x, y = rng.randrange(5), rng.randrange(5)
        z = [float(rng.randrange(3)) for _ in range(4)]
        msp.add_3dface([(x, y, z[0]), (x + 1, y, z[1]), (x + 1, y + 1, z[2]), (x, y + 1, z[3])],
                       dxfattribs=attrs)
doc.saveas(sys.argv[2])

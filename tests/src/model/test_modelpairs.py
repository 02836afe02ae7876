"""Model pairs written by an independent writer (modelpair.py, from the file
layout alone) in both byte orders and in old versions are loaded by the
program's reader (model_probe), which must give every field back; saved again
they must match the independent writer's little-endian bytes."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import modelpair as mp  # noqa: E402

PROBE = os.environ.get("MODEL_PROBE", "")


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def walk(records, root=0):
    """Record indices in the order first met, and the incoming link counts."""
    order, count = [], {}

    def visit(i):
        if i is None:
            return
        count[i] = count.get(i, 0) + 1
        if count[i] > 1:
            return
        order.append(i)
        for name in mp.LINKS:
            visit(records[i].link(name))

    visit(root)
    return order, count


def render(records, old_matrix=False, knots_after=None):
    """The probe's dump of the model as the reader must load it: counts
    are the numbers of links, knots and points single precision."""
    order, count = walk(records)
    number = {i: k for k, i in enumerate(order)}
    lines = []
    for k, i in enumerate(order):
        r = records[i]
        lines.append("record %d type %d oper %d refcnt %d flags %d maxpoints %d pad %d spare1 %d %d %d"
                     % (k, r.type, r.oper, count[i], r.flags, r.maxpoints, r.pad, *r.spare1))
        for d, kv in enumerate(r.knotv):
            knots = (knots_after or {}).get((i, d), kv.knots)
            text = " none" if knots is None else "".join(" %.9g" % f32(x) for x in knots)
            lines.append("knotv %d %d %d %d %d%s" % (d, kv.flags, kv.order, kv.n, kv.reserved, text))
        if r.points is None:
            lines.append("points none")
        else:
            lines.append("points %d" % len(r.points)
                         + "".join(" %.9g" % f32(x) for p in r.points for x in p))
        for t in r.tags:
            size = t.size if t.size > 1 else 0
            data = t.data.hex() if size else "-"
            lines.append("tag %s %d %d %s" % (t.name.hex(), t.flags, size, data))
        lines.append("links" + "".join(
            " %d" % (number[r.link(n)] if r.link(n) is not None else -1) for n in mp.LINKS))
        lines.append("pos %.17g" % r.pos)
        lines.append("spare2" + "".join(" %.17g" % x for x in r.spare2))
        display = mp.IDENTITY34 if old_matrix else r.display
        lines.append("display" + "".join(" %.17g" % x for x in display))
        lines.append("aux" + "".join(" %.17g" % x for x in r.aux))
    return lines


def sweep_model():
    """A sweep with spine, a contour shared with its scale curve, a twist
    curve, a tag list, and unused fields holding values."""
    pts = [(0, 0, 0, 1), (1, 0, 0, 1), (2, 0.5, 0, 1), (0, 1, 1, 1), (2, 2, 2, 2), (4, 1.5, 2, 2)]
    sweep = mp.Record(type=1, oper=1, knotv=[mp.Knots(), mp.Knots(2, 2, [0, 0, 1, 1], reserved=7),
                                             mp.Knots(3, 3, [0, 0, 0, 1, 1, 1])],
                      points=pts, flags=0x2301, maxpoints=9, spare1=(1, 2, 3), pad=-5,
                      spare2=(0.5, 0, 0, 0, 0, -1.25),
                      display=(1, 0, 0, 2.5, 0, 1, 0, -1, 0, 0, 1, 0.125),
                      aux=(1, 0, 0.01, 1, 0, 1, 0, 0, 0, 0, 1, 0),
                      tags=[mp.Tag(b"", bytes([0, 1, 0, 3, 0x80, 0])),
                            mp.Tag(b"tenletters", bytes([1, 1, 0, 0, 0, 0]), flags=1, pad=b"ab")],
                      links={"Operator_nu": 1, "Target": 2, "Defcurves": 3})
    spine = mp.curve(2, [0, 0, 1, 1], [(0, 0, 0, 1), (0, 0, 3, 1)])
    h = f32(0.5 ** 0.5)  # values of single precision come back exactly
    contour = mp.curve(3, [0, 0, 0, 0.5, 1, 1, 1], [(1, 0, 0, 1), (h, h, 0, h), (0, 1, 0, 1),
                                                   (-1, 0, 0, 1)], pos=0.25, refcnt=2)
    scale = mp.curve(2, [0, 0, 1, 1], [(1, 0, 0, 1), (2, 1, 0, 1)], oper=4,
                     links={"Target": 2, "Next": 4})
    twist = mp.curve(2, [0, 0, 1, 1], [(0, 0, 0, 1), (0.25, 1, 0, 1)], oper=6, flags=0x220f)
    return [sweep, spine, contour, scale, twist]


class Pairs(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(PROBE), "set MODEL_PROBE to the built probe")
        self.tmp = tempfile.TemporaryDirectory(prefix="kurvo-pairs-")
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name

    def dump(self, *names):
        r = subprocess.run([PROBE, "dump", self.dir, *names], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        models, current = {}, None
        for line in r.stdout.splitlines():
            if line.startswith("model "):
                current = models.setdefault(line[6:], [])
            elif current is not None:
                current.append(line)
        return models, r.stdout

    def resave(self, name, new):
        r = subprocess.run([PROBE, "resave", self.dir, name, new], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return mp.read(self.dir, new)

    def test_little_endian_pair_loads_whole_and_saves_the_same_bytes(self):
        model = sweep_model()
        mp.write(self.dir, "le", model)
        models, out = self.dump("le")
        self.assertEqual(models["le"], render(model), out)
        self.assertEqual(self.resave("le", "again"), mp.encode(model))

    def test_big_endian_pair_loads_byte_reversed(self):
        model = sweep_model()
        mp.write(self.dir, "be", model, order=">")
        self.assertEqual(mp.read(self.dir, "be")[0][0], 0)
        models, _ = self.dump("be")
        self.assertEqual(models["be"], render(model))
        # Saved again, it is the little-endian pair.
        self.assertEqual(self.resave("be", "le"), mp.encode(model))

    def test_old_versions_read_display_matrices_as_the_identity(self):
        model = sweep_model()
        cases = [  # (name, byte order, format word, version, matrices replaced)
            ("be23", ">", 2, 23, True), ("be24", ">", 2, 24, False), ("be1", ">", 1, 28, True),
            ("be0", ">", 0, 28, True), ("le23", "<", 2, 23, False),
            # A later pair of another format word in the same run starts
            # from scratch: nothing of the earlier pair's version is kept.
            ("be3", ">", 3, 5, False),
        ]
        for name, order, fmt, version, _ in cases:
            mp.write(self.dir, name, model, order=order, fmt=fmt, version=version)
        models, _ = self.dump(*[c[0] for c in cases])
        for name, _, _, _, replaced in cases:
            with self.subTest(name=name):
                self.assertEqual(models[name], render(model, old_matrix=replaced))
        self.assertNotEqual(render(model, old_matrix=True), render(model))

    def test_loaded_knots_are_repaired(self):
        # Order 3: a knot within 0.0001 of a double knot, and a triple
        # interior knot; each becomes a double knot and a knot 0.00015 on.
        model = [mp.curve(3, [0, 0, 0, 0.5, 0.5, 0.50005, 1, 1, 1], [(i, 0, 0, 1) for i in range(6)],
                          links={"Next": 1}),
                 mp.curve(3, [0, 0, 0, 0.25, 0.25, 0.25, 1, 1, 1], [(i, 1, 0, 1) for i in range(6)])]
        mp.write(self.dir, "k", model)
        repaired = {(0, 2): [0, 0, 0, 0.5, 0.5, f32(0.5) + f32(0.00015), 1, 1, 1],
                    (1, 2): [0, 0, 0, 0.25, 0.25, f32(0.25) + f32(0.00015), 1, 1, 1]}
        models, _ = self.dump("k")
        self.assertEqual(models["k"], render(model, knots_after=repaired))
        (_, records, _) = mp.decode(*self.resave("k", "k2"))
        self.assertAlmostEqual(records[0].knotv[2].knots[5], 0.50015, places=6)
        self.assertAlmostEqual(records[1].knotv[2].knots[5], 0.25015, places=6)

    def test_tag_record_of_size_one_is_read_past(self):
        # A record without knots or points has one control point by count;
        # its one-byte arrays become no array, the bytes after them still
        # read right.
        empty = mp.Record(tags=[mp.Tag(b"", b"\x01"), mp.Tag(b"set", b"\x03", flags=1)],
                          links={"Next": 1})
        model = [empty, mp.curve(2, [0, 0, 1, 1], [(0, 0, 0, 1), (5, 6, 7, 1)])]
        mp.write(self.dir, "t", model)
        models, _ = self.dump("t")
        self.assertEqual(models["t"], render(model))
        (_, records, _) = mp.decode(*self.resave("t", "t2"))
        self.assertEqual([(t.size, t.data) for t in records[0].tags], [(0, b""), (0, b"")])
        self.assertEqual(records[1].points[1], (5, 6, 7, 1))

    def test_saved_layout_is_contiguous_depth_first_from_offset_zero(self):
        model = sweep_model()
        mp.write(self.dir, "s", model, order=">")
        enn, dyn = self.resave("s", "s2")
        (fmt, version, root), records, spans = mp.decode(enn, dyn)
        self.assertEqual((fmt, version, root), (2, 28, 0))
        self.assertEqual(len(records), 5)  # the shared contour once
        self.assertEqual(records[2].refcnt, 2)
        ends = 0
        for start, end in spans:
            self.assertEqual(start, ends)
            ends = end
        self.assertEqual(ends, len(dyn))
        for r in records:
            self.assertEqual((r.tmppoint, r.scratch, r.spare3), (0, 0, (0, 0)))

    def test_capacity_below_the_points_read_is_raised_to_them(self):
        model = [mp.curve(2, [0, 0, 1, 1], [(0, 0, 0, 1), (1, 1, 0, 1)], maxpoints=0,
                          links={"Next": 1}),
                 mp.curve(2, [0, 0, 1, 1], [(0, 0, 0, 1), (1, 1, 0, 1)], maxpoints=500)]
        mp.write(self.dir, "c", model)
        models, _ = self.dump("c")
        model[0].maxpoints = 2
        self.assertEqual(models["c"], render(model))

    def test_empty_model(self):
        with open(os.path.join(self.dir, "e.enn"), "wb") as f:
            f.write(struct.pack("<iii", 2, 28, -1))
        open(os.path.join(self.dir, "e.dyn"), "wb").close()
        models, _ = self.dump("e")
        self.assertEqual(models["e"], ["empty"])

    def test_unsound_pairs_are_refused(self):
        good = sweep_model()
        bad_tags = sweep_model()
        bad_tags[0].tags[1] = mp.Tag(b"short", bytes(4))
        bad_order = sweep_model()
        bad_order[1].knotv[2] = mp.Knots(12, 2, [0] * 14)
        no_knots = sweep_model()
        no_knots[0].knotv[1].knots = None
        # A closed vector over [0, 3]: the repair rewrites its ends by the
        # period 1, and its knots would decrease.
        unperiodic = [mp.curve(3, [0, 0, 0, 0.00005, 3, 3, 3], [(i, 0, 0, 1) for i in range(4)])]
        unperiodic[0].knotv[2].flags = 1
        for name, model, order in [("tags", bad_tags, "<"), ("order", bad_order, ">"),
                                   ("noknots", no_knots, "<"), ("unperiodic", unperiodic, "<")]:
            mp.write(self.dir, name, model, order=order)
        mp.write(self.dir, "good", good)
        models, out = self.dump("tags", "order", "noknots", "unperiodic", "good")
        for name in ("tags", "order", "noknots", "unperiodic"):
            self.assertEqual(models[name][-1], "failed", out)
        self.assertIn("knots decrease once repaired", out)
        self.assertIn("tag array does not match the control points", out)
        self.assertIn("bad record at offset 740: sizes beyond the kernel's limits", out)
        self.assertEqual(models["good"], render(good))


if __name__ == "__main__":
    unittest.main()

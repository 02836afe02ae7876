"""Sketches drawn as a user draws them, under a private X server: Curve >
Sketch curve by its mnemonics, a click in window 1 (the contour window),
a drag with button 2 along a known path, then button 1 to fit the stroke
or button 3 to drop it. The stroke's point count and the
curve that the program prints when it adds one (debug word 4), the window's
pixels and the messages are the evidence.

The curve lies in the window's view plane: its points map to window pixels
by a scale (with y turned over) and a shift. The first and last control
points of a fitted curve are the first and last kept stroke points, which
fix that mapping; every other stroke point must then lie within the fit
tolerance (squared distance 15 pixels) of the curve, sampled densely with
scipy."""
import math
import re
import time
import unittest

import numpy as np
from scipy.interpolate import BSpline

from test_interface_x import WINDOW1_AREA, InterfaceCase
from xsession import wait_until

STREAM_STARTED = "start_stream : Widget kurvo_main"
ADDED = "sketch_stream_end : \n"
FIT_TOLERANCE = math.sqrt(15.0)


def wave(x0, y0, length, height, steps):
    """A path of steps + 1 points: a wave over length pixels from (x0, y0)."""
    return [(x0 + length * i // steps, y0 + round(height * math.sin(3 * math.pi * i / steps)))
            for i in range(steps + 1)]


class SketchCase(InterfaceCase):
    def setUp(self):
        super().setUp()
        self.p = self.start("debug", "6")

    def stroke(self, path, finish=1, pause=0.01):
        """Arms sketching, picks window 1 at path[0], drags through
        path[1:] with button 2 held and finishes with a click of finish.
        Returns the output printed from the finishing click on."""
        p = self.p
        self.menu("c", "k")
        started = p.stdout().count(STREAM_STARTED)
        self.x("mousemove", *map(str, path[0]), "click", "1")
        self.assertTrue(wait_until(lambda: p.stdout().count(STREAM_STARTED) > started),
                        "the click started no stroke:\n" + p.stdout()[-2000:])
        self.x("mousedown", "2")
        moves = []
        for x, y in path[1:]:
            moves += ["mousemove", str(x), str(y)] + (["sleep", str(pause)] if pause else [])
        for i in range(0, len(moves), 400):
            self.x(*moves[i:i + 400])
        self.x("mouseup", "2")
        time.sleep(0.3)
        start = len(p.stdout())
        self.x("click", str(finish))
        time.sleep(0.8)
        return p.stdout()[start:]

    def curve(self, text):
        """The curve printed after a stroke: knots and control points."""
        i = text.find(ADDED)
        self.assertGreaterEqual(i, 0, "no curve was added:\n" + text[-2000:])
        lines = text[i + len(ADDED):].splitlines()
        # "point count ...", "type Curve ...", "order ...", the knots,
        # "points: n" and the points.
        at = next(k for k, line in enumerate(lines) if line.startswith("order "))
        order = int(re.match(r"order (\d+)", lines[at]).group(1))
        knots = np.array(lines[at + 1].split(), float)
        count = int(re.match(r"points: (\d+)", lines[at + 2]).group(1))
        points = np.array([line.split(":", 1)[1].split() for line in lines[at + 3:at + 3 + count]], float)
        return order, knots, points

    def window1(self):
        return self.settled(WINDOW1_AREA)

    def undo(self):
        self.menu("e", "u")


class Stroke(SketchCase):
    def check_follows(self, path, order, knots, points):
        """The curve lies in one plane parallel to the view and follows the
        kept stroke points within the fit tolerance."""
        self.assertTrue(np.all(np.isfinite(points)))
        xyz = points[:, :3] / points[:, 3:4]
        self.assertTrue(np.allclose(xyz[:, 2], xyz[0, 2], atol=1e-5), "not in the view plane")
        kept = [path[1]]
        for q in path[2:]:
            if math.dist(q, kept[-1]) > 7.5:
                kept.append(q)
        kept = np.array(kept, float)
        # The mapping fixed by the curve's ends and the stroke's ends.
        first, last = xyz[0, :2], xyz[-1, :2]
        scale = (last - first) / (kept[-1] - kept[0])
        self.assertAlmostEqual(scale[0], -scale[1], delta=0.01 * abs(scale[0]),
                               msg="the view plane is not mapped evenly")
        want = first + (kept - kept[0]) * scale
        t = np.linspace(knots[order - 1], knots[len(points)], 20000)
        on = BSpline(knots, points, order - 1)(t)
        on = on[:, :2] / on[:, 3:4]
        gaps = np.min(np.linalg.norm(want[:, None, :] - on[None, :, :], axis=2), axis=1) / abs(scale[0])
        # The stroke points are whole pixels; the lifted control points are
        # truncated to whole pixels too.
        self.assertLess(gaps.max(), FIT_TOLERANCE + 1.5, "the curve leaves the stroke")
        return gaps

    def test_stroke_along_a_wave_then_undo(self):
        before = self.window1()
        path = wave(120, 300, 400, 60, 50)
        text = self.stroke(path)
        order, knots, points = self.curve(text)
        self.check_follows(path, order, knots, points)
        drawn = self.window1()
        # The new curve is drawn where the stroke ran: pixels changed near
        # every kept stroke point (screen and window share the pixel grid).
        changed = np.any(before != drawn, axis=2)
        top, left = WINDOW1_AREA[0].start, WINDOW1_AREA[1].start
        reach = int(FIT_TOLERANCE) + 2
        for x, y in path[1:]:
            near = changed[y - top - reach:y - top + reach + 1, x - left - reach:x - left + reach + 1]
            self.assertTrue(near.any(), "nothing drawn near the stroke point (%d, %d)" % (x, y))
        # One undo step takes the curve away again.
        self.undo()
        self.assertTrue(np.array_equal(before, self.window1()), "undo left the curve")

    def test_stroke_leaving_the_window(self):
        # From inside window 1 out beyond its right edge and back in: the
        # points outside are kept on the same plane.
        path = wave(400, 250, 420, 50, 42) + [(820 - 10 * i, 330) for i in range(1, 30)]
        self.assertGreater(max(x for x, _ in path), WINDOW1_AREA[1].stop)
        text = self.stroke(path)
        order, knots, points = self.curve(text)
        self.check_follows(path, order, knots, points)
        self.assertTrue(self.p.alive())

    def test_cancelled_stroke_adds_nothing(self):
        before = self.window1()
        text = self.stroke(wave(150, 250, 300, 40, 30), finish=3)
        self.assertNotIn(ADDED, text)
        self.assertTrue(np.array_equal(before, self.window1()), "a cancelled stroke left a trace")


class BadStrokes(SketchCase):
    def test_strokes_of_no_or_one_point_add_nothing(self):
        before = self.window1()
        for path, count in (([(300, 300)], "0 points"), ([(300, 300), (320, 310)], "1 point")):
            with self.subTest(points=count):
                text = self.stroke(path)
                self.assertIn("sketch_stream_end : a stroke of %s gives no curve\n" % count, text)
                self.assertNotIn(ADDED, text)
                self.assertTrue(np.array_equal(before, self.window1()))
        self.assertTrue(self.p.alive())

    def test_stroke_of_more_points_than_the_buffer_holds(self):
        # 6000 pointer positions 8 pixels apart, zig-zagging down window 1:
        # 4096 are kept, the rest dropped, and the curve ends at the last
        # one kept.
        path = []
        x, y, dx = 100, WINDOW1_AREA[0].start + 10, 8
        while len(path) < 6000:
            path.append((x, y))
            x += dx
            if not 60 <= x <= 560:
                dx = -dx
                x += 2 * dx
                y += 3
        text = self.stroke(path, pause=0.001)
        self.assertIn("point count 4096 ignored 0\n", text)
        order, knots, points = self.curve(text)
        self.assertTrue(np.all(np.isfinite(points)))
        xyz = points[:, :3] / points[:, 3:4]
        first, last = xyz[0, :2], xyz[-1, :2]
        # The first row is straight up to its turn, a corner of the stroke
        # and so the end of a fitted segment: the control points on that row
        # reach exactly to it, which gives the scale.
        row = xyz[np.abs(xyz[:, 1] - first[1]) < 1e-6, 0]
        turn = max(x for x, y in path if y == path[1][1])
        scale = (row.max() - first[0]) / (turn - path[1][0])
        # The path point the curve ends at: the 4096th kept one, or a later
        # one when the server let some positions go unreported.
        mapped = first + (np.array(path, float) - path[1]) * np.array([scale, -scale])
        ends = [k for k in range(len(path)) if np.linalg.norm(mapped[k] - last) < 0.5 * abs(scale)]
        self.assertEqual(len(ends), 1, ends)
        self.assertGreaterEqual(ends[0], 4096)
        self.assertLess(ends[0], len(path) - 100, "the points past the buffer's end were not dropped")
        self.assertTrue(self.p.alive())


if __name__ == "__main__":
    unittest.main()

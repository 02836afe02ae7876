"""The grid and the axis driven as a user drives them, under a private X
server: View > Grid options by its mnemonics, clicks on the dialog's toggles
and typed units, the grid lines in window 1 where numpy puts them, dragged
control points snapping to the grid; Transform > Axis as coordinate system,
Place axis on pick and a typed rotation about the placed axis checked with
numpy, and Edit > Undo giving the record back. The records printed after
each transformation (debug word 4) and the window's pixels are the
evidence."""
import re
import time
import unittest

import numpy as np
from scipy import ndimage

from test_interface_x import WINDOW1
import test_transform_x
from test_transform_x import TransformCase
from xsession import screenshot, wait_until

# The control points of a printed record, one row each.
points = test_transform_x.Keyboard.points

GRAY = (153, 153, 153)   # priminactive_clr: the grid
WHITE = (255, 255, 255)
RED = (255, 0, 0)        # the axis's x line
BLACK = (0, 0, 0)
SCREEN = (slice(None), slice(None))


class GridCase(TransformCase):
    def start_on_window1(self, *words):
        p = self.start(*words)
        self.menu("v", "w", "1")
        return p

    def window1(self, image):
        """Window 1's drawing area in a screenshot: its pixels, and the
        (row, column) of its top left corner."""
        if getattr(self, "area", None) is None:
            # The black background around what is drawn reaches every edge
            # of the drawing area; taken once, before the grid splits it.
            # The contour window's axis line (one pixel wide, along y) splits
            # it already: closing the background across one-pixel gaps joins
            # the halves, never the area and what lies beyond its border.
            black = ndimage.binary_closing(np.all(image == BLACK, axis=2), structure=np.ones((1, 3)))
            labels, _ = ndimage.label(black)
            inside = labels[WINDOW1[1], WINDOW1[0]]
            self.assertNotEqual(inside, 0, "window 1 is not black where expected")
            self.area = ndimage.find_objects((labels == inside).astype(int))[0]
        rows, cols = self.area
        return image[rows, cols], (rows.start, cols.start)

    @staticmethod
    def to_pixel(shape, x, y):
        """Pixel (column, row) of the world point (x, y, 0) through the
        contour window's xy camera: the standard camera (1 0 0 0, 0 1 0 0,
        0 0 1 10, 0 0 0.1 2) and the square mapping of a w x h window."""
        h, w = shape[:2]
        s = max(w, h) / 2.0
        camera = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 10], [0, 0, 0.1, 2]])
        pixel = np.array([[s, 0, 0, w / 2], [0, -s, 0, h / 2], [0, 0, s, 0], [0, 0, 0, 1]])
        q = pixel @ np.diag([1, 1, 1, 1]) @ camera @ np.array([x, y, 0, 1.0])
        return int(np.trunc(q[0] / q[3])), int(np.trunc(q[1] / q[3]))

    def dialog_buttons(self):
        """The dialog's buttons by row (snap, units, draw every, planes,
        reset/close), left to right, as screen points."""
        wid = wait_until(lambda: self.x("search", "--onlyvisible", "--name", "^grid options$").stdout.split())
        self.assertTrue(wid, "no grid dialog")
        geo = self.x("getwindowgeometry", "--shell", wid[0]).stdout
        vals = dict(re.findall(r"(\w+)=(-?\d+)", geo))
        x, y, w, h = (int(vals[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        # The dialog may reach past the screen's left edge.
        x0, y0 = max(x, 0), max(y, 0)
        area = self.settled((slice(y0, y + h), slice(x0, x + w)))
        labels, n = ndimage.label(np.all(area == WHITE, axis=2))
        boxes = [s for s in ndimage.find_objects(labels)
                 if (s[0].stop - s[0].start) > 10 and (s[1].stop - s[1].start) > 20]
        centres = sorted(((s[0].start + s[0].stop) // 2 + y0, (s[1].start + s[1].stop) // 2 + x0)
                         for s in boxes)
        rows = []
        for cy, cx in centres:
            if rows and abs(rows[-1][0][0] - cy) < 8:
                rows[-1].append((cy, cx))
            else:
                rows.append([(cy, cx)])
        buttons = [[(cx, cy) for cy, cx in sorted(r, key=lambda p: p[1])] for r in rows]
        self.assertEqual([len(r) for r in buttons], [4, 3, 3, 4, 2], buttons)
        return buttons

    def click(self, point):
        self.x("mousemove", str(point[0]), str(point[1]), "click", "1")
        time.sleep(0.3)

    def type_field(self, point, text):
        self.click(point)
        # "--": a text such as "-1" is typed, not an option of xdotool.
        self.x("type", "--delay", "20", "--", text)
        self.x("key", "Return")
        time.sleep(0.3)

    def open_grid_dialog(self):
        self.menu("v", "g")
        return self.dialog_buttons()


class GridDrawn(GridCase):
    def test_planes_and_units_draw_the_lines_numpy_predicts(self):
        self.start_on_window1()
        before, corner = self.window1(screenshot(self.server))
        buttons = self.open_grid_dialog()
        self.click(buttons[3][0])  # plane xy (switches drawing on)
        after, _ = self.window1(self.settled(SCREEN))
        changed = np.any(before != after, axis=2)
        self.assertTrue(changed.any(), "the grid drew nothing")
        steps = [-1, -0.5, 0, 0.5, 1]
        cols = [self.to_pixel(after.shape, x, 0)[0] for x in steps]
        rows = [self.to_pixel(after.shape, 0, y)[1] for y in steps]
        top, bottom = rows[-1], rows[0]
        left, right = cols[0], cols[-1]
        # Every new pixel lies on a predicted line, inside the box.
        ys, xs = np.where(changed)
        on_line = (np.isin(xs, cols) & (ys >= top) & (ys <= bottom)) | \
                  (np.isin(ys, rows) & (xs >= left) & (xs <= right))
        self.assertTrue(on_line.all(), list(zip(xs[~on_line][:10], ys[~on_line][:10])))
        # And every predicted line is drawn in the grid's colour where the
        # model does not cover it.
        gray = np.all(after == GRAY, axis=2)
        for c in cols:
            self.assertGreater(gray[top:bottom + 1, c].mean(), 0.8, c)
        for r in rows:
            self.assertGreater(gray[r, left:right + 1].mean(), 0.8, r)

        # Units 0.5 along x: drawn every second step, lines at -1, 0, 1 only.
        self.type_field(buttons[1][0], "0.5")
        coarse, _ = self.window1(self.settled(SCREEN))
        gray = np.all(coarse == GRAY, axis=2)
        for x, drawn in zip(steps, (True, False, True, False, True)):
            c = self.to_pixel(coarse.shape, x, 0)[0]
            share = gray[top:bottom + 1, c].mean()
            self.assertTrue(share > 0.8 if drawn else share < 0.1, (x, share))
        # Draw on switched off: the window is as before.
        self.click(buttons[3][3])
        off, _ = self.window1(self.settled(SCREEN))
        self.assertTrue(np.array_equal(off, before))
        # Edit > Undo takes back the whole dialog session, and the dialog
        # shows the grid as it was: plane xy on draws it at the units from
        # before (0.25: the line at x = -0.5 again).
        self.click(buttons[3][3])
        self.menu("e", "u")
        undone, _ = self.window1(self.settled(SCREEN))
        self.assertTrue(np.array_equal(undone, before))
        self.click(buttons[3][0])
        again, _ = self.window1(self.settled(SCREEN))
        gray = np.all(again == GRAY, axis=2)
        c = self.to_pixel(again.shape, -0.5, 0)[0]
        self.assertGreater(gray[top:bottom + 1, c].mean(), 0.8)
        # Window 2 made current: the open dialog edits its grid now (the
        # inside of the drawing area, without the current window's border).
        window2 = (slice(130, 480), slice(680, 1240))
        self.menu("v", "w", "2")
        other = self.settled(SCREEN)[window2]
        self.click(buttons[3][0])
        self.assertFalse(np.array_equal(self.settled(SCREEN)[window2], other),
                         "window 2 drew no grid")


class GridRefused(GridCase):
    def test_texts_that_are_no_unit_are_refused_and_the_unit_shown_again(self):
        """A unit field and a "draw every" field refuse each text that is no
        value for them: the message on standard output and in the info line,
        the field showing the value in force again, the grid as it was."""
        p = self.start_on_window1("debug", "2")
        buttons = self.open_grid_dialog()
        self.click(buttons[3][0])  # plane xy: the grid is drawn
        fields = {"unit": buttons[1][0], "lines": buttons[2][0]}
        table = (("unit", "-1", "grid unit x"), ("unit", "abc", "grid unit x"),
                 ("unit", "0", "grid unit x"), ("unit", "1e40", "grid unit x"),
                 ("unit", "0.5x", "grid unit x"), ("lines", "0", "grid lines x"),
                 ("lines", "-2", "grid lines x"), ("lines", "1.5", "grid lines x"),
                 ("lines", "x", "grid lines x"))
        shown = {}
        for name, point in fields.items():
            # Return on the shown text keeps it (a clicked field is drawn
            # pressed from then on).
            self.click(point)
            self.x("key", "Return")
            time.sleep(0.3)
            x, y = point
            shown[name] = ((slice(y - 12, y + 12), slice(x - 40, x + 40)))
        pictures = {name: self.settled(region) for name, region in shown.items()}
        window, _ = self.window1(self.settled(SCREEN))
        for name, text, what in table:
            with self.subTest(field=name, text=text):
                mark = len(p.stdout())
                self.type_field(fields[name], text)
                said = f'{what} "{text}" refused'
                self.assertTrue(p.wait_for_output("cb_grid_value_changed : " + said),
                                p.stdout()[mark:])
                self.assertTrue(wait_until(lambda: f'set_info_text : "{said}' in p.stdout()[mark:]),
                                "the info line does not say why:\n" + p.stdout()[mark:])
                self.assertTrue(np.array_equal(self.settled(shown[name]), pictures[name]),
                                "the field does not show the value in force")
                now, _ = self.window1(self.settled(SCREEN))
                self.assertTrue(np.array_equal(now, window), "the grid changed")
        # A good value is still taken: units 0.5 thin the drawn lines out.
        self.type_field(fields["unit"], "0.5")
        coarse, _ = self.window1(self.settled(SCREEN))
        self.assertFalse(np.array_equal(coarse, window))


class GridSnap(GridCase):
    def test_dragged_points_land_on_the_grid(self):
        p = self.start_on_window1("debug", "6")
        buttons = self.open_grid_dialog()
        self.type_field(buttons[1][0], "0.3")
        self.type_field(buttons[1][1], "0.3")
        self.click(buttons[0][0])  # snap x (switches snapping on)
        self.click(buttons[0][1])  # snap y
        self.click(buttons[4][1])  # close
        time.sleep(0.5)
        self.x("mousemove", *map(str, self.wire_point()), "click", "1")
        time.sleep(0.5)
        _, _, original = self.move(p, 3)
        _, _, moved = self.move(p, 1)
        before = points(original)
        after = points(moved)
        self.assertEqual(before.shape, after.shape)
        self.assertFalse(np.allclose(before, after), "nothing moved")
        xy = after[:, :2] / after[:, 3:4]
        k = xy / 0.3
        self.assertTrue(np.allclose(k, np.round(k), atol=1e-4), xy)
        # Weights and z stay.
        self.assertTrue(np.allclose(after[:, 3], before[:, 3]))
        self.assertTrue(np.allclose(after[:, 2], before[:, 2]))


class AxisRotate(GridCase):
    def typed(self, p, keys, where, answers):
        self.menu("t", *keys)
        start = len(p.stdout())
        self.x("mousemove", str(where[0]), str(where[1]), "click", "1")
        time.sleep(0.5)
        for value in answers:
            self.answer(value)
        wait_until(lambda: re.search(r"(?m)^type (Curve|Patch) ", p.stdout()[start:]))
        time.sleep(0.5)
        return self.printed_record(p.stdout()[start:])

    def test_rotation_about_the_placed_axis_and_undo(self):
        p = self.start_on_window1("debug", "6")
        plain, corner = self.window1(screenshot(self.server))
        origin = self.to_pixel(plain.shape, 0, 0)
        one = self.to_pixel(plain.shape, 1, 0)
        target = self.to_pixel(plain.shape, 1, 1)
        # The contour selected first (a click on its control polygon), as
        # the transformations below pick it.
        edge = self.to_pixel(plain.shape, 1, -0.5)
        where = (corner[1] + edge[0], corner[0] + edge[1])
        self.click(where)
        # Shown as the coordinate system: the red x line from the origin.
        self.menu("t", "a")
        shown, _ = self.window1(self.settled(SCREEN))
        red = np.all(shown == RED, axis=2)
        self.assertGreater(red[origin[1], origin[0] + 3:one[0] - 3].mean(), 0.9)
        # Placed on the contour's control point (1, 1).
        self.menu("t", "p")
        self.click((corner[1] + target[0], corner[0] + target[1]))
        placed, _ = self.window1(self.settled(SCREEN))
        red = np.all(placed == RED, axis=2)
        self.assertGreater(red[target[1], target[0] + 3:target[0] + 60].mean(), 0.9,
                           "the axis is not at the picked point")
        self.assertLess(red[origin[1], origin[0] + 3:one[0] - 3].mean(), 0.1)

        self.menu("t", "k")  # keyboard input
        original = self.typed(p, ("m",), where, ("0", "0", "0"))
        rotated = self.typed(p, ("z",), where, ("90",))
        # About the axis at (1, 1, 0): p' = R (p - c) + c, on w-scaled points.
        before = points(original)
        after = points(rotated)
        c = np.array([1.0, 1.0, 0.0])
        r = np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1.0]])
        w = before[:, 3:4]
        want = (before[:, :3] - w * c) @ r.T + w * c
        self.assertTrue(np.allclose(after[:, :3], want, atol=2e-5), (after, want))
        self.assertTrue(np.allclose(after[:, 3], before[:, 3]))
        # Undo, then a move by nothing prints the record: as it was, line by line.
        self.menu("e", "u")
        again = self.typed(p, ("m",), where, ("0", "0", "0"))
        self.assertEqual(again, original)


if __name__ == "__main__":
    unittest.main()

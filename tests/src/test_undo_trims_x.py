"""Edit > Undo while the trims of the sample's left patch are edited
(Surface > Edit trims and a pick on the patch), driven as a user drives it
under a private X server; and undos of undos.

The model is read with Help > Diagnostics > Print model of current window;
the tool strip is read from the screen: the lower button row (the "trims"
button lit while trims are edited, the label beside it that tells the trim's
orientation shown only then), the key fields and the info line. After an
undo they show the state the undo gave back."""
import math
import time
import unittest

import numpy as np
from scipy.interpolate import BSpline

from test_select_x import parse_records
from test_undo_x import INFO_LINE, SECOND_ROW, TOP_ROW, UndoCase

LOWER_ROW = (slice(950, 986), slice(0, 1000))  # the lower button row, up to the project name
X_FIELD = (TOP_ROW, slice(1100, 1280))         # the key fields: x at the top row's end,
YZW_FIELDS = (SECOND_ROW, slice(0, 228))       # y, z and w at the second row's start


class TrimsThroughUndo(UndoCase):
    def ctrl_z(self):
        self.x("key", "ctrl+z")
        time.sleep(0.5)

    def lower_row(self):
        return self.settled(LOWER_ROW)

    def start_trims(self):
        """The sample; Surface > Edit trims and a pick on the left patch.
        Gives the lower row before and after."""
        self.start_sample()
        off = self.lower_row()
        self.menu("s", "t")
        self.click(*self.corner(("<", 240), "left"))
        on = self.lower_row()
        self.assertFalse(np.array_equal(on, off), "the trims button did not light")
        return off, on

    def key_fields(self):
        return np.concatenate([self.settled(X_FIELD).ravel(), self.settled(YZW_FIELDS).ravel()])

    def trim_markers(self):
        """The trim curve's control points in window 1 (the trim window)."""
        return self.markers()

    def test_moved_and_added_trim_points_undone(self):
        """A trim point moved, Ctrl+Z; a trim point added on the polygon and
        dragged, Ctrl+Z twice: each time the model is as before, the "trims"
        button lit and the orientation label shown as before; after the
        added point went the key fields are blank. Edit trims then ends the
        trim editing: the row is as before it began."""
        off, on = self.start_trims()
        fields_blank = self.key_fields()
        before = self.model()
        points = self.trim_markers()
        self.drag_point("m", points[0], 20, 20)
        self.assertNotEqual(self.model(), before, "the move changed nothing")
        self.ctrl_z()
        self.assertEqual(self.model(), before, "undo of the move")
        self.assertTrue(np.array_equal(self.lower_row(), on), "the row after the undo of the move")

        # Halfway between the polygon's top point and its neighbour on the
        # left.
        top = min(points, key=lambda m: m[1])
        left = max((m for m in points if m[0] < top[0] - 20), key=lambda m: (-m[1], m[0]))
        where = ((top[0] + left[0]) // 2, (top[1] + left[1]) // 2)
        self.menu("p", "a")
        self.click(*where)
        self.drag(0, -30)
        time.sleep(0.3)
        self.click(where[0], where[1] - 30)
        added = self.model()
        self.assertNotEqual(added, before, "no point added")
        self.assertFalse(np.array_equal(self.key_fields(), fields_blank),
                         "the key fields do not show the added point")
        self.ctrl_z()
        self.assertNotEqual(self.model(), before, "the first undo took the point away")
        self.ctrl_z()
        self.assertEqual(self.model(), before, "undo of the added point")
        self.assertTrue(np.array_equal(self.lower_row(), on), "the row after the undo of the add")
        self.assertTrue(np.array_equal(self.key_fields(), fields_blank),
                        "the key fields show a point after the undo took theirs away")

        self.menu("s", "t")
        self.assertTrue(np.array_equal(self.lower_row(), off), "Edit trims did not end the editing")
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")

    def test_info_line_follows_the_undone_switches(self):
        """Edit trims, the pick, Edit trims (ended), then Ctrl+Z: the trims
        are edited again and the info line no longer says that their editing
        ended (it says they are edited, or is blank); the next Ctrl+Z ends
        the editing and the line no longer says that the trims are edited."""
        self.start_sample()
        blank = self.settled(INFO_LINE)
        off = self.lower_row()
        self.menu("s", "t")
        self.click(*self.corner(("<", 240), "left"))
        on = self.lower_row()
        editing = self.settled(INFO_LINE)
        self.menu("s", "t")
        self.assertTrue(np.array_equal(self.lower_row(), off), "Edit trims did not end the editing")
        ended = self.settled(INFO_LINE)
        self.assertFalse(np.array_equal(ended, editing))

        self.ctrl_z()
        self.assertTrue(np.array_equal(self.lower_row(), on), "the undo did not bring the trims back")
        now = self.settled(INFO_LINE)
        self.assertFalse(np.array_equal(now, ended), "the info line says the editing ended")
        self.assertTrue(np.array_equal(now, editing) or np.array_equal(now, blank))

        self.ctrl_z()
        self.assertTrue(np.array_equal(self.lower_row(), off), "the undo did not end the editing")
        self.assertFalse(np.array_equal(self.settled(INFO_LINE), editing),
                         "the info line says the trims are edited")
        self.assertEqual(self.p.stderr(), "")


    def test_split_of_the_trim_circle_at_its_knots_and_between(self):
        """Transform > Keyboard input, Curve > Split at pick, a click on the
        trim circle, answers at its knots (0.5, 0.25, 0.75: stored as
        0.49999994 and the like) and between them (0.3): the circle becomes
        two curves over [0, 1] that draw it as before (scipy evaluates
        both), nothing is refused; Ctrl+Z gives the circle back."""
        self.start_trims()
        self.menu("t", "k")
        before = self.model()
        old = self.trim_records(before)
        points = self.trim_markers()
        cx = sum(p[0] for p in points) / len(points)
        cy = sum(p[1] for p in points) / len(points)
        a, b = sorted(points, key=lambda p: math.atan2(p[1] - cy, p[0] - cx))[:2]
        # A uniform closed quadratic touches its polygon's edges halfway.
        on_curve = ((a[0] + b[0]) // 2, (a[1] + b[1]) // 2)
        self.assertEqual(len(old), 1, before)
        ring = old[0]
        for t in (0.5, 0.25, 0.75, 0.3):
            with self.subTest(t=t):
                start = len(self.p.stdout())
                self.menu("c", "s")
                self.click(*on_curve)
                self.answer(str(t))
                time.sleep(0.5)
                after = self.model()
                said = self.p.stdout()[start:]
                self.assertNotIn("no refinement", said)
                self.assertNotIn("split: the", said)
                pieces = self.trim_records(after)
                self.assertEqual(len(pieces), 2, after)
                knots = ring[0]
                near = [k for k in knots if abs(k - t) < 1e-4]
                at = near[0] if near else t
                for (kn, pts), lo, hi in ((pieces[0], 0.0, at), (pieces[1], at, 1.0)):
                    self.assertEqual((kn[2], kn[-3]), (0.0, 1.0), kn)
                    x = np.linspace(0, 1, 41)
                    got = self.curve_at(kn, pts, x)
                    want = self.curve_at(ring[0], ring[1], lo + (hi - lo) * x)
                    self.assertLess(np.abs(got - want).max(), 2e-4)
                self.ctrl_z()
                self.assertEqual(self.model(), before, "the undo of the split")
        self.assertEqual(self.p.stderr(), "")

    @staticmethod
    def curve_at(knots, points, x):
        """Euclidean points of a rational B-spline at x."""
        k = len(knots) - len(points) - 1
        h = BSpline(knots, points, k)(x)
        return h[:, :3] / h[:, 3:4]

    def trim_records(self, printed):
        """(knots, points) of the order-3 curves whose control points lie
        in the trim square around the hole's centre, in the printed order."""
        found = []
        for knots, points, _ in parse_records(printed):
            if knots is None or len(points) == 0 or len(knots) - len(points) != 3:
                continue
            e = points[:, :2] / points[:, 3:4]
            if np.all(np.abs(e - 0.5) < 0.35):
                found.append((knots, points))
        return found


class UndoSteps(UndoCase):
    def test_refused_insert_contour_takes_no_step(self):
        """A move, then with Transform > Keyboard input Surface > Sweep >
        Insert contour at 0.5 on the sample (no sweep: refused). Ctrl+Z right
        after the refusal takes back the move."""
        self.start_sample()
        left = self.corner(("<", 240), "right")

        def insert_contour():
            self.menu("t", "k")
            self.menu("s", "s", "i")
            self.answer("0.5")
            time.sleep(0.5)

        self.undo = lambda: (self.x("key", "ctrl+z"), time.sleep(0.5))
        self.walk_back([lambda: self.drag_point("m", left, 40, 20), (insert_contour, 0)])

    def test_undos_undone_one_at_a_time(self):
        """Two moves, two undos, a third move: each undo after it goes one
        step further back through the history, the undos among them: the
        third move, then the two undos one at a time (back to the second
        move), then the two moves."""
        self.start_sample()
        left = self.corner(("<", 240), "right")
        s0 = self.model()
        self.drag_point("m", left, 40, 20)
        s1 = self.model()
        self.drag_point("m", (left[0] + 40, left[1] + 20), 0, 30)
        s2 = self.model()
        self.undo()
        self.undo()
        self.assertEqual(self.model(), s0)
        self.drag_point("m", left, -30, 0)
        self.assertNotEqual(self.model(), s0)
        for i, state in enumerate((s0, s1, s2, s1, s0, s0)):
            self.undo()
            self.assertEqual(self.model(), state, f"undo {i + 1}")
        self.assertEqual(self.p.stderr(), "")


if __name__ == "__main__":
    unittest.main()

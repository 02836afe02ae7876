"""Selection, point editing, key positions, snapping and multiply driven as a
user drives them, under a private X server: File > New > Sweep gives the
contour (-0.5, 0, 0), (0, 0, 0), (0.5, 0, 0) in window 1; the menus are used
by their mnemonics and the control points clicked where the window shows
their markers. The records printed by Help > Diagnostics > Print record of
current window, the key fields and the window's pixels are the evidence."""
import re
import subprocess
import time
import unittest

import numpy as np
from scipy.interpolate import BSpline

from test_filemenu_x import text_width
from test_interface_x import WINDOW1_AREA, InterfaceCase, runs
from xsession import screenshot, wait_until

TAGGED = (255, 0, 255)    # markers of tagged control points
UNTAGGED = (0, 255, 255)  # markers of untagged control points
STRIP = (slice(30, 58), slice(0, 1280))  # the tool strip


def parse_records(text):
    """The records of a print: (knots, points (homogeneous), tags) each."""
    records = []
    for block in re.split(r"(?m)^(?: \d+ )?type ", text)[1:]:
        lines = block.splitlines()
        knots, points, tags = None, [], None
        for i, line in enumerate(lines):
            if line.startswith("order ") and knots is None:
                knots = [float(v) for v in lines[i + 1].split()]
            elif line.startswith("tag name \"\"") and tags is None:
                tags = [int(v) for v in lines[i + 1].split()]
            m = re.match(r"\s*\d+\s+\d+\s+\d+:(.*)", line)
            if m:
                points.append([float(v) for v in m.group(1).split()])
        records.append((np.array(knots), np.array(points), tags))
    return records


def curve_points(knots, points, samples=101):
    """Euclidean points of a rational B-spline curve over its range."""
    k = len(knots) - len(points) - 1
    spline = BSpline(knots, points, k)
    t = np.linspace(knots[k], knots[len(points)], samples)
    h = spline(t)
    return h[:, :3] / h[:, 3:4]


class SelectCase(InterfaceCase):
    def setUp(self):
        super().setUp()
        self.p = self.start("debug", "4")
        self.menu("f", "n", "w")
        time.sleep(0.8)
        self.menu("v", "w", "1")

    def record(self):
        """The contour record as printed now (with the records after it)."""
        start = len(self.p.stdout())
        self.menu("h", "d", "r")
        end = time.monotonic() + 10
        while "points:" not in self.p.stdout()[start:] and time.monotonic() < end:
            time.sleep(0.1)
        time.sleep(0.3)
        text = self.p.stdout()[start:]
        return "\n".join(line for line in text.splitlines() if " : " not in line)

    def markers(self, colour):
        """Screen positions (x, y) of the marker centres of that colour in
        window 1, left to right."""
        area = screenshot(self.server)[WINDOW1_AREA]
        mask = np.all(area == colour, axis=2)
        rows, cols = np.nonzero(mask)
        if len(cols) == 0:
            return []
        # Markers are crosses about 11 pixels wide: group the columns.
        centres = []
        order = np.argsort(cols)
        group = [order[0]]
        for i in order[1:]:
            if cols[i] - cols[group[-1]] > 3:
                centres.append(group)
                group = []
            group.append(i)
        centres.append(group)
        out = []
        for g in centres:
            x = int(np.median(cols[g])) + WINDOW1_AREA[1].start
            y = int(np.median(rows[g])) + WINDOW1_AREA[0].start
            out.append((x, y))
        return out

    def points_on_screen(self):
        """The three control points of the contour on the screen, from the
        markers shown after Tag all."""
        self.menu("e", "s", "t")
        self.settled(WINDOW1_AREA)
        found = self.markers(TAGGED)
        self.assertEqual(len(found), 3, found)
        self.menu("e", "s", "l")
        self.settled(WINDOW1_AREA)
        return found

    def click(self, x, y, button=1):
        self.x("mousemove", str(x), str(y), "click", str(button))
        time.sleep(0.5)

    def moved_point(self, point, dx, dy):
        """With Move armed: a click on the point, a drag by (dx, dy) with
        button 2, button 1 to keep it."""
        self.click(*point)
        self.x("mousedown", "2")
        for _ in range(4):
            self.x("mousemove_relative", "--", str(dx // 4), str(dy // 4))
            time.sleep(0.05)
        self.x("mouseup", "2")
        self.click(point[0] + dx, point[1] + dy)


class Selection(SelectCase):
    def test_tag_all_deselect_all_and_select_by_pick(self):
        p0, p1, p2 = self.points_on_screen()
        steps = [
            (("e", "s", "t"), [1, 1, 1]),   # tag all points
            (("e", "s", "l"), [0, 0, 0]),   # deselect all in window
            (("e", "s", "a"), [1, 1, 1]),   # select all in window
        ]
        for keys, tags in steps:
            self.menu(*keys)
            self.settled(WINDOW1_AREA)
            self.assertEqual(parse_records(self.record())[0][2], tags, keys)
            colour_seen = len(self.markers(TAGGED)) > 0
            self.assertEqual(colour_seen, any(tags), keys)
        self.menu("e", "s", "l")
        # Select by pick: only the picked point; deselect by pick takes it back.
        self.menu("e", "s", "s")
        self.click(*p2)
        self.assertEqual(parse_records(self.record())[0][2], [0, 0, 1])
        self.assertIn("parms zijn 0.500000 0.000000i", self.p.stdout())
        self.menu("e", "s", "d")
        self.click(*p2)
        self.assertEqual(parse_records(self.record())[0][2], [0, 0, 0])


class PointEditing(SelectCase):
    def test_added_point_keeps_the_shape_and_a_deleted_one_goes(self):
        p0, p1, p2 = self.points_on_screen()
        original = parse_records(self.record())[0]
        self.menu("p", "a")
        # A click on the control polygon between the second and third point;
        # the new point is dragged at once: button 3 leaves it where it is.
        count = self.p.stdout().count("start_stream")
        self.click((p1[0] + 3 * p2[0]) // 4, p1[1])
        self.click(p1[0], p1[1] + 60, 3)
        added = parse_records(self.record())[0]
        self.assertEqual(len(added[1]), 4)
        self.assertLess(np.abs(curve_points(*added[:2]) - curve_points(*original[:2])).max(), 1e-4)
        # Delete point: a click on the first control point removes it.
        self.menu("p", "d")
        self.click(*p0)
        deleted = parse_records(self.record())[0]
        self.assertEqual(len(deleted[1]), 3)
        self.assertTrue(np.allclose(deleted[1], added[1][1:], atol=1e-6), deleted[1])


class KeyFields(SelectCase):
    def pick_point(self, point):
        """Select by pick on a control point; the strip region of the key
        fields (their columns) and the place of the x field."""
        before = screenshot(self.server)[STRIP]
        self.menu("e", "s", "s")
        self.click(*point)
        time.sleep(0.5)
        after = screenshot(self.server)[STRIP]
        # The fields that changed: the first is x.
        cols = np.nonzero(np.any(np.any(before != after, axis=2), axis=0))[0]
        self.assertGreater(len(cols), 0, "the key fields show nothing")
        fields = (STRIP[0], slice(int(cols[0]) - 5, int(cols[-1]) + 5))
        return fields, (int(cols[0]) + 15, (STRIP[0].start + STRIP[0].stop) // 2)

    def test_key_fields_show_and_set_the_picked_point(self):
        p0, p1, p2 = self.points_on_screen()
        _, key_x = self.pick_point(p2)
        self.click(*key_x)
        # The first key typed replaces the shown value; Return sets it.
        self.x("key", "minus", "0", "period", "2", "5", "Return")
        time.sleep(0.5)
        points = parse_records(self.record())[0][1]
        self.assertTrue(np.allclose(points[2], [-0.25, 0, 0, 1], atol=1e-6), points)
        self.assertTrue(np.allclose(points[:2], [[-0.5, 0, 0, 1], [0, 0, 0, 1]], atol=1e-6))

    def test_refused_texts_keys_back_to_the_menus_and_undo(self):
        p0, p1, p2 = self.points_on_screen()
        original = parse_records(self.record())[0][1]
        fields, key_x = self.pick_point(p2)
        # Return on the shown text sets nothing (a clicked field is drawn
        # pressed from then on).
        self.click(*key_x)
        self.x("key", "Return")
        shown = self.settled(fields)
        # Texts that are no number: refused with the message that inf gets,
        # the point kept, the field showing the value in force again. The
        # keys are typed with the pointer resting on the field.
        for keys in (["a", "b", "c"], ["BackSpace"] * 8, ["1", "period", "5", "x"], ["i", "n", "f"]):
            with self.subTest(keys=keys):
                start = len(self.p.stdout())
                self.click(*key_x)
                self.x("key", *keys, "Return")
                self.assertTrue(self.p.wait_for_output("nurbs_set_key_position : value"),
                                self.p.stdout()[start:])
                self.assertIn("refused", self.p.stdout()[start:])
                self.assertTrue(np.array_equal(self.settled(fields), shown))
                # Alt+H, D, R with the pointer still on the field: the
                # menus take the keys, the field takes none of them.
                self.x("keydown", "Alt_L", "key", "h", "keyup", "Alt_L")
                for k in ("d", "r"):
                    time.sleep(0.4)
                    self.x("key", k)
                self.assertTrue(wait_until(lambda: "points:" in self.p.stdout()[start:]),
                                "the menus got no keys:\n" + self.p.stdout()[start:][-1500:])
                time.sleep(0.3)
                self.assertTrue(np.array_equal(self.settled(fields), shown))
                points = parse_records(self.p.stdout()[start:])[0][1]
                self.assertTrue(np.array_equal(points, original), points)
        # Escape abandons the typing: the value in force is shown, the point
        # kept, and Alt+T, M arms Move (a click on the point starts a drag).
        self.click(*key_x)
        self.x("key", "7", "Escape")
        time.sleep(0.3)
        self.assertTrue(np.array_equal(self.settled(fields), shown))
        self.x("keydown", "Alt_L", "key", "t", "keyup", "Alt_L")
        time.sleep(0.4)
        self.x("key", "m")
        time.sleep(0.4)
        self.moved_point(p2, 60, 0)
        moved = parse_records(self.record())[0][1]
        self.assertGreater(moved[2][0], original[2][0] + 0.05, "Move was not armed")
        self.assertTrue(np.array_equal(moved[:2], original[:2]))
        self.menu("e", "u")
        self.assertTrue(np.array_equal(parse_records(self.record())[0][1], original))
        # The undone move shows in the fields; a typed value, then Edit >
        # Undo: the fields show the undone value again.
        self.assertTrue(np.array_equal(self.settled(fields), shown))
        self.click(*key_x)
        self.x("key", "2", "Return")
        time.sleep(0.5)
        self.assertFalse(np.array_equal(self.settled(fields), shown))
        self.menu("e", "u")
        self.assertTrue(np.array_equal(self.settled(fields), shown))
        self.assertTrue(np.array_equal(parse_records(self.record())[0][1], original))


    def test_each_field_shows_its_signed_value_whole(self):
        """The four fields after a pick and after a typed x: each text lies
        on the field's face, clear of the shadow, and the x field's ink is
        as wide as the server draws the whole text in the buttons' font."""
        p0, p1, p2 = self.points_on_screen()
        before = screenshot(self.server)
        _, key_x = self.pick_point(p2)
        after = screenshot(self.server)
        fields = []
        for rows in (slice(26, 62), slice(62, 96)):
            changed = np.any(np.any(before[rows] != after[rows], axis=2), axis=0)
            fields += [(rows, (a + b) // 2) for a, b in runs(changed, 8)]
        self.assertEqual(len(fields), 4, fields)

        def inks(img):
            """Per field: the width of its ink and the white columns between
            the ink and the face's right edge."""
            out = []
            for rows, centre in fields:
                band = img[rows]
                white = np.all(band == 255, axis=2)
                face = white.any(axis=0)
                left, right = centre, centre
                while left > 0 and face[left - 1]:
                    left -= 1
                while right < len(face) and face[right]:
                    right += 1
                face_rows = white[:, left]
                ink = np.all(band[face_rows, left:right] == 0, axis=2).any(axis=0)
                cols = np.nonzero(ink)[0]
                self.assertGreater(len(cols), 0, f"field at {centre} shows nothing")
                out.append((int(cols[-1] - cols[0] + 1), int(right - left - 1 - cols[-1])))
            return out

        narrowest = text_width(self.server, "0.0000")
        for typed, text in (("", None), ("-0.9333", "-0.9333"), ("-8.75", "-8.7500"),
                            ("-12.3456", "-12.3456"), ("-99.99991", "-99.9999"),
                            ("-1234.5678", "-1234.57"), ("-123456789", "-1.2e+08"),
                            ("-8.75", "-8.7500")):
            with self.subTest(typed=typed):
                if typed:
                    self.click(*key_x)
                    self.x("type", "--", typed)
                    self.x("key", "Return")
                    time.sleep(0.5)
                shown = inks(self.settled((slice(0, 100), slice(0, 1280))))
                for width, gap in shown:
                    self.assertGreaterEqual(width, narrowest - 3, shown)
                    self.assertGreaterEqual(gap, 1, f"a text runs under the shadow: {shown}")
                if text:
                    self.assertGreaterEqual(max(w for w, _ in shown),
                                            text_width(self.server, text) - 3, shown)
        self.assertTrue(np.allclose(parse_records(self.record())[0][1][2], [-8.75, 0, 0, 1],
                                    atol=1e-6))


    def test_return_without_typing_changes_nothing(self):
        """An x typed at full precision (-0.57769) is set as typed; then
        Return in the x field untouched, and after a cursor move alone,
        leaves the point as it is and takes no undo step: one undo gives
        back the contour as it was before the typed y."""
        p0, p1, p2 = self.points_on_screen()
        original = parse_records(self.record())[0][1]
        _, key_x = self.pick_point(p2)
        self.click(*key_x)
        self.x("type", "--", "1")
        self.x("key", "Return")
        time.sleep(0.5)
        set_x = parse_records(self.record())[0][1]
        self.assertTrue(np.allclose(set_x[2], [1, 0, 0, 1], atol=1e-6), set_x)
        for typed, keys in (("-0.57769", ["Return"]), (None, ["Return"]),
                            (None, ["Left", "Right", "Return"])):
            with self.subTest(typed=typed, keys=keys):
                self.click(*key_x)
                if typed:
                    self.x("type", "--", typed)
                self.x("key", *keys)
                time.sleep(0.5)
                points = parse_records(self.record())[0][1]
                # The x field set at full precision: -0.57769, not -0.5777.
                self.assertEqual(float(np.float32(points[2][0])), float(np.float32(-0.57769)),
                                 points)
        self.menu("e", "u")
        self.assertTrue(np.array_equal(parse_records(self.record())[0][1], set_x),
                        "the undo did not take back the typed value")
        self.menu("e", "u")
        self.assertTrue(np.array_equal(parse_records(self.record())[0][1], original))


class SpineWindows(SelectCase):
    def test_a_moved_contour_point_shows_in_the_spine_window_at_once(self):
        # Window 2 shows the spine with the contour placed on it (inside
        # its border, which turns red when the window becomes current).
        window2 = (slice(140, 490), slice(655, 1260))
        p0, p1, p2 = self.points_on_screen()
        before = self.settled(window2)
        # Transform > Move on the contour's end point in window 1: a drag
        # with button 2, button 1 keeps it.
        self.menu("t", "m")
        self.moved_point(p2, 40, -40)
        # (Before the Help menu, whose pulldown lies over window 2.)
        after = self.settled(window2)
        moved = parse_records(self.record())[0][1]
        self.assertGreater(moved[2][1], 0.05, moved)
        self.assertFalse(np.array_equal(after, before), "window 2 still shows the old contour")
        # What window 2 shows when it is drawn afresh (View > Home on it).
        self.menu("v", "w", "2")
        self.menu("v", "h")
        self.assertTrue(np.array_equal(self.settled(window2), after))


class Snap(SelectCase):
    def test_a_curve_snaps_to_the_picked_point_and_undo_brings_it_back(self):
        p0, p1, p2 = self.points_on_screen()
        original = self.record()
        start = len(self.p.stdout())
        self.menu("p", "s")
        # The first pick takes the position (shown as the key position)...
        self.click(*p0)
        m = re.findall(r"parms zijn (\S+) (\S+)i\n (\S+)", self.p.stdout()[start:])
        self.assertTrue(m, "no key position shown")
        target = np.array([float(v) for v in m[-1]])
        self.assertLess(np.abs(target - [-0.5, 0, 0]).max(), 0.02)
        # ... the second, on the curve near its other end, moves the whole
        # curve so that the picked curve point lands there.
        self.click(*p2)
        before = parse_records(original)[0]
        after = parse_records(self.record())[0]
        shift = after[1] - before[1]
        self.assertTrue(np.allclose(shift, shift[0], atol=1e-6), shift)
        self.assertLess(shift[0][0], -0.9)
        distance = np.linalg.norm(curve_points(*after[:2], samples=4001) - target, axis=1).min()
        self.assertLess(distance, 1e-3)
        self.menu("e", "u")
        time.sleep(0.5)
        self.assertEqual(self.record(), original)


class Multiply(SelectCase):
    def test_copies_at_the_roots_of_the_move_and_undo_in_one_step(self):
        p0, p1, p2 = self.points_on_screen()
        original = self.record()
        self.menu("t", "k")                     # keyboard input
        self.menu("t", "u")                     # multiply: the copy
        on_curve = ((p0[0] + p1[0]) // 2, p0[1])
        self.click(*on_curve)
        # A move without a root (flattened across the curve, which lies on
        # y = 0, so the copy looks the same): finishing makes nothing and
        # the copy stays, to be moved again.
        self.menu("t", "x")                     # scale the copy in x and y
        self.click(*on_curve)
        for value in ("1", "5.684341886080802e-14", "1"):  # 2 ** -44
            self.answer(value)
        start = len(self.p.stdout())
        self.menu("t", "f")
        for value in ("4", "y", "n"):
            self.answer(value)
        time.sleep(0.5)
        self.assertIn("no root", self.p.stdout()[start:])
        unchanged = parse_records(self.record())
        self.assertEqual(len(unchanged), 1, unchanged)
        self.assertEqual(unchanged[0][1].tobytes(), parse_records(original)[0][1].tobytes())
        self.menu("t", "x")                     # the flattening taken back
        self.click(*on_curve)
        for value in ("1", "17592186044416", "1"):         # 2 ** 44
            self.answer(value)
        self.menu("t", "m")                     # move the copy by typed numbers
        self.click(*on_curve)
        for value in ("1.5", "0", "0"):
            self.answer(value)
        time.sleep(0.5)
        self.menu("t", "f")                     # finish: 4 objects, spread
        for value in ("4", "y", "n"):
            self.answer(value)
        time.sleep(0.8)
        records = parse_records(self.record())
        self.assertEqual(len(records), 4, records)
        source = records[0][1]
        for k, (_, points, _) in enumerate(records[1:], start=1):
            want = source + np.array([0.5 * k, 0, 0, 0]) * source[:, 3:4]
            self.assertTrue(np.allclose(points, want, atol=1e-5), (k, points))
        self.menu("e", "u")
        time.sleep(0.5)
        self.assertEqual(self.record(), original)

    def test_a_turned_copy_gives_copies_at_the_roots_of_the_turn(self):
        from scipy.linalg import fractional_matrix_power
        p0, p1, p2 = self.points_on_screen()
        self.menu("t", "k")
        self.menu("t", "u")
        on_curve = ((p0[0] + p1[0]) // 2, p0[1])
        self.click(*on_curve)
        self.menu("t", "z")                     # turn the copy about z
        self.click(*on_curve)
        self.answer("90")
        time.sleep(0.5)
        self.menu("t", "f")                     # 5 objects spread over the turn
        for value in ("5", "y", "n"):
            self.answer(value)
        time.sleep(0.8)
        records = parse_records(self.record())
        self.assertEqual(len(records), 5, records)
        source = records[0][1]
        # The turn itself, in either sense (the window's camera decides it):
        # the one that takes the source onto the last copy.
        turns = []
        for sign in (1, -1):
            t = np.eye(4)
            t[:2, :2] = [[0, -sign], [sign, 0]]
            turns.append(t)
        turn = min(turns, key=lambda t: np.abs(source @ t.T - records[4][1]).max())
        self.assertTrue(np.allclose(source @ turn.T, records[4][1], atol=1e-5))
        for k in range(1, 5):
            step = np.real(fractional_matrix_power(turn, k / 4))
            self.assertTrue(np.allclose(records[k][1], source @ step.T, atol=1e-5),
                            (k, records[k][1]))

    def finish(self, n, spread):
        self.menu("t", "f")
        for value in (str(n), spread, "n"):
            self.answer(value)
        time.sleep(0.8)
        return [points for _, points, _ in parse_records(self.record())]

    def test_a_dragged_copy_gives_even_copies(self):
        """As README says: Multiply, a click on the curve, Move, a click on
        the copy and a drag up, Finish multiply with 3. Spread (y): the
        object stays, the copies lie at half the move and at the whole move;
        repeated (n): at the move and twice the move."""
        p0, p1, p2 = self.points_on_screen()
        source = parse_records(self.record())[0][1]
        on_curve = ((p0[0] + p1[0]) // 2, p0[1])
        for spread, steps in (("y", (0.5, 1)), ("n", (1, 2))):
            with self.subTest(spread=spread):
                self.menu("t", "u")
                self.click(*on_curve)
                self.menu("t", "m")
                self.moved_point(on_curve, 0, -80)
                time.sleep(0.5)
                records = self.finish(3, spread)
                self.assertEqual(len(records), 3, records)
                self.assertTrue(np.allclose(records[0], source, atol=1e-6), records[0])
                move = (records[2] - source) / steps[1]
                self.assertTrue(np.allclose(move, move[0], atol=1e-6), move)
                self.assertGreater(move[0][1], 0.1)
                self.assertTrue(np.allclose(move[0][[0, 2, 3]], 0, atol=1e-6), move)
                self.assertTrue(np.allclose(records[1], source + steps[0] * move, atol=1e-5),
                                records[1])
                self.menu("e", "u")
                time.sleep(0.5)
                self.assertEqual(len(parse_records(self.record())), 1)

    def test_a_selected_object_moves_along_with_its_copy(self):
        """Select all in window before the move selects the object's points
        too: the object moves with the copy, and the copies (made from the
        object as it was when clicked) lie at half the move and at the whole
        move, the second on the object."""
        p0, p1, p2 = self.points_on_screen()
        source = parse_records(self.record())[0][1]
        on_curve = ((p0[0] + p1[0]) // 2, p0[1])
        self.menu("t", "u")
        self.click(*on_curve)
        self.menu("e", "s", "a")
        self.menu("t", "m")
        self.moved_point((p1[0], p1[1] + 60), 0, -80)
        time.sleep(0.5)
        records = self.finish(3, "y")
        self.assertEqual(len(records), 3, records)
        move = records[0] - source
        self.assertGreater(move[0][1], 0.1)
        self.assertTrue(np.allclose(records[1], source + 0.5 * move, atol=1e-5), records[1])
        self.assertTrue(np.allclose(records[2], records[0], atol=1e-5), records[2])



class TransformUndo(SelectCase):
    def test_undo_of_a_typed_move_gives_back_the_record_byte_for_byte(self):
        p0, p1, p2 = self.points_on_screen()
        original = self.record()
        self.menu("e", "s", "a")                # select all in window
        self.menu("t", "k")                     # keyboard input
        self.menu("t", "m")
        self.click(p1[0], p1[1] + 80)           # beside the curve: what is selected moves
        for value in ("-2.5", "0.125", "3"):
            self.answer(value)
        time.sleep(0.5)
        moved = parse_records(self.record())[0][1]
        want = parse_records(original)[0][1] + np.array([-2.5, 0.125, 3, 0])
        self.assertTrue(np.allclose(moved, want, atol=1e-6), moved)
        self.menu("e", "u")
        time.sleep(0.5)
        # Only the tags differ from the record before: they were selected.
        again = self.record()
        self.assertEqual(re.sub(r"tag name.*\n.*\n", "", again),
                         re.sub(r"tag name.*\n.*\n", "", original))
        self.assertEqual(parse_records(again)[0][1].tobytes(),
                         parse_records(original)[0][1].tobytes())


if __name__ == "__main__":
    unittest.main()

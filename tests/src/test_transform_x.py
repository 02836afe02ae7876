"""Transformations driven as a user drives them, under a private X server:
Transform > Move by its mnemonics, a click on the sphere's wire in window 1,
a drag with button 2, then button 1 to keep the move or button 3 to cancel
it; with Transform > Keyboard input, the numbers typed into the question
box; a model of three records written by the tests' own writer of the file
layout and loaded with "f". The records printed after each transformation
(debug word 4) and the window's pixels are the evidence."""
import os
import re
import time
import unittest

import numpy as np

import modelpair
from oracle_matrices import rot
from test_interface_x import WINDOW1_AREA, InterfaceCase
from test_layout_x import rect, viewable, window_tree
from test_select_x import parse_records
from test_sweepsession_x import SweepCase, marker_centres
from xsession import screenshot, wait_until

WIRE = (255, 255, 255)
WINDOW3_AREA = (slice(560, 930), slice(5, 630))  # drawing area 3 (bottom left)
MARKERS = ((0, 255, 255), (255, 0, 255))  # untagged and tagged control points

# A cubic C with a quadratic D and a patch P on its Next chain, none of them
# tagged: C and D carry tag arrays of zeros, P none at all. C's top polygon
# leg (y = 0.6) is the highest thing in the xy view and lies 0.3 above C.
C_POINTS = [(-1, -0.6, 0, 1), (-1, 0.6, 0, 1), (-0.4, 0.6, 0, 1), (-0.4, -0.6, 0, 1)]
D_POINTS = [(-0.2, -0.5, 0, 1), (0.1, 0.5, 0, 1), (0.3, -0.5, 0, 1)]
P_POINTS = [(x, y, 0.3 if (x, y) == (0.75, 0) else 0.0, 1.0)
            for y in (-0.5, 0, 0.5) for x in (0.5, 0.75, 1.0)]


def three_records():
    c = modelpair.curve(4, [0, 0, 0, 0, 1, 1, 1, 1], C_POINTS, tags=[modelpair.Tag(data=bytes(4))],
                        links={"Next": 1})
    d = modelpair.curve(3, [0, 0, 0, 1, 1, 1], D_POINTS, tags=[modelpair.Tag(data=bytes(3))],
                        links={"Next": 2})
    p = modelpair.Record(type=1, knotv=[modelpair.Knots(), modelpair.Knots(3, 3, [0, 0, 0, 1, 1, 1]),
                                        modelpair.Knots(3, 3, [0, 0, 0, 1, 1, 1])],
                         points=P_POINTS, flags=0x220F)
    return [c, d, p]


class TransformCase(InterfaceCase):
    def wire_point(self):
        """A pixel of the sphere's wire in window 1, in screen coordinates."""
        area = screenshot(self.server)[WINDOW1_AREA]
        rows, cols = np.where(np.all(area == WIRE, axis=2))
        self.assertTrue(len(rows) > 0, "no wire in window 1")
        i = len(rows) // 2
        return WINDOW1_AREA[1].start + int(cols[i]), WINDOW1_AREA[0].start + int(rows[i])

    def command_on_wire(self, *keys, settle=0.5):
        """A menu command by its mnemonics, then a click on the sphere's wire
        in window 1, given settle seconds to act."""
        x, y = self.wire_point()
        self.menu(*keys)
        self.x("mousemove", str(x), str(y), "click", "1")
        time.sleep(settle)

    def drag(self, dx, dy):
        self.x("mousedown", "2")
        for _ in range(4):
            self.x("mousemove_relative", "--", str(dx // 4), str(dy // 4))
            time.sleep(0.05)
        self.x("mouseup", "2")

    def move(self, p, finish_button):
        x, y = self.wire_point()
        self.menu("t", "m")
        count = p.stdout().count("start_stream : Widget kurvo_main")
        self.x("mousemove", str(x), str(y), "click", "1")
        end = time.monotonic() + 10
        while p.stdout().count("start_stream : Widget kurvo_main") == count:
            self.assertLess(time.monotonic(), end, "the pick started no stream:\n" + p.stdout()[-2000:])
            time.sleep(0.1)
        # Picked (and so shown selected), not yet moved.
        before = self.settled(WINDOW1_AREA)
        self.drag(120, 40)
        moved = self.settled(WINDOW1_AREA)
        self.assertFalse(np.array_equal(before, moved), "the drag moved nothing")
        start = len(p.stdout())
        self.x("click", str(finish_button))
        after = self.settled(WINDOW1_AREA)
        return before, after, self.printed_record(p.stdout()[start:])

    def typed_move(self, p, where, x, y, z):
        """Transform > Move with keyboard input on, a click at where, then the
        answers x, y, z: the record printed at the end."""
        wx, wy = where
        self.menu("t", "m")
        start = len(p.stdout())
        self.x("mousemove", str(wx), str(wy), "click", "1")
        time.sleep(0.5)
        for value in (x, y, z):
            self.answer(value)
        time.sleep(0.8)
        return self.printed_record(p.stdout()[start:])

    def c_markers(self):
        """Screen centres of C's two top control-point markers (left, right)."""
        area = screenshot(self.server)[WINDOW1_AREA]
        marker = np.any([np.all(area == c, axis=2) for c in MARKERS], axis=0)
        rows, cols = np.where(marker)
        self.assertTrue(len(rows) > 0, "no markers in window 1")
        top = rows.min()
        rows, cols = rows[rows <= top + 8], cols[rows <= top + 8]
        split = (cols.min() + cols.max()) / 2
        centres = []
        for side in (cols < split, cols >= split):
            self.assertTrue(side.any(), "C's top markers not found")
            centres.append((WINDOW1_AREA[1].start + int(round(cols[side].mean())),
                            WINDOW1_AREA[0].start + int(round(rows[side].mean()))))
        return centres

    def printed_record(self, text):
        """The record printed at the end of a transformation: from its first
        "type" line on, without the trace lines ("name : ...")."""
        m = re.search(r"(?m)^type (Curve|Patch|HyperPatch) ", text)
        self.assertIsNotNone(m, "no record printed:\n" + text[-2000:])
        lines = text[m.start():].splitlines()
        return [line for line in lines if " : " not in line]



class Move(TransformCase):
    def test_cancel_gives_back_the_points_and_confirm_keeps_them(self):
        p = self.start("debug", "6")
        self.x("mousemove", *map(str, self.wire_point()), "click", "1")
        time.sleep(0.5)
        before, after, cancelled = self.move(p, 3)
        self.assertTrue(np.array_equal(before, after), "cancel left the picture changed")
        self.assertGreater(len(cancelled), 3)
        # Cancelled again after another drag: the same record to the byte.
        before, after, again = self.move(p, 3)
        self.assertTrue(np.array_equal(before, after))
        self.assertEqual(again, cancelled)
        # Confirmed: the picture and the record stay moved.
        before, after, kept = self.move(p, 1)
        self.assertFalse(np.array_equal(before, after), "button 1 did not keep the move")
        self.assertNotEqual(kept, cancelled)


class Keyboard(TransformCase):
    def test_typed_move_and_answers_that_are_not_numbers(self):
        p = self.start("debug", "4")
        self.x("mousemove", *map(str, self.wire_point()), "click", "1")
        time.sleep(0.5)
        self.menu("t", "k")
        original = self.typed_move(p, self.wire_point(), "0", "0", "0")
        self.assertGreater(len(original), 3)
        moved = self.typed_move(p, self.wire_point(), "1", "2", "0.5")
        # Homogeneous points (x w, y w, z w, w) move by w times the typed vector.
        points = self.points(original)
        want = points + points[:, 3:4] * np.array([1, 2, 0.5, 0])
        self.assertTrue(np.allclose(self.points(moved), want, atol=2e-5))

    def test_answers_that_are_no_number_are_refused_and_asked_again(self):
        """Each text that is no number, typed at "y ?" of a typed Move, is
        refused on standard output and in the info line, nothing moves, and
        "y ?" is asked again; the numbers typed then move the object."""
        p = self.start("debug", "6")
        self.x("mousemove", *map(str, self.wire_point()), "click", "1")
        time.sleep(0.5)
        self.menu("t", "k")
        original = self.points(self.typed_move(p, self.wire_point(), "0", "0", "0"))
        # A click beside the object transforms what is selected: the object.
        empty = (WINDOW1_AREA[1].stop - 60, WINDOW1_AREA[0].stop - 60)
        self.menu("t", "m")
        self.x("mousemove", str(empty[0]), str(empty[1]), "click", "1")
        time.sleep(0.5)
        start = len(p.stdout())
        self.answer("1")
        for text in ("zz", "1.5x", "x1", "inf", ""):
            with self.subTest(text=text):
                mark = len(p.stdout())
                self.answer(text)
                said = f'y ? "{text}" refused: type a number'
                self.assertTrue(p.wait_for_output("ask_questions : " + said), p.stdout()[mark:])
                self.assertTrue(wait_until(lambda: f'set_info_text : "{said}"' in p.stdout()[mark:]),
                                "the info line does not say why:\n" + p.stdout()[mark:])
                time.sleep(0.3)
                self.assertNotRegex(p.stdout()[start:], r"(?m)^type (Curve|Patch)",
                                    "a refused answer ended the move")
        self.answer("2")
        self.answer("0.5")
        time.sleep(0.8)
        moved = self.points(self.printed_record(p.stdout()[start:]))
        want = original + original[:, 3:4] * np.array([1, 2, 0.5, 0])
        self.assertTrue(np.allclose(moved, want, atol=2e-5), moved - original)

    def test_keys_with_alt_or_control_go_to_the_menus_only(self):
        """While "x ?" of a typed Move is open: View > Current window > 1 and
        Help > About by their mnemonics, and Control+E. The menu entries act,
        the answer field takes none of those keys: 1, 2, 0.5 then move the
        object by (1, 2, 0.5), nothing refused."""
        p = self.start("debug", "6")
        wire = self.wire_point()
        self.x("mousemove", *map(str, wire), "click", "1")
        time.sleep(0.5)
        self.menu("t", "k")
        original = self.points(self.typed_move(p, wire, "0", "0", "0"))
        self.menu("t", "m")
        self.x("mousemove", *map(str, wire), "click", "1")
        time.sleep(0.5)
        start = len(p.stdout())
        self.menu("v", "w", "1")
        self.menu("h", "a")
        self.x("key", "ctrl+e")
        self.assertIn("set_info_text", p.stdout()[start:], "Help > About did not act")
        for value in ("1", "2", "0.5"):
            self.answer(value)
        time.sleep(0.8)
        self.assertNotIn("refused", p.stdout()[start:])
        moved = self.points(self.printed_record(p.stdout()[start:]))
        want = original + original[:, 3:4] * np.array([1, 2, 0.5, 0])
        self.assertTrue(np.allclose(moved, want, atol=2e-5), moved - original)

    def test_a_question_of_another_command_gives_up_the_waiting_move(self):
        """Transform > Move waiting for its typed numbers, then Transform >
        Multiply's question over it ("multiply factor ?"), answered first
        with a text that is refused (the question stays), then with 1 (no
        copies): the move is given up, its points back, and the next typed
        Move moves them from there, with nothing on the error log."""
        p = self.start("debug", "4")
        self.menu("t", "k")
        wire = self.wire_point()
        original = self.typed_move(p, wire, "0", "0", "0")
        self.command_on_wire("t", "u")  # the copy to multiply
        self.menu("t", "m")
        self.x("mousemove", *map(str, wire), "click", "1")
        time.sleep(0.5)
        self.menu("t", "u")
        self.answer("abc")
        self.answer("1")
        moved = self.typed_move(p, wire, "1", "0", "0")
        points = self.points(original)
        self.assertTrue(np.allclose(self.points(moved), points + points[:, 3:4] * np.array([1, 0, 0, 0]),
                                    atol=2e-5))
        self.assertEqual(p.stderr(), "")

    def test_a_waiting_move_lands_when_edit_trims_only_arms(self):
        """A new sweep (File > New > Sweep) moved by typed numbers in the
        model window (window 3): "x ?" is open when Surface > Edit trims is
        chosen, which only arms the trim pick (the model window's pick modes
        change, its record does not). The answers 0.25, 0, 0 then move the
        sweep as always: the model window's picture changes, and nothing
        says the move was given up."""
        p = self.start("debug", "6")
        self.menu("f", "n", "w")
        self.menu("t", "k")
        self.assertTrue(np.all(self.settled(WINDOW3_AREA) == WIRE, axis=2).any(), "no sweep in window 3")
        # Window 3 current, everything in it selected; a click beside the
        # sweep then moves what is selected.
        self.menu("v", "w", "3")
        self.menu("e", "s", "a")
        self.menu("t", "m")
        beside = (WINDOW3_AREA[1].stop - 40, WINDOW3_AREA[0].stop - 40)
        self.x("mousemove", *map(str, beside), "click", "1")
        time.sleep(0.5)
        start = len(p.stdout())
        self.menu("s", "t")
        self.assertTrue(wait_until(lambda: "trims: pick" in p.stdout()[start:]),
                        "Edit trims did not act:\n" + p.stdout()[start:][-1500:])
        before = self.settled(WINDOW3_AREA)
        for value in ("0.25", "0", "0"):
            self.answer(value)
        ended = r"(?m)^type (Curve|Patch)|given up"
        self.assertTrue(wait_until(lambda: re.search(ended, p.stdout()[start:])),
                        "the move did not end:\n" + p.stdout()[start:][-2000:])
        said = [line for line in p.stdout()[start:].splitlines() if "given up" in line]
        self.assertEqual(said, [])
        self.assertFalse(np.array_equal(self.settled(WINDOW3_AREA), before), "the sweep did not move")

    def test_a_picked_curve_moves_alone(self):
        """Transform > Move or Rotate with keyboard input on the picked C (its
        control polygon, or one control point) moves what was picked; D and P
        after it, none of whose points is tagged, keep their points. Edit >
        Undo brings back the model before the next row."""
        models = os.path.join(self.server.project_root.name, "projects", "demo_prj", "prxenv")
        os.makedirs(models)
        modelpair.write(models, "cdp_p", three_records())
        p = self.start("f", "cdp", "debug", "4")
        self.menu("t", "k")
        left, right = self.c_markers()
        polygon = ((left[0] + right[0]) // 2, left[1])
        c0 = np.array(C_POINTS, float)

        def moved(points, rows, m):
            out = points.copy()
            out[rows] = (m @ points[rows].T).T
            return out

        t = np.eye(4)
        t[:3, 3] = (0.35, -0.15, 0.25)
        r = rot("z", np.radians(30)) @ rot("y", np.radians(-20)) @ rot("x", np.radians(10))
        rows = [  # (name, entry, where, answers, C afterwards)
            ("one control point", "m", left, ("0.35", "-0.15", "0.25"), moved(c0, [1], t)),
            ("control polygon", "m", polygon, ("0.35", "-0.15", "0.25"), moved(c0, slice(None), t)),
            ("rotation", "r", polygon, ("10", "-20", "30"), moved(c0, slice(None), r)),
        ]
        for i, (name, entry, where, answers, want) in enumerate(rows):
            with self.subTest(name):
                if i > 0:
                    self.menu("e", "u")
                self.menu("t", entry)
                start = len(p.stdout())
                self.x("mousemove", *map(str, where), "click", "1")
                time.sleep(0.5)
                for value in answers:
                    self.answer(value)
                printed = lambda: parse_records(p.stdout()[start:])
                self.assertTrue(wait_until(lambda: [len(r[1]) for r in printed()] == [4, 3, 9]),
                                "no records printed:\n" + p.stdout()[start:][-2000:])
                (_, c, _), (_, d, _), (_, patch, _) = printed()
                np.testing.assert_allclose(c, want, atol=2e-5)
                np.testing.assert_allclose(d, D_POINTS, atol=1e-7)
                np.testing.assert_allclose(patch, P_POINTS, atol=1e-7)
        self.assertTrue(p.alive())

    @staticmethod
    def points(record):
        """The control points of a printed record, one row each."""
        rows = [re.findall(r"-?\d+\.\d+", line.split(":", 1)[1]) for line in record
                if re.match(r"\s*\d+\s+\d+\s+\d+:", line)]
        return np.array(rows, float)

class MirrorPanel(TransformCase):
    """Transform > Mirror panel, its "x" button armed, then the panel left
    (Transform > Mirror panel again) without mirroring: a click on a
    control point of C changes nothing, since leaving the panel disarmed
    its mirror. With the panel shown, the same button and click mirror."""

    def panel_button(self, index):
        """The screen centre of the index-th button of the shown panel of
        seven buttons (x, y, z, x and y, ...)."""
        window = self.kurvo_window(self.p)

        def panel():
            tree = window_tree(self.server, window)
            for w in viewable(tree):
                buttons = [c for c in tree[w][6] if tree[c][5]]
                if len(buttons) == 7:
                    return rect(tree, buttons[index])
            return None

        found = wait_until(panel)
        self.assertTrue(found, "no mirror panel shown")
        x, y, w, h = found
        return x + w // 2, y + h // 2

    def test_leaving_the_panel_disarms_its_mirror(self):
        models = os.path.join(self.server.project_root.name, "projects", "demo_prj", "prxenv")
        os.makedirs(models)
        modelpair.write(models, "cdp_p", three_records())
        self.p = self.start("f", "cdp", "debug", "4")
        left, _ = self.c_markers()
        points = lambda: marker_centres(self.settled(WINDOW1_AREA), WINDOW1_AREA)
        before = points()
        self.menu("t", "n")
        self.x("mousemove", *map(str, self.panel_button(0)), "click", "1")
        time.sleep(0.3)
        self.menu("t", "n")
        self.x("mousemove", *map(str, left), "click", "1")
        time.sleep(0.5)
        self.assertEqual(points(), before, "a click mirrored with the mirror panel gone")
        self.menu("t", "n")
        self.x("mousemove", *map(str, self.panel_button(0)), "click", "1")
        time.sleep(0.3)
        self.x("mousemove", *map(str, left), "click", "1")
        time.sleep(0.5)
        self.assertNotEqual(points(), before, "the armed mirror did not mirror")
        self.assertTrue(self.p.alive())


class HiddenRecord(SweepCase, TransformCase):
    """Typed moves of a new sweep's records whose view changes while "x ?"
    waits (debug word 4 prints the records at the end of each move)."""

    def test_a_move_answered_while_its_record_is_in_no_view_lands_on_it(self):
        """A new sweep's contour point moved by typed numbers: "x ?" is open
        when Surface > Sweep > Scale curve takes the contour's view, so the
        contour is in no view when 0, 0.25, 0 are answered. The move lands on
        the contour all the same (Scale curve off shows it moved), and the
        next typed Move of the point starts and ends cleanly: nothing on
        standard error."""
        p = self.start("debug", "4")
        self.menu("f", "n", "w")
        self.menu("s", "s", "c")
        self.menu("s", "s", "c")
        self.menu("t", "k")
        shown = marker_centres(screenshot(self.server), WINDOW1_AREA)
        self.assertTrue(shown, "no contour markers in window 1")
        point = shown[0]
        original = Keyboard.points(self.typed_move(p, point, "0", "0", "0"))
        self.menu("t", "m")
        self.x("mousemove", *map(str, point), "click", "1")
        time.sleep(0.5)
        self.menu("s", "s", "c")
        scale_view = marker_centres(screenshot(self.server), WINDOW1_AREA)
        self.assertNotEqual(scale_view, shown, "Scale curve left the contour in window 1")
        start = len(p.stdout())
        for value in ("0", "0.25", "0"):
            self.answer(value)
        time.sleep(0.8)
        answered = p.stdout()[start:]
        self.menu("s", "s", "c")
        now = marker_centres(screenshot(self.server), WINDOW1_AREA)
        self.assertNotEqual(now, shown, "the answered move left the contour as it was:\n" + answered[-1500:])
        moved = Keyboard.points(self.printed_record(answered))
        self.assertEqual(len(moved), len(original))
        changed = np.nonzero(np.any(np.abs(moved - original) > 1e-6, axis=1))[0]
        self.assertEqual(len(changed), 1, moved - original)
        row = changed[0]
        np.testing.assert_allclose(moved[row] - original[row], original[row][3] * np.array([0, 0.25, 0, 0]),
                                   atol=2e-5)
        # The point where it went, moved again by nothing.
        # (A marker may be found as two neighbouring pieces.)
        moved_to = np.array([c for c in now if c not in shown])
        self.assertTrue(len(moved_to) and np.ptp(moved_to, axis=0).max() < 16, (now, shown))
        target = tuple(int(v) for v in moved_to.mean(axis=0).round())
        again = Keyboard.points(self.typed_move(p, target, "0", "0", "0"))
        np.testing.assert_allclose(again, moved, atol=1e-6)
        # Undone step by step: Scale curve off, then the move alone (the
        # scale curve still shown), then Scale curve on with the contour
        # as it was before the move.
        for undone, expected in (("Scale curve off", scale_view), ("the move", scale_view),
                                 ("Scale curve on", shown)):
            self.menu("e", "u")
            self.settled(WINDOW1_AREA)
            self.assertEqual(marker_centres(screenshot(self.server), WINDOW1_AREA), expected,
                             "window 1 after undoing " + undone)
        self.assertEqual(p.stderr(), "")
        self.assertTrue(p.alive())

    def test_a_move_whose_view_shows_another_record_is_given_up(self):
        """A typed Move on a point of the sweep's scale curve; while "x ?" is
        open, Surface > Sweep > Twist curve shows the (made before) twist
        curve in the scale curve's place. The answers then move neither
        curve: the move is given up as a whole, the info line says so, the
        scale curve's points are back as they were, and its next typed Move
        starts and ends cleanly: nothing on standard error."""
        p = self.start("debug", "6")
        self.menu("f", "n", "w")
        self.menu("s", "s", "w")  # the twist curve made (its making drops any question)
        self.menu("s", "s", "w")
        self.menu("s", "s", "c")
        self.menu("t", "k")
        scale = marker_centres(screenshot(self.server), WINDOW1_AREA)
        self.assertTrue(scale, "no scale curve markers in window 1")
        original = Keyboard.points(self.typed_move(p, scale[0], "0", "0", "0"))
        self.menu("t", "m")
        self.x("mousemove", *map(str, scale[0]), "click", "1")
        time.sleep(0.5)
        self.menu("s", "s", "w")
        twist = self.settled(WINDOW1_AREA)
        start = len(p.stdout())
        for value in ("0", "0.25", "0"):
            self.answer(value)
        time.sleep(0.8)
        answered = p.stdout()[start:]
        self.assertRegex(answered, r'set_info_text : "transformation given up[^"]*"', answered[-2000:])
        self.assertTrue(np.array_equal(self.settled(WINDOW1_AREA), twist), "the twist curve moved")
        back = Keyboard.points(self.printed_record(answered))
        np.testing.assert_allclose(back, original, atol=1e-7)
        self.menu("s", "s", "w")
        self.menu("s", "s", "c")
        self.assertEqual(marker_centres(screenshot(self.server), WINDOW1_AREA), scale)
        again = Keyboard.points(self.typed_move(p, scale[0], "0", "0", "0"))
        np.testing.assert_allclose(again, original, atol=1e-7)
        self.assertEqual(p.stderr(), "")
        self.assertTrue(p.alive())


if __name__ == "__main__":
    unittest.main()

"""Transformations driven as a user drives them, under a private X server:
Transform > Move by its mnemonics, a click on the sphere's wire in window 1,
a drag with button 2, then button 1 to keep the move or button 3 to cancel
it; with Transform > Keyboard input, the numbers typed into the question
box. The records printed after each transformation (debug word 4) and the
window's pixels are the evidence."""
import os
import re
import time
import unittest

import numpy as np

from test_interface_x import WINDOW1_AREA, InterfaceCase
from xsession import screenshot

WIRE = (255, 255, 255)


class TransformCase(InterfaceCase):
    def wire_point(self):
        """A pixel of the sphere's wire in window 1, in screen coordinates."""
        area = screenshot(self.server)[WINDOW1_AREA]
        rows, cols = np.where(np.all(area == WIRE, axis=2))
        self.assertTrue(len(rows) > 0, "no wire in window 1")
        i = len(rows) // 2
        return WINDOW1_AREA[1].start + int(cols[i]), WINDOW1_AREA[0].start + int(rows[i])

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
    def typed_move(self, p, where, x, y, z):
        wx, wy = where
        self.menu("t", "m")
        count = p.stdout().count("ask_questions")
        start = len(p.stdout())
        self.x("mousemove", str(wx), str(wy), "click", "1")
        time.sleep(0.5)
        for value in (x, y, z):
            self.answer(value)
        time.sleep(0.8)
        return self.printed_record(p.stdout()[start:])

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
        # A click beside the object transforms what is selected: the object;
        # answers that are not numbers count as 0, so nothing moves.
        empty = (WINDOW1_AREA[1].stop - 60, WINDOW1_AREA[0].stop - 60)
        same = self.typed_move(p, empty, "abc", "", "x1")
        self.assertTrue(np.allclose(self.points(same), self.points(moved), atol=2e-5))

    @staticmethod
    def points(record):
        """The control points of a printed record, one row each."""
        rows = [re.findall(r"-?\d+\.\d+", line.split(":", 1)[1]) for line in record
                if re.match(r"\s*\d+\s+\d+\s+\d+:", line)]
        return np.array(rows, float)

if __name__ == "__main__":
    unittest.main()

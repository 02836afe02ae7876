"""A question waiting for its answer keeps the user's keys, under a private
X server: whatever is clicked meanwhile (the answer field itself, a view, a
menu, a view drag), the keys typed next reach the question, and only Return
answers it. The answers are judged by what they do: View > Facets redraws
the sphere with the typed number of facets, and the question box leaves
the window tree once answered."""
import time
import unittest

import numpy as np

from test_interface_x import WINDOW1, WINDOW1_AREA
from test_layout_x import LayoutCase, rect
from xsession import wait_until

# Empty space in window 2 (right of window 1) and the File cascade of the
# menu bar, on the 1280 x 1024 main window.
WINDOW2_CORNER = (1240, 480)
FILE_MENU = (22, 12)


class QuestionKeys(LayoutCase):
    def ask_facets(self, quiet):
        self.menu("v", "s")
        tree, _, field = self.question_box(quiet, "facets")
        return rect(tree, field)

    def answered(self, quiet):
        return wait_until(lambda: not self.newly_mapped(quiet, self.tree()))

    def test_clicks_while_a_question_waits_leave_it_the_keys(self):
        """View > Facets, then a click: into the answer field between typed
        characters (the cursor goes there: "3", a click left of it, "1" gives
        13), on empty space in window 2, on the File menu and again to close
        it, or View > Orbit dragged and put back with button 3. The number
        typed next and Return answer the question: the box goes, nothing is
        refused, and window 1 shows the sphere with that many facets (13 is
        the number it starts with)."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        quiet = self.tree()
        facets13 = self.settled(WINDOW1_AREA)
        self.menu("v", "s")
        self.question_box(quiet, "facets")
        self.answer("3")
        self.assertTrue(self.answered(quiet))
        facets3 = self.settled(WINDOW1_AREA)
        self.assertFalse(np.array_equal(facets3, facets13), "3 facets draw as 13 do")

        def into_field(x, y, w, h):
            self.x("type", "3")
            time.sleep(0.3)
            self.x("mousemove", str(x + 3), str(y + h // 2), "click", "1")

        def orbit(*_):
            self.menu("v", "o")
            self.x("mousemove", *map(str, WINDOW1), "mousedown", "2")
            self.x("mousemove_relative", "40", "10")
            time.sleep(0.2)
            self.x("mouseup", "2")
            self.x("click", "3")

        cases = [
            ("into the field", into_field, "1", facets13),
            ("on window 2", lambda *_: self.x("mousemove", *map(str, WINDOW2_CORNER), "click", "1"),
             "3", facets3),
            ("on a menu", lambda *_: self.x("mousemove", *map(str, FILE_MENU), "click", "1",
                                            "sleep", "0.4", "click", "1"), "13", facets13),
            ("an orbit drag", orbit, "3", facets3),
        ]
        for name, click, typed, drawn in cases:
            with self.subTest(click=name):
                start = len(p.stdout())
                field = self.ask_facets(quiet)
                click(*field)
                time.sleep(0.5)
                self.assertTrue(self.newly_mapped(quiet, self.tree()),
                                "the click ended the question")
                self.answer(typed)
                self.assertTrue(self.answered(quiet), "the typed answer did not reach the question")
                self.assertNotIn("refused", p.stdout()[start:])
                self.assertTrue(np.array_equal(self.settled(WINDOW1_AREA), drawn),
                                "window 1 does not show the typed number of facets")
        self.assertTrue(p.alive())


if __name__ == "__main__":
    unittest.main()

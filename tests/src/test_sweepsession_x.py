"""A sweep authored from File > New > Sweep as a user builds it, under a
private X server: the keys typed with the pointer resting on the sweep
tolerance field of the lower button row, questions answered while the Sweep
menu is used, and a long editing session saved and opened again in a new
kurvo. What the program prints (debug word 2), the saved pair and the
window's pixels are the evidence."""
import re
import time
import unittest

import numpy as np

from test_filemenu_x import FileMenuCase
from test_interface_x import WINDOW1_AREA
from xsession import screenshot, wait_until

WINDOW2_AREA = (slice(130, 500), slice(645, 1270))
WINDOW3_AREA = (slice(548, 940), slice(5, 630))  # the model view
LOWER_ROW_Y = 966                                # the lower button row
MARKERS = ((0, 255, 255), (255, 0, 255))         # untagged and tagged control points
FACE = (255, 255, 255)


def marker_centres(image, area):
    """Screen positions (x, y) of the control-point markers in the area,
    left to right, then top to bottom."""
    part = image[area]
    mask = np.any([np.all(part == c, axis=2) for c in MARKERS], axis=0)
    rows, cols = np.nonzero(mask)
    groups = {}
    for r, c in zip(rows, cols):
        groups.setdefault((r // 12, c // 12), []).append((r, c))
    out = []
    for members in groups.values():
        if len(members) >= 5:
            r = int(np.mean([m[0] for m in members]))
            c = int(np.mean([m[1] for m in members]))
            out.append((area[1].start + c, area[0].start + r))
    return sorted(out)


class SweepCase(FileMenuCase):
    def tolerance_field(self):
        """The centre of the tolerance field: the last button face of the
        lower button row."""
        row = screenshot(self.server)[LOWER_ROW_Y]
        face = np.all(row == FACE, axis=1)
        cols = np.nonzero(face)[0]
        self.assertTrue(len(cols) > 0, "no lower button row")
        end = cols[-1]
        start = end
        while start - 1 >= 0 and face[start - 1]:
            start -= 1
        return (int(start + end) // 2, LOWER_ROW_Y)

    def keys_at(self, where, *keys):
        """A menu entry by mnemonics with the pointer resting at where."""
        self.menu(*keys, at=where)

    def field_region(self, field):
        return (slice(field[1] - 16, field[1] + 16), slice(field[0] - 60, field[0] + 60))

    def spine_point(self):
        found = marker_centres(screenshot(self.server), WINDOW2_AREA)
        self.assertTrue(found, "no spine markers in window 2")
        return found[0]

    def assert_move_armed(self, p):
        """Transform > Move armed with keyboard input off: a click on a
        spine point starts a stream, button 3 cancels it."""
        start = len(p.stdout())
        x, y = self.spine_point()
        self.x("mousemove", str(x), str(y), "click", "1")
        self.assertTrue(wait_until(lambda: "start_stream" in p.stdout()[start:], timeout=5),
                        "the click did not start a move:\n" + p.stdout()[start:][-1500:])
        self.x("click", "3")
        time.sleep(0.4)


class Keys(SweepCase):
    def test_menu_keys_with_the_pointer_on_the_tolerance_field(self):
        p = self.start("debug", "2")
        self.menu("f", "n", "w")
        field = self.tolerance_field()
        region = self.field_region(field)
        shown = self.settled(region)
        # Surface > Sweep > Scale curve, then Transform > Move, every key
        # typed with the pointer resting on the field: the menus take them.
        self.keys_at(field, "s", "s", "c")
        self.assertTrue(np.array_equal(self.settled(region), shown))
        self.keys_at(field, "t", "m")
        self.assertTrue(np.array_equal(self.settled(region), shown),
                        "the mnemonics were typed into the tolerance field")
        self.assert_move_armed(p)

    def test_keys_with_alt_or_control_type_nothing_into_the_field(self):
        """The tolerance field being edited, Help > About by its mnemonics or
        Control+E, then "0.2" and Return: the menu entry acts, the field
        takes 0.2 as if typed alone (the same pixels), nothing is refused."""
        p = self.start("debug", "2")
        self.menu("f", "n", "w")
        field = self.tolerance_field()
        region = self.field_region(field)

        def typed(*before):
            mark = len(p.stdout())
            self.x("mousemove", *map(str, field), "click", "1")
            time.sleep(0.3)
            if len(before) > 1:
                self.keys_at(field, *before)
            elif before:
                self.x("key", before[0])
            self.answer("0.2")
            return self.settled(region), p.stdout()[mark:]

        def set_other():
            self.x("mousemove", *map(str, field), "click", "1")
            time.sleep(0.3)
            self.answer("0.08")
            return self.settled(region)

        alone, _ = typed()
        self.assertFalse(np.array_equal(set_other(), alone), "the field shows no typed value")
        for keys in (("h", "a"), ("ctrl+e",)):
            with self.subTest(keys=keys):
                shown, said = typed(*keys)
                self.assertNotIn("tolerance: type a number", said)
                self.assertTrue(np.array_equal(shown, alone),
                                "a key held with Alt or Control was typed into the field")
                if keys == ("h", "a"):
                    self.assertIn("set_info_text", said, "Help > About did not act")
                set_other()
        self.assertTrue(p.alive())

    def test_typed_answers_go_to_the_open_question(self):
        p = self.start("debug", "2")
        self.menu("f", "n", "w")
        self.menu("t", "k")
        field = self.tolerance_field()
        region = self.field_region(field)
        shown = self.settled(region)

        def asked():
            return p.stdout().count('operation 1 map_str "question_menu"')

        def hidden():
            return p.stdout().count('operation 2 map_str "REMAP"')

        # File > Exit asks; Surface > Sweep > Insert contour, chosen while
        # that question is open, asks its own, which is answered.
        self.keys_at(field, "f", "x")
        self.assertTrue(wait_until(lambda: asked() == 1))
        self.keys_at(field, "s", "s", "i")
        self.assertTrue(wait_until(lambda: asked() == 2))
        self.answer("0.5")
        self.assertTrue(wait_until(lambda: hidden() == 1, timeout=5),
                        "the answer did not reach the question")
        self.assertTrue(p.alive())
        # Insert contour chosen twice: the second question replaces the
        # first, and one answer ends the series.
        self.keys_at(field, "s", "s", "i")
        self.keys_at(field, "s", "s", "i")
        self.assertTrue(wait_until(lambda: asked() == 4))
        self.answer("0.25")
        self.assertTrue(wait_until(lambda: hidden() == 2, timeout=5),
                        "the answer did not reach the question")
        self.assertTrue(np.array_equal(self.settled(region), shown),
                        "keys landed in the tolerance field")
        # Afterwards the keys and clicks reach the menus and the windows.
        self.menu("t", "k")
        self.keys_at(field, "t", "m")
        self.assert_move_armed(p)


    def test_insert_contour_takes_a_number_or_nothing(self):
        """Insert contour's question refuses text that is no number ("0.5x")
        and asks again; Return alone closes it and inserts nothing; 0.5 asked
        anew inserts a contour there."""
        p = self.start("debug", "2")
        self.menu("f", "n", "w")
        self.save_as("before")
        self.wait_pair("before_p")
        self.menu("t", "k")
        hidden = lambda: p.stdout().count('operation 2 map_str "REMAP"')
        self.menu("s", "s", "i")
        self.assertTrue(p.wait_for_output('map_str "question_menu"'))
        closed = hidden()
        self.answer("0.5x")
        self.assertTrue(p.wait_for_output(
            'ask_questions : insert contour at ? "0.5x" refused: type a number'))
        time.sleep(0.3)
        self.assertEqual(hidden(), closed, "'0.5x' closed the question")
        self.answer("")
        self.assertTrue(wait_until(lambda: hidden() == closed + 1), "Return alone kept it open")
        self.save_as("empty")
        self.wait_pair("empty_p")
        self.assertEqual(len(self.decoded("empty_p")), len(self.decoded("before_p")),
                         "Return alone inserted a contour")
        self.menu("s", "s", "i")
        self.assertTrue(wait_until(lambda: p.stdout().count('map_str "question_menu"') >= 2))
        closed = hidden()
        self.answer("0.5")
        self.assertTrue(wait_until(lambda: hidden() == closed + 1))
        self.save_as("after")
        self.wait_pair("after_p")
        self.assertEqual(len(self.decoded("after_p")), len(self.decoded("before_p")) + 1,
                         "no contour inserted")


class Tolerance(SweepCase):
    def type_tolerance(self, field, text):
        self.x("mousemove", *map(str, field), "click", "1")
        time.sleep(0.3)
        self.answer(text)
        time.sleep(0.3)

    def test_the_field_takes_one_number_above_0(self):
        """The whole text must be one number above 0: "0.5x", -0.1 and 0 are
        refused with their reason and the sweep keeps its tolerance; a value
        below the smallest tolerance is raised to it, and the info line says
        so. The saved sweep holds the tolerance in force."""
        p = self.start("debug", "2")
        said = lambda start: re.findall(r'(?m)^set_info_text : "(.*)"$', p.stdout()[start:])
        self.menu("f", "n", "w")
        field = self.tolerance_field()
        cases = [("0.05", 0.05, None), ("0.5x", 0.05, "type a number"),
                 ("-0.1", 0.05, "must be above 0"), ("0", 0.05, "must be above 0"),
                 ("0.2", 0.2, None), ("0.0001", 0.001, "raised")]
        for i, (typed, kept, says) in enumerate(cases):
            with self.subTest(typed=typed):
                start = len(p.stdout())
                self.type_tolerance(field, typed)
                last = (said(start) or [""])[-1]
                if says:
                    self.assertIn(says, last, p.stdout()[start:][-1500:])
                else:
                    self.assertFalse("refused" in last or "raised" in last, last)
                self.save_as(f"tol{i}")
                self.wait_pair(f"tol{i}_p")
                sweep = self.decoded(f"tol{i}_p")[0]
                self.assertAlmostEqual(sweep.aux[2], kept, places=6)
        self.assertTrue(p.alive())

    def test_the_field_is_blank_for_a_model_that_is_no_sweep(self):
        self.start()
        x, y = self.tolerance_field()
        # Dark (text) pixels inside the field's face, away from its borders.
        text = lambda: int(np.sum(np.any(self.settled((slice(y - 8, y + 8),
                                                        slice(x - 25, x + 25))) < 100, axis=2)))
        self.assertEqual(text(), 0, "the default sphere shows a tolerance")
        self.menu("f", "n", "w")
        self.type_tolerance((x, y), "0.2")
        self.assertGreater(text(), 0, "the sweep's tolerance is not shown")
        for keys in (("f", "n", "s"), ("f", "n", "r")):
            with self.subTest(model=keys[-1]):
                self.menu(*keys)
                self.assertEqual(text(), 0,
                                 "the field shows a tolerance for a model that is no sweep")


class Reopen(SweepCase):
    # About 35 edits: typed moves of contour, spine and twist-curve points,
    # the twist curve switched on and off, the tangent, frame and closed
    # switches, the tolerance field set and once refused (which shows a text
    # in the info line).
    EDITS = [
        ("move", 1, 0, "0.1", "0.2"), ("move", 2, 1, "0.15", "0"), ("tangent",),
        ("move", 1, 2, "-0.1", "0.15"), ("frame",), ("twist",), ("move", 1, 1, "0.3", "0"),
        ("twist",), ("closed",), ("move", 2, 2, "-0.2", "0.1"), ("tolerance", "0.08"),
        ("move", 1, 1, "0", "-0.25"), ("tolerance", "abc"), ("tangent",),
        ("move", 2, 0, "0.1", "0.1"), ("frame",), ("move", 1, 2, "0.05", "0.1"), ("closed",),
        ("twist",), ("move", 1, 0, "-0.2", "0"), ("twist",), ("move", 1, 0, "0.1", "-0.1"),
        ("tolerance", "0.2"), ("move", 2, 1, "-0.1", "0"), ("tangent",),
        ("move", 1, 1, "0.1", "0.1"), ("frame",), ("closed",), ("move", 2, 2, "0.05", "0"),
        ("move", 1, 2, "0", "0.1"), ("twist",), ("move", 1, 2, "0.2", "0"), ("twist",),
        ("move", 1, 0, "0.05", "0.05"), ("closed",),
    ]

    def edit(self, step, field):
        kind = step[0]
        if kind == "move":
            _, window, index, dx, dy = step
            area = WINDOW1_AREA if window == 1 else WINDOW2_AREA
            found = marker_centres(screenshot(self.server), area)
            self.assertTrue(found, f"no markers in window {window} for {step}")
            x, y = found[index % len(found)]
            self.menu("t", "m")
            self.x("mousemove", str(x), str(y), "click", "1")
            time.sleep(0.5)
            for value in (dx, dy, "0"):
                self.answer(value)
        elif kind == "tolerance":
            self.x("mousemove", *map(str, field), "click", "1")
            time.sleep(0.3)
            self.answer(step[1])
        else:
            self.menu("s", "s", {"twist": "w", "tangent": "t", "frame": "f", "closed": "l"}[kind])
        time.sleep(0.3)

    def open_model(self, name):
        self.menu("f", "o")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...")), "no open dialog")
        self.answer(name)
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))

    def test_long_session_opens_again_as_it_was_saved(self):
        p = self.start("debug", "2")
        self.menu("f", "n", "w")
        new = self.settled(WINDOW3_AREA)
        self.menu("t", "k")
        field = self.tolerance_field()
        for step in self.EDITS:
            self.edit(step, field)
        self.menu("t", "k")
        self.save_as("authored")
        self.wait_pair("authored_p")
        saved = self.settled(WINDOW3_AREA)
        self.assertFalse(np.array_equal(saved, new), "the edits changed nothing")
        p.stop()

        p = self.start("debug", "2")
        self.open_model("authored")
        opened = self.settled(WINDOW3_AREA)
        differ = int(np.any(opened != saved, axis=2).sum())
        self.assertEqual(differ, 0, f"the model view differs in {differ} pixels from the save")


if __name__ == "__main__":
    unittest.main()

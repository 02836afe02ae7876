"""Curve commands driven as a user drives them, under a private X server: a
Curve menu entry by its mnemonics, a click on the wire of the sphere's
contour in window 1, typed answers where the command asks (Transform >
Keyboard input), then Help > Diagnostics > Print model of current window
and Edit > Undo. The records printed are the evidence."""
import re
import time
import unittest

import numpy as np

from test_interface_x import WINDOW1, WINDOW1_AREA
from test_select_x import curve_points, parse_records
from test_transform_x import WIRE, TransformCase
from xsession import screenshot, wait_until


FRAME_FIELD = (481, 43)  # the tool strip's frame field
INFO_LINE = (slice(989, 1018), slice(0, 620))  # the left half of the status area


class OpsCase(TransformCase):
    def printed(self, p):
        """The record of window 1 as Print model of current window prints it."""
        start = len(p.stdout())
        self.menu("h", "d", "p")
        end = time.monotonic() + 10
        while not re.search(r"(?m)^type Curve ", p.stdout()[start:]):
            self.assertLess(time.monotonic(), end, "nothing printed:\n" + p.stdout()[-2000:])
            time.sleep(0.1)
        time.sleep(0.3)
        return self.printed_record(p.stdout()[start:])

    @staticmethod
    def points(record):
        rows = [re.findall(r"-?\d+\.\d+", line.split(":", 1)[1]) for line in record
                if re.match(r"\s*\d+\s+\d+\s+\d+:", line)]
        return np.array(rows, float)

    @staticmethod
    def u_order(record):
        """Order and point count of the top record (a curve: one knot vector
        printed as "order k knots n+k")."""
        m = re.search(r"order (\d+) knots (\d+)", "\n".join(record))
        return (int(m.group(1)), int(m.group(2)) - int(m.group(1))) if m else None

    def pick(self, *menu_keys):
        """A Curve command on the wire of window 1."""
        self.command_on_wire(*menu_keys, settle=0.8)

    def undo(self):
        self.menu("e", "u")
        time.sleep(0.8)

    def start_on_window1(self):
        p = self.start()
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        return p


class Commands(OpsCase):
    def test_reverse_and_higher_order_each_undone_in_one_step(self):
        p = self.start_on_window1()
        original = self.printed(p)
        pts = self.points(original)
        self.assertGreater(len(pts), 2, "\n".join(original))

        self.pick("c", "v")
        reversed_ = self.points(self.printed(p))
        self.assertTrue(np.allclose(reversed_, pts[::-1], atol=1e-5))
        self.undo()
        self.assertTrue(np.allclose(self.points(self.printed(p)), pts, atol=1e-5))

        self.pick("c", "h")
        raised = self.printed(p)
        self.assertTrue(np.allclose(self.points(raised), pts, atol=1e-5))
        self.assertNotEqual("\n".join(raised), "\n".join(original))
        self.undo()
        self.assertEqual(self.printed(p), original)
        self.assertEqual(p.stderr(), "")



    def test_shift_start_point_of_an_open_curve_is_refused(self):
        """The sphere's contour is open: its start is an end, with no place
        along the curve to move to. The curve keeps its points, and the
        user is told why on standard output and in the info line."""
        p = self.start_on_window1()
        original = self.printed(p)
        info = self.settled(INFO_LINE)
        start = len(p.stdout())
        self.pick("c", "p")
        self.assertEqual(self.printed(p), original)
        self.assertRegex(p.stdout()[start:], r"(?m)^shift_start_point : .*not closed")
        self.assertFalse(np.array_equal(self.settled(INFO_LINE), info), "the info line is silent")
        self.assertEqual(p.stderr(), "")

    def test_shift_start_point_keeps_a_closed_curve(self):
        """The sphere's contour closed (its knots are not evenly spaced):
        Shift start point moves the start one point along the curve, which
        keeps its shape, and one undo takes it back."""
        p = self.start_on_window1()
        self.pick("c", "e")
        closed = self.printed(p)
        self.assertRegex(closed[1], r"flags 1$")
        self.pick("c", "p")
        shifted = self.printed(p)
        self.assertNotEqual(shifted, closed)
        (k0, p0, _), = parse_records("\n".join(closed))
        (k1, p1, _), = parse_records("\n".join(shifted))
        self.assertFalse(np.allclose(p1[0], p0[0]), "the start stayed")
        # Each curve, finely sampled, lies on the other one.
        gap = lambda a, b: np.linalg.norm(curve_points(*a, 801)[:, None, :] -
                                          curve_points(*b, 8001)[None, :, :], axis=2).min(axis=1).max()
        self.assertLess(gap((k0, p0), (k1, p1)), 1e-3)
        self.assertLess(gap((k1, p1), (k0, p0)), 1e-3)
        self.undo()
        self.assertEqual(self.printed(p), closed)
        self.assertEqual(p.stderr(), "")

    def test_lower_order_stops_at_two(self):
        p = self.start_on_window1()
        order, _ = self.u_order(self.printed(p))
        seen = [order]
        for _ in range(order):
            self.pick("c", "l")
            seen.append(self.u_order(self.printed(p))[0])
        self.assertEqual(seen, [max(order - i, 2) for i in range(order + 1)])
        self.assertTrue(p.alive())
        self.assertEqual(p.stderr(), "")

    def test_refine_between_two_picks(self):
        # Curve > Refine between two picks: two clicks on the wire add knots
        # between them (more points, the same order); one undo takes it back.
        p = self.start_on_window1()
        original = self.printed(p)
        order, count = self.u_order(original)
        area = screenshot(self.server)[WINDOW1_AREA]
        rows, cols = np.where(np.all(area == WIRE, axis=2))
        picks = [(WINDOW1_AREA[1].start + int(cols[i]), WINDOW1_AREA[0].start + int(rows[i]))
                 for i in (len(rows) // 4, 3 * len(rows) // 4)]
        self.menu("c", "r")
        for x, y in picks:
            self.x("mousemove", str(x), str(y), "click", "1")
            time.sleep(0.8)
        refined = self.printed(p)
        new_order, new_count = self.u_order(refined)
        self.assertEqual(new_order, order)
        self.assertGreater(new_count, count, "\n".join(refined))
        self.undo()
        self.assertEqual(self.printed(p), original)
        self.assertEqual(p.stderr(), "")


class Diagnostics(OpsCase):
    """Help > Diagnostics > Print model of current window, where there is
    nothing to print: it says why, on standard output and in the info line."""

    def assert_refused(self, p, why):
        info = self.settled(INFO_LINE)
        start = len(p.stdout())
        self.menu("h", "d", "p")
        time.sleep(0.5)
        said = p.stdout()[start:]
        self.assertNotIn("points:", said)
        self.assertRegex(said, r"(?m)^print_model : nothing printed: .*" + why)
        self.assertFalse(np.array_equal(self.settled(INFO_LINE), info), "the info line is silent")

    def test_no_window_current(self):
        p = self.start()
        self.assert_refused(p, "no window is current")
        self.assertEqual(p.stderr(), "")

    def test_the_time_curve_window_current(self):
        """The sphere fixed at frame 1 and its time curve edited: window 2
        shows the time curve."""
        p = self.start_on_window1()
        self.menu("a", "f")
        self.answer("1")
        time.sleep(0.5)
        self.menu("a", "t")
        time.sleep(0.8)
        self.menu("v", "w", "2")
        time.sleep(0.5)
        self.assert_refused(p, "time-curve window")
        self.assertEqual(p.stderr(), "")


class Typing(OpsCase):
    def test_split_with_a_typed_parameter(self):
        p = self.start_on_window1()
        self.menu("t", "k")
        original = self.printed(p)
        # At the end of the range; not a number and empty (each refused and
        # asked again), then the end: nothing changes.
        for answers in (("1",), ("x", "", "1")):
            with self.subTest(answers=answers):
                self.pick("c", "s")
                start = len(p.stdout())
                for answer in answers:
                    self.answer(answer)
                time.sleep(0.5)
                self.assertEqual("refused" in p.stdout()[start:], "x" in answers)
                self.assertEqual(self.printed(p), original)
        self.pick("c", "s")
        self.answer("0.5")
        time.sleep(0.5)
        first_half = self.printed(p)
        self.assertNotEqual(first_half, original)
        self.undo()
        self.assertEqual(self.printed(p), original)
        self.assertTrue(p.alive())


    def test_return_alone_is_refused_and_asked_again(self):
        """Split's and Offset's questions take no empty answer, nor a text
        that is no number: each is refused with its reason while the
        question stays open; the number typed then does the command (one
        more curve record) and the refusal leaves the info line."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        self.menu("t", "k")
        hidden = lambda: p.stdout().count('operation 2 map_str "REMAP"')
        said = lambda start: re.findall(r'(?m)^set_info_text : "(.*)"$', p.stdout()[start:])
        curves = lambda: "\n".join(self.printed(p)).count("type Curve")
        for keys, question, number in ((("c", "s"), "split at ?", "0.5"),
                                       (("c", "o"), "offset distance ?", "0.05")):
            with self.subTest(question=question):
                before = curves()
                self.pick(*keys)
                closed = hidden()
                for text in ("", "abc"):
                    start = len(p.stdout())
                    self.answer(text)
                    refusal = f'{question} "{text}" refused: type a number'
                    self.assertTrue(p.wait_for_output("ask_questions : " + refusal),
                                    p.stdout()[start:][-1500:])
                    self.assertTrue(wait_until(lambda: refusal in said(start)))
                    time.sleep(0.3)
                    self.assertEqual(hidden(), closed, f"{text!r} closed the question")
                start = len(p.stdout())
                self.answer(number)
                self.assertTrue(wait_until(lambda: hidden() == closed + 1))
                self.assertNotIn("refused", said(0)[-1])
                self.assertEqual(curves(), before + 1)
        self.assertTrue(p.alive())


class Prompts(OpsCase):
    def test_a_prompt_goes_when_another_command_takes_over(self):
        """Intersect's prompt for the second curve stays while it waits and
        goes when Transform > Move, Curve > Connect or Edit > Selection >
        Select by pick takes over; a refusal put up since stays until a
        command's own prompt replaces it."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        said = lambda start: re.findall(r'(?m)^set_info_text : "(.*)"$', p.stdout()[start:])
        for keys in (("t", "m"), ("c", "c"), ("e", "s", "s")):
            with self.subTest(keys=keys):
                start = len(p.stdout())
                self.pick("c", "i")
                self.assertEqual(said(start)[-1:], ["intersect: pick the second curve"],
                                 p.stdout()[start:])
                start = len(p.stdout())
                self.menu(*keys)
                self.assertIn(" ", said(start), p.stdout()[start:])
                self.assertNotEqual(said(start)[-1], "intersect: pick the second curve")
        # A refusal is no prompt: arming a command that asks nothing leaves
        # it, Move's prompt replaces it. The frame field of the tool strip
        # refuses a text that is no frame.
        start = len(p.stdout())
        self.x("mousemove", *map(str, FRAME_FIELD), "click", "1")
        time.sleep(0.3)
        self.x("type", "--delay", "20", "abc")
        self.x("key", "Return")
        time.sleep(0.5)
        refused = said(start)[-1]
        self.assertIn("not a frame number", refused)
        self.menu("e", "s", "s")
        self.assertEqual(said(start)[-1], refused)
        self.menu("t", "m")
        self.assertIn("move", said(start)[-1])


    def test_refine_says_what_comes_next_after_the_first_pick(self):
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        said = lambda start: re.findall(r'(?m)^set_info_text : "(.*)"$', p.stdout()[start:])
        start = len(p.stdout())
        self.pick("c", "r")
        self.assertIn("second", said(start)[-1], said(start))


class Drawing(OpsCase):
    def test_draw_a_curve_by_three_clicks(self):
        p = self.start_on_window1()
        before = self.printed(p)
        self.menu("c", "d")
        rows, cols = WINDOW1_AREA
        for fx, fy in ((0.2, 0.8), (0.5, 0.7), (0.8, 0.8)):
            x = cols.start + int(fx * (cols.stop - cols.start))
            y = rows.start + int(fy * (rows.stop - rows.start))
            self.x("mousemove", str(x), str(y), "click", "1")
            time.sleep(0.6)
        self.menu("c", "w")
        after = "\n".join(self.printed(p))
        # A new curve of order 3 with three points in the window's chain.
        new = after.count("type Curve") - "\n".join(before).count("type Curve")
        self.assertEqual(new, 1, after)
        drawn = after[after.rindex("type Curve"):]
        self.assertIn("order 3 knots 6", drawn)
        self.assertIn("points: 3", drawn)
        # Undone click by click: the segment of the first two clicks, then
        # nothing; never a curve of one clicked point.
        self.undo()
        segment = "\n".join(self.printed(p))
        self.assertEqual(segment.count("type Curve"), after.count("type Curve"), segment)
        self.assertIn("points: 2", segment[segment.rindex("type Curve"):])
        self.undo()
        self.assertEqual(self.printed(p), before)

    def test_the_model_window_refuses_drawing_at_the_first_click(self):
        """Draw curve by clicks in the model window of a new sweep (window 3,
        made current by View > Current window), where a drawn curve has no
        place: the first click says so on the info line, and nothing asks
        for a next point."""
        p = self.start("debug", "2")
        self.menu("f", "n", "w")
        self.menu("v", "w", "3")
        self.menu("c", "d")
        start = len(p.stdout())
        self.x("mousemove", "560", "880", "click", "1")
        said = lambda: re.findall(r'(?m)^set_info_text : "(.*)"$', p.stdout()[start:])
        self.assertTrue(wait_until(lambda: "draw: a curve cannot be drawn in this window" in said()),
                        said())
        self.assertNotIn("draw: click the next point", said())

    def chain_points(self, p):
        """The control points of each record of window 1's chain, in order."""
        text = "\n".join(self.printed(p))
        return [self.points(part.splitlines()) for part in text.split("type Curve")[1:]]

    def test_reverse_acts_on_the_picked_curve_and_what_follows_it(self):
        """Two curves drawn by clicks follow the contour on its Next chain.
        Reverse direction on a drawn curve reverses that curve and the
        records linked after it, and nothing before it; whether the points
        were tagged or cleared by Edit > Selection > Deselect all beforehand
        changes nothing."""
        rows, cols = WINDOW1_AREA
        at = lambda fx, fy: (cols.start + int(fx * (cols.stop - cols.start)),
                             rows.start + int(fy * (rows.stop - rows.start)))
        p = self.start_on_window1()
        # Each curve passes through its second click.
        for low, high in ((0.15, 0.3), (0.65, 0.8)):
            self.menu("c", "d")
            for fx, fy in ((0.1, low), (0.3, high), (0.5, low)):
                self.x("mousemove", *map(str, at(fx, fy)), "click", "1")
                time.sleep(0.6)
            self.menu("c", "w")
        # (deselect all first, height of the curve clicked, records reversed),
        # one after the other on the same model.
        steps = [(False, 0.8, [2]), (False, 0.3, [1, 2]), (True, 0.3, [1, 2]), (True, 0.8, [2])]
        for deselect, height, want in steps:
            with self.subTest(deselect=deselect, height=height):
                if deselect:
                    self.menu("e", "s", "l")
                before = self.chain_points(p)
                self.assertEqual([len(r) for r in before[1:]], [3, 3])
                self.menu("c", "v")
                self.x("mousemove", *map(str, at(0.3, height)), "click", "1")
                time.sleep(0.8)
                after = self.chain_points(p)
                reversed_ = [i for i in range(len(before))
                             if not np.allclose(after[i], before[i], atol=1e-5)]
                self.assertEqual(reversed_, want)
                for i in want:
                    np.testing.assert_allclose(after[i], before[i][::-1], atol=1e-5)

    def test_drawing_starts_as_a_transformation_from_the_menu_and_the_button(self):
        p = self.start_on_window1()
        region = lambda x, y: (slice(y - 14, y + 14), slice(x - 30, x + 30))
        mult, draw = (521, 72), (33, 966)
        rows, cols = WINDOW1_AREA
        empty = (cols.start + 40, rows.stop - 40)
        before = self.printed(p)
        # Dark (text) pixels in the info line, the left half of the status area.
        info_line = (slice(989, 1018), slice(0, 620))
        texts = lambda: int(np.sum(np.all(self.settled(info_line) < 64, axis=2)))
        self.assertEqual(texts(), 0)
        mult_off = self.settled(region(*mult))
        routes = {"menu": lambda: self.menu("c", "d"),
                  "draw button": lambda: self.x("mousemove", *map(str, draw), "click", "1"),
                  "sketch": lambda: self.menu("c", "k")}
        for route, start in routes.items():
            with self.subTest(route=route):
                # The Multiply button of the tool strip lit...
                self.x("mousemove", *map(str, mult), "click", "1")
                self.assertFalse(np.array_equal(self.settled(region(*mult)), mult_off))
                # ... goes out when drawing (or sketching) starts.
                start()
                self.assertTrue(np.array_equal(self.settled(region(*mult)), mult_off))
                if route == "sketch":
                    continue
                self.assertGreater(texts(), 0, "no hint")
                # The first click adds nothing; Stop drawing takes the
                # drawing's hint away.
                self.x("mousemove", *map(str, empty), "click", "1")
                time.sleep(0.5)
                self.menu("c", "w")
                self.assertEqual(texts(), 0, "the hint stayed")
                self.assertEqual(self.printed(p), before)

    def test_offset_by_drag_kept_or_cancelled(self):
        p = self.start_on_window1()
        before = "\n".join(self.printed(p))
        for button, new in ((3, 0), (1, 1)):
            with self.subTest(button=button):
                self.pick("c", "o")
                self.drag(40, 0)
                time.sleep(0.3)
                self.x("click", str(button))
                time.sleep(0.8)
                after = "\n".join(self.printed(p))
                self.assertEqual(after.count("type Curve") - before.count("type Curve"), new, after)
        # The kept offset has as many points as its curve.
        self.assertEqual(self.u_order(after.splitlines()), self.u_order(
            after[after.rindex("type Curve"):].splitlines()))


if __name__ == "__main__":
    unittest.main()

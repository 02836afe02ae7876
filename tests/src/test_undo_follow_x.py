"""Undo and what lives across steps, driven as a user drives it under a
private X server: the deformation-curve and time-curve switches are steps
of their own; a transformation after an undo moves only what is picked or
selected now; a multiply whose object an undo replaced still adds its
copies; Save tags as is a step of its own; one drag of a multiply copy
that moves a selected point too is taken back by one undo.

The evidence is what Help > Diagnostics > Print model of current window
prints (with the tag lists where the selection is the point) and the
screen."""
import hashlib
import re
import time
import unittest

import numpy as np

from test_sweepsession_x import LOWER_ROW_Y
from test_undo_x import TIME_CURVE_BUTTON, SweepCase, UndoCase
from xsession import screenshot, wait_until

RIGHT_PATCH = (">", 390)   # the sample's right patch: its markers lie right of x 390
LEFT_PATCH = ("<", 240)
# The lower row's "scale" and "twist" buttons.
DEFORMATION_BUTTONS = (slice(LOWER_ROW_Y - 12, LOWER_ROW_Y + 12), slice(574, 726))


def record_count(text):
    """The records of a printed model."""
    return len(re.findall(r"(?m)^\s*\d* ?type \w+ operator", text))


class FollowCase(UndoCase):
    def tagged_model(self):
        """The model of the current window as printed, tag lists included
        (the reference counts left out)."""
        start = len(self.p.stdout())
        self.menu("h", "d", "p")
        self.assertTrue(wait_until(lambda: "points:" in self.p.stdout()[start:]),
                        "nothing printed:\n" + self.p.stdout()[-1500:])
        self.p.wait_quiet()
        lines = [re.sub(r"refereces \d+", "refereces", line)
                 for line in self.p.stdout()[start:].splitlines()
                 if line.strip() and " : " not in line]
        return "\n".join(lines)

    def centre(self, where):
        """The middle control point among the markers left or right of x."""
        op, x = where
        pts = [m for m in self.markers() if (m[0] < x if op == "<" else m[0] > x)]
        self.assertTrue(pts, f"no markers {op} {x}")
        cx = sum(p[0] for p in pts) / len(pts)
        cy = sum(p[1] for p in pts) / len(pts)
        return min(pts, key=lambda p: (p[0] - cx) ** 2 + (p[1] - cy) ** 2)

    def finish_multiply(self, n, spread):
        self.menu("t", "f")
        for value in (str(n), spread):
            self.answer(value)
        time.sleep(0.8)

    def check_end(self):
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")


class DeformationSwitches(SweepCase):
    """Twist curve made, switched off and on again, then Scale curve made
    and switched off: each switch is a step of its own (the windows' set-up
    comes back with it; window 1 shows the curve edited or the contour, and
    the "scale" and "twist" buttons are lit exactly while their curve is
    edited)."""

    def model(self):
        buttons = self.settled(DEFORMATION_BUTTONS)
        return (super().model() + "\nscale and twist buttons "
                + hashlib.sha1(buttons.tobytes()).hexdigest())

    def test_switches_on_made_curves(self):
        switch = lambda key: lambda: self.menu("s", "s", key)
        self.walk_back([self.new_sweep, switch("w"), switch("w"), switch("w"),
                        switch("c"), switch("c")])


class TimeCurveSwitch(UndoCase):
    """kurvo's default sphere fixed at frame 1, then Animate > Edit time
    curve on, off and on again: each is a step of its own. Read: Print model
    of window 1 (editing marks the animation active) and the tool strip's
    "time curve" button, lit exactly while the time curve is edited."""

    def model(self):
        button = self.settled(TIME_CURVE_BUTTON)
        return (super().model() + "\ntime curve button "
                + hashlib.sha1(button.tobytes()).hexdigest())

    def test_time_curve_on_and_off(self):
        self.start("debug", "4")
        self.menu("v", "w", "1")

        def fix():
            self.menu("a", "f")
            self.answer("1")
            time.sleep(0.5)

        def time_curve():
            self.menu("a", "t")
            time.sleep(0.5)

        self.walk_back([fix, time_curve, time_curve, time_curve])


class MultiplyAfterUndo(FollowCase):
    """Multiply picks the sample's right patch; a move of a point of the
    left patch is kept and undone; the copy is moved and the multiply
    finished with 3, spread: the two copies are added, as without the
    undo."""

    def test_copies_added_after_an_undo_between(self):
        self.start_sample()
        before = self.model()
        records = record_count(self.tagged_model())
        right = self.centre(RIGHT_PATCH)
        left = self.corner(LEFT_PATCH, "right")
        self.menu("t", "u")
        self.click(*right)
        self.drag_point("m", left, 40, 20)
        self.assertNotEqual(self.model(), before, "the move moved nothing")
        self.x("key", "ctrl+z")
        time.sleep(0.5)
        self.assertEqual(self.model(), before, "the undo of the move")
        self.drag_point("m", right, 0, -60)
        self.finish_multiply(3, "y")
        after = self.tagged_model()
        self.assertEqual(record_count(after), records + 2, after[-3000:])
        self.check_end()

    def test_an_undo_that_takes_the_object_away_ends_the_multiply(self):
        """File > New > Sweep, Multiply on a point of its contour, then the
        undo of New: the multiply ends and says so; Finish multiply then
        makes nothing."""
        self.start("debug", "4")
        self.menu("v", "w", "1")
        sphere = self.model()
        self.menu("f", "n", "w")
        time.sleep(0.8)
        self.menu("v", "w", "1")
        self.menu("t", "u")
        self.click(*self.markers()[0])
        mark = len(self.p.stdout())
        self.undo()
        self.assertEqual(self.model(), sphere, "the undo of New")
        self.assertRegex(self.p.stdout()[mark:], r"(?m)^multiply : .*multiply ended")
        self.menu("t", "f")
        time.sleep(0.5)
        self.x("key", "Return")
        time.sleep(0.5)
        self.assertEqual(self.model(), sphere, "a multiply after it ended")
        self.check_end()


class SaveTagsAs(FollowCase):
    """A move kept, its point deselected (Deselect all in window, a step
    of its own), two points selected, Edit > Save tags as "abc": the undo
    takes back the saved set alone, the selection and the move stay; the
    next undo gives back the moved point's selection, the next the move."""

    def test_saved_set_is_a_step_of_its_own(self):
        self.start_sample()
        start = self.tagged_model()
        plain = self.model()
        left = self.corner(LEFT_PATCH, "right")
        self.drag_point("m", left, 40, 20)
        dragged = self.tagged_model()
        self.menu("e", "s", "l")          # nothing selected
        moved = self.tagged_model()
        self.assertNotEqual(moved, dragged, "the move left its point unselected")
        self.assertNotEqual(moved, start)
        self.menu("e", "s", "s")
        for point in (self.corner(RIGHT_PATCH, "left"), self.corner(RIGHT_PATCH, "right")):
            self.click(*point)
        selected = self.tagged_model()
        self.assertNotEqual(selected, moved, "the picks selected nothing")
        self.menu("e", "v")
        self.answer("abc")
        time.sleep(0.5)
        saved = self.tagged_model()
        self.assertIn("abc", saved)
        self.undo()
        self.assertEqual(self.tagged_model(), selected, "the undo of Save tags as")
        self.undo()
        self.assertEqual(self.tagged_model(), dragged, "the undo of Deselect all")
        self.undo()
        self.assertEqual(self.model(), plain, "the undo of the move")
        self.check_end()


class OneDragOneUndo(FollowCase):
    """A point of the left patch moved and still selected; Multiply on the
    right patch, its copy dragged: the selected point moves along. One undo
    takes back the whole drag (the copy and the point), the next the first
    move."""

    def test_drag_of_the_copy_with_a_selected_point(self):
        self.start_sample()
        states = [self.model()]
        left = self.corner(LEFT_PATCH, "right")
        right = self.centre(RIGHT_PATCH)
        self.drag_point("m", left, 40, 20)
        states.append(self.model())
        self.menu("t", "u")
        self.click(*right)
        self.drag_point("m", right, 0, -60)
        self.assertNotEqual(self.model(), states[1], "the selected point stayed")
        self.undo()
        self.assertEqual(self.model(), states[1], "one undo of the drag")
        self.undo()
        self.assertEqual(self.model(), states[0], "the undo of the first move")
        self.check_end()


class MultiplyFinished(FollowCase):
    """Edit > Save tags as "a" (a step Print model shows), Multiply on the
    sample's right patch, its copy moved by three drags, Finish multiply 3,
    spread: the first undo takes the copies away, the second the saved set:
    no undo in between shows nothing (the copy's moves went with it)."""

    def test_every_undo_after_finish_changes_the_model(self):
        self.start_sample()
        start = self.tagged_model()
        self.menu("e", "v")
        self.answer("a")
        time.sleep(0.5)
        saved = self.tagged_model()
        self.assertNotEqual(saved, start, "Save tags as saved nothing")
        right = self.centre(RIGHT_PATCH)
        self.menu("t", "u")
        self.click(*right)
        # Each drag picks the copy where it lies: it starts on the patch and
        # moves up by the drags before.
        for i in range(3):
            self.drag_point("m", right, 0, -10)
        self.assertEqual(self.tagged_model(), saved, "a drag of the copy changed the model")
        self.finish_multiply(3, "y")
        finished = self.tagged_model()
        self.assertEqual(record_count(finished), record_count(saved) + 2, finished[-3000:])
        self.undo()
        self.assertEqual(self.tagged_model(), saved, "the first undo after Finish multiply")
        self.undo()
        self.assertEqual(self.tagged_model(), start, "the second undo after Finish multiply")
        self.check_end()


class BoundKeepsWholeSteps(FollowCase):
    """A point of the left patch moved and still selected; Multiply on the
    right patch, its copy dragged (one step of two records: the copy and the
    selected point); then 19 steps of one record (the closed shape flag
    switched). The history of 20 records cannot hold the drag's step whole:
    it goes whole, and undoing to the end stops at the model after the
    drag, never at a model with the drag half taken back."""

    def test_undo_to_the_end_after_a_step_of_two_records(self):
        self.start_sample()
        left = self.corner(LEFT_PATCH, "right")
        right = self.centre(RIGHT_PATCH)
        self.drag_point("m", left, 40, 20)
        moved = self.model()
        self.menu("t", "u")
        self.click(*right)
        self.drag_point("m", right, 0, -60)
        dragged = self.model()
        self.assertNotEqual(dragged, moved, "the selected point stayed")
        self.entries(*[("s", "s", "l")] * 19)
        time.sleep(0.5)
        for _ in range(22):
            self.ctrl_z()
            time.sleep(0.25)
        self.assertEqual(self.model(), dragged, "undone to the end")
        self.check_end()


class TagSetSteps(FollowCase):
    """Two points of the right patch selected, Edit > Save tags as "X";
    Edit > Tag sets, a click on X switches the set on: that switch is a
    step of its own (its undo leaves X saved, switched off), and the open
    dialog follows each undo (X unlit, then no row at all). Edit >
    Selection > Deselect all in window is a step of its own too: its undo
    gives back the selection, not the step before."""

    def select_and_save(self, name):
        self.menu("e", "s", "s")
        for point in (self.corner(RIGHT_PATCH, "left"), self.corner(RIGHT_PATCH, "right")):
            self.click(*point)
        selected = self.tagged_model()
        self.menu("e", "v")
        self.answer(name)
        time.sleep(0.5)
        saved = self.tagged_model()
        self.assertIn(f'"{name}"', saved)
        return selected, saved

    def row(self, window, centre):
        """The pixels of the dialog row at centre (one row high, the list's
        width: the scroll bar beside it changes with the number of rows)."""
        x = self.geometry(window)[0]
        return screenshot(self.server)[centre[1] - 6:centre[1] + 7, x + 4:self.right]

    def test_a_switch_is_a_step_and_the_dialog_follows_undo(self):
        self.start_sample()
        selected, saved = self.select_and_save("X")
        self.menu("e", "g")
        window = wait_until(lambda: self.dialog("set/clr tags"))
        self.assertTrue(window, "no tag set dialog")
        time.sleep(0.5)
        # The first row lists X, the second is empty.
        (centre, empty, *_), self.right = self.rows(window)
        unlit = self.row(window, centre)
        blank = self.row(window, empty)
        self.assertFalse(np.array_equal(unlit, blank), "X is not listed")
        self.click(*centre)
        switched = self.tagged_model()
        self.assertNotEqual(switched, saved, "the click switched nothing")
        self.assertFalse(np.array_equal(self.row(window, centre), unlit), "X is not shown lit")
        self.undo()
        self.assertEqual(self.tagged_model(), saved, "the undo of the switch")
        self.assertTrue(wait_until(lambda: np.array_equal(self.row(window, centre), unlit)),
                        "the dialog still shows X lit")
        self.undo()
        self.assertEqual(self.tagged_model(), selected, "the undo of Save tags as")
        self.assertTrue(wait_until(lambda: np.array_equal(self.row(window, centre), blank)),
                        "the dialog still lists X")
        self.check_end()

    def test_deselect_all_is_a_step(self):
        self.start_sample()
        selected, saved = self.select_and_save("Y")
        self.menu("e", "s", "l")
        cleared = self.tagged_model()
        self.assertNotEqual(cleared, saved, "Deselect all deselected nothing")
        self.undo()
        self.assertEqual(self.tagged_model(), saved, "the undo of Deselect all")
        self.undo()
        self.assertEqual(self.tagged_model(), selected, "the undo of Save tags as")
        # A second Deselect all finds nothing selected and takes no step:
        # one undo gives back the selection the first one cleared.
        self.menu("e", "s", "l")
        self.menu("e", "s", "l")
        self.undo()
        self.assertEqual(self.tagged_model(), selected, "the undo after two Deselect all")
        self.check_end()


if __name__ == "__main__":
    unittest.main()

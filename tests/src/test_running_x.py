"""Commands that replace or free the model's records, given while another
command still runs, as a user gives them under a private X server: a
transformation stream, an offset drag, a sketch stroke, a pick waiting for
its second curve, a transformation waiting for typed numbers, the list
dialog and the grid dialog, each against Edit > Undo, File > New > Sphere,
File > Open model, Edit > Delete and File > Project > Choose. After each
row the user goes on as if nothing happened (drags, typed numbers,
button 3), then starts over from a new sphere. The session must end
through File > Exit with status 0 and nothing on standard error (under the
sanitizer build any report lands there), and the model saved at the end
must read back. File > Exit answered "y" must end kurvo from each running
state."""
import time
import unittest

from test_filemenu_x import FileMenuCase
from test_interface_x import WINDOW1_AREA
from test_transform_x import TransformCase
from xsession import wait_until

STREAM_STARTED = "start_stream : Widget kurvo_main"
ASKED = 'map_str "question_menu"'
# A point of window 1 away from the sphere's contour.
EMPTY = (WINDOW1_AREA[1].start + 60, WINDOW1_AREA[0].start + 60)


class RunningCase(FileMenuCase, TransformCase):
    def started(self, marker, before, what):
        self.assertTrue(wait_until(lambda: self.p.stdout().count(marker) > before, 10),
                        f"{what}: nothing started\n" + self.p.stdout()[-1500:])

    def pick_and_stream(self, *keys, where=None):
        x, y = where or self.wire_point()
        self.menu(*keys)
        before = self.p.stdout().count(STREAM_STARTED)
        self.x("mousemove", str(x), str(y), "click", "1")
        self.started(STREAM_STARTED, before, keys)
        self.drag(80, 40)

    # ---- The running states ----------------------------------------------------

    def curve_point_drag(self):
        # Move on the contour's wire picks a point of the curve.
        self.pick_and_stream("t", "m")

    def transform_stream(self):
        # Everything in window 1 selected, then a rotation started beside it.
        self.menu("v", "w", "1")
        self.menu("e", "s", "a")
        self.pick_and_stream("t", "r", where=EMPTY)

    def offset_drag(self):
        self.pick_and_stream("c", "o")

    def sketch_stroke(self):
        self.pick_and_stream("c", "k", where=EMPTY)

    def pending_pick(self):
        # Intersect and split keeps the first curve until the second pick.
        self.command_on_wire("c", "i")

    def pending_question(self):
        x, y = self.wire_point()
        self.menu("t", "k")  # keyboard input on
        self.menu("t", "m")
        before = self.p.stdout().count(ASKED)
        self.x("mousemove", str(x), str(y), "click", "1")
        self.started(ASKED, before, "typed move")
        self.answer("0.25")  # the first of three numbers

    def list_dialog(self):
        self.menu("f", "l")
        self.assertTrue(wait_until(lambda: self.dialog("Load curve...")), "no list dialog")

    def grid_dialog(self):
        self.menu("v", "g")
        time.sleep(0.5)

    STATES = ("curve_point_drag", "transform_stream", "offset_drag", "sketch_stroke", "pending_pick",
              "pending_question", "list_dialog", "grid_dialog")

    # ---- The commands that change the model -------------------------------------------

    def undo(self):
        self.menu("e", "u")

    def new_sphere(self):
        self.menu("f", "n", "s")

    def open_model(self):
        self.menu("f", "o")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...")), "no open dialog")
        self.answer("ball")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))

    def delete(self):
        # A running stream takes the click as its confirmation; otherwise it
        # deletes what it hits.
        self.command_on_wire("e", "d")

    def choose_project(self):
        self.menu("f", "p", "c")
        self.assertTrue(wait_until(lambda: self.dialog("Choose project...")), "no project dialog")
        self.answer("demo")
        self.assertTrue(wait_until(lambda: self.dialog("Choose project...") is None))

    # ---- Rows -----------------------------------------------------------------------

    def close_dialogs(self):
        for title in ("Load curve...", "Open model...", "Choose project..."):
            window = self.dialog(title)
            if window is not None:
                self.click_button(window, "cancel")
                wait_until(lambda: self.dialog(title) is None, 5)

    def go_on(self, state):
        """What the user does next as if the command had not come between:
        drags, the remaining typed numbers, button 3."""
        if state == "pending_question":
            self.answer("0.5")
            self.answer("-0.25")
            self.menu("t", "k")  # keyboard input off again
        self.drag(40, -20)
        self.x("mousemove", *map(str, EMPTY), "click", "3")
        time.sleep(0.3)
        self.close_dialogs()

    def run_rows(self, command):
        p = self.start("debug", "6")
        self.save_as("ball")
        self.wait_pair("ball_p")
        # One step in the history, so that an undo has something to restore.
        self.new_sphere()
        for state in self.STATES:
            with self.subTest(state=state, command=command):
                getattr(self, state)()
                getattr(self, command)()
                self.go_on(state)
                self.assertTrue(p.alive(), f"{state} x {command}: kurvo ended\n" + p.stderr()[-3000:])
                # Back to a known model for the next row.
                self.new_sphere()
                time.sleep(0.3)
        # The model afterwards is whole: saved and read back.
        self.save_as("after")
        self.wait_pair("after_p")
        records = self.decoded("after_p")
        self.assertEqual((records[0].type, records[0].oper), (1, 2))
        self.exit_kurvo(p)

    def exit_kurvo(self, p):
        self.menu("f", "x")
        self.answer("y")
        self.assertTrue(wait_until(lambda: not p.alive(), 15), "File > Exit, y: kurvo still runs")
        self.assertEqual(p.proc.returncode, 0, p.stderr()[-3000:])
        self.assertEqual(p.stderr(), "")


class UndoWhileRunning(RunningCase):
    def test_rows(self):
        self.run_rows("undo")


class NewSphereWhileRunning(RunningCase):
    def test_rows(self):
        self.run_rows("new_sphere")


class OpenWhileRunning(RunningCase):
    def test_rows(self):
        self.run_rows("open_model")


class DeleteWhileRunning(RunningCase):
    def test_rows(self):
        self.run_rows("delete")


class ChooseProjectWhileRunning(RunningCase):
    def test_rows(self):
        self.run_rows("choose_project")


class ExitWhileRunning(RunningCase):
    def test_exit_answered_yes_ends_kurvo_from_each_state(self):
        for state in self.STATES:
            with self.subTest(state=state):
                p = self.start("debug", "6")
                getattr(self, state)()
                # A dialog is closed first; the rest runs on.
                self.close_dialogs()
                self.exit_kurvo(p)


if __name__ == "__main__":
    unittest.main()

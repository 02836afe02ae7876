"""Edit > Undo after sequences of commands, driven as a user drives them
under a private X server: on the sample model of the example project and on
a model of several records, a few commands (drags with the transformations,
picks that add up, Add point, the key fields, drawing by clicks, a Curve
operation, New, Open model), then as many undos as steps and one more.

The model is read after every step and after every undo with Help >
Diagnostics > Print model of current window, which runs no command and so
commits nothing: each undo must give back the model as it was before the
step it undoes, and the extra undo must change nothing. The selection (the
tag lists) is left out of the comparison: the picks of several commands
select before the command takes its undo step (a transformation's undo
gives back the selection before its pick; EditingSequence checks what the
next transformation then moves). Under the sanitizer build the session must
also leave standard error empty."""
import hashlib
import os
import re
import time
import unittest

import numpy as np
from scipy import ndimage

import modelpair
from test_filemenu_x import FileMenuCase
from test_interface_x import WINDOW1, WINDOW1_AREA, runs
import test_sweepsession_x as sweepsession
from test_transform_x import WIRE, TransformCase, three_records
from xsession import screenshot, wait_until

KURVO_SAMPLE = os.environ.get("KURVO_SAMPLE", "")
MARKER = (0, 255, 255)     # an untagged control point
UNDO_BUTTON = (423, 43)    # the tool strip's undo button
TOP_ROW = slice(30, 58)    # the tool strip's first row (the x and y key fields)
SECOND_ROW = slice(62, 92) # its second row (z and w)
# The type menus of the four windows (left of each window's option bar);
# the camera menus beside them follow the views, which no undo gives back.
TYPE_MENUS = [(rows, cols) for rows in (slice(88, 127), slice(503, 543))
              for cols in (slice(0, 300), slice(640, 940))]
# What Help > Diagnostics > Echo test line prints: the end of a printed model.
ECHO = 'cb_display_string : string "kurvo menu ok"'


def model_lines(text, positions=True):
    """A printed model without trace lines, the tag lists (a "tag name"
    line and the line of tags after it) and the reference counts, which
    count the program's holders of a record (a running drawing holds its
    curve), not the model; without the records' parameter positions (the
    rest of that line) unless positions."""
    lines = [line for line in text.splitlines() if line.strip() and " : " not in line]
    held = r"refereces \d+" if positions else r"refereces.*"
    kept, skip = [], False
    for line in (re.sub(held, "refereces", line) for line in lines):
        if line.startswith("tag name"):
            skip = True
            continue
        if not skip:
            kept.append(line)
        skip = False
    return "\n".join(kept)


class UndoCase(FileMenuCase, TransformCase):
    maxDiff = None
    programs = ("KURVO", "KURVO_SAMPLE")

    # ---- Models ------------------------------------------------------------------

    def start_sample(self):
        r = self.server.run(KURVO_SAMPLE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.start("f", "sample", "debug", "4")
        self.menu("v", "w", "1")

    def start_records(self):
        """C, D and P of the transformation tests, loaded with "f"."""
        os.makedirs(self.models(), exist_ok=True)
        modelpair.write(self.models(), "cdp_p", three_records())
        self.start("f", "cdp", "debug", "4")
        self.menu("v", "w", "1")

    def model(self):
        """The model of the current window as printed, without trace lines."""
        start = len(self.p.stdout())
        self.menu("h", "d", "p")
        self.assertTrue(wait_until(lambda: "points:" in self.p.stdout()[start:]),
                        "nothing printed:\n" + self.p.stdout()[-1500:])
        self.p.wait_quiet()
        return model_lines(self.p.stdout()[start:])

    def entries(self, *entries):
        """Menu entries by their mnemonics, one after the other in one
        xdotool call, the pointer over window 1 (shorter pauses than menu:
        the menus post well within them)."""
        args = ["mousemove", *map(str, WINDOW1)]
        for keys in entries:
            args += ["keydown", "Alt_L", "key", keys[0], "keyup", "Alt_L"]
            for k in keys[1:]:
                args += ["sleep", "0.12", "key", k]
            args += ["sleep", "0.15"]
        self.x(*args)

    def printed(self, before=(), after=(), positions=True):
        """The model as Print model prints it (model_lines), after the menu
        entries before (choosing the window printed, say) and with those of
        after run before the Echo test line that marks its end."""
        start = len(self.p.stdout())
        self.entries(*before, ("h", "d", "p"), *after, ("h", "d", "e"))
        self.assertTrue(wait_until(lambda: ECHO in self.p.stdout()[start:]),
                        "the program does not answer:\n" + self.p.stdout()[-1500:])
        text = self.p.stdout()[start:]
        return model_lines(text[:text.index(ECHO)], positions)

    def ctrl_z(self):
        self.x("mousemove", *map(str, WINDOW1), "key", "ctrl+z")

    # ---- Places on the screen ------------------------------------------------------

    def markers(self):
        """Centres (x, y) of the control-point markers in window 1."""
        area = screenshot(self.server)[WINDOW1_AREA]
        labels, n = ndimage.label(np.all(area == MARKER, axis=2))
        centres = ndimage.center_of_mass(np.ones(labels.shape), labels, range(1, n + 1))
        return sorted((int(round(c[1])) + WINDOW1_AREA[1].start,
                       int(round(c[0])) + WINDOW1_AREA[0].start) for c in centres)

    def corner(self, where, side):
        """The top control point furthest to side ("left"/"right") among the
        markers left or right of the x where, as ("<", 240)."""
        op, x = where
        pts = [m for m in self.markers() if (m[0] < x if op == "<" else m[0] > x)]
        self.assertTrue(pts, f"no markers {op} {x}")
        top = min(m[1] for m in pts)
        row = [m for m in pts if m[1] - top < 4]
        return (max if side == "right" else min)(row, key=lambda m: m[0])

    def key_fields(self, before):
        """The centres of the x, y, z and w key fields: the places of the strip
        that changed since the screenshot before (taken before a pick)."""
        after = screenshot(self.server)
        fields = []
        for rows in (TOP_ROW, SECOND_ROW):
            changed = np.any(np.any(before[rows] != after[rows], axis=2), axis=0)
            for a, b in runs(changed, 6):
                fields.append(((a + b) // 2, (rows.start + rows.stop) // 2))
        self.assertEqual(len(fields), 4, fields)
        return fields

    # ---- Steps ---------------------------------------------------------------------

    def open_model(self, name):
        """File > Open model of a model of the project."""
        self.menu("f", "o")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...")), "no open dialog")
        self.answer(name)
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))
        time.sleep(0.8)

    def click(self, x, y, button=1):
        self.x("mousemove", str(x), str(y), "click", str(button))
        time.sleep(0.5)

    def drag_point(self, entry, point, dx, dy):
        """A transformation of the Transform menu, button 1 on the point, a
        button-2 drag, button 1 keeps it."""
        self.menu("t", entry)
        self.click(*point)
        self.drag(dx, dy)
        time.sleep(0.3)
        self.click(point[0] + dx, point[1] + dy)

    def type_key_field(self, field, text):
        self.click(*field)
        self.x("type", "--delay", "20", "--", text)
        self.x("key", "Return")
        time.sleep(0.5)

    def undo(self):
        self.menu("e", "u")
        time.sleep(0.3)

    def walk_back(self, steps):
        """Runs the steps, reading the model before each, then undoes one
        more time than there were steps: each undo gives back the model
        before the step it undoes, the last one changes nothing. A step is a
        callable, or (callable, n) for a step that the program takes as n
        undo steps (checked after the n-th); n = 0 for a step that changes
        nothing and so takes no undo step."""
        steps = [s if isinstance(s, tuple) else (s, 1) for s in steps]
        states = [self.model()]
        for i, (step, n) in enumerate(steps):
            step()
            states.append(self.model())
            if n == 0:
                self.assertEqual(states[-1], states[-2], f"step {i + 1} changed the model")
            else:
                self.assertTrue(states[-1] != states[-2], f"step {i + 1} changed nothing")
        for i in range(len(steps), 0, -1):
            for _ in range(steps[i - 1][1]):
                self.undo()
            self.assertEqual(self.model(), states[i - 1], f"undo of step {i}")
        self.undo()
        self.assertEqual(self.model(), states[0], "the undo after the last")
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")


class Sample(UndoCase):
    def test_two_moves_that_add_up(self):
        """Move on the left patch's top-right point, then Move on the right
        patch's top-left point (the first stays picked and moves along)."""
        self.start_sample()
        left = self.corner(("<", 240), "right")
        right = self.corner((">", 390), "left")
        self.walk_back([lambda: self.drag_point("m", left, 40, 20),
                        lambda: self.drag_point("m", right, -30, 30)])

    def test_rotate_and_scale_after_a_move(self):
        self.start_sample()
        left = self.corner(("<", 240), "right")
        self.walk_back([lambda: self.drag_point("m", left, 40, 20),
                        lambda: self.drag_point("r", (left[0] + 40, left[1] + 20), 60, 0),
                        lambda: self.drag_point("s", (left[0] + 40, left[1] + 20), 40, 0)])


class SampleCommands(UndoCase):
    def test_new_and_open_between_moves(self):
        """A move, File > New > Sphere, File > Open model of the sample, a
        move on the opened model; the undos by the tool strip's button."""
        self.start_sample()
        left = self.corner(("<", 240), "right")

        def open_sample():
            self.open_model("sample")
            self.menu("v", "w", "1")

        self.undo = lambda: self.click(*UNDO_BUTTON)
        self.walk_back([lambda: self.drag_point("m", left, 40, 20),
                        lambda: self.menu("f", "n", "s"),
                        open_sample,
                        lambda: self.drag_point("m", left, -20, 30)])

    def test_key_fields(self):
        """Select by pick on a point, then x, y and w typed into the key
        fields, each with Return."""
        self.start_sample()
        left = self.corner(("<", 240), "right")
        fields = {}

        def pick():
            before = screenshot(self.server)
            self.menu("e", "s", "s")
            self.click(*left)
            fields.update(zip("xyzw", self.key_fields(before)))

        pick()
        self.walk_back([lambda: self.type_key_field(fields["x"], "1.5"),
                        lambda: self.type_key_field(fields["y"], "-0.2"),
                        lambda: self.type_key_field(fields["w"], "2")])


class SeveralRecords(UndoCase):
    def test_moves_on_each_record(self):
        """Model C, D, P: a point of C moved, a point of P moved and turned."""
        self.start_records()
        c = self.corner(("<", 200), "left")
        p = self.corner((">", 470), "right")
        self.walk_back([lambda: self.drag_point("m", c, 30, 30),
                        lambda: self.drag_point("m", p, -30, 20),
                        lambda: self.drag_point("r", p, 50, 0)])


class Sphere(UndoCase):
    """kurvo's default sphere: a Curve operation on its contour, a curve
    drawn by clicks, a move."""

    def test_curve_operation_drawing_and_a_move(self):
        self.start("debug", "4")
        self.menu("v", "w", "1")
        rows, cols = WINDOW1_AREA
        at = lambda fx, fy: (cols.start + int(fx * (cols.stop - cols.start)),
                             rows.start + int(fy * (rows.stop - rows.start)))

        def higher_order():
            self.command_on_wire("c", "h")

        def draw():
            # The first click adds nothing, the second a segment.
            self.menu("c", "d")
            self.click(*at(0.1, 0.8))
            self.click(*at(0.2, 0.7))

        def draw_on():
            self.click(*at(0.3, 0.8))
            self.menu("c", "w")

        self.walk_back([higher_order, draw, draw_on,
                        lambda: self.drag_point("m", self.wire_point(), 30, -20)])


class SweepCase(UndoCase):
    """File > New > Sweep from the default sphere is the first step; the
    contour is edited in window 1."""

    def new_sweep(self):
        self.menu("f", "n", "w")
        time.sleep(0.8)
        self.menu("v", "w", "1")
        self.points[:] = self.contour()
        self.assertEqual(len(self.points), 3, self.points)

    def contour(self):
        """The control points window 1 shows (the contour's three), tagged
        or not, left to right. (Tagging them all and deselecting them again
        would leave the deselection as an undo step.)"""
        area = self.settled(WINDOW1_AREA)
        labels, n = ndimage.label(np.any([np.all(area == c, axis=2)
                                          for c in (MARKER, (255, 0, 255))], axis=0))
        centres = ndimage.center_of_mass(np.ones(labels.shape), labels, range(1, n + 1))
        return sorted((int(round(c[1])) + WINDOW1_AREA[1].start,
                       int(round(c[0])) + WINDOW1_AREA[0].start) for c in centres)

    def setUp(self):
        super().setUp()
        self.points = []
        self.start("debug", "4")
        self.menu("v", "w", "1")

    def move(self, i, dy):
        return lambda: self.drag_point("m", self.points[i], 0, dy)


class Sweep(SweepCase):
    def test_three_moves_on_the_contour(self):
        self.walk_back([self.new_sweep, self.move(0, -40), self.move(1, 40), self.move(2, -30)])

    def test_moves_and_the_twist_curve(self):
        """Two contour points moved, then Surface > Sweep > Twist curve on."""
        twist = lambda: self.menu("s", "s", "w")
        self.walk_back([self.new_sweep, self.move(0, -40), self.move(1, 40), twist])


class SweepPoints(SweepCase):
    """Add point on the new sweep's contour."""

    def test_added_point_dragged_then_undone(self):
        """Points > Add point on the contour's polygon: the new point is
        dragged at once and button 1 keeps it. The insertion and the drag
        are an undo step each; two undos take the point away."""

        def add_point():
            p1, p2 = self.points[1:]
            where = ((p1[0] + 3 * p2[0]) // 4, p1[1])
            self.menu("p", "a")
            self.click(*where)
            self.drag(0, 40)
            time.sleep(0.3)
            self.click(where[0], where[1] + 40)

        self.walk_back([self.new_sweep, (add_point, 2), self.move(0, -40)])



TIME_CURVE_BUTTON = (slice(30, 57), slice(502, 614))  # the tool strip's "time curve"
INFO_LINE = (slice(989, 1018), slice(0, 620))          # the left half of the status area


class StripFollowsUndo(UndoCase):
    """After an undo the tool strip shows the model and mode brought back:
    the "time curve" button is lit exactly while the time curve is edited,
    and the key fields show nothing for a point that the undo took away;
    typing into them then changes nothing and says why."""

    def button(self):
        return self.settled(TIME_CURVE_BUTTON)

    def test_time_curve_button_through_undos(self):
        """The sphere fixed at frame 1, its time curve edited, a Move of the
        sphere: the first undo keeps the time curve edited, the second
        (of Edit time curve, a step of its own) leaves it, and the button
        goes out; the third takes the fix back."""
        self.start("debug", "4")
        self.menu("v", "w", "1")
        off = self.button()
        before_fix = self.model()
        self.menu("a", "f")
        self.answer("1")
        time.sleep(0.5)
        fixed = self.model()
        self.assertNotEqual(fixed, before_fix)
        self.menu("a", "t")
        time.sleep(0.8)
        on = self.button()
        self.assertFalse(np.array_equal(on, off), "the button did not light")
        # Editing the time curve marks the animation active.
        editing = self.model()
        self.drag_point("m", self.wire_point(), 30, -20)
        self.assertNotEqual(self.model(), editing, "the move changed nothing")
        self.undo()
        self.assertEqual(self.model(), editing, "undo of the move")
        self.assertTrue(np.array_equal(self.button(), on), "the time curve is still edited")
        self.undo()
        self.assertEqual(self.model(), fixed, "undo of Edit time curve")
        self.assertTrue(np.array_equal(self.button(), off), "the button stays lit")
        self.undo()
        self.assertEqual(self.model(), before_fix, "undo of the fix")
        self.assertTrue(np.array_equal(self.button(), off), "the button lit again")
        self.assertEqual(self.p.stderr(), "")

    def test_time_curve_button_goes_out_with_another_model(self):
        """A new or an opened model ends the editing of the time curve."""
        r = self.server.run(KURVO_SAMPLE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.start("debug", "4")
        self.menu("v", "w", "1")
        off = self.button()

        for name, other in (("new", lambda: self.menu("f", "n", "s")),
                            ("open", lambda: self.open_model("sample"))):
            with self.subTest(name):
                self.menu("f", "n", "s")
                time.sleep(0.5)
                self.menu("v", "w", "1")
                self.menu("a", "f")
                self.answer("1")
                time.sleep(0.5)
                self.menu("a", "t")
                time.sleep(0.8)
                self.assertFalse(np.array_equal(self.button(), off), "the button did not light")
                other()
                self.assertTrue(np.array_equal(self.button(), off), "the button stays lit")
        self.assertEqual(self.p.stderr(), "")

    def test_key_fields_after_undos_that_take_the_point_away(self):
        """Sample, File > New > Sweep, a Move of the contour's right point
        (the key fields show it), two undos back to the sample: the fields
        are blank, and x typed into one changes nothing and says why."""
        self.start_sample()
        sample = self.model()
        self.menu("f", "n", "w")
        time.sleep(0.8)
        self.menu("v", "w", "1")
        sweep = self.model()
        blank = screenshot(self.server)
        right = max(self.markers(), key=lambda m: m[0])
        self.drag_point("m", right, 0, -40)
        fields = dict(zip("xyzw", self.key_fields(blank)))
        self.undo()
        self.assertEqual(self.model(), sweep, "undo of the move")
        self.undo()
        self.assertEqual(self.model(), sample, "undo of New")
        now = self.settled((TOP_ROW, slice(0, 1280)))
        self.assertTrue(np.array_equal(now, blank[TOP_ROW]),
                        "the key fields still show the sweep's point")
        mark = len(self.p.stdout())
        info = self.settled(INFO_LINE)
        self.type_key_field(fields["x"], "0.3")
        said = self.p.stdout()[mark:]
        self.assertFalse(np.array_equal(self.settled(INFO_LINE), info), "the info line is silent")
        self.assertEqual(self.model(), sample, "the typed x changed the model")
        self.assertRegex(said, r"(?m)^nurbs_set_key_position : .*pick", "no reason given")
        self.assertEqual(self.p.stderr(), "")


    def test_key_fields_blank_after_new_and_open(self):
        """A point picked (the key fields show it), then File > New >
        Sphere: the fields are blank; a point of the sphere picked, then
        File > Open model of the sample: blank again."""
        self.start_sample()
        blank = screenshot(self.server)
        for other in (lambda: self.menu("f", "n", "s"), lambda: self.open_model("sample")):
            self.menu("v", "w", "1")
            before = screenshot(self.server)
            self.menu("e", "s", "s")
            self.click(*min(self.markers()))
            fields = self.key_fields(before)
            other()
            time.sleep(0.5)
            for x, y in fields:
                rows = TOP_ROW if y < SECOND_ROW.start else SECOND_ROW
                area = (rows, slice(x - 10, x + 10))
                self.assertTrue(np.array_equal(self.settled(area), blank[area]),
                                f"the key field at {x} still shows a point")
        self.assertEqual(self.p.stderr(), "")


# The menu bar's Edit cascade and its entries, for clicks with the pointer.
EDIT_CASCADE = (60, 12)
EDIT_UNDO = (65, 34)
EDIT_KEEP = (90, 55)


class PendingDragCase(UndoCase):
    """On the sample: Move #1 kept, then Move #2 picked and dragged with
    button 2 but neither kept nor cancelled."""

    def move_and_pending_drag(self):
        self.start_sample()
        left = self.corner(("<", 240), "right")
        states = [self.model()]
        self.drag_point("m", left, 40, 20)
        states.append(self.model())
        moved = (left[0] + 40, left[1] + 20)
        self.menu("t", "m")
        self.click(*moved)
        self.drag(0, 40)
        time.sleep(0.3)
        self.p.wait_quiet()
        states.append(self.model())
        self.assertNotEqual(states[2], states[1], "the drag moved nothing")
        return states, moved

    def keep_undo_steps(self):
        self.menu("e", "k")
        time.sleep(0.3)

    def check_end(self):
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")


class PendingDrag(PendingDragCase):
    """An undo while the drag is pending takes back the drag and nothing
    else, whichever way it is given: Move #1 stays. The drag never was a
    step: once the undo is kept (Edit > Keep undo steps), the next undo
    takes Move #1 and the one after it changes nothing."""

    WAYS = {
        "ctrl+z": lambda self: self.x("key", "ctrl+z"),
        "edit menu by keys": lambda self: self.menu("e", "u"),
        "undo button": lambda self: self.click(*UNDO_BUTTON),
        "edit menu by clicks": lambda self: (self.click(*EDIT_CASCADE), self.click(*EDIT_UNDO)),
    }

    def run_way(self, way):
        states, _ = self.move_and_pending_drag()
        self.WAYS[way](self)
        time.sleep(0.5)
        self.assertEqual(self.model(), states[1], f"{way}: the undo of the pending drag")
        self.keep_undo_steps()
        self.assertEqual(self.model(), states[1], f"{way}: keeping the undo")
        self.undo()
        self.assertEqual(self.model(), states[0], f"{way}: the undo of Move #1")
        self.undo()
        self.assertEqual(self.model(), states[0], f"{way}: the undo after the last")
        self.check_end()

    def test_ctrl_z(self):
        self.run_way("ctrl+z")

    def test_edit_undo_by_keys(self):
        self.run_way("edit menu by keys")

    def test_undo_button(self):
        self.run_way("undo button")

    def test_edit_undo_by_clicks(self):
        self.run_way("edit menu by clicks")


class PendingDragMenuClick(PendingDragCase):
    """A click on the menu bar while the drag is pending opens the menu as
    it does without a drag and leaves the drag to the pointer buttons:
    button 3 then drops it, button 1 keeps it as a step of its own."""

    def open_and_close_edit_menu(self):
        self.click(*EDIT_CASCADE)
        self.x("key", "Escape")
        time.sleep(0.3)
        self.x("key", "Escape")
        time.sleep(0.3)

    def test_button_3_after_the_menu_drops_the_drag(self):
        states, moved = self.move_and_pending_drag()
        self.open_and_close_edit_menu()
        self.assertEqual(self.model(), states[2], "the menu click ended the drag")
        self.click(moved[0], moved[1] + 40, 3)
        self.assertEqual(self.model(), states[1], "button 3 after the menu")
        self.undo()
        self.assertEqual(self.model(), states[0], "the undo of Move #1")
        self.check_end()

    def test_button_1_after_the_menu_keeps_the_drag_as_a_step(self):
        states, moved = self.move_and_pending_drag()
        self.open_and_close_edit_menu()
        self.click(moved[0], moved[1] + 40)
        self.assertEqual(self.model(), states[2], "button 1 after the menu")
        for i in (1, 0):
            self.undo()
            self.assertEqual(self.model(), states[i], f"undo back to state {i}")
        self.check_end()



class FixShapeAtFrame(UndoCase):
    """kurvo's default sphere: Animate > Fix shape at frame 1, a move, fix
    at 20, a move, fix at 40. Each undo gives back the shape shown before
    the step, the moved shape that no fix holds yet too."""

    def fix(self, frame):
        def step():
            self.menu("a", "f")
            self.answer(str(frame))
            time.sleep(0.5)
        return step

    def test_fixes_and_moves_between_them(self):
        self.start("debug", "4")
        self.menu("v", "w", "1")
        move = lambda: self.drag_point("m", self.wire_point(), 30, -20)
        self.walk_back([self.fix(1), move, self.fix(20), move, self.fix(40)])

class ModeToggles(SweepCase):
    """Settings of the model switched between moves: each is an undo step
    of its own, and undoing it leaves the move before it in place. The
    model is read in the spine window (2) and the model view (3) too, which
    show the spine and the whole sweep; the frame mode, which Print model
    does not show, is read from the lower button row, where the settings
    light their buttons, and the tolerance from the text of its field."""

    def model(self):
        texts = []
        for window in "231":
            self.menu("v", "w", window)
            texts.append(super().model())
        time.sleep(0.3)
        # The row up to the tolerance field (the last face, after the
        # closed flag's): the field's look follows the typing, not the model.
        y = sweepsession.LOWER_ROW_Y
        row = screenshot(self.server)[y - 12:y + 12]
        if not hasattr(self, "buttons_end"):
            faces = runs(np.all(row[12] == sweepsession.FACE, axis=1), 6)
            self.buttons_end = faces[-2][1] + 4
        buttons = row[:, :self.buttons_end].tobytes()
        texts.append("lower button row " + hashlib.sha1(buttons).hexdigest())
        # The tolerance as the field shows it: its text, wherever the
        # field's frame puts it.
        a, b = runs(np.all(row[12] == sweepsession.FACE, axis=1), 6)[-1]
        ink = np.all(row[:, a:b] == 0, axis=2)
        rows, cols = np.nonzero(ink)
        if not len(rows):
            # A model that is no sweep shows the field blank, in whatever
            # frame the last typing left it.
            texts.append("tolerance field blank")
            return "\n".join(texts)
        text = ink[rows.min():rows.max() + 1, cols.min():cols.max() + 1]
        texts.append("tolerance field " + hashlib.sha1(np.packbits(text).tobytes()).hexdigest()
                     + f" {text.shape}")
        return "\n".join(texts)

    def test_sweep_settings_between_moves(self):
        field = sweepsession.SweepCase.tolerance_field(self)
        switch = lambda key: lambda: self.menu("s", "s", key)

        def tolerance():
            self.click(*field)
            self.answer("0.08")

        self.walk_back([self.new_sweep, self.move(0, -40), switch("t"), switch("l"),
                        switch("f"), tolerance])


class SampleToggles(UndoCase):
    def test_edit_trims_after_a_move(self):
        """On the sample: a move, then Surface > Edit trims and a pick on the
        left patch, then Edit trims again (off)."""
        self.start_sample()
        left = self.corner(("<", 240), "right")
        corner = self.corner(("<", 240), "left")

        def edit_trims():
            self.menu("s", "t")
            self.click(*corner)

        self.walk_back([lambda: self.drag_point("m", left, 40, 20), edit_trims,
                        lambda: self.menu("s", "t")])

    def test_the_axis_lock_is_a_setting_outside_undo(self):
        """A move, then Transform > Cycle axis lock (xy to x): the undo takes
        the move, and the lock stays x: a drag of (40, 20) then moves as
        one of (40, 0)."""
        self.start_sample()
        left = self.corner(("<", 240), "right")
        before = self.model()
        self.drag_point("m", left, 40, 20)
        self.assertNotEqual(self.model(), before)
        self.menu("t", "c")
        self.undo()
        self.assertEqual(self.model(), before)
        moved = []
        for dy in (20, 0):
            self.drag_point("m", left, 40, dy)
            moved.append(self.model())
            self.undo()
            self.assertEqual(self.model(), before)
        self.assertNotEqual(moved[0], before)
        self.assertEqual(moved[0], moved[1])
        self.assertEqual(self.p.stderr(), "")


class NoChange(UndoCase):
    """Commands that end without a change take no undo step: the undo after
    them takes back the step before."""

    def test_clicks_on_empty_space_with_move_armed(self):
        self.start_sample()
        left = self.corner(("<", 240), "right")
        rows, cols = WINDOW1_AREA
        empty = (cols.start + 20, rows.stop - 20)

        def clicks():
            self.menu("t", "m")
            for _ in range(44):
                self.x("mousemove", *map(str, empty), "click", "1")
                time.sleep(0.15)
            time.sleep(0.5)

        self.walk_back([lambda: self.drag_point("m", left, 40, 20), (clicks, 0)])

    def sphere(self):
        self.start("debug", "4")
        self.menu("v", "w", "1")

    def wire_picks(self):
        """Two points of the sphere's wire in window 1, a quarter and three
        quarters along it."""
        area = screenshot(self.server)[WINDOW1_AREA]
        rows, cols = np.where(np.all(area == WIRE, axis=2))
        return [(WINDOW1_AREA[1].start + int(cols[i]), WINDOW1_AREA[0].start + int(rows[i]))
                for i in (len(rows) // 4, 3 * len(rows) // 4)]

    def test_curve_operations_that_change_nothing(self):
        """Higher order, an Offset dragged and cancelled with button 3,
        Refine between two picks (one step), Higher order again, then with
        Transform > Keyboard input an Offset past the curvature radius
        (refused)."""
        self.sphere()

        def offset_cancelled():
            x, y = self.wire_point()
            self.menu("c", "o")
            self.click(x, y)
            self.drag(20, 20)
            time.sleep(0.3)
            self.click(x + 20, y + 20, button=3)

        def refine():
            picks = self.wire_picks()
            self.menu("c", "r")
            for where in picks:
                self.click(*where)

        def offset_refused():
            self.menu("t", "k")
            self.command_on_wire("c", "o")
            self.answer("50")
            time.sleep(0.5)

        higher = lambda: self.command_on_wire("c", "h")
        self.walk_back([higher, (offset_cancelled, 0), refine, higher, (offset_refused, 0)])

    def test_empty_answers(self):
        """With Transform > Keyboard input, Offset and Split each answered
        with Return alone after Higher order: the question is asked again.
        The offset has put its curve in the model: the undo (by the tool
        strip's button, which also ends a question still asked) takes it
        out and no more, the next one the higher order. The split has
        changed nothing: the undo ends it and takes back the higher order."""
        self.sphere()
        self.menu("t", "k")
        for keys, undos in ((("c", "o"), 2), (("c", "s"), 1)):
            with self.subTest(keys=keys):
                before = self.model()
                self.command_on_wire("c", "h")
                higher = self.model()
                self.assertNotEqual(higher, before)
                self.command_on_wire(*keys)
                self.answer("")
                time.sleep(0.5)
                self.click(*UNDO_BUTTON)
                if undos == 2:
                    self.assertEqual(self.model(), higher, "the undo of the pending offset")
                    self.click(*UNDO_BUTTON)
                self.assertEqual(self.model(), before)
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")

    def test_undo_during_a_dragged_offset(self):
        """Higher order, then Offset picked and dragged with button 2, not
        kept: the undo (Ctrl+Z, the tool strip's button) takes the offset
        out and leaves the higher order; the next one takes that back."""
        self.sphere()
        for way in ("ctrl+z", "undo button"):
            with self.subTest(way=way):
                before = self.model()
                self.command_on_wire("c", "h")
                higher = self.model()
                self.assertNotEqual(higher, before)
                self.command_on_wire("c", "o")
                self.drag(20, 20)
                time.sleep(0.3)
                self.p.wait_quiet()
                self.assertNotEqual(self.model(), higher, "the offset added nothing")
                undo = ((lambda: self.x("key", "ctrl+z")) if way == "ctrl+z"
                        else (lambda: self.click(*UNDO_BUTTON)))
                undo()
                time.sleep(0.5)
                self.assertEqual(self.model(), higher, "the undo of the pending offset")
                undo()
                time.sleep(0.5)
                self.assertEqual(self.model(), before, "the undo of Higher order")
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")

    def test_undo_after_a_click_that_starts_a_move_of_nothing(self):
        """On the sample: Move of the left patch's corner kept, then one
        click of button 1 on empty space (the corner stays selected, so the
        click starts a move of it that moves nothing): Ctrl+Z takes back the
        move. The Ctrl+Z after that, with nothing left to undo, says so on
        the info line."""
        self.start_sample()
        left = self.corner(("<", 240), "right")
        rows, cols = WINDOW1_AREA
        empty = (cols.start + 20, rows.stop - 20)
        before = self.model()
        self.drag_point("m", left, 40, 20)
        moved = self.model()
        self.assertNotEqual(moved, before)
        self.click(*empty)
        self.assertEqual(self.model(), moved, "the click moved something")
        self.x("key", "ctrl+z")
        time.sleep(0.5)
        self.assertEqual(self.model(), before, "the undo after the empty click")
        info = self.settled(INFO_LINE)
        self.x("key", "ctrl+z")
        self.assertFalse(np.array_equal(self.settled(INFO_LINE), info),
                         "an undo with nothing to undo said nothing")
        self.assertEqual(self.model(), before)
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")

    def test_mirrors_that_leave_the_points_in_place(self):
        """On the sample: a move of the left patch's corner (in the xy
        plane), then Mirror z of it, which leaves the flat patch as it was
        (no step), then Mirror x, which moves it (one step)."""
        self.start_sample()
        left = self.corner(("<", 240), "right")

        def mirror(key):
            def step():
                self.menu("t", "i", key)
                self.click(left[0] + 40, left[1] + 20)
            return step

        self.walk_back([lambda: self.drag_point("m", left, 40, 20), (mirror("z"), 0),
                        mirror("x")])

    def test_finish_multiply_without_a_copy_and_with_its_question_waiting(self):
        """On the sample, after a move: Finish multiply with no copy made
        says why on the info line and takes no step. Then Multiply of the
        patch and Finish multiply, its factor question left waiting: Ctrl+Z
        ends the question and takes back the move."""
        self.start_sample()
        left = self.corner(("<", 240), "right")
        before = self.model()
        self.drag_point("m", left, 40, 20)
        moved = self.model()
        self.assertNotEqual(moved, before)
        info = self.settled(INFO_LINE)
        self.menu("t", "f")
        self.assertFalse(np.array_equal(self.settled(INFO_LINE), info),
                         "Finish multiply without a copy said nothing")
        self.assertEqual(self.model(), moved)
        self.menu("t", "u")
        self.click(left[0] + 40, left[1] + 20)
        self.menu("t", "f")
        time.sleep(0.5)
        self.x("key", "ctrl+z")
        time.sleep(0.5)
        self.assertEqual(self.model(), before, "Ctrl+Z with the factor question waiting")
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")

    def test_refine_stopped_after_its_first_pick_lets_the_curve_go(self):
        """Refine's first pick, then Transform > Move: the curve is held by
        nothing more than before (the reference counts that Print model
        shows)."""
        self.sphere()
        picks = self.wire_picks()

        def counts():
            start = len(self.p.stdout())
            self.menu("h", "d", "p")
            self.assertTrue(wait_until(lambda: "points:" in self.p.stdout()[start:]))
            self.p.wait_quiet()
            return re.findall(r"refereces \d+", self.p.stdout()[start:])

        before = counts()
        self.menu("c", "r")
        self.click(*picks[0])
        self.menu("t", "m")
        self.assertEqual(counts(), before)
        self.assertEqual(self.p.stderr(), "")



# The window-1 drawing of kurvo's default sphere: its x is the contour's
# axis; the curves drawn left of it are the test's.
CONTOUR_AXIS_X = (WINDOW1_AREA[1].start + WINDOW1_AREA[1].stop) // 2


class EditingSequence(UndoCase):
    """A user's run of 21 steps on kurvo's default sphere, then 20 Ctrl+Z:
    a curve drawn by four clicks in the contour window (window 1, where
    curves go), the Curve commands on it, a Move, Delete point, Move point
    to origin, Surface > Edit as plain surface twice, five Reverses with a
    Reparametrise among them. The state (the whole model as window 3
    prints it and the type menus of the four windows) is read after each
    step; each Ctrl+Z must give back the state before the newest step not
    yet undone that changed it: a step that leaves the state as it was
    (a Reparametrise of knots that are centripetal already) takes no slot.
    Then, on a model of several records, a Move kept and undone, and a Move
    of another curve's end point: it moves that curve alone."""

    # ---- Reading ---------------------------------------------------------------------

    def state(self):
        """The whole model as window 3 prints it (without the tag lists and
        reference counts, as model() leaves them out) and a digest of the
        four windows' type menus. Window 3 stays the current one: each step
        that needs window 1 clicks in it first, which makes it current."""
        text = self.printed(before=[("v", "w", "3")])
        shot = screenshot(self.server)
        menus = hashlib.sha1(b"".join(shot[r, c].tobytes() for r, c in TYPE_MENUS)).hexdigest()
        return text + "\ntype menus " + menus

    # ---- Places of the drawn curve ------------------------------------------------------

    def left_of_axis(self, colours):
        area = screenshot(self.server)[WINDOW1_AREA]
        mask = np.zeros(area.shape[:2], bool)
        for colour in colours:
            mask |= np.all(area == colour, axis=2)
        mask[:, CONTOUR_AXIS_X - 12 - WINDOW1_AREA[1].start:] = False
        return mask

    def drawn_wire(self):
        """A pixel of the drawn curve in window 1."""
        rows, cols = np.nonzero(self.left_of_axis([WIRE]))
        self.assertTrue(len(rows) > 0, "no drawn curve in window 1")
        i = len(rows) // 2
        return WINDOW1_AREA[1].start + int(cols[i]), WINDOW1_AREA[0].start + int(rows[i])

    def drawn_points(self):
        """The drawn curve's untagged control points, left to right."""
        labels, n = ndimage.label(self.left_of_axis([MARKER]))
        centres = ndimage.center_of_mass(np.ones(labels.shape), labels, range(1, n + 1))
        return sorted((int(round(c[1])) + WINDOW1_AREA[1].start,
                       int(round(c[0])) + WINDOW1_AREA[0].start) for c in centres)

    # ---- Steps ---------------------------------------------------------------------------

    def steps(self):
        rows, cols = WINDOW1_AREA
        at = lambda fx, fy: (cols.start + int(fx * (cols.stop - cols.start)),
                             rows.start + int(fy * (rows.stop - rows.start)))

        def click(fx, fy, first=False):
            def step():
                if first:
                    self.menu("c", "d")
                self.click(*at(fx, fy))
            return step

        def on_curve(*keys):
            def step():
                where = self.drawn_wire()
                self.entries(keys)
                self.click(*where)
            return step

        def on_point(*keys, index):
            def step():
                points = self.drawn_points()
                self.assertGreater(len(points), index, points)
                self.entries(keys)
                self.click(*points[index])
            return step

        def move():
            points = self.drawn_points()
            self.assertGreater(len(points), 1, points)
            self.drag_point("m", points[1], 20, -20)

        plain = lambda: self.entries(("s", "p"))
        # (label, whether it must change the state: None when it may not)
        return [
            ("first click", click(0.1, 0.8, first=True), False),
            ("second click", click(0.2, 0.55), True),
            ("third click", click(0.3, 0.75), True),
            ("fourth click", click(0.4, 0.5), True),
            ("Higher order", on_curve("c", "h"), True),
            ("Reverse", on_curve("c", "v"), True),
            ("Reparametrise", on_curve("c", "a"), None),
            ("Open/close", on_curve("c", "e"), True),
            ("Shift start point", on_curve("c", "p"), True),
            ("Lower order", on_curve("c", "l"), True),
            ("Move", move, True),
            ("Delete point", on_point("p", "d", index=0), True),
            ("Move point to origin", on_point("p", "o", index=0), True),
            ("Edit as plain surface", plain, True),
            ("Edit as plain surface again", plain, True),
            ("Reverse 1", on_curve("c", "v"), True),
            ("Reverse 2", on_curve("c", "v"), True),
            ("Reparametrise again", on_curve("c", "a"), None),
            ("Reverse 3", on_curve("c", "v"), True),
            ("Reverse 4", on_curve("c", "v"), True),
            ("Reverse 5", on_curve("c", "v"), True),
        ]

    def test_twenty_one_steps_then_twenty_ctrl_z(self):
        self.start("debug", "4")
        self.menu("v", "w", "1")
        os.makedirs(self.models(), exist_ok=True)
        modelpair.write(self.models(), "cdp_p", three_records())
        problems = []
        states = [self.state()]
        changed = []  # (label, state before) of the steps that changed the state
        for label, step, must in self.steps():
            step()
            states.append(self.state())
            if states[-1] != states[-2]:
                changed.append((label, states[-2]))
                if must is False:
                    problems.append(f"{label}: changed the state")
            elif must:
                problems.append(f"{label}: changed nothing")
        now = states[-1]
        for i in range(1, 21):
            self.ctrl_z()
            last, now = now, self.state()
            label, before = changed[-1] if changed else ("the first step", states[0])
            if now == before:
                if changed:
                    changed.pop()
                continue
            problems.append(f"Ctrl+Z {i}: " + ("changed nothing" if now == last else
                                               f"not the state before {label}"))
            # Judged on from where it is: a Ctrl+Z that went back further
            # took those steps with it.
            for j in range(len(changed) - 1, -1, -1):
                if changed[j][1] == now:
                    del changed[j:]
                    break
        self.assertFalse(problems, "\n".join(problems))
        self.check_move_after_an_undo()
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")

    def records(self):
        """The records of window 1's model as printed, in the order of the
        Next chain."""
        return re.split(r"(?m)^Next:$", self.model())

    def check_move_after_an_undo(self):
        """C, D and P (File > Open model): a point of C moved and kept, the
        move undone, then D's end point moved: D alone changes."""
        self.open_model("cdp")
        self.menu("v", "w", "1")
        before = self.records()
        self.assertEqual(len(before), 3, before)
        self.drag_point("m", self.corner(("<", 200), "left"), 30, 30)
        moved = self.records()
        self.assertEqual([a == b for a, b in zip(moved, before)], [False, True, True],
                         "the first move is not of C alone")
        self.ctrl_z()
        self.assertEqual(self.records(), before, "the undo of the move")
        # D's end points and P's bottom row are the lowest row but C's.
        markers = self.markers()
        rows = {}
        for x, y in markers:
            rows.setdefault(y // 4, []).append((x, y))
        row = sorted(max(rows.values(), key=len))
        self.assertEqual(len(row), 5, markers)
        self.drag_point("m", row[1], 0, 30)
        after = self.records()
        self.assertEqual([a == b for a, b in zip(after, before)], [True, False, True],
                         "the move after the undo is not of D alone:\n" + "\n".join(after))


if __name__ == "__main__":
    unittest.main()

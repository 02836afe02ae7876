"""One undo slot per change, over every menu: in one kurvo session per
model (the sample of the example project, a new sweep), every command of
every menu is run as a user runs it (by its mnemonics, with the picks,
drags and answers it needs), and the state is read before and after it:
the model as Help > Diagnostics > Print model prints it (without the tag
lists and reference counts, as in test_undo_x; for the sweep, window 3's
whole model) and the windows' set-up: the type menus above the four
windows (which typed window each shows) and the model's settings in the
lower button row.

- A command that changes that state takes exactly one undo slot: one
  Ctrl+Z gives back the state before it.
- A command that leaves it as it was takes none: the Ctrl+Z after it takes
  back the step before. That step is a known one, the Closed shape flag
  switched (Surface > Sweep), taken again after each such check; or, when
  changes were walked since, the undo of the change before the last: an
  undo becomes a step of its own once the next command takes one (the
  last change's undo is still pending), so that Ctrl+Z gives back the
  state after that change.

Commands that leave the state as it was are checked together, a run of
them by one Ctrl+Z; only when that Ctrl+Z finds a slot is each of them run
again on its own, to name it.

The view switches of the tool strip (flat, update mode, parallel), which
the View menu lacks, are walked with it. The camera changes (parallel
projection, the next camera, Pan, Home, Zoom, Orbit) are no steps of the
model: each must change what window 1 shows, take no slot, and the Ctrl+Z
after them (which takes back the step before) must leave window 1's view
as they made it. Left out: Edit > Undo and Keep undo steps
(what is tested), View > Current window (it chooses the window that Print
model reads), Animate > Go to frame and Step frames (they read the
terminal), Animate > Play (it leaves the frame it stopped at shown: the
frame is what the user looks at, not a step of the model, and the
animated patch prints as that frame shows it), File > Exit answered yes."""
import hashlib
import os
import sys
import time
import unittest

import numpy as np

import modelpair
from test_filemenu_x import line_curve
from test_interface_x import WINDOW1_AREA
from test_transform_x import three_records
from test_sweepsession_x import LOWER_ROW_Y
from test_undo_x import TYPE_MENUS, UndoCase
from xsession import screenshot, wait_until

# The model's settings in the lower button row: scale and twist curve,
# tangent and frame mode, the closed flag, the tolerance field.
SETTINGS = (slice(LOWER_ROW_Y - 12, LOWER_ROW_Y + 12), slice(535, 1020))
SET_UP = TYPE_MENUS + [SETTINGS]
# The view switches of the tool strip's first row.
TOOL_STRIP = {"update": (964, 40), "parallel": (1071, 40), "flat": (1143, 40)}
MARKERS = ((0, 255, 255), (255, 0, 255))  # untagged and tagged control points
# The step taken again after each check of commands that changed nothing.
MARKER_STEP = ("s", "s", "l")

# KURVO_WALK_TRACE=1: each row's name and time, and its failure, on
# standard error; KURVO_WALK_ONLY=File,View: only the rows of those menus.
TRACE = bool(os.environ.get("KURVO_WALK_TRACE"))

# Rows that fail for faults being mended elsewhere: label -> the behaviour.
# Each is still run; one that passes is named on standard error, so that it
# is un-marked.
KNOWN = {}


class MenuWalkCase(UndoCase):
    # ---- Driving -------------------------------------------------------------------

    # The window whose model is printed (None: the current one, window 1).
    print_window = None

    def keys(self, *keys):
        """A menu entry by its mnemonics in one xdotool call."""
        self.entries(keys)

    def state(self):
        """The printed model and a digest of the type menus and the model's
        settings."""
        if self.print_window is None:
            text = self.printed(positions=False)
        else:
            text = self.printed(before=[("v", "w", self.print_window)], after=[("v", "w", "1")],
                                positions=False)
        shot = screenshot(self.server)
        menus = hashlib.sha1(b"".join(shot[r, c].tobytes() for r, c in SET_UP)).hexdigest()
        return text + "\nwindow set-up " + menus

    def control_points(self):
        area = screenshot(self.server)[WINDOW1_AREA]
        from scipy import ndimage
        mask = np.zeros(area.shape[:2], bool)
        for colour in MARKERS:
            mask |= np.all(area == colour, axis=2)
        labels, n = ndimage.label(mask)
        centres = ndimage.center_of_mass(np.ones(labels.shape), labels, range(1, n + 1))
        return sorted((int(round(c[1])) + WINDOW1_AREA[1].start,
                       int(round(c[0])) + WINDOW1_AREA[0].start) for c in centres)

    def view(self):
        """Window 1 as drawn, once two screenshots in a row agree."""
        last = None
        for _ in range(20):
            now = hashlib.sha1(screenshot(self.server)[WINDOW1_AREA].tobytes()).hexdigest()
            if now == last:
                return now
            last = now
            time.sleep(0.1)
        return last

    def run_row(self, row):
        """Runs one row: its menu keys, then its steps."""
        _, keys, *steps = row
        if keys:
            self.keys(*keys)
        for step in steps:
            kind, *args = step
            if kind == "click":
                self.x("mousemove", *map(str, self.places[args[0]]), "click", str(args[1])
                       if len(args) > 1 else "1")
                time.sleep(0.25)
            elif kind == "drag":
                self.drag(*args)
                time.sleep(0.3)
            elif kind == "button":
                self.x("click", str(args[0]))
                time.sleep(0.25)
            elif kind == "answer":
                self.answer(args[0])
            elif kind == "key":
                self.x("key", args[0])
                time.sleep(0.3)
            elif kind == "dialog":
                title, name, *replace = args
                # A command that refuses opens no dialog.
                if not wait_until(lambda: self.dialog(title), timeout=3):
                    continue
                self.answer(name)
                time.sleep(0.3)
                window = self.dialog(title)
                if window and replace:
                    # A save under a name that is there (the row run again
                    # alone) asks whether to replace it: answered as given.
                    wait_until(lambda: self.dialog(title) is None, timeout=1.5)
                    if self.dialog(title):
                        self.answer(replace[0])
                        wait_until(lambda: self.dialog(title) is None)
                    window = self.dialog(title)
                if window:
                    # A name not listed leaves the dialog open: cancel.
                    self.click_button(window, "cancel")
                    wait_until(lambda: self.dialog(title) is None)
                time.sleep(0.5)
            elif kind == "keys":
                self.keys(*args)
            elif kind == "view":
                pass  # judged by walk and check_quiet
            elif kind == "close":
                window = wait_until(lambda: self.dialog(args[0]), timeout=3)
                if window:
                    self.click_button(window, "close")
                    wait_until(lambda: self.dialog(args[0]) is None)
            else:
                raise ValueError(kind)

    # ---- The walk ------------------------------------------------------------------

    def marker(self):
        """The known step, taken from self.prior: one Ctrl+Z right after
        it gives back self.prior."""
        self.keys(*MARKER_STEP)
        self.below, self.last_after = self.prior, None

    def walk(self, rows):
        self.failures, self.passes = [], []
        self.t0 = time.monotonic()
        only = os.environ.get("KURVO_WALK_ONLY")
        if only:
            rows = [row for row in rows if row[0].startswith(tuple(only.split(",")))]
        self.places = {**TOOL_STRIP, **self.find_places()}
        self.prior = self.state()
        self.marker()
        self.now = self.state()
        self.assertNotEqual(self.now, self.prior, "the closed shape flag changed nothing")
        quiet = []  # rows since the last check that changed nothing
        for row in rows:
            before = self.now
            if TRACE:
                print(f"{time.monotonic() - self.t0:7.1f} {row[0]}", file=sys.stderr, flush=True)
            if moves_view(row) and (quiet or self.last_after is not None):
                # A view is judged by the picture after Ctrl+Z and the known
                # step again, which gives back the model as it was only when
                # the step below the view rows is the known one.
                if quiet:
                    self.check_quiet(quiet)
                    quiet = []
                else:
                    self.resync()
                before = self.now
            view_before = self.view() if moves_view(row) else None
            self.run_row(row)
            after = self.state()
            if view_before is not None:
                self.judge(row, self.view() != view_before, "did not change the view of window 1")
            if after == before:
                quiet.append(row)
                continue
            self.ctrl_z()
            undone = self.state()
            self.judge(row, undone == before, "one Ctrl+Z did not give back the state before it")
            if undone != before:
                self.resync()
                quiet = []
                continue
            # This change's step holds the undo of the change before it
            # (since the known step) below it: the next Ctrl+Z gives back
            # the state after that one.
            if self.last_after is not None:
                self.below = self.last_after
            self.last_after = after
            if quiet:
                self.check_quiet(quiet, closing=row)
                quiet = []
        if quiet:
            self.check_quiet(quiet)
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        for label in self.passes:
            print(f"{label}: passes now; un-mark it in KNOWN", file=sys.stderr, flush=True)
        report = "\n".join(f"{label}: {why}" for label, why in self.failures)
        self.assertFalse(self.failures, report)

    def judge(self, row, ok, why):
        label = row[0]
        if label in KNOWN:
            if ok:
                self.passes.append(label)
            return
        if not ok:
            self.failures.append((label, why))
            if TRACE:
                print(f"        FAILS: {why}", file=sys.stderr, flush=True)

    def check_quiet(self, rows, closing=None, alone=False):
        """After rows that changed nothing, one Ctrl+Z takes back the step
        below them (self.below); a slot taken by one of them makes it give
        back something else.
        Then each row is run again alone, right after the known step, to
        name it; when each passes alone, the slot was an extra one of the
        command that changed the state after them (closing), whose one
        Ctrl+Z gave the state back."""
        views = [row for row in rows if moves_view(row)]
        kept = self.view() if views else None
        state_kept = self.now
        self.ctrl_z()
        undone = self.state()
        ok = undone == self.below
        # The known step taken again starts from what the Ctrl+Z left.
        self.prior = undone
        self.marker()
        self.now = self.state()
        if views:
            # The model is as before the Ctrl+Z again: so is the picture, if
            # the Ctrl+Z left the view alone.
            same = self.view() == kept
            why = "the Ctrl+Z after it gave back an earlier view"
            if self.now != state_kept:
                same, why = False, "the model did not come back to judge the view by"
            for row in views:
                self.judge(row, same, why)
        if ok or alone:
            for row in rows:
                self.judge(row, ok, "changed nothing, yet took an undo slot")
            return ok
        all_alone = True
        for row in rows:
            before = self.now
            self.run_row(row)
            if self.state() != before:
                self.judge(row, False, "changed the state when run again alone")
                self.resync()
                all_alone = False
                continue
            all_alone = self.check_quiet([row], alone=True) and all_alone
        if all_alone and closing is not None:
            self.judge(closing, False, "took an extra undo slot that changes nothing")
        return False

    def resync(self):
        """After a failed check: the state as it is now is the new start."""
        self.prior = self.state()
        self.marker()
        self.now = self.state()


def moves_view(row):
    """Whether the row changes the view of window 1 (its last step says so)."""
    return row[-1] == ("view",)


def select_rows():
    return [
        ("Edit > Selection > Select by pick", ("e", "s", "s"), ("click", "corner")),
        ("Edit > Selection > Deselect by pick", ("e", "s", "d"), ("click", "corner")),
        # Deselect all runs with nothing selected: a step Print model does
        # not show when it deselects (test_undo_follow_x takes it back).
        ("Edit > Selection > Deselect all in window", ("e", "s", "l")),
        ("Edit > Selection > Select all in window", ("e", "s", "a")),
        ("Edit > Selection > Tag all points", ("e", "s", "t")),
        ("Edit > Selection > Deselect after transform (twice)", ("e", "s", "f"),
         ("keys", "e", "s", "f")),
        ("Edit > Tag sets", ("e", "g"), ("dialog", "set/clr tags", "nosuch")),
        # Edit > Save tags as is a step that Print model does not show (the
        # tag sets are not printed): test_undo_follow_x takes it back alone.
        ("Edit > Command set > Points", ("e", "m", "p")),
        ("Edit > Command set > Primitive", ("e", "m", "r")),
        ("Edit > Command set > Operator", ("e", "m", "o")),
        ("Edit > Command set > Animation", ("e", "m", "a")),
        ("Edit > Copy", ("e", "c"), ("click", "wire")),
        ("Edit > Delete", ("e", "d"), ("click", "wire")),
    ]


def point_rows():
    return [
        ("Points > Add point", ("p", "a"), ("click", "leg"), ("button", 1)),
        ("Points > Delete point", ("p", "d"), ("click", "corner")),
        ("Points > Clicks are control points (twice)", ("p", "c"), ("keys", "p", "c")),
        ("Points > Move point to origin", ("p", "o"), ("click", "corner")),
        ("Points > Snap to picked (first pick)", ("p", "s"), ("click", "corner")),
        ("Points > Clear key position", ("p", "k")),
    ]


def transform_rows():
    rows = [(f"Transform > {name}", ("t", key), ("click", "corner"), ("drag", 40, 20),
             ("button", 1))
            for name, key in (("Move", "m"), ("Scale", "s"), ("Scale x and y", "x"),
                              ("Rotate", "r"), ("Rotate about z", "z"), ("Stretch", "t"),
                              ("Shear", "h"), ("Weight", "w"))]
    rows += [(f"Transform > Mirror > {name}", ("t", "i", key), ("click", "corner"))
             for name, key in (("Mirror x", "x"), ("Mirror y", "y"), ("Mirror z", "z"),
                               ("Mirror x and y", "a"), ("Mirror x and z", "n"),
                               ("Mirror y and z", "d"), ("Mirror all axes", "l"))]
    rows += [
        ("Transform > Move dragged and cancelled", ("t", "m"), ("click", "corner"),
         ("drag", 40, 20), ("button", 3)),
        ("Transform > Cycle axis lock (three times)", ("t", "c"), ("keys", "t", "c"),
         ("keys", "t", "c")),
        ("Transform > Both axes free", ("t", "b")),
        ("Transform > Keyboard input (twice)", ("t", "k"), ("keys", "t", "k")),
        ("Transform > Place axis on pick", ("t", "p"), ("click", "corner")),
        ("Transform > Axis as coordinate system (twice)", ("t", "a"), ("keys", "t", "a")),
        ("Transform > Multiply", ("t", "u"), ("click", "corner"), ("drag", 40, 20),
         ("button", 1)),
        ("Transform > Finish multiply", ("t", "f"), ("answer", "")),
    ]
    return rows


def curve_rows():
    return [
        ("Curve > Draw curve by clicks", ("c", "d"), ("click", "empty"), ("click", "empty2"),
         ("keys", "c", "w")),
        ("Curve > Stop drawing", ("c", "w")),
        ("Curve > Sketch curve", ("c", "k"), ("click", "empty"), ("drag", 60, 30),
         ("button", 1)),
        ("Curve > Text outline", ("c", "t"), ("answer", "A")),
        ("Curve > Font", ("c", "f"), ("dialog", "Font...", "nosuch")),
        ("Curve > Connect two curves", ("c", "c"), ("click", "wire"), ("click", "wire2"),
         ("keys", "c", "g")),
        ("Curve > Stop connecting", ("c", "g")),
        ("Curve > Next connect type (twice)", ("c", "y"), ("keys", "c", "y")),
        ("Curve > Intersect and split", ("c", "i"), ("click", "wire"), ("click", "wire2")),
        ("Curve > Split at pick", ("c", "s"), ("click", "wire")),
        ("Curve > Refine between two picks", ("c", "r"), ("click", "wire"), ("click", "wire2")),
        ("Curve > Offset", ("c", "o"), ("click", "wire"), ("drag", 20, 0), ("button", 1)),
        ("Curve > Offset cancelled", ("c", "o"), ("click", "wire"), ("drag", 20, 0),
         ("button", 3)),
        ("Curve > Reverse direction", ("c", "v"), ("click", "wire")),
        ("Curve > Open/close", ("c", "e"), ("click", "wire")),
        ("Curve > Reparametrise", ("c", "a"), ("click", "wire")),
        # The second keeps the knots the first gave: one slot for both.
        ("Curve > Reparametrise twice", ("c", "a"), ("click", "wire"), ("click", "wire")),
        ("Curve > Higher order", ("c", "h"), ("click", "wire")),
        ("Curve > Lower order", ("c", "l"), ("click", "wire")),
        ("Curve > Shift start point", ("c", "p"), ("click", "wire")),
    ]


def surface_rows():
    return [
        ("Surface > Edit as plain surface", ("s", "p")),
        ("Surface > Edit trims", ("s", "t"), ("click", "corner")),
        ("Surface > Edit trims armed, then off", ("s", "t"), ("keys", "s", "t")),
        ("Surface > Reverse trims", ("s", "r")),
        ("Surface > Sweep > Select contour", ("s", "s", "s"), ("click", "wire")),
        ("Surface > Sweep > Move contour", ("s", "s", "m"), ("click", "wire"), ("drag", 30, 0),
         ("button", 1)),
        ("Surface > Sweep > Insert contour", ("s", "s", "i"), ("click", "wire")),
        ("Surface > Sweep > Scale curve", ("s", "s", "c")),
        ("Surface > Sweep > Twist curve", ("s", "s", "w")),
        ("Surface > Sweep > Tangent mode", ("s", "s", "t")),
        ("Surface > Sweep > Frame mode", ("s", "s", "f")),
        ("Surface > Sweep > Closed shape flag", ("s", "s", "l")),
        ("Surface > Sweep > Apply tolerance", ("s", "s", "a")),
    ]


def animate_rows():
    return [
        ("Animate > Fix shape at frame", ("a", "f"), ("answer", "1")),
        ("Animate > Load key shape", ("a", "l"), ("dialog", "Load key shape...", "nosuch")),
        ("Animate > Edit time curve", ("a", "t")),
        ("Animate > Move key shape", ("a", "m"), ("click", "corner"), ("drag", 0, 20),
         ("button", 1)),
        ("Animate > Activate key shape", ("a", "a"), ("click", "corner")),
        ("Animate > Delete key shape", ("a", "d"), ("click", "corner")),
        ("Animate > Remove animation", ("a", "r")),
        ("Animate > Set frame from field", ("a", "e")),
    ]


def file_rows():
    return [
        ("File > New > Sphere", ("f", "n", "s")),
        ("File > New > Sweep", ("f", "n", "w")),
        ("File > New > Square sweep", ("f", "n", "q")),
        ("File > New > Ruled surface", ("f", "n", "r")),
        ("File > Open model", ("f", "o"), ("dialog", "Open model...", "cdp")),
        ("File > Open model, a name not listed", ("f", "o"),
         ("dialog", "Open model...", "nosuch")),
        ("File > Save model as", ("f", "s"), ("dialog", "Save model as...", "walked", "y")),
        ("File > Load curve", ("f", "l"), ("dialog", "Load curve...", "line")),
        ("File > Load curve, a name not listed", ("f", "l"),
         ("dialog", "Load curve...", "nosuch")),
        ("File > Save curve as", ("f", "c"), ("dialog", "Save curve as...", "walkedcurve")),
        ("File > Import EPS drawing", ("f", "i"), ("dialog", "Import EPS drawing...", "nosuch")),
        ("File > Project > Choose project", ("f", "p", "c"),
         ("dialog", "Choose project...", "demo")),
        ("File > Project > New project", ("f", "p", "n"),
         ("dialog", "New project...", "other", "y")),
        ("File > Project > Choose project (back)", ("f", "p", "c"),
         ("dialog", "Choose project...", "demo")),
        ("File > Exit answered no", ("f", "x"), ("answer", "n")),
    ]


def view_help_rows():
    return [
        ("Help > About kurvo", ("h", "a")),
        ("Help > Mouse and keys", ("h", "m")),
        ("Help > Diagnostics > Print record", ("h", "d", "r")),
        ("Help > Diagnostics > Toggle flat flag (twice)", ("h", "d", "f"), ("keys", "h", "d", "f")),
        ("Help > Diagnostics > Cursor glyph test", ("h", "d", "c")),
        ("View > Wire mode > Patch bounds", ("v", "m", "b")),
        ("View > Wire mode > Triangles", ("v", "m", "t")),
        ("View > Wire mode > Control polygon", ("v", "m", "c")),
        ("View > Wire mode > Next", ("v", "m", "n")),
        ("View > Wire mode > Iso lines", ("v", "m", "i")),
        ("View > Facets", ("v", "s"), ("answer", "13")),
        ("View > Evaluate surfaces (twice)", ("v", "e"), ("keys", "v", "e")),
        ("View > Grid options, closed", ("v", "g"), ("close", "grid options")),
        # The view switches of the tool strip, which the View menu lacks.
        ("Tool strip > flat (twice)", None, ("click", "flat"), ("click", "flat")),
        ("Tool strip > update mode (three times)", None, ("click", "update"),
         ("click", "update"), ("click", "update")),
        # Camera changes, each left in place for the Ctrl+Z that checks them;
        # Home between them, so that the view they leave is none of the
        # start's. Parallel comes after Orbit: a model lying flat in the
        # plane a camera looks at head on shows the same in parallel.
        ("View > Next camera", ("v", "c"), ("view",)),
        ("View > Pan", ("v", "p"), ("drag", 20, 10), ("button", 1), ("view",)),
        ("View > Home", ("v", "h"), ("view",)),
        ("View > Zoom", ("v", "z"), ("drag", 20, 0), ("button", 1), ("view",)),
        ("View > Orbit", ("v", "o"), ("drag", 20, 0), ("button", 1), ("view",)),
        ("Tool strip > parallel", None, ("click", "parallel"), ("view",)),
    ]


class MenuWalkSampleCase(MenuWalkCase):
    def find_places(self):
        pts = self.control_points()
        left = [m for m in pts if m[0] < 240]
        top = min(m[1] for m in left)
        row = sorted(m for m in left if m[1] - top < 4)
        rows, cols = WINDOW1_AREA
        wire = self.wire_point()
        return {"corner": row[-1], "leg": ((row[0][0] + row[1][0]) // 2, row[0][1]),
                "wire": wire, "wire2": (wire[0] + 3, wire[1]),
                "empty": (cols.start + 20, rows.stop - 20),
                "empty2": (cols.start + 60, rows.stop - 40)}

    def start_on_the_sample(self):
        r = self.server.run(os.environ.get("KURVO_SAMPLE", ""))
        self.assertEqual(r.returncode, 0, r.stderr)
        os.makedirs(self.models(), exist_ok=True)
        modelpair.write(self.models(), "cdp_p", three_records())
        modelpair.write(self.models(), "line_c", [line_curve(0.3)])
        self.start("f", "sample", "debug", "4")
        self.keys("v", "w", "1")


# The sample's walk in two sessions of their own, which run side by side:
# the Edit, Points and Transform menus, then the rest. The Curve and Sweep
# commands act on curves and sweeps: they are walked on the sweep; here only
# that they refuse the sample's patches without a slot, by a few of them.
class MenuWalkSample(MenuWalkSampleCase):
    def test_edit_points_and_transform_menus_on_the_sample(self):
        self.start_on_the_sample()
        self.walk(select_rows() + point_rows() + transform_rows())


class MenuWalkSampleRest(MenuWalkSampleCase):
    def test_curve_surface_animate_file_view_and_help_menus_on_the_sample(self):
        self.start_on_the_sample()
        self.walk(curve_rows()[-4:] + surface_rows()[:4] + animate_rows() + file_rows()
                  + view_help_rows())


class MenuWalkSweep(MenuWalkCase):
    # Window 3 shows the whole sweep (spine, contours, settings flags).
    print_window = "3"

    def find_places(self):
        pts = self.control_points()
        wire = self.wire_point()
        rows, cols = WINDOW1_AREA
        return {"corner": pts[-1], "leg": ((pts[0][0] + pts[1][0]) // 2, pts[0][1]),
                "wire": wire, "wire2": (wire[0] + 3, wire[1]),
                "empty": (cols.start + 20, rows.stop - 20),
                "empty2": (cols.start + 60, rows.stop - 40)}

    def test_curve_points_and_sweep_menus_on_a_new_sweep(self):
        self.start("debug", "4")
        self.keys("f", "n", "w")
        time.sleep(0.8)
        self.keys("v", "w", "1")
        self.walk(point_rows()[:2] + transform_rows()[:1] + curve_rows() + surface_rows())


if __name__ == "__main__":
    unittest.main()

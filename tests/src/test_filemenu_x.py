"""The file commands driven as a user drives them, under a private X server:
File > Save model as / Open model / Load curve, Project > New / Choose and
Curve > Text outline by their mnemonics, names typed into the list dialog
and Return. The pairs written are read back by the tests' own reader of
the file layout (modelpair.py); the dialog's rows are found on screenshots."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

import modelpair
from test_interface_x import OPTION_BARS, InterfaceCase
from xsession import Program, screenshot, wait_until

KURVO = os.environ.get("KURVO", "")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ROW_FILL = (217, 217, 217)  # unselselbox_color, gray85
SWEEP_BUTTONS = (slice(950, 985), slice(680, 940))  # tangent, frame, closed

# Runs a program with a file-size limit (bytes) set in the child.
LIMITED = ("import os, resource, sys; "
           "resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[1]), int(sys.argv[1]))); "
           "os.execv(sys.argv[2], sys.argv[2:])")


# The info line's font: the buttons' default font, which the info label takes.
INFO_FONT = b"-adobe-helvetica-medium-r-normal--18-180-75-75-p-98-iso8859-1"


def text_width(server, text, font=INFO_FONT):
    """The width in pixels that the X server gives the text in the font."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XLoadQueryFont.restype = ctypes.c_void_p
    x11.XLoadQueryFont.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    x11.XTextWidth.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XFreeFont.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    d = x11.XOpenDisplay(server.display.encode())
    try:
        fs = x11.XLoadQueryFont(d, font)
        assert fs, "font not found"
        data = text.encode("latin-1")
        width = x11.XTextWidth(fs, data, len(data))
        x11.XFreeFont(d, fs)
        return width
    finally:
        x11.XCloseDisplay(d)


def info_texts(p, start=0):
    """The texts put in the info line since that point of the output (the
    program runs with "debug 2", which traces each)."""
    return re.findall(r'(?m)^set_info_text : "(.*)"$', p.stdout()[start:])


def line_curve(x):
    """A straight line from (x, 0, 0) to (x, 1, 0) as a quadratic record."""
    return modelpair.curve(3, [0, 0, 0, 1, 1, 1], [(x, 0, 0, 1), (x, 0.5, 0, 1), (x, 1, 0, 1)])


def shape(records):
    """What a model is, without the words that may differ between saves:
    per record its type, operator, knots, points and links (as indices)."""
    out = []
    for r in records:
        out.append((r.type, r.oper, [(k.order, k.n, None if k.knots is None else
                                      tuple(round(v, 6) for v in k.knots)) for k in r.knotv],
                    None if r.points is None else tuple(tuple(round(v, 6) for v in p)
                                                        for p in r.points),
                    tuple(r.links.get(n) for n in modelpair.LINKS)))
    return out


class FileMenuCase(InterfaceCase):
    def setUp(self):
        super().setUp()
        self.cwd = tempfile.TemporaryDirectory(prefix="kurvo-cwd-")
        self.addCleanup(self.cwd.cleanup)

    def start(self, *words, fsize=None, env=None):
        """kurvo with the words (env: the environment, the session's by
        default)."""
        args = [KURVO, *words]
        if fsize is not None:
            args = ["/usr/bin/python3", "-c", LIMITED, str(fsize), *args]
        p = Program(self.server, args, cwd=self.cwd.name, env=env)
        self.addCleanup(p.stop)
        r = self.x("search", "--sync", "--onlyvisible", "--name", "^kurvo$")
        self.assertTrue(r.stdout.split(), "no kurvo window: " + p.stderr())
        time.sleep(1.5)
        self.p = p
        return p

    def project(self, name="demo"):
        return os.path.join(self.server.project_root.name, "projects", name + "_prj")

    def models(self, project="demo"):
        return os.path.join(self.project(project), "prxenv")

    def pair(self, name, project="demo"):
        d = self.models(project)
        return [os.path.join(d, name + s) for s in (".enn", ".dyn")]

    def wait_pair(self, name, project="demo"):
        ok = wait_until(lambda: all(os.path.exists(f) for f in self.pair(name, project)))
        self.assertTrue(ok, f"no pair {name}: {os.listdir(self.models(project))}\n"
                            + self.p.stdout()[-1500:])
        time.sleep(0.3)

    def decoded(self, name, project="demo"):
        (fmt, version, root), records, _ = modelpair.decode(*modelpair.read(self.models(project),
                                                                            name))
        self.assertEqual((fmt, version, root), (2, 28, 0))
        return records

    def bytes_of(self, name, project="demo"):
        out = []
        for f in self.pair(name, project):
            with open(f, "rb") as fh:
                out.append(fh.read())
        return out

    def dialog(self, title):
        """The list dialog's window id when it shows with that title, else None."""
        r = self.x("search", "--onlyvisible", "--name", "^" + title.replace(".", "\\.") + "$")
        ids = r.stdout.split()
        return int(ids[0]) if ids else None

    def save_as(self, name):
        self.menu("f", "s")
        self.assertTrue(wait_until(lambda: self.dialog("Save model as...")), "no save dialog")
        self.answer(name)

    def geometry(self, window):
        out = self.x("getwindowgeometry", "--shell", str(window)).stdout
        g = dict(line.split("=") for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def rows(self, window):
        """Screen centres of the dialog's rows, top to bottom, and the right
        edge of the rows."""
        x, y, w, h = self.geometry(window)
        img = screenshot(self.server)[y:y + h, x:x + w]
        fill = np.all(img == ROW_FILL, axis=2)
        lines = np.where(fill.sum(axis=1) > w // 2)[0]
        bands, start = [], None
        for i in range(len(lines)):
            if start is None:
                start = lines[i]
            if i + 1 == len(lines) or lines[i + 1] != lines[i] + 1:
                bands.append((start, lines[i]))
                start = None
        cols = np.where(fill[bands[0][0]])[0]
        centres = [(x + int(cols.mean()), y + (a + b) // 2) for a, b in bands]
        return centres, x + int(cols.max())

    def assert_row_shows(self, row, text):
        """The row's ink (dark on the row colour) is as wide as the server
        draws the text in the buttons' font."""
        dark = np.where(np.any(np.all(row < 80, axis=2), axis=0))[0]
        self.assertTrue(len(dark), "the row shows nothing")
        self.assertLessEqual(abs(int(dark.max() - dark.min()) + 1 - text_width(self.server, text)), 3,
                             f"the row does not show {text!r}")

    def shown_rows(self, window, count):
        """The first rows of the open dialog as drawn, with their centres."""
        rows, right = self.rows(window)
        x, _, _, _ = self.geometry(window)
        img = screenshot(self.server)
        out = []
        for cx, cy in rows[:count]:
            # From the row's face on: the frame left of it is no text.
            left = x + int(np.argmax(np.all(img[cy, x:right] == ROW_FILL, axis=1)))
            out.append((img[cy - 8:cy + 9, left:right].copy(), (cx, cy)))
        return out

    def click_button(self, window, which):
        """Accept or cancel: the buttons sit at the bottom left and right."""
        x, y, w, h = self.geometry(window)
        bx = x + 60 if which == "accept" else x + w - 60
        self.x("mousemove", str(bx), str(y + h - 20), "click", "1")
        time.sleep(0.4)
        self.x("mousemove", *map(str, (300, 300)))


class SaveAndOpen(FileMenuCase):
    def test_saved_model_opens_in_a_new_kurvo(self):
        p = self.start()
        self.save_as("abc")
        self.wait_pair("abc_p")
        self.assertIsNone(self.dialog("Save model as..."))
        saved = self.decoded("abc_p")
        # The default sphere: a swing of a full circle, its two curves linked.
        self.assertEqual((saved[0].type, saved[0].oper), (1, 2))
        self.assertIsNotNone(saved[0].link("Operator_nu"))
        self.assertIsNotNone(saved[0].link("Target"))
        p.stop()

        self.start()
        self.menu("f", "n", "r")  # another model first: a ruled surface
        self.save_as("ruled")
        self.wait_pair("ruled_p")
        self.assertEqual(self.decoded("ruled_p")[0].oper, 7)
        self.menu("f", "o")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...")), "no open dialog")
        self.answer("abc")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))
        self.save_as("again")
        self.wait_pair("again_p")
        self.assertEqual(shape(self.decoded("again_p")), shape(saved))
        # One undo step brings the ruled surface back.
        self.menu("e", "u")
        self.save_as("undone")
        self.wait_pair("undone_p")
        self.assertEqual(shape(self.decoded("undone_p")), shape(self.decoded("ruled_p")))

    def test_opened_model_shows_its_settings_and_set_up(self):
        # A sweep with tangent mode, frame mode and the closed flag on, saved
        # while its scale curve is edited (window 1 shows the deformation
        # curve). Turned off again and opened: the buttons show the opened
        # model's settings, the option menus the set-up of a sweep as
        # File > New > Sweep makes it, all without opening the Sweep menu
        # (which shows the settings whenever it opens).
        self.start()
        self.menu("f", "n", "w")
        new_sweep = [self.settled(bar) for bar in OPTION_BARS]
        for key in ("t", "f", "l"):
            self.menu("s", "s", key)
        settings = self.settled(SWEEP_BUTTONS)
        self.menu("s", "s", "c")
        self.save_as("sw")
        self.wait_pair("sw_p")
        for key in ("t", "f", "l"):
            self.menu("s", "s", key)
        self.assertFalse(np.array_equal(settings, self.settled(SWEEP_BUTTONS)))
        self.menu("f", "o")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...")), "no open dialog")
        self.answer("sw")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))
        now = self.settled(SWEEP_BUTTONS)
        self.assertTrue(np.array_equal(settings, now),
                        f"the buttons differ in {np.any(settings != now, axis=2).sum()} pixels")
        for i, bar in enumerate(OPTION_BARS):
            now = self.settled(bar)
            self.assertTrue(np.array_equal(new_sweep[i], now),
                            f"option bar {i} differs in {np.any(new_sweep[i] != now, axis=2).sum()}"
                            " pixels")

    def test_save_curve_writes_the_current_windows_curve(self):
        self.start()
        # Window 3 shows the model, a surface: nothing is written.
        self.menu("v", "w", "3")
        self.menu("f", "c")
        self.assertTrue(wait_until(lambda: self.dialog("Save curve as...")))
        self.answer("surface")
        time.sleep(0.8)
        self.assertEqual(os.listdir(self.models()), [])
        # Window 1 shows the sphere's profile, a curve.
        self.menu("v", "w", "1")
        self.menu("f", "c")
        self.assertTrue(wait_until(lambda: self.dialog("Save curve as...")))
        self.answer("profile")
        self.wait_pair("profile_c")
        records = self.decoded("profile_c")
        self.assertEqual((records[0].type, records[0].oper), (0, 0))
        # The same curve is the Target of the saved model.
        self.save_as("sphere")
        self.wait_pair("sphere_p")
        model = self.decoded("sphere_p")
        self.assertEqual(shape([model[model[0].link("Target")]])[0][:4], shape(records)[0][:4])

    def test_names_with_shell_characters_are_plain_file_names(self):
        self.start()
        name = "a'b$(touch p1)`touch p2`;touch p3"
        self.save_as(name)
        self.wait_pair(name + "_p")
        self.assertEqual(self.decoded(name + "_p")[0].oper, 2)
        for root in (self.cwd.name, self.models()):
            for f in ("p1", "p2", "p3"):
                self.assertFalse(os.path.exists(os.path.join(root, f)), f)


class Dialog(FileMenuCase):
    def test_cancel_and_names_that_do_not_exist(self):
        self.start()
        self.save_as("keep")
        self.wait_pair("keep_p")
        before = self.bytes_of("keep_p")
        files = sorted(os.listdir(self.models()))
        # Open: a name that is not listed is not taken, the dialog stays.
        self.menu("f", "n", "r")
        self.menu("f", "o")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...")))
        self.answer("nosuch")
        time.sleep(0.5)
        window = self.dialog("Open model...")
        self.assertIsNotNone(window, "a name that is not listed closed the dialog")
        # Cancel closes it and changes nothing.
        self.click_button(window, "cancel")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))
        # Save: a typed name, then cancel: no file.
        self.menu("f", "s")
        window = wait_until(lambda: self.dialog("Save model as..."))
        self.x("type", "--delay", "20", "zzz")
        self.click_button(window, "cancel")
        self.assertTrue(wait_until(lambda: self.dialog("Save model as...") is None))
        time.sleep(0.5)
        self.assertEqual(sorted(os.listdir(self.models())), files)
        self.assertEqual(self.bytes_of("keep_p"), before)
        # The model is still the ruled surface made before.
        self.save_as("now")
        self.wait_pair("now_p")
        self.assertEqual(self.decoded("now_p")[0].oper, 7)

    def test_overwrite_asks_and_no_keeps_the_file(self):
        self.start()
        self.save_as("abc")
        self.wait_pair("abc_p")
        before = self.bytes_of("abc_p")
        self.menu("f", "n", "r")
        self.save_as("abc")  # exists: the question comes instead
        time.sleep(0.5)
        self.assertIsNotNone(self.dialog("Save model as..."))
        self.answer("n")
        time.sleep(0.5)
        self.assertEqual(self.bytes_of("abc_p"), before)
        self.assertIsNotNone(self.dialog("Save model as..."))
        # Return in the text field accepts again; this time yes.
        self.answer("")
        self.answer("y")
        self.assertTrue(wait_until(lambda: self.decoded("abc_p")[0].oper == 7))
        self.assertIsNone(self.dialog("Save model as..."))

    def name_field(self, window):
        """The screen centre of the dialog's name field: of the two child
        windows 360 pixels wide, the prompt and the field, the lower one."""
        tree = self.server.run("xwininfo", "-tree", "-id", str(window)).stdout
        wide = [(int(y), int(x), int(h)) for w, h, x, y in
                re.findall(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree)
                if int(w) == 360]
        self.assertEqual(len(wide), 2, tree)
        y, x, h = max(wide)
        return x + 60, y + h // 2

    def click_name_field(self, window):
        self.x("mousemove", *map(str, self.name_field(window)), "click", "1")
        time.sleep(0.8)

    def test_a_click_into_the_name_field_only_ends_the_typing(self):
        self.start()
        self.save_as("abc")
        self.wait_pair("abc_p")
        before = self.bytes_of("abc_p")
        self.menu("f", "n", "r")  # the model is now a ruled surface
        # Open, a listed name typed without Return: the click opens nothing.
        self.menu("f", "o")
        window = wait_until(lambda: self.dialog("Open model..."))
        self.x("type", "--delay", "20", "abc")
        self.click_name_field(window)
        self.assertIsNotNone(self.dialog("Open model..."), "the click opened the model")
        self.click_button(window, "cancel")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))
        self.save_as("still")
        self.wait_pair("still_p")
        self.assertEqual(self.decoded("still_p")[0].oper, 7, "the model was replaced")
        # Save as, a name that exists: the click asks nothing, the keys that
        # follow are a new name, and Return takes it.
        self.menu("f", "s")
        window = wait_until(lambda: self.dialog("Save model as..."))
        self.x("type", "--delay", "20", "abc")
        self.click_name_field(window)
        self.answer("y")
        self.wait_pair("y_p")
        self.assertEqual(self.bytes_of("abc_p"), before, "the click led to replacing abc")
        self.assertEqual(self.decoded("y_p")[0].oper, 7)
        # Save as with an empty field: the click leaves the dialog open.
        self.menu("f", "s")
        window = wait_until(lambda: self.dialog("Save model as..."))
        self.click_name_field(window)
        self.assertIsNotNone(self.dialog("Save model as..."), "the click closed the dialog")
        # The accept button still accepts what was typed after the click.
        self.x("type", "--delay", "20", "later")
        self.click_button(window, "accept")
        self.wait_pair("later_p")
        # The question's answer field: a click into it answers nothing, the
        # keys that follow do.
        self.menu("f", "s")
        window = wait_until(lambda: self.dialog("Save model as..."))
        self.answer("abc")
        tree = self.server.run("xwininfo", "-tree", "-id", str(window)).stdout
        fields = re.findall(r"100x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree)
        self.assertEqual(len(fields), 1, tree)
        h, x, y = map(int, fields[0])
        self.x("mousemove", str(x + 30), str(y + h // 2), "click", "1")
        time.sleep(0.8)
        self.answer("y")
        self.assertTrue(wait_until(lambda: self.decoded("abc_p")[0].oper == 7),
                        "the click answered the question")

    def field_ink(self, window):
        """The dark pixels inside the dialog's name field (its text; the
        frame and a cursor at the start are left out)."""
        x, y = self.name_field(window)
        img = screenshot(self.server)[y - 6:y + 7, x - 50:x + 280]
        return int(np.count_nonzero(np.all(img < 80, axis=2)))

    def test_escape_empties_the_name_and_a_second_escape_cancels(self):
        """In Open model, the name shown is emptied by Escape; a second
        Escape closes the dialog as Cancel does (nothing is opened). The
        same after a row was clicked, and in the overwrite question of
        Save model as, which then saves nothing."""
        self.start()
        self.save_as("keep")
        self.wait_pair("keep_p")
        before = self.bytes_of("keep_p")
        self.menu("f", "n", "r")  # the model is now a ruled surface
        for row_clicked in (False, True):
            with self.subTest(row_clicked=row_clicked):
                self.menu("f", "o")
                window = wait_until(lambda: self.dialog("Open model..."))
                self.assertIsNotNone(window, "no open dialog")
                time.sleep(0.6)
                if row_clicked:
                    rows, _ = self.rows(window)
                    self.x("mousemove", *map(str, rows[0]), "click", "1")
                    time.sleep(0.5)
                self.assertGreater(self.field_ink(window), 0, "the field shows no name")
                self.x("key", "Escape")
                self.assertTrue(wait_until(lambda: self.field_ink(window) == 0),
                                "Escape did not empty the field")
                self.assertIsNotNone(self.dialog("Open model..."), "one Escape closed the dialog")
                self.x("key", "Escape")
                self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None),
                                "a second Escape did not close the dialog")
        # The question: Escape empties the answer, a second one cancels.
        self.save_as("keep")
        time.sleep(0.5)
        self.assertIsNotNone(self.dialog("Save model as..."), "no question")
        self.x("type", "--delay", "20", "y")
        self.x("key", "Escape")
        time.sleep(0.3)
        self.x("key", "Escape")
        self.assertTrue(wait_until(lambda: self.dialog("Save model as...") is None),
                        "Escape in the question did not close the dialog")
        time.sleep(0.5)
        self.assertEqual(self.bytes_of("keep_p"), before, "the file was replaced")
        # Nothing was opened either: the model is still the ruled surface.
        self.save_as("now")
        self.wait_pair("now_p")
        self.assertEqual(self.decoded("now_p")[0].oper, 7)
        self.assertTrue(self.p.alive())

    def test_names_are_listed_in_reading_order(self):
        """"sample" before "sample2", although "sample2_p.dyn" sorts before
        "sample_p.dyn"."""
        os.makedirs(self.models(), exist_ok=True)
        for name in ("sample2_p", "sample_p"):
            modelpair.write(self.models(), name, [line_curve(1.0)])
        self.start()
        self.menu("f", "o")
        window = wait_until(lambda: self.dialog("Open model..."))
        self.assertIsNotNone(window, "no open dialog")
        time.sleep(0.6)
        rows = self.shown_rows(window, 2)
        self.assert_row_shows(rows[0][0], "sample")
        self.assert_row_shows(rows[1][0], "sample2")
        self.click_button(window, "cancel")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))

    def test_a_save_says_so_in_the_info_line(self):
        p = self.start("debug", "2")
        self.menu("v", "w", "1")  # the sphere's profile, a curve
        for keys, title, name, exists in ((("f", "s"), "Save model as...", "abc", False),
                                          (("f", "c"), "Save curve as...", "profile", False),
                                          (("f", "s"), "Save model as...", "abc", True)):
            with self.subTest(name=name, exists=exists):
                start = len(p.stdout())
                self.menu(*keys)
                self.assertTrue(wait_until(lambda: self.dialog(title)), title)
                self.answer(name)
                if exists:
                    self.answer("y")
                said = wait_until(lambda: [t for t in info_texts(p, start) if t.startswith("saved")])
                self.assertEqual(said, ["saved as " + name], p.stdout()[start:][-1500:])
        self.assertTrue(p.alive())

    def test_scrolled_list_and_a_row_clicked_twice(self):
        # Forty curves m00..m39, each a line at x = its number.
        os.makedirs(self.models(), exist_ok=True)
        for i in range(40):
            modelpair.write(self.models(), "m%02d_c" % i, [line_curve(float(i))])
        self.start()
        self.menu("v", "w", "1")  # the contour window takes the curve
        self.menu("f", "l")
        window = wait_until(lambda: self.dialog("Load curve..."))
        self.assertIsNotNone(window)
        time.sleep(0.5)
        rows, right = self.rows(window)
        self.assertEqual(len(rows), 12)
        # While the name field takes the keys, a click first ends the
        # typing: a click on the prompt above it, after which clicks reach
        # what they are on.
        x, y, _, _ = self.geometry(window)
        self.x("mousemove", str(x + 100), str(y + 18), "click", "1")
        time.sleep(0.3)
        self.assertIsNotNone(self.dialog("Load curve..."))
        # A click in the scroll bar's trough below the slider pages down by
        # eleven rows.
        self.x("mousemove", str(right + 19), str(rows[-2][1]), "click", "1")
        time.sleep(0.5)
        self.x("mousemove", *map(str, rows[0]), "click", "1")
        time.sleep(0.5)
        self.x("click", "1")
        self.assertTrue(wait_until(lambda: self.dialog("Load curve...") is None),
                        "two clicks on a row did not take it")
        # The curve went into the contour window's chain: the saved model
        # holds it.
        self.save_as("with_curve")
        self.wait_pair("with_curve_p")
        xs = {r.points[0][0] for r in self.decoded("with_curve_p") if r.points and len(r.points) == 3
              and r.points[0][1] == 0 and r.points[2][1] == 1}
        self.assertEqual(xs, {11.0}, self.p.stdout()[-1500:])


class Failures(FileMenuCase):
    def test_failed_save_keeps_the_previous_pair(self):
        os.makedirs(self.models(), exist_ok=True)
        modelpair.write(self.models(), "small_p", [line_curve(2.0)])
        before = self.bytes_of("small_p")
        # The sphere's pair is larger than the limit.
        p = self.start(fsize=1500)
        self.save_as("small")
        self.answer("y")  # it exists: replace it
        self.assertTrue(p.wait_for_output("errormsg: 222"), p.stdout()[-1500:])
        self.assertTrue(p.alive())
        self.assertEqual(self.bytes_of("small_p"), before)
        self.assertEqual(sorted(os.listdir(self.models())), ["small_p.dyn", "small_p.enn"])


    def test_names_that_cannot_be_saved_say_why_in_the_info_line(self):
        p = self.start("debug", "2")
        for name, why in (("", "no name"), ("a/b", '"/"'), ("n" * 300, "too long")):
            with self.subTest(name=name[:10]):
                start = len(p.stdout())
                self.save_as(name)
                self.assertTrue(wait_until(lambda: self.dialog("Save model as...") is None))
                said = wait_until(lambda: [t for t in info_texts(p, start) if "not saved" in t])
                self.assertTrue(said, p.stdout()[start:][-1500:])
                self.assertIn(why, said[-1])
                # What the line shows is short enough to be read whole.
                self.assertLess(len(said[-1]), 100, said[-1])
        self.assertEqual(os.listdir(self.models()), [])

    def test_failed_save_says_not_saved_why_and_that_the_earlier_files_stay(self):
        os.makedirs(self.models(), exist_ok=True)
        modelpair.write(self.models(), "small_p", [line_curve(2.0)])
        before = self.bytes_of("small_p")
        # The limit holds for standard output too, a file here: the program
        # runs without traces, and the info line is judged by what it
        # draws, the text's width as X measures it.
        p = self.start(fsize=1500)
        for name, kept in (("small", "the earlier files are kept"), ("fresh", "nothing was written")):
            with self.subTest(name=name):
                start = len(p.stdout())
                self.save_as(name)
                if name == "small":
                    self.answer("y")  # it exists: replace it
                self.assertTrue(p.wait_for_output("errormsg: 222"), p.stdout()[-1500:])
                said = f'"{name}_p" not saved: File too large; {kept}'
                self.assertTrue(wait_until(lambda: said in p.stdout()[start:]),
                                p.stdout()[start:][-1500:])
                img = self.settled(self.INFO_ROW)
                dark = np.where(np.any(np.all(img < 80, axis=2), axis=0))[0]
                self.assertTrue(len(dark), "the info line is empty")
                self.assertAlmostEqual(int(dark.max() - dark.min()) + 1, text_width(self.server, said),
                                       delta=4)
        self.assertEqual(self.bytes_of("small_p"), before)
        self.assertEqual(sorted(os.listdir(self.models())), ["small_p.dyn", "small_p.enn"])

    # The status area's row, left of the project label.
    INFO_ROW = (slice(989, 1017), slice(0, 1050))

    def test_refused_model_shows_its_name_and_reason_whole(self):
        os.makedirs(self.models(), exist_ok=True)
        # A pair cut inside its record, and one whose knots decrease.
        # Their names are long enough that the message needs more than half
        # the window.
        cut, backwards = "great_hall_chair_second_version_cut", "great_hall_chair_second_version_back"
        modelpair.write(self.models(), cut + "_p", [line_curve(1.0)])
        with open(os.path.join(self.models(), cut + "_p.dyn"), "r+b") as f:
            f.truncate(200)
        modelpair.write(self.models(), backwards + "_p", [
            modelpair.curve(3, [0, 0, 0, 1, 0.5, 0.2], [(0, 0, 0, 1), (0, 0.5, 0, 1), (0, 1, 0, 1)])])
        p = self.start("debug", "2")
        for name, why in ((cut, "the file ends inside a record"), (backwards, "knots decrease")):
            with self.subTest(name=name):
                start = len(p.stdout())
                self.menu("f", "o")
                self.assertTrue(wait_until(lambda: self.dialog("Open model...")))
                self.answer(name)
                self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None))
                said = wait_until(lambda: [t for t in info_texts(p, start) if "not loaded" in t])
                self.assertTrue(said, p.stdout()[start:][-1500:])
                text = said[-1]
                # Name and reason come first, before any path.
                head = text[:text.index(why) + len(why)] if why in text else text
                self.assertIn(why, text)
                self.assertIn(name, head)
                self.assertNotIn("/" + name, head, "a path before the reason")
                # ... and are drawn whole: the text's dark pixels span at
                # least the width X measures for the head.
                img = self.settled(self.INFO_ROW)
                dark = np.where(np.any(np.all(img < 80, axis=2), axis=0))[0]
                self.assertTrue(len(dark), "the info line is empty")
                self.assertGreaterEqual(int(dark.max() - dark.min()) + 1,
                                        text_width(self.server, head) - 4,
                                        f"cut off at {int(dark.max())}: {text}")
        self.assertTrue(p.alive())

    def test_long_names_and_a_directory_that_cannot_be_listed(self):
        p = self.start()
        # A name longer than a file name may be: reported, nothing written.
        self.save_as("n" * 300)
        self.assertTrue(p.wait_for_output("errormsgarg( 164 )"), p.stdout()[-1500:])
        self.assertEqual(os.listdir(self.models()), [])
        # A name with a directory part is not a name of the listed directory.
        self.save_as("../escape")
        self.assertTrue(p.wait_for_output('"../escape" is not a name in the directory'),
                        p.stdout()[-1500:])
        self.assertEqual(os.listdir(self.models()), [])
        self.assertNotIn("escape_p.enn", os.listdir(self.project()))
        # Without the model directory the dialog does not open.
        os.rmdir(self.models())
        self.menu("f", "o")
        self.assertTrue(p.wait_for_output("file_selector : lsyot returns with error 1\n"),
                        p.stdout()[-1500:])
        time.sleep(0.5)
        self.assertIsNone(self.dialog("Open model..."))
        self.assertTrue(p.alive())
        self.assertEqual(p.stderr(), "")


class Projects(FileMenuCase):
    LABEL = (slice(989, 1020), slice(1064, 1200))  # the project label, right of the info line

    def test_new_project_makes_its_tree_and_saves_land_there(self):
        self.start()
        label = self.settled(self.LABEL)
        self.menu("f", "p", "n")
        self.assertTrue(wait_until(lambda: self.dialog("New project...")))
        self.answer("brandnew")
        self.assertTrue(wait_until(lambda: os.path.isdir(self.models("brandnew"))))
        subdirs = sorted(os.listdir(self.project("brandnew")))
        self.assertEqual(subdirs, sorted(["prxdump", "prxenv", "prxlib", "prxmap", "rcrd",
                                          "production", "prxpixmap"]))
        with open(os.path.join(self.server.project_root.name, "curproject")) as f:
            self.assertEqual(f.read(), "brandnew\n")
        self.assertFalse(np.array_equal(self.settled(self.LABEL), label), "label unchanged")
        self.save_as("there")
        self.wait_pair("there_p", "brandnew")
        # Back to demo by choosing it; a name with a path in it is refused.
        self.menu("f", "p", "c")
        self.assertTrue(wait_until(lambda: self.dialog("Choose project...")))
        self.answer("demo")
        self.assertTrue(wait_until(lambda: self.dialog("Choose project...") is None))
        self.menu("f", "p", "n")
        self.assertTrue(wait_until(lambda: self.dialog("New project...")))
        self.answer("../outside")
        time.sleep(0.5)
        self.assertFalse(os.path.exists(os.path.join(self.server.project_root.name,
                                                     "outside_prj")))
        self.save_as("here")
        self.wait_pair("here_p", "demo")
        self.assertTrue(np.array_equal(self.settled(self.LABEL), label))


class MainMenu(FileMenuCase):
    # The command-set buttons at the left of the tool strip: points, primitive.
    STRIP = slice(28, 58)
    POINTS = (38, 42, slice(4, 76))
    PRIMITIVE = (128, 42, slice(84, 172))

    def test_one_command_set_button_lit_at_a_time(self):
        self.start()
        strip = lambda: self.settled((self.STRIP, slice(0, 180)))
        idle = strip()
        points = self.POINTS[2]
        primitive = self.PRIMITIVE[2]
        self.x("mousemove", str(self.POINTS[0]), str(self.POINTS[1]), "click", "1")
        lit = strip()
        self.assertFalse(np.array_equal(lit[:, points], idle[:, points]), "points not lit")
        self.x("mousemove", str(self.PRIMITIVE[0]), str(self.PRIMITIVE[1]), "click", "1")
        both = strip()
        self.assertTrue(np.array_equal(both[:, points], idle[:, points]), "points still lit")
        self.assertFalse(np.array_equal(both[:, primitive], idle[:, primitive]), "primitive not lit")
        # Pressed again, the lit button stays lit.
        self.x("click", "1")
        self.assertTrue(np.array_equal(strip(), both))


class Outlines(FileMenuCase):
    def test_eps_and_font_dialogs_list_their_directories(self):
        fonts = tempfile.TemporaryDirectory(prefix="kurvo-fonts-")
        self.addCleanup(fonts.cleanup)
        for f in ("Helvetica", "Times-Roman", "lower"):
            open(os.path.join(fonts.name, f), "w").close()
        library = os.path.join(self.project(), "prxlib")
        os.makedirs(library, exist_ok=True)
        for f in ("drawing.eps", "notes.txt"):
            open(os.path.join(library, f), "w").close()
        p = Program(self.server, [KURVO], env=self.server.env(YOT_D_FONTS=fonts.name),
                    cwd=self.cwd.name)
        self.addCleanup(p.stop)
        self.x("search", "--sync", "--onlyvisible", "--name", "^kurvo$")
        time.sleep(1.5)
        self.p = p
        # Names that are not listed are not taken; listed ones close the dialog.
        for keys, title, wrong, right in ((("f", "i"), "Import EPS drawing...", "notes", "drawing"),
                                          (("c", "f"), "Font...", "lower", "Helvetica")):
            self.menu(*keys)
            self.assertTrue(wait_until(lambda: self.dialog(title)), title)
            self.answer(wrong)
            time.sleep(0.4)
            self.assertIsNotNone(self.dialog(title), wrong)
            # Typing goes on in the field: the first key replaces the name.
            self.answer(right)
            self.assertTrue(wait_until(lambda: self.dialog(title) is None), right)
        self.assertTrue(p.alive())
        self.assertEqual(p.stderr(), "")

    INFO = (slice(994, 1020), slice(0, 630))

    def test_eps_dialog_says_which_folder_it_lists(self):
        """File > Import EPS drawing names the project's library folder in
        the info line, and says so when it holds no drawing."""
        library = os.path.join(self.project(), "prxlib")
        p = self.start("debug", "2")
        self.assertEqual(os.listdir(library), [])
        for drawing, says in ((None, "holds no drawing"), ("drawing.eps", "drawings (.eps) of")):
            with self.subTest(says=says):
                if drawing:
                    shutil.copy(os.path.join(SOURCE, "examples", "outline", "shapes.eps"),
                                os.path.join(library, drawing))
                start = len(p.stdout())
                self.menu("f", "i")
                window = wait_until(lambda: self.dialog("Import EPS drawing..."))
                self.assertIsNotNone(window, "no dialog")
                said = wait_until(lambda: [t for t in info_texts(p, start) if library in t])
                self.assertTrue(said, p.stdout()[start:][-1500:])
                self.assertIn(says, said[-1])
                self.click_button(window, "cancel")
                self.assertTrue(wait_until(lambda: self.dialog("Import EPS drawing...") is None))
        self.assertTrue(p.alive())

    def start_env(self, env, command=None):
        p = Program(self.server, command or [KURVO], env=env, cwd=self.cwd.name)
        self.addCleanup(p.stop)
        self.x("search", "--sync", "--onlyvisible", "--name", "^kurvo$")
        time.sleep(1.5)
        self.p = p
        return p

    def test_font_list_that_cannot_be_read_says_why_in_the_info_line(self):
        # The default fonts directory does not exist here.
        env = self.server.env()
        env.pop("YOT_D_FONTS", None)
        p = self.start_env(env)
        before = self.settled(self.INFO)
        self.menu("c", "f")
        self.assertTrue(p.wait_for_output("file_selector : lsyot returns with error 1\n"),
                        p.stdout()[-1500:])
        time.sleep(0.4)
        self.assertIsNone(self.dialog("Font..."))
        self.assertFalse(np.array_equal(self.settled(self.INFO), before), "the info line is silent")
        self.assertTrue(p.alive())

    def test_run_script_set_up_lists_the_machine_fonts(self):
        # The environment scripts/run.sh gives kurvo: its fonts directory
        # holds the DejaVu faces, which the font dialog lists.
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "project-env.sh")
        build = tempfile.TemporaryDirectory(prefix="kurvo-build-")
        self.addCleanup(build.cleanup)
        env = self.server.env()
        env.pop("YOT_D_FONTS", None)
        p = self.start_env(env, ["bash", "-c", '. "$1" "$2" && exec "$3"', "-", script,
                                 build.name, KURVO])
        self.menu("c", "f")
        self.assertTrue(wait_until(lambda: self.dialog("Font...")), p.stdout()[-1500:])
        centres, _ = self.rows(self.dialog("Font..."))
        # The first rows show names: dark text on the row colour.
        img = screenshot(self.server)
        for x, y in centres[:3]:
            self.assertTrue(np.any(np.all(img[y - 6:y + 6, x - 60:x + 60] < 80, axis=2)),
                            (x, y))
        # Only listed names are taken.
        self.answer("Helvetica")
        time.sleep(0.4)
        self.assertIsNotNone(self.dialog("Font..."))
        self.answer("DejaVuSans.ttf")
        self.assertTrue(wait_until(lambda: self.dialog("Font...") is None))
        self.assertIn("DejaVuSans.ttf", os.listdir(os.path.join(build.name, "fonts")))
        self.assertTrue(p.alive())

    def test_text_outline_adds_the_glyph_curves(self):
        # With the outline tool beside kurvo, "Ag" in the default font gives
        # the closed outlines of both letters: curves within one em of the
        # origin (baseline at -0.5), saved with the model.
        p = self.start()
        self.save_as("plain")
        self.wait_pair("plain_p")
        self.menu("v", "w", "1")  # the contour window takes the curves
        time.sleep(0.4)
        self.menu("c", "t")
        self.answer("Ag")
        time.sleep(1.5)
        self.save_as("text")
        self.wait_pair("text_p")
        self.assertTrue(p.alive())

        def glyph_curves(records):
            out = []
            for r in records:
                if r.type != 0 or not r.points:
                    continue
                xyz = [(x / w, y / w) for x, y, _, w in r.points if w]
                if all(-0.1 <= x <= 1.6 and -0.8 <= y <= 0.6 for x, y in xyz):
                    out.append(xyz)
            return out
        before = glyph_curves(self.decoded("plain_p"))
        after = glyph_curves(self.decoded("text_p"))
        # A has an outer and an inner outline, g at least two more.
        self.assertGreaterEqual(len(after) - len(before), 4, p.stdout()[-1500:])
        new = after[len(before):] if len(before) else after
        xs = [x for c in new for x, _ in c]
        # The A starts near the pen's origin, the g ends about an em later.
        self.assertLess(min(xs), 0.1)
        self.assertGreater(max(xs), 0.9)

    def test_without_a_current_window_the_outline_commands_say_why(self):
        # Right after start-up and after File > New no window is current:
        # Text outline and Import EPS drawing have nowhere to put the curves,
        # Grid options no grid to show, and they say so on standard output
        # and in the info line.
        library = os.path.join(self.project(), "prxlib")
        os.makedirs(library, exist_ok=True)
        shutil.copy(os.path.join(SOURCE, "examples", "outline", "shapes.eps"),
                    os.path.join(library, "drawing.eps"))
        p = self.start()
        for keys, answer, command in ((("c", "t"), "Ag", "Text outline"),
                                      (("f", "i"), "drawing", "Import EPS drawing"),
                                      (("v", "g"), None, "Grid options")):
            self.menu("f", "n", "w")  # a new sweep: no window is current
            before = self.settled(self.INFO)
            self.menu(*keys)
            if answer is not None:
                self.answer(answer)
            why = command + ": no window is current"
            self.assertTrue(p.wait_for_output(why), p.stdout()[-1500:])
            self.assertFalse(np.array_equal(self.settled(self.INFO), before),
                             command + ": the info line is silent")
            self.assertIsNone(self.dialog("Import EPS drawing..."))
        # With a current window the text is taken without a word.
        self.menu("v", "w", "1")
        self.menu("c", "t")
        self.answer("Ag")
        time.sleep(1.0)
        self.assertEqual(p.stdout().count("no window is current"), 3, p.stdout()[-1500:])
        self.assertTrue(p.alive())

    def bands(self, window):
        """The dialog's pixels and its bands of rows (top, bottom) where
        white faces (text field, buttons) span at least a fifth of it."""
        x, y, w, h = self.geometry(window)
        img = screenshot(self.server)[y:y + h, x:x + w]
        white = np.all(img == 255, axis=2)
        rows = white.sum(axis=1) > w // 5
        out, start = [], None
        for i, on in enumerate(list(rows) + [False]):
            if on and start is None:
                start = i
            elif not on and start is not None:
                out.append((start, i))
                start = None
        return img, out

    @staticmethod
    def ink_spans(img, top, bottom):
        """(first, last) columns of the black ink of each text in the rows,
        texts apart by more than 12 columns; runs narrower than 8 columns
        (borders, shadows) are no text."""
        black = np.all(img[top:bottom] == 0, axis=2)
        # Without the frames: lines across the rows and down the columns.
        black = black[(black.mean(axis=1) < 0.5) & black.any(axis=1)]
        ink = black.any(axis=0) & (black.mean(axis=0) < 0.8)
        spans = []
        for c in np.nonzero(ink)[0]:
            if spans and c - spans[-1][1] <= 12:
                spans[-1][1] = c
            else:
                spans.append([c, c])
        return [(a, b) for a, b in spans if b - a >= 7]

    def assert_drawn_text(self, span, text):
        """The ink from span[0] to span[1] is as wide as the server draws the
        text in the buttons' font."""
        self.assertLessEqual(abs(span[1] - span[0] + 1 - text_width(self.server, text)), 4,
                             f"{span} is not {text!r}")

    def test_font_and_tag_set_dialogs_say_what_they_do(self):
        """Curve > Font shows the font in force in its field although the
        fonts directory lists it under no such name. Edit > Tag sets is
        headed "set/clr tags" (a click on a name sets or clears that set)
        and has one button, "close", which closes it."""
        fonts = tempfile.TemporaryDirectory(prefix="kurvo-fonts-")
        self.addCleanup(fonts.cleanup)
        for f in ("Helvetica", "Courier"):
            open(os.path.join(fonts.name, f), "w").close()
        self.start_env(self.server.env(YOT_D_FONTS=fonts.name))
        self.menu("c", "f")
        window = wait_until(lambda: self.dialog("Font..."))
        self.assertTrue(window, "no font dialog")
        time.sleep(0.5)
        img, bands = self.bands(window)
        field = bands[0]
        spans = self.ink_spans(img, *field)
        self.assertTrue(spans, "the font field is empty")
        self.assert_drawn_text(spans[0], "Times-Roman")
        self.x("key", "Escape")
        self.x("mousemove", "300", "300", "click", "1")
        time.sleep(0.3)
        if self.dialog("Font..."):
            self.click_button(window, "cancel")
        self.assertTrue(wait_until(lambda: self.dialog("Font...") is None))

        # A named tag set on the contour: all points tagged, saved as "set1".
        self.menu("v", "w", "1")
        self.menu("e", "s", "t")
        self.menu("e", "v")
        self.answer("set1")
        self.menu("e", "g")
        window = wait_until(lambda: self.dialog("set/clr tags"))
        self.assertTrue(window, "no tag set dialog")
        time.sleep(0.5)
        img, bands = self.bands(window)
        field, buttons = bands[0], bands[-1]
        heading = self.ink_spans(img, 0, field[0])
        self.assertEqual(len(heading), 1, heading)
        self.assert_drawn_text(heading[0], "set/clr tags")
        faces = np.all(img[buttons[0]:buttons[1]] == 255, axis=2).any(axis=0)
        runs_of_faces = np.count_nonzero(np.diff(faces.astype(int)) == 1) + int(faces[0])
        self.assertEqual(runs_of_faces, 1, "not one button")
        labels = self.ink_spans(img, *buttons)
        self.assertEqual(len(labels), 1, labels)
        self.assert_drawn_text(labels[0], "close")
        self.click_button(window, "accept")
        self.assertTrue(wait_until(lambda: self.dialog("set/clr tags") is None),
                        "close did not close the dialog")
        self.assertTrue(self.p.alive())

    def test_curves_refused_in_the_model_window_take_no_undo_step(self):
        """Text outline, Import EPS drawing and Load curve with the model
        window current: each is refused on standard output and in the info
        line, the model is as it was, and one Ctrl+Z takes back the step
        made before the refusal (a new sweep)."""
        library = os.path.join(self.project(), "prxlib")
        os.makedirs(library, exist_ok=True)
        shutil.copy(os.path.join(SOURCE, "examples", "outline", "shapes.eps"),
                    os.path.join(library, "drawing.eps"))
        os.makedirs(self.models(), exist_ok=True)
        modelpair.write(self.models(), "line_c", [line_curve(0.5)])
        p = self.start("debug", "2")

        def printed():
            start = len(p.stdout())
            self.menu("h", "d", "p")
            self.assertTrue(wait_until(lambda: re.search(r"(?m)^type ", p.stdout()[start:])),
                            "nothing printed")
            time.sleep(0.3)
            text = p.stdout()[start:]
            # Without the trace lines: "name : ..." and a bare function name.
            return [line for line in text[re.search(r"(?m)^type ", text).start():].splitlines()
                    if " : " not in line and not re.fullmatch(r"\w+", line)]

        for keys, answer, command in ((("c", "t"), "Ab", "Text outline"),
                                      (("f", "i"), "drawing", "Import EPS drawing"),
                                      (("f", "l"), "line", "Load curve")):
            with self.subTest(command=command):
                self.menu("v", "w", "3")
                earlier = printed()
                self.menu("f", "n", "w")  # a step: a new sweep
                self.menu("v", "w", "3")  # the model window: it takes no curves
                before = printed()
                self.assertNotEqual(before, earlier)
                start = len(p.stdout())
                self.menu(*keys)
                self.answer(answer)
                self.assertTrue(p.wait_for_output("Curve does not fit the current window"),
                                p.stdout()[start:][-1500:])
                self.assertTrue(wait_until(lambda: [t for t in info_texts(p, start)
                                                    if "does not fit" in t]),
                                "the info line is silent")
                self.assertEqual(printed(), before)
                self.x("key", "ctrl+z")
                time.sleep(0.8)
                self.assertEqual(printed(), earlier, "Ctrl+Z did not take back the new sweep")
        self.assertTrue(p.alive())

    def test_outline_tool_failures_add_nothing_and_say_why(self):
        library = os.path.join(self.project(), "prxlib")
        os.makedirs(library, exist_ok=True)
        with open(os.path.join(library, "noise.eps"), "wb") as f:
            f.write(b"x" + bytes((i * 7919 + 13) % 256 for i in range(4000)))
        # Paints a square, then stops at a division by zero: a part only.
        with open(os.path.join(library, "broken.eps"), "w") as f:
            f.write("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                    "10 10 moveto 90 10 lineto 90 90 lineto closepath stroke\n1 0 div\n")
        fonts = tempfile.TemporaryDirectory(prefix="kurvo-fonts-")
        self.addCleanup(fonts.cleanup)
        with open(os.path.join(fonts.name, "Broken"), "w") as f:
            f.write("not a font\n")
        p = self.start_env(self.server.env(YOT_D_FONTS=fonts.name), [KURVO, "debug", "2"])
        self.menu("v", "w", "1")  # the contour window takes the curves
        self.save_as("plain")
        self.wait_pair("plain_p")
        cases = (("eps", ("f", "i"), "noise", "PostScript"),
                 ("eps", ("f", "i"), "broken", "division by zero"),
                 ("text", ("c", "t"), " ", "no outline"),
                 ("font", ("c", "t"), "A", "Broken"))
        for kind, keys, answer, why in cases:
            with self.subTest(answer=answer, why=why):
                if kind == "font":
                    self.menu("c", "f")
                    self.assertTrue(wait_until(lambda: self.dialog("Font...")))
                    self.answer("Broken")
                    self.assertTrue(wait_until(lambda: self.dialog("Font...") is None))
                start = len(p.stdout())
                self.menu(*keys)
                self.answer(answer)
                said = wait_until(lambda: [t for t in info_texts(p, start) if "nothing added" in t],
                                  timeout=8)
                self.assertTrue(said, p.stdout()[start:][-1500:])
                self.assertIn(why, said[-1])
        self.save_as("after")
        self.wait_pair("after_p")
        self.assertEqual(shape(self.decoded("after_p")), shape(self.decoded("plain_p")),
                         "something was added")
        self.assertTrue(p.alive())

    def test_typed_text_reaches_no_shell(self):
        p = self.start()
        self.menu("c", "t")
        self.assertTrue(p.alive())
        self.answer("x'$(touch q1)`touch q2`;touch q3")
        time.sleep(1.0)
        self.assertTrue(p.alive())
        for root in (self.cwd.name, self.server.project_root.name, self.models()):
            for f in ("q1", "q2", "q3"):
                self.assertFalse(os.path.exists(os.path.join(root, f)), f)
        # The program still answers: a save after the outline works.
        self.save_as("after")
        self.wait_pair("after_p")


class RunScript(FileMenuCase):
    def test_first_command_builds_the_outline_tool(self):
        # README's first command, scripts/run.sh, in a build folder of its
        # own: kurvo then finds the outline tool beside itself (none is on
        # PATH), and Text outline adds the glyphs to the sample model.
        build = tempfile.mkdtemp(prefix="kurvo-run-build-")
        self.addCleanup(shutil.rmtree, build, True)
        env = self.server.env(KURVO_BUILD_DIR=build)
        self.assertIsNone(shutil.which("yot_font", path=env.get("PATH", "")))
        p = Program(self.server, ["bash", os.path.join(SOURCE, "scripts", "run.sh")], env=env,
                    cwd=self.cwd.name)
        self.addCleanup(p.stop)
        self.p = p
        shown = wait_until(lambda: not p.alive() or self.x(
            "search", "--onlyvisible", "--name", "^kurvo$").stdout.split(), timeout=1200)
        self.assertTrue(shown and p.alive(), p.stderr()[-3000:])
        time.sleep(2)
        # The sphere's windows: window 1 shows its contour, which takes curves.
        self.menu("f", "n", "s")
        self.menu("v", "w", "1")
        self.save_as("before")
        self.wait_pair("before_p")
        self.menu("c", "t")
        self.answer("Ag")
        time.sleep(1.5)
        self.save_as("after")
        self.wait_pair("after_p")
        self.assertNotIn("is not on PATH", p.stdout())
        self.assertGreaterEqual(len(self.decoded("after_p")) - len(self.decoded("before_p")), 4,
                                p.stdout()[-1500:])
        self.assertTrue(p.alive())


if __name__ == "__main__":
    unittest.main()

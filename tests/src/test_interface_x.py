"""kurvo's interface driven as a user drives it, under a private X server:
menus by their mnemonics, the question box, view drags with button 2, the
window option menus and the labels drawn in the windows. What the program
prints and draws is the evidence."""
import os
import re
import time
import unittest

import ctypes
import subprocess

import numpy as np

from xsession import XCase, screenshot, wait_until, xdotool

KURVO = os.environ.get("KURVO", "")
TIMEOUT = 15

# Places on the 1280 x 1024 main window (the program fills the screen).
WINDOW1 = (300, 300)            # inside drawing area 1
WINDOW1_AREA = (slice(130, 500), slice(5, 630))
TYPE_MENU1 = (49, 110)          # window 1's type menu
STATUS = (slice(985, 1020), slice(0, 1280))


def runs(mask, gap):
    """(start, end) of the runs of True in a 1-D mask, runs less than gap
    apart joined."""
    out = []
    for i in np.where(mask)[0]:
        if out and i - out[-1][1] < gap:
            out[-1][1] = i + 1
        else:
            out.append([i, i + 1])
    return [tuple(r) for r in out]


def underlined_glyph(img):
    """Index of the glyph (a run of inked columns, counted from the left)
    under which the one-line label in img has a line of its own: the lowest
    inked row holds one run of at least 3 pixels, mostly clear of the row
    above it. None when there is no such line. Labels are black on grey."""
    ink = np.all(img == 0, axis=2)
    rows = np.where(ink.any(axis=1))[0]
    if len(rows) < 3:
        return None
    bottom = rows[-1]
    line = runs(ink[bottom], 1)
    if len(line) != 1:
        return None
    a, b = line[0]
    if b - a < 3 or ink[bottom - 1, a:b].sum() * 2 > b - a:
        return None
    middle = (a + b) / 2
    for i, (left, right) in enumerate(runs(ink[:bottom].any(axis=0), 1)):
        if left - 1 <= middle <= right:
            return i
    return None


def underlines_by_rows(img):
    """underlined_glyph of each line of text of a menu pane, top to bottom."""
    ink = np.all(img == 0, axis=2)
    return [underlined_glyph(img[a:b]) for a, b in runs(ink.any(axis=1), 3)]


def underlines_by_columns(img):
    """underlined_glyph of each label of a menu bar, left to right."""
    ink = np.all(img == 0, axis=2)
    return [underlined_glyph(img[:, a:b]) for a, b in runs(ink.any(axis=0), 8)]


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor(server):
    """The cursor shown at the pointer: size, hot spot and the colours of its
    opaque pixels (r, g, b)."""
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(server.display.encode())
    try:
        img = xfixes.XFixesGetCursorImage(d).contents
        colours = set()
        for i in range(img.width * img.height):
            argb = img.pixels[i] & 0xFFFFFFFF
            if argb >> 24:
                colours.add(((argb >> 16) & 255, (argb >> 8) & 255, argb & 255))
        result = (img.width, img.height, img.xhot, img.yhot, colours)
        x11.XFree(ctypes.cast(ctypes.pointer(img), ctypes.c_void_p))
        return result
    finally:
        x11.XCloseDisplay(d)


class InterfaceCase(XCase):
    programs = ("KURVO",)

    def start(self, *words):
        p = self.start_program([KURVO, *words])
        self.window = self.kurvo_window(p)
        # The main loop runs once the windows are drawn.
        time.sleep(1.5)
        self.p = p
        return p

    def x(self, *args, **kwargs):
        return xdotool(self.server, *args, **kwargs)

    def menu(self, *keys, at=WINDOW1):
        """A menu entry by mnemonics: Alt and the cascade's letter, then the
        entries' letters; the pointer rests at at (over window 1)."""
        self.x("mousemove", *map(str, at))
        time.sleep(0.1)
        self.x("keydown", "Alt_L", "key", keys[0], "keyup", "Alt_L")
        for k in keys[1:]:
            time.sleep(0.4)
            self.x("key", k)
        time.sleep(0.4)

    def answer(self, text):
        if text:
            # "--": an answer such as "-2.5" is text, not an option of xdotool.
            self.x("type", "--delay", "20", "--", text)
        self.x("key", "Return")
        time.sleep(0.3)

    def settled(self, region, timeout=TIMEOUT):
        """The region once two screenshots 0.4 s apart agree."""
        end = time.monotonic() + timeout
        last = screenshot(self.server)[region]
        while time.monotonic() < end:
            time.sleep(0.4)
            now = screenshot(self.server)[region]
            if np.array_equal(now, last):
                return now
            last = now
        return last


class Menus(InterfaceCase):
    def test_interface_loads_without_one_warning(self):
        p = self.start()
        time.sleep(0.5)
        self.assertEqual(p.stderr(), "")

    def test_entries_by_mnemonic(self):
        p = self.start("debug", "6")
        self.menu("h", "d", "e")
        self.assertTrue(p.wait_for_output('cb_display_string : string "kurvo menu ok"\n'),
                        p.stdout()[-2000:])
        # Edit > Command set > Points, then back to Animation.
        self.menu("e", "m", "p")
        self.assertTrue(p.wait_for_output('save_restore_select : name "points" prev_namestr '
                                          '"animation"'), p.stdout()[-2000:])
        self.menu("e", "m", "a")
        self.assertTrue(p.wait_for_output('save_restore_select : name "animation" prev_namestr '
                                          '"points"'), p.stdout()[-2000:])

    def test_help_text_in_the_info_line(self):
        self.start()
        before = self.settled(STATUS)
        self.menu("h", "a")
        after = self.settled(STATUS)
        self.assertFalse(np.array_equal(before, after))


class Question(InterfaceCase):
    def test_exit_asks_and_ends_only_on_yes(self):
        long_line = "n" * 300
        cases = [("n", True), ("", True), (long_line, True), ("x1", True), ("Yes", False)]
        p = self.start("debug", "2")
        for text, stays in cases:
            with self.subTest(answer=text[:10]):
                asked = p.stdout().count('operation 1 map_str "question_menu"')
                hidden = p.stdout().count('operation 2 map_str "REMAP"')
                self.menu("f", "x")
                self.assertTrue(wait_until(
                    lambda: p.stdout().count('operation 1 map_str "question_menu"') > asked),
                    p.stdout()[-2000:])
                self.answer(text)
                if stays:
                    self.assertTrue(wait_until(
                        lambda: p.stdout().count('operation 2 map_str "REMAP"') > hidden))
                    self.assertTrue(p.alive())
                else:
                    self.assertEqual(p.proc.wait(timeout=TIMEOUT), 0)

    def test_lowercase_y_by_accelerator(self):
        p = self.start()
        self.x("mousemove", *map(str, WINDOW1))
        self.x("key", "ctrl+q")
        time.sleep(0.5)
        self.answer("y")
        self.assertEqual(p.proc.wait(timeout=TIMEOUT), 0)

    def test_keys_and_clicks_while_a_question_is_pending(self):
        # A mnemonic opens its menu (File > Exit asks again); a click
        # elsewhere ends nothing badly.
        p = self.start("debug", "2")
        self.menu("f", "x")
        self.assertTrue(p.wait_for_output('map_str "question_menu"'))
        self.x("click", "1")
        self.x("mousemove", *map(str, WINDOW1))
        self.x("keydown", "Alt_L", "key", "f", "keyup", "Alt_L")
        self.x("key", "x")
        self.answer("")
        time.sleep(0.5)
        self.assertTrue(p.alive(), p.stderr())
        self.assertNotIn("report_x_error", p.stdout())


class ViewDrag(InterfaceCase):
    def drag(self, dx, dy):
        self.x("mousemove", *map(str, WINDOW1))
        self.x("mousedown", "2")
        for _ in range(4):
            self.x("mousemove_relative", "--", str(dx // 4), str(dy // 4))
            time.sleep(0.05)
        self.x("mouseup", "2")

    def test_pan_drag_moves_and_cancel_restores_exactly(self):
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        before = self.settled(WINDOW1_AREA)
        self.menu("v", "p")
        self.assertTrue(p.wait_for_output("start_stream : Widget kurvo_main"))
        m = re.search(r"stream_width (\d+)\.\d+ stream_height (\d+)", p.stdout())
        self.assertIsNotNone(m)
        self.assertEqual((int(m.group(1)), int(m.group(2))), (630, 373))
        self.drag(100, 0)
        moved = self.settled(WINDOW1_AREA)
        self.assertFalse(np.array_equal(before, moved))
        self.x("click", "3")
        self.assertTrue(np.array_equal(before, self.settled(WINDOW1_AREA)))

    def test_cursor_shows_the_stream_state(self):
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.3)
        self.assertEqual(cursor(self.server)[:4], (32, 32, 15, 15))  # the idle crosshair
        self.menu("v", "p")
        self.assertTrue(p.wait_for_output("start_stream"))
        time.sleep(0.3)
        width, height, xhot, yhot, colours = cursor(self.server)
        self.assertEqual((width, height, xhot, yhot), (20, 20, 9, 9))
        self.assertIn((255, 255, 255), colours)          # normal_cursor_color
        self.x("mousedown", "2")
        time.sleep(0.3)
        self.assertIn((255, 255, 0), cursor(self.server)[4])   # active_cursor_color
        self.x("mouseup", "2")
        self.x("click", "3")
        time.sleep(0.3)
        self.assertEqual(cursor(self.server)[:4], (32, 32, 15, 15))

    def test_zoom_kept_by_button_one(self):
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        before = self.settled(WINDOW1_AREA)
        self.menu("v", "z")
        self.assertTrue(p.wait_for_output("start_stream"))
        self.drag(80, 0)
        self.x("click", "1")
        zoomed = self.settled(WINDOW1_AREA)
        self.assertFalse(np.array_equal(before, zoomed))
        # Confirmed: a later stray click changes nothing.
        self.x("click", "3")
        self.assertTrue(np.array_equal(zoomed, self.settled(WINDOW1_AREA)))

    def test_home_redraws_every_window_of_the_camera(self):
        """Window 4 shows the contour through window 1's camera: a zoom in
        window 1 shows in both, and View > Home brings both back, although
        the menu's closing redraws window 1 before the others."""
        self.start()
        area4 = (slice(560, 940), slice(650, 1260))
        # Two clicks on window 4's name label: model -> spine -> contour (xy).
        self.x("mousemove", "680", "556", "click", "1")
        time.sleep(0.5)
        self.x("click", "1")
        time.sleep(0.5)
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        home1, home4 = self.settled(WINDOW1_AREA), self.settled(area4)
        self.menu("v", "z")
        self.drag(80, 0)
        self.x("click", "1")
        self.assertFalse(np.array_equal(home1, self.settled(WINDOW1_AREA)))
        self.assertFalse(np.array_equal(home4, self.settled(area4)),
                         "window 4 shows another camera")
        self.menu("v", "h")
        self.assertTrue(np.array_equal(home1, self.settled(WINDOW1_AREA)))
        self.assertTrue(np.array_equal(home4, self.settled(area4)), "window 4 kept the zoom")

    def test_menu_keys_while_a_stream_runs(self):
        # Keys still reach the menus; the stream keeps the pointer buttons
        # and its cancel still restores the view.
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        before = self.settled(WINDOW1_AREA)
        self.menu("v", "p")
        self.assertTrue(p.wait_for_output("start_stream"))
        self.drag(60, 30)
        self.menu("h", "d", "e")
        self.assertTrue(p.wait_for_output('cb_display_string : string "kurvo menu ok"'))
        self.x("click", "3")
        self.assertTrue(np.array_equal(before, self.settled(WINDOW1_AREA)))
        self.assertTrue(p.alive())

    def test_window_resized_during_a_drag(self):
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        self.menu("v", "o")
        self.assertTrue(p.wait_for_output("start_stream"))
        for size in (("1", "1"), ("4000", "4000"), ("1280", "1024")):
            self.x("windowsize", str(self.window), *size)
            time.sleep(0.3)
            self.drag(40, 20)
        self.x("click", "3")
        time.sleep(0.5)
        self.assertTrue(p.alive(), p.stderr())
        # The program still answers its menus.
        self.menu("h", "d", "e")
        self.assertTrue(p.wait_for_output('cb_display_string : string "kurvo menu ok"'))


# The bars above the four windows that hold their type and camera menus.
OPTION_BARS = ((slice(88, 127), slice(0, 1280)), (slice(503, 543), slice(0, 1280)))


class WindowMenus(InterfaceCase):
    def option_bars(self):
        return [self.settled(bar) for bar in OPTION_BARS]

    def assert_bars(self, want, note):
        for i, (a, b) in enumerate(zip(want, self.option_bars())):
            self.assertTrue(np.array_equal(a, b),
                            f"{note}: option menus of the {('upper', 'lower')[i]} windows differ "
                            f"in {np.any(a != b, axis=2).sum()} pixels")

    def test_undo_steps_bring_back_the_option_menus_of_their_set_up(self):
        # Each step changes the windows' set-up: the sphere made a plain
        # patch (every window shows the model, the type menus have one entry
        # and are insensitive), a new sphere, a new sweep. Each undo step
        # restores the model and the set-up before its step, and the menus
        # (labels, cameras, sensitivity) show that set-up again.
        self.start()
        steps = [("s", "p"), ("f", "n", "s"), ("f", "n", "w")]
        seen = [self.option_bars()]
        for keys in steps:
            self.menu(*keys)
            seen.append(self.option_bars())
            self.assertFalse(all(np.array_equal(a, b) for a, b in zip(seen[-2], seen[-1])),
                             f"{keys} changed no option menu")
        for k in range(len(steps), 0, -1):
            self.menu("e", "u")
            self.assert_bars(seen[k - 1], f"undo of step {k}")
        # One more undo finds nothing to undo: nothing changes.
        self.menu("e", "u")
        self.assert_bars(seen[0], "undo with nothing left")
        self.assertTrue(self.p.alive(), self.p.stderr())

    def test_option_menus_follow_a_mode_left(self):
        self.start()
        self.menu("f", "n", "w")
        sweep = self.option_bars()
        # Scale curve editing shows the deformation curve where the contour
        # was and offers it in the type menus; leaving it restores the
        # sweep's set-up, menus included.
        self.menu("s", "s", "c")
        self.assertFalse(np.array_equal(sweep[0], self.option_bars()[0]))
        self.menu("s", "s", "c")
        self.assert_bars(sweep, "scale curve left")

    def test_option_menus_follow_a_name_label_click(self):
        self.start()
        self.menu("f", "n", "w")
        # The name label of the lower right window (the first click makes
        # the window current) steps through the typed windows a sweep offers:
        # spine, contour, model, spine; the menus show each one.
        self.x("mousemove", "680", "556", "click", "1")
        before = self.option_bars()
        for click in range(3):
            self.x("click", "1")
            now = self.option_bars()
            self.assertFalse(all(np.array_equal(a, b) for a, b in zip(before, now)),
                             f"click {click + 1} left the menus as they were")
            before = now

    def test_type_menu_switches_what_window_one_shows(self):
        p = self.start("debug", "6")
        before = self.settled(WINDOW1_AREA)
        # The entries are sorted: contour (shown), model, spine.
        self.x("mousemove", *map(str, TYPE_MENU1), "mousedown", "1")
        time.sleep(0.4)
        self.x("mousemove", str(TYPE_MENU1[0] - 9), str(TYPE_MENU1[1] + 21))
        time.sleep(0.2)
        self.x("mouseup", "1")
        self.assertTrue(p.wait_for_output(
            "cb_select_option : connect_typed_window( win_window1, model );\n"), p.stdout()[-2000:])
        self.assertFalse(np.array_equal(before, self.settled(WINDOW1_AREA)))
        # One choice, one call: a refill does not add callbacks.
        self.assertEqual(p.stdout().count("cb_select_option :"), 1)

    def test_camera_label_cycles_the_camera_of_the_current_window(self):
        self.start()
        label = (slice(545, 572), slice(1200, 1275))      # lower right window's camera label
        area = (slice(560, 960), slice(650, 1270))
        before_label, before_area = self.settled(label), self.settled(area)
        # The first click makes the window current, the second cycles yz -> xy.
        for _ in range(2):
            self.x("mousemove", "1255", "556", "click", "1")
            time.sleep(0.4)
        self.assertFalse(np.array_equal(before_label, self.settled(label)))
        self.assertFalse(np.array_equal(before_area, self.settled(area)))

    def test_name_label_shows_the_next_typed_window(self):
        p = self.start("debug", "4")
        name = (slice(545, 572), slice(640, 760))         # lower right window's name label
        area = (slice(580, 960), slice(650, 1270))
        before_name, before_area = self.settled(name), self.settled(area)
        # One click, also in a window that was not current: model -> contour
        # (the typed windows offered for a swing).
        self.x("mousemove", "680", "556", "click", "1")
        self.assertFalse(np.array_equal(before_name, self.settled(name)))
        self.assertFalse(np.array_equal(before_area, self.settled(area)))
        self.assertTrue(p.alive())


class Toolkit(InterfaceCase):
    def test_button_two_held_on_a_menu_entry_keeps_the_display_answering(self):
        # No drag and drop: button 2 on the menu bar starts no drag that
        # would hold the display, so other clients get their answers.
        p = self.start()
        for place in ((20, 10), (160, 10)):  # File, Transform
            with self.subTest(place=place):
                self.x("mousemove", *map(str, place))
                self.x("mousedown", "2")
                try:
                    self.x("mousemove", str(place[0] + 30), str(place[1] + 40), timeout=5)
                    r = self.server.run("xwininfo", "-root", timeout=5)
                    self.assertEqual(r.returncode, 0)
                except subprocess.TimeoutExpired:
                    self.fail("the display does not answer while button 2 is held")
                finally:
                    try:
                        self.x("mouseup", "2", timeout=5)
                    except subprocess.TimeoutExpired:
                        pass
                self.x("key", "Escape")
        self.menu("h", "d", "e")
        self.assertTrue(p.wait_for_output('cb_display_string : string "kurvo menu ok"'),
                        p.stdout()[-1000:])
        self.assertEqual(p.stderr(), "")

    def test_mnemonics_are_drawn_underlined(self):
        self.start()
        bar = self.settled((slice(0, 26), slice(0, 1270)))
        # Every cascade of the bar underlines its first letter.
        self.assertEqual(underlines_by_columns(bar), [0] * 9)
        # A posted pane: File's entries, "Save curve as..." under its c and
        # "Exit" under its x.
        before = screenshot(self.server)
        self.x("mousemove", *map(str, WINDOW1))
        self.x("keydown", "Alt_L", "key", "f", "keyup", "Alt_L")
        time.sleep(0.5)
        after = screenshot(self.server)
        self.x("key", "Escape")
        self.x("key", "Escape")
        changed = np.any(before != after, axis=2)
        changed[:26] = False  # the bar's own highlight
        rows, cols = np.where(changed)
        self.assertTrue(len(rows), "no pane posted")
        pane = after[rows.min() + 3:rows.max() - 2, cols.min() + 3:cols.max() - 2]
        self.assertEqual(underlines_by_rows(pane), [0, 0, 0, 0, 4, 0, 0, 1])


class MirrorPanel(InterfaceCase):
    # The tool strip's second row: the mirror button, then the panels.
    BUTTON = (slice(66, 90), slice(717, 825))
    PANELS = (slice(66, 90), slice(827, 1270))

    def panels(self):
        """Whether each panel of the tool strip is mapped, by its number of
        buttons: 3 the transformation panel, 7 the mirror panel."""
        lines = self.server.run("xwininfo", "-tree", "-id", str(self.window)).stdout.splitlines()
        found = {}
        for line, following in zip(lines, lines[1:]):
            m = re.match(r"\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+-?\d+\+-?\d+$", line)
            c = re.match(r"\s+(\d+) children?:", following)
            # The panels by their buttons (the slot that holds them has two
            # children: the panels themselves).
            if m and c and m.group(3) == "31" and m.group(2) != "1280" and c.group(1) in ("3", "7"):
                info = self.server.run("xwininfo", "-id", m.group(1)).stdout
                found[int(c.group(1))] = "Map State: IsViewable" in info
        return found

    def test_transform_menu_swaps_the_panels_and_back(self):
        p = self.start("debug", "2")
        label, area = self.settled(self.BUTTON), self.settled(self.PANELS)
        self.assertEqual(self.panels(), {3: True, 7: False})
        self.menu("t", "n")
        self.assertTrue(wait_until(lambda: self.panels() == {3: False, 7: True}), self.panels())
        shown = self.settled(self.BUTTON), self.settled(self.PANELS)
        self.assertFalse(np.array_equal(shown[0], label), "the button still says mirror")
        self.assertFalse(np.array_equal(shown[1], area), "the panel did not change")
        # A question hides the panels while it waits; the answer brings back
        # the panel that was shown.
        self.menu("f", "x")
        self.assertTrue(p.wait_for_output('operation 1 map_str "question_menu"'))
        self.assertTrue(wait_until(lambda: self.panels() == {3: False, 7: False}), self.panels())
        self.answer("n")
        self.assertTrue(wait_until(lambda: self.panels() == {3: False, 7: True}), self.panels())
        self.assertTrue(np.array_equal(self.settled(self.PANELS), shown[1]))
        # Again: the transformation panel and the label "mirror" come back.
        self.menu("t", "n")
        self.assertTrue(wait_until(lambda: self.panels() == {3: True, 7: False}), self.panels())
        self.assertTrue(np.array_equal(self.settled(self.PANELS), area))
        self.assertFalse(np.array_equal(self.settled(self.BUTTON), shown[0]))
        self.assertTrue(p.alive())
        self.assertEqual(p.stderr(), "")


if __name__ == "__main__":
    unittest.main()

"""The main window's layout as the X server has it, on the sample at
1280 x 1024 and at 1024 x 768: after start, while questions are asked, with
the mirror panel and back, with a long message in the info line, on a new
sweep, with the longest question beside the longest hint (1024 x 768), and
(at 1280 x 1024) with the main window made 1024 x 768 and 700 x 560 (a
question asked there) and grown back; at 800 x 600 and 640 x 480 after
start, with questions and with the mirror panel. In each state every mapped window under the main window lies inside
its parent (so inside the main window: no button or field is cut off or
lost past an edge), no two mapped siblings overlap, and the texts that must
be read are drawn whole in the pixels. Windows are found by the server's
tree (geometry and map state) and by what each state maps, never through
the program."""
import ctypes
import os
import time
import unittest

import numpy as np

from test_interface_x import InterfaceCase
from test_sweepsession_x import marker_centres
from xsession import XWindowAttributes as WindowAttributes, libx11, screenshot, wait_until

KURVO_SAMPLE = os.environ.get("KURVO_SAMPLE", "")


IS_VIEWABLE = 2


def window_tree(server, top):
    """Every window under top (top included) as the server has it: id ->
    (parent, x, y, width, height in root coordinates, outer size with the
    border, viewable, children ids in stacking order, bottom first)."""
    x11 = libx11()
    d = x11.XOpenDisplay(server.display.encode())
    tree = {}
    try:
        def walk(w, parent, ox, oy):
            a = WindowAttributes()
            x11.XGetWindowAttributes(d, w, ctypes.byref(a))
            # Root coordinates of the outer edge (the border included).
            x, y = ox + a.x, oy + a.y
            outer = (a.width + 2 * a.border_width, a.height + 2 * a.border_width)
            root, par = ctypes.c_ulong(), ctypes.c_ulong()
            kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            x11.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(par), ctypes.byref(kids),
                           ctypes.byref(n))
            children = [kids[i] for i in range(n.value)]
            if kids:
                x11.XFree(kids)
            tree[w] = (parent, x, y, outer[0], outer[1], a.map_state == IS_VIEWABLE, children)
            for c in children:
                walk(c, w, x + a.border_width, y + a.border_width)

        a = WindowAttributes()
        x11.XGetWindowAttributes(d, top, ctypes.byref(a))
        # top's own origin in root coordinates.
        child = ctypes.c_ulong()
        rx, ry = ctypes.c_int(), ctypes.c_int()
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                              ctypes.c_int, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong)]
        x11.XTranslateCoordinates(d, top, a.root, 0, 0, ctypes.byref(rx), ctypes.byref(ry),
                                  ctypes.byref(child))
        walk(top, 0, rx.value - a.x - a.border_width, ry.value - a.y - a.border_width)
    finally:
        x11.XCloseDisplay(d)
    return tree


def rect(tree, w):
    _, x, y, width, height, _, _ = tree[w]
    return x, y, width, height


def viewable(tree):
    return {w for w, v in tree.items() if v[5]}


def ink_columns(img):
    """Columns of img (rows of r, g, b) that hold a pixel far from the colour
    most of img has: the glyphs of a label on its plain face."""
    flat = img.reshape(-1, 3).astype(int)
    colours, counts = np.unique(flat, axis=0, return_counts=True)
    ground = colours[np.argmax(counts)]
    far = np.abs(img.astype(int) - ground).sum(axis=2) > 120
    return np.where(far.any(axis=0))[0]


class LayoutCase(InterfaceCase):
    programs = ("KURVO", "KURVO_SAMPLE")

    def start_sample(self):
        r = self.server.run(KURVO_SAMPLE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.start("f", "sample")
        return self.p

    def tree(self):
        return window_tree(self.server, self.window)

    def pixels(self, tree, w):
        """The window's pixels as the screen shows them (clipped to it)."""
        x, y, width, height = rect(tree, w)
        shot = screenshot(self.server)
        return shot[max(y, 0):y + height, max(x, 0):x + width]

    def assert_laid_out(self, state):
        """Every viewable window under the main window inside its parent and
        no two viewable siblings overlapping."""
        tree = self.tree()
        for w in viewable(tree):
            parent = tree[w][0]
            if parent == 0 or parent not in tree:
                continue
            x, y, width, height = rect(tree, w)
            px, py, pw, ph = rect(tree, parent)
            self.assertTrue(px <= x and py <= y and x + width <= px + pw and y + height <= py + ph,
                            f"{state}: window {w:#x} {width}x{height}+{x}+{y} is not inside its "
                            f"parent {parent:#x} {pw}x{ph}+{px}+{py}")
        for w, (_, _, _, _, _, shown, children) in tree.items():
            mapped = [c for c in children if tree[c][5]]
            for i, a in enumerate(mapped):
                ax, ay, aw, ah = rect(tree, a)
                for b in mapped[i + 1:]:
                    bx, by, bw, bh = rect(tree, b)
                    overlap = ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah
                    self.assertFalse(overlap, f"{state}: siblings {a:#x} {aw}x{ah}+{ax}+{ay} "
                                              f"and {b:#x} {bw}x{bh}+{bx}+{by} overlap")
        return tree

    def assert_text_whole(self, tree, w, what, margin=2):
        """The window shows ink (a text) that ends at least margin pixels
        before its right edge, leaving out the last columns, where a field
        draws its shadow: a text cut by the edge runs into them. Returns the
        ink's columns."""
        img = self.pixels(tree, w)
        h = img.shape[0]
        face = img[4:h - 4, :img.shape[1] - 6]
        cols = ink_columns(face)
        self.assertTrue(len(cols), f"{what}: no text drawn")
        self.assertLessEqual(cols.max(), face.shape[1] - 1 - margin, f"{what}: text cut at the edge")
        return cols

    def newly_mapped(self, before, after):
        return viewable(after) - viewable(before)

    def question_box(self, quiet, name):
        """Once a question is asked (quiet: the tree before): the tree, laid
        out, and the box's label and answer field, the two mapped windows of
        one newly mapped window, left to right."""
        asked = wait_until(lambda: len(self.newly_mapped(quiet, self.tree())) >= 3)
        self.assertTrue(asked, f"{name}: no question box mapped")
        tree = self.assert_laid_out(f"question {name}")
        new = self.newly_mapped(quiet, tree)
        box = [w for w in new if len([c for c in tree[w][6] if c in new]) == 2]
        self.assertEqual(len(box), 1, f"{name}: no box of two mapped windows")
        label, field = sorted(tree[box[0]][6], key=lambda c: tree[c][1])
        return tree, label, field

    # ---- States ----------------------------------------------------------------

    def questions(self):
        """File > Exit, Edit > Save tags as and View > Facets:
        each maps a box of a label and a field, inside the status area, over
        no other mapped window; the question is drawn whole and a typed
        answer is drawn whole in the field."""
        quiet = self.assert_laid_out("no question")
        drawn = {}
        for name, keys, reply in (("exit", ("f", "x"), "n"), ("save tags", ("e", "v"), "layout"),
                                  ("facets", ("v", "s"), "13")):
            with self.subTest(question=name):
                self.menu(*keys)
                tree, label, field = self.question_box(quiet, name)
                # Wide enough: a typed answer of 10 characters fits (12
                # pixels each, the buttons' font); the label is as wide as
                # its question, which is drawn whole (below).
                self.assertGreaterEqual(tree[field][3], 10 * 12, name)
                drawn[name] = self.pixels(tree, label).copy()
                self.assert_text_whole(tree, label, f"{name}: question")
                self.x("type", "--delay", "20", "0.123456")
                time.sleep(0.4)
                self.assert_text_whole(self.tree(), field, f"{name}: answer")
                self.x("key", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                       "BackSpace", "BackSpace", "BackSpace")
                self.answer(reply)
                self.assertTrue(wait_until(lambda: not self.newly_mapped(quiet, self.tree())),
                                f"{name}: the box stays")
                self.x("key", "Escape")
        self.assertTrue(self.p.alive())
        # The questions' texts differ: the label shows each question.
        self.assertFalse(np.array_equal(drawn.get("exit"), drawn.get("facets")))

    def exit_question(self, state):
        """File > Exit: the box inside the window, its question drawn whole;
        answered n."""
        quiet = self.tree()
        self.menu("f", "x")
        tree, label, _ = self.question_box(quiet, f"exit, {state}")
        self.assert_text_whole(tree, label, f"exit, {state}: question")
        self.answer("n")
        self.assertTrue(wait_until(lambda: not self.newly_mapped(quiet, self.tree())),
                        f"exit, {state}: the box stays")

    def mirror_panel(self):
        """Transform > Mirror panel maps the seven mirror buttons inside the
        window; again brings the three transformation buttons back, drawn as
        before."""
        before = self.assert_laid_out("transformation panel")
        panel = [w for w in viewable(before) if len(before[w][6]) == 3
                 and all(c in viewable(before) for c in before[w][6])
                 and before[before[w][0]][0] != self.window]
        # The move, rotate and scale buttons: one panel of three.
        self.assertEqual(len(panel), 1, "no panel of the three transformation buttons found")
        self.menu("t", "n")
        self.assertTrue(wait_until(lambda: any(
            len([c for c in t[w][6] if t[c][5]]) == 7 for t in [self.tree()] for w in viewable(t))),
            "no panel of seven buttons mapped")
        self.assert_laid_out("mirror panel")
        self.menu("t", "n")
        self.assertTrue(wait_until(lambda: set(panel) <= viewable(self.tree())),
                        "the transformation panel is not back")
        after = self.assert_laid_out("transformation panel again")
        for w in panel:
            self.assertEqual(rect(after, w), rect(before, w))

    def trims(self):
        """Surface > Edit trims and a pick on the sample's left patch: the
        label beside the lit "trims" button tells the orientation, drawn
        whole; Surface > Reverse trims changes it to the other, drawn whole
        too; Edit trims again leaves, and the label goes."""
        before = self.assert_laid_out("no trims")
        h, w = screenshot(self.server).shape[:2]
        views = (slice(90, h // 2), slice(0, w // 2))  # window 1, whatever the screen's size
        left = [m for m in marker_centres(screenshot(self.server), views) if m[0] < w // 5]
        self.assertTrue(left, "no control points of the left patch")
        top = min(m[1] for m in left)
        corner = min((m for m in left if m[1] - top < 4), key=lambda m: m[0])
        self.menu("s", "t")
        self.x("mousemove", *map(str, corner), "click", "1")
        shown = {}
        for state in ("trim outside", "trim inside"):
            if shown:
                self.menu("s", "r")
                time.sleep(0.4)
            self.assertTrue(wait_until(lambda: self.newly_mapped(before, self.tree())),
                            f"{state}: no label mapped")
            tree = self.assert_laid_out(state)
            labels = [c for c in self.newly_mapped(before, tree) if not tree[c][6]]
            self.assertEqual(len(labels), 1, f"{state}: {labels}")
            self.assert_text_whole(tree, labels[0], state, margin=4)
            shown[state] = self.pixels(tree, labels[0]).copy()
        self.assertFalse(np.array_equal(*shown.values()), "Reverse trims left the label as it was")
        self.menu("s", "t")
        self.assertTrue(wait_until(lambda: not self.newly_mapped(before, self.tree())),
                        "the orientation label stays after the trims are left")

    def long_message(self):
        """With no window current, Help > Diagnostics > Print model says so
        in a long line, drawn whole in the info line."""
        self.menu("f", "n", "w")
        time.sleep(1)
        self.menu("h", "d", "p")
        time.sleep(0.6)
        tree = self.assert_laid_out("long message")
        cols = self.assert_text_whole(tree, self.info_line(tree), "info line", margin=8)
        # A message of many words, not a short one.
        self.assertGreater(cols.max() - cols.min(), 400)

    def info_line(self, tree):
        """The info line: the window at the status area's left end."""
        _, x, y, w, h, _, _ = tree[self.window]
        at = [c for c in viewable(tree) if tree[c][6] == []
              and rect(tree, c)[0] <= x + 10 < rect(tree, c)[0] + rect(tree, c)[2]
              and rect(tree, c)[1] <= y + h - 10 < rect(tree, c)[1] + rect(tree, c)[3]]
        self.assertEqual(len(at), 1, at)
        return at[0]

    def longest_question_and_hint(self):
        """The longest question, "connect code (b/e)(b/e)(a) ?", asked while
        the longest hint shown with a question, the multiply's, is in the info
        line: Transform > Multiply on the contour curve of a new sweep, then
        Finish multiply answered 3, y, y. Both are drawn whole, side by side."""
        self.menu("f", "n", "w")
        time.sleep(1)
        h, w = screenshot(self.server).shape[:2]
        views = (slice(90, h // 2), slice(0, w // 2))  # window 1, the contour
        ends = marker_centres(screenshot(self.server), views)
        self.assertGreaterEqual(len(ends), 2, "no contour points in window 1")
        (ax, ay), (bx, by) = ends[:2]
        on_curve = (ax + (bx - ax) // 3, ay + (by - ay) // 3)
        quiet = self.assert_laid_out("new sweep")
        self.menu("t", "u")
        self.x("mousemove", *map(str, on_curve), "click", "1")
        time.sleep(0.5)
        self.menu("t", "f")
        tree, label, _ = self.question_box(quiet, "multiply factor")
        for reply in ("3", "y", "y"):
            self.answer(reply)
            time.sleep(0.3)
        tree, label, _ = self.question_box(quiet, "connect code")
        question = self.assert_text_whole(tree, label, "connect code: question")
        hint = self.assert_text_whole(tree, self.info_line(tree), "multiply: hint", margin=8)
        # The question of 28 characters and the hint of many words.
        self.assertGreater(question.max() - question.min(), 150)
        self.assertGreater(hint.max() - hint.min(), 250)
        self.answer("bb")
        self.assertTrue(wait_until(lambda: not self.newly_mapped(quiet, self.tree())),
                        "the box stays")
        # The longest hint with a question: a typed Rotate's, with "x ?".
        self.menu("t", "k")
        self.menu("t", "r")
        self.x("mousemove", *map(str, on_curve), "click", "1")
        tree, label, _ = self.question_box(quiet, "rotate")
        self.assert_text_whole(tree, label, "rotate: question")
        hint = self.assert_text_whole(tree, self.info_line(tree), "rotate: hint", margin=8)
        self.assertGreater(hint.max() - hint.min(), 400)
        for _ in range(3):
            self.answer("0")
        self.menu("t", "k")

    def walk(self):
        self.start_sample()
        self.assert_laid_out("start")
        self.questions()
        self.mirror_panel()
        self.long_message()
        self.assert_laid_out("new sweep")
        # The trims on the sample again (the pick of the patch makes window 1
        # current, which the long message must find unset).
        self.p.stop()
        self.start_sample()
        self.trims()


class Layout1280(LayoutCase):
    screen = (1280, 1024)

    def test_every_state_laid_out_and_after_resizes(self):
        self.walk()
        start = self.tree()
        for size in ((1024, 768), (700, 560), (1280, 1024)):
            self.x("windowsize", str(self.window), *map(str, size))
            self.assertTrue(wait_until(lambda: rect(self.tree(), self.window)[2:] == size))
            time.sleep(0.6)
            self.assert_laid_out(f"resized to {size}")
            self.mirror_panel()
            if size == (700, 560):
                self.exit_question(f"resized to {size}")
        # Grown back, every window has the size it had at start.
        end = self.tree()
        changed = [(hex(w), rect(start, w), rect(end, w)) for w in viewable(start) & viewable(end)
                   if rect(start, w)[2:] != rect(end, w)[2:]]
        self.assertEqual(changed, [], "windows of another size after the window grew back")


class SmallScreen:
    """On a small screen: after start, while questions are asked (the box
    narrower, inside the window) and with the mirror panel."""

    def test_start_questions_and_panel_laid_out(self):
        self.start_sample()
        self.assert_laid_out("start")
        self.questions()
        self.mirror_panel()


class Layout800(SmallScreen, LayoutCase):
    screen = (800, 600)


class Layout640(SmallScreen, LayoutCase):
    screen = (640, 480)


class Layout1024(LayoutCase):
    screen = (1024, 768)

    def test_every_state_laid_out(self):
        self.walk()
        self.longest_question_and_hint()


if __name__ == "__main__":
    unittest.main()

"""The 3D window slots under a private X server: kurvo's four drawing areas,
a known picture drawn through the drawing primitives and read back from the
window, and the slot table's limits."""
import os
import subprocess
import unittest

from xsession import XCase

KURVO = os.environ.get("KURVO", "")
PROBE = os.environ.get("WIN_PROBE", "")
TIMEOUT = 30


class ProbeCase(XCase):
    programs = ("WIN_PROBE",)

    def probe(self, *args):
        r = subprocess.run([PROBE, *args], env=self.server.env(), capture_output=True, text=True,
                           timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stderr, "")
        return r.stdout


class Areas(ProbeCase):
    def test_four_drawing_areas_fill_the_main_window_two_by_two(self):
        self.assertTrue(os.path.exists(KURVO), "set KURVO to the built program")
        out = self.probe("areas", KURVO)
        boxes = {}
        for line in out.splitlines():
            words = line.split()
            self.assertEqual(words[5:], ["realized", "1", "registered", "1", "buffers", "2"], line)
            x, y, w, h = map(int, words[1:5])
            self.assertGreater(w, 100, line)
            self.assertGreater(h, 100, line)
            boxes[words[0]] = (x, y, w, h)
        self.assertEqual(sorted(boxes), [f"win_window{i}" for i in range(1, 5)])
        b = boxes
        # 1 2 on top, 3 4 below; the columns and rows line up and do not overlap.
        self.assertEqual(b["win_window1"][0], b["win_window3"][0])
        self.assertEqual(b["win_window2"][0], b["win_window4"][0])
        self.assertEqual(b["win_window1"][1], b["win_window2"][1])
        self.assertEqual(b["win_window3"][1], b["win_window4"][1])
        self.assertLessEqual(b["win_window1"][0] + b["win_window1"][2], b["win_window2"][0])
        self.assertLessEqual(b["win_window1"][1] + b["win_window1"][3], b["win_window3"][1])


def lit_pixels(out, label):
    for line in out.splitlines():
        words = line.split()
        if words and words[0] == label:
            return {tuple(map(int, w.split(","))) for w in words[1:]}
    raise AssertionError(f"no line {label!r} in {out!r}")


def row(y, x0, x1):
    return {(x, y) for x in range(x0, x1 + 1)}


def column(x, y0, y1):
    return {(x, y) for y in range(y0, y1 + 1)}


class Drawing(ProbeCase):
    # What the probe draws in its 400x300 window through the identity camera.
    REQUIRED = (row(150, 100, 300) | column(350, 50, 250) | row(25, 25, 50) | row(25, 75, 100)
                | row(225, 200, 399) | row(275, 0, 399) | row(175, 150, 250)
                | column(250, 175, 200))

    def allowed(self, p):
        x, y = p
        if p in self.REQUIRED:
            return True
        # The closing line from (250, 200) back to (150, 175), one pixel wide.
        if 150 <= x <= 250 and abs(y - (175 + (x - 150) * 25 / 100)) <= 1:
            return True
        # The text's box: baseline at (20, 120).
        return 20 <= x <= 30 and 105 <= y <= 125

    def check_picture(self, lit):
        # The first few of any missing or stray pixels.
        self.assertEqual(sorted(self.REQUIRED - lit)[:20], [])
        self.assertEqual(sorted(p for p in lit if not self.allowed(p))[:20], [])
        # The break at the point at infinity stays open.
        self.assertFalse(row(25, 52, 73) & lit)
        # The closing line reaches the very first point of the 3000.
        for x, y in ((160, 177), (175, 181), (240, 198)):
            self.assertTrue({(x, y - 1), (x, y), (x, y + 1)} & lit, (x, y))
        # Some of the text.
        self.assertTrue({p for p in lit if 20 <= p[0] <= 30 and 105 <= p[1] <= 125})

    def test_double_buffered_window_changes_only_at_the_flush(self):
        out = self.probe("draw", "2")
        self.assertEqual(lit_pixels(out, "before"), set())
        self.check_picture(lit_pixels(out, "after"))

    def test_rubber_band_is_drawn_on_the_window_and_erased_from_the_back_buffer(self):
        out = self.probe("draw", "2")
        after = lit_pixels(out, "after")

        def outline(x0, y0, x1, y1):
            return row(y0, x0, x1) | row(y1, x0, x1) | column(x0, y0, y1) | column(x1, y0, y1)

        # A band of negative sizes spans back from its corner; the next band
        # erases it, with its outline's last row and column.
        self.assertEqual(lit_pixels(out, "band1") - after, outline(250, 60, 300, 100))
        self.assertEqual(lit_pixels(out, "band2") - after, outline(10, 200, 40, 220))
        self.assertEqual(lit_pixels(out, "erased"), after)

    def test_single_buffered_window_is_drawn_at_once(self):
        out = self.probe("draw", "1")
        before = lit_pixels(out, "before")
        self.check_picture(before)
        self.assertEqual(lit_pixels(out, "after"), before)


class Slots(ProbeCase):
    def test_slot_table_buffers_sizes_and_font(self):
        out = self.probe("slots")
        self.assertEqual(out.splitlines(), [
            # Nine slots used: the tenth is free; with ten, none is.
            "free 9",
            "opened 9",
            "find_free_3D_win : no 3D window available",
            "eleventh -1 slot -1",
            # A buffer number beyond the slot's is reported and clamped.
            "chk_buffer_number : buf_num 2 >= num_buffers 2",
            "buffer 2 of slot 4 is buffer 1: 1",
            # Area 4 of the probe's form: x 10 + 60 * 4, y 20, 50 x 40.
            "geometry 250 20 50 40",
            "resize 50x40 changed 0 shrunk 1",
            "resize 30x30 changed 1 shrunk 1",
            "resize 80x60 changed 1 shrunk 0",
            "resize 40x90 changed 1 shrunk 0",
            "pixmap renewed 1",
            # Colours as the colour map holds them; a pixel beyond it is
            # reported and reads as black.
            "white 65535 65535 65535",
            "get_pixel_color : BadValue pixel 1073741824",
            "beyond 0 0 0",
            # The "fixed" font: 6 pixels a character, ascent 11, descent 2.
            "extents 18 11 2 returns 2",
        ])


if __name__ == "__main__":
    unittest.main()

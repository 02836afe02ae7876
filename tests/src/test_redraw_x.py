"""Redraw scheduling and the drawing-area callbacks under a private X server,
driven with xdotool and observed through the debug trace of redraw_probe:
every visit of a window by a redraw prints one 'display_3D_winow' line."""
import os
import re
import signal
import unittest

from xsession import XCase, wait_until, xdotool

PROBE = os.environ.get("REDRAW_PROBE", "")
TIMEOUT = 15
DRAW = re.compile(r'^display_3D_winow : name "([^"]+)" forced (\d+)$', re.M)


class ProbeCase(XCase):
    programs = ("REDRAW_PROBE",)

    def setUp(self):
        super().setUp()
        self.probe = self.start_program([PROBE])
        self.assertTrue(self.probe.wait_for_output("ready", TIMEOUT), self.probe.stderr())
        words = self.probe.stdout().split("ready ")[1].split()
        self.stretching, self.fixed, self.stray = (int(w) for w in words[:3])
        ids = xdotool(self.server, "search", "--sync", "--onlyvisible", "--name",
                      "^redraw_probe$").stdout.split()
        self.shell = int(ids[0])
        # The first exposures draw both windows once.
        self.assertTrue(self.probe.wait_quiet())
        self.assertEqual(sorted(self.draws()), ["win_window1", "win_window2"])
        self.mark = len(self.probe.stdout())

    def since_mark(self):
        return self.probe.stdout()[self.mark:]

    def draws(self, text=None):
        return [m.group(1) for m in DRAW.finditer(self.probe.stdout() if text is None else text)]


class Burst(ProbeCase):
    def test_drag_of_200_motions_queued_at_once_redraws_once(self):
        # While the probe is stopped the motions pile up in its queue; once
        # it runs again every motion asks for a redraw, and the queue is
        # never quiet until the last one, so all windows are drawn once.
        os.kill(self.probe.proc.pid, signal.SIGSTOP)
        try:
            moves = []
            for i in range(200):
                moves += ["mousemove", "--window", str(self.stretching),
                          str(20 + i % 150), str(20 + (i * 7) % 150)]
            r = xdotool(self.server, *moves)
            self.assertEqual(r.returncode, 0, r.stderr)
        finally:
            os.kill(self.probe.proc.pid, signal.SIGCONT)
        self.assertTrue(self.probe.wait_quiet())
        out = self.since_mark()
        requests = out.count("display_request : display requested")
        self.assertGreater(requests, 1, "the motions asked for redraws")
        self.assertEqual(sorted(self.draws(out)), ["win_window1", "win_window2"],
                         f"{requests} requests")

    def test_hundred_requests_in_one_callback_redraw_once(self):
        xdotool(self.server, "mousemove", "--window", str(self.fixed), "30", "30")
        self.assertTrue(self.probe.wait_quiet())
        self.mark = len(self.probe.stdout())
        xdotool(self.server, "click", "2")
        self.assertTrue(self.probe.wait_quiet())
        out = self.since_mark()
        self.assertGreaterEqual(out.count("display_request : display requested 1"), 99)
        self.assertEqual(sorted(self.draws(out)), ["win_window1", "win_window2"])
        self.assertEqual(set(re.findall(r"forced (\d)", out)), {"1"})


class Resize(ProbeCase):
    def resize(self, width, height, redraw=True):
        xdotool(self.server, "windowsize", str(self.shell), str(width), str(height))
        if redraw:
            # On a loaded machine the idle passes before the redraw can take
            # longer than the quiet period: wait for the drawing itself first.
            wait_until(lambda: self.draws(self.probe.stdout()[self.mark:]), TIMEOUT)
        self.assertTrue(self.probe.wait_quiet())
        out = self.since_mark()
        self.mark = len(self.probe.stdout())
        return out

    def test_shrink_sends_one_expose_grow_none_and_only_that_window_redraws(self):
        # The shell is 460x300; only win_window1 follows its size.
        cases = [
            ("narrower", 400, 300, 1),
            ("lower and narrower", 380, 250, 1),
            ("wider", 500, 250, 0),
            ("taller", 500, 320, 0),
            ("wider but lower", 560, 280, 0),
        ]
        for what, width, height, sent in cases:
            out = self.resize(width, height)
            self.assertEqual(out.count("cb_resize_3D_win : voor sendevent"), sent, what)
            self.assertEqual(out.count("status of XSendEvent 1"), sent, what)
            self.assertEqual(self.draws(out), ["win_window1"], f"{what}:\n{out}")
            m = re.findall(r"cb_resize_3D_win : width (\d+) height (\d+)", out)
            if sent:
                self.assertEqual(len(m), 1, what)
                self.assertEqual(int(m[0][1]), height, what)

    def test_same_size_does_nothing(self):
        out = self.resize(460, 300, redraw=False)
        self.assertEqual(self.draws(out), [])
        self.assertNotIn("voor sendevent", out)


class Pick(ProbeCase):
    def click(self, window, button, x=40, y=40):
        xdotool(self.server, "mousemove", "--window", str(window), str(x), str(y))
        self.assertTrue(self.probe.wait_quiet())
        self.mark = len(self.probe.stdout())
        xdotool(self.server, "click", str(button))
        self.assertTrue(self.probe.wait_quiet())
        return self.since_mark()

    def test_button_3_makes_current_and_picks_nothing(self):
        out = self.click(self.fixed, 3)
        self.assertIn("current win_window2 1", out)
        self.assertIn("cb_pick_3D_win : state 0 button 3 x 40 y 40", out)
        self.assertNotRegex(out, r"(?m)^picked ")

    def test_button_1_makes_current_and_picks_at_the_pointer(self):
        out = self.click(self.fixed, 1)
        self.assertIn("current win_window2 1", out)
        self.assertIn("picked win_window2 40 40", out)
        out = self.click(self.stretching, 1, 70, 90)
        lines = [l for l in out.splitlines() if l.startswith(("current", "picked"))]
        self.assertEqual(lines, ["current win_window2 0", "current win_window1 1",
                                 "picked win_window1 70 90"])

    def test_click_in_an_area_without_display_window_is_reported(self):
        out = self.click(self.stray, 1, 10, 10)
        self.assertIn('cb_pick_3D_win : cannot find picked window "stray"', out)
        self.assertNotRegex(out, r"(?m)^(current|picked) ")


if __name__ == "__main__":
    unittest.main()

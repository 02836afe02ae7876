"""Picking in kurvo under a private X server: pick_probe runs kurvo's whole
start-up with the default model and a command armed that the model's NURBS
instance answers with its whole-object candidate. Button-1 clicks go in with
xdotool; the pick is observed through the debug trace (word 6: entry traces
and the pick ray) and the probe's selected-callback line."""
import math
import os
import re
import unittest

from xsession import XCase, wait_until, xdotool

KURVO = os.environ.get("KURVO", "")
PROBE = os.environ.get("PICK_PROBE", "")
TIMEOUT = 15
SELECTED = re.compile(
    r"^selected (\S+) (\d+) prio (-?\d+) dist (\S+) kind (\d+) end (\S+) (\S+) (\S+) "
    r"shift (\d) ctrl (\d)$", re.M)
ENTER = re.compile(
    r"^enter_pick_selection : dist (\S+) selection dist (\S+) cprio (\d+) aprio (\d+)$", re.M)
RAY = re.compile(r"^pick_3D_display_window : (begin|end|dir) +: +(\S+) +(\S+) +(\S+)$", re.M)


class Pick(XCase):
    programs = ("KURVO", "PICK_PROBE")

    def setUp(self):
        super().setUp()
        self.probe = self.start_program([PROBE, KURVO, "debug", "6"])
        self.assertTrue(self.probe.wait_for_output("ready", TIMEOUT),
                        self.probe.stdout()[-2000:] + self.probe.stderr())
        words = self.probe.stdout().split("ready ")[1].split()
        self.windows = [int(w) for w in words[:4]]
        self.assertTrue(all(self.windows), words)
        self.assertTrue(self.probe.wait_quiet())

    def click(self, window, x, y, modifier=None):
        xdotool(self.server, "mousemove", "--window", str(window), str(x), str(y))
        self.assertTrue(self.probe.wait_quiet())
        mark = len(self.probe.stdout())
        if modifier:
            xdotool(self.server, "keydown", modifier, "click", "1", "keyup", modifier)
        else:
            xdotool(self.server, "click", "1")
        wait_until(lambda: "selected " in self.probe.stdout()[mark:], TIMEOUT)
        self.assertTrue(self.probe.wait_quiet())
        return self.probe.stdout()[mark:]

    def test_click_in_the_model_view_picks_the_model(self):
        # Window 3 shows the model typed window; its centre lies on the sphere.
        out = self.click(self.windows[2], 100, 80)
        self.assertIn("cb_pick_3D_win : state 0 button 1 x 100 y 80", out)
        enters = ENTER.findall(out)
        self.assertTrue(enters, out[-3000:])
        dist, ref, cprio, aprio = enters[0]
        # The whole-object candidate: own priority 3, distance 1000, into an
        # empty list (the empty level's reference distance).
        self.assertEqual((dist, aprio), ("1000", "3"))
        self.assertAlmostEqual(float(ref) / 3.3687953e38, 1.0, places=4)
        self.assertIn("enter_pick_selection : closer selection", out)
        sel = SELECTED.findall(out)
        self.assertEqual(len(sel), 1, out[-3000:])
        window, n, prio, sdist, kind, ex, ey, ez, shift, ctrl = sel[0]
        self.assertEqual((window, n, int(prio), float(sdist), int(kind), shift, ctrl),
                         ("win_window3", "1", int(cprio) + 3, 1000.0, 0x1000, "0", "0"))
        # The candidate holds the end of the pick ray that the trace shows;
        # the ray's direction has unit length.
        ray = {name: tuple(float(v) for v in vals) for name, *vals in RAY.findall(out)}
        self.assertEqual(set(ray), {"begin", "end", "dir"})
        for got, want in zip((float(ex), float(ey), float(ez)), ray["end"]):
            self.assertAlmostEqual(got, want, places=4)
        self.assertAlmostEqual(math.sqrt(sum(c * c for c in ray["dir"])), 1.0, places=4)

    def test_modifiers_of_the_click_reach_the_pick(self):
        for modifier, shift, ctrl in ((None, "0", "0"), ("ctrl", "0", "1"),
                                      ("shift", "1", "0")):
            with self.subTest(modifier=modifier):
                out = self.click(self.windows[2], 90, 90, modifier)
                sel = SELECTED.findall(out)
                self.assertEqual(len(sel), 1, out[-3000:])
                self.assertEqual((sel[0][0], sel[0][1], sel[0][-2], sel[0][-1]),
                                 ("win_window3", "1", shift, ctrl))


if __name__ == "__main__":
    unittest.main()

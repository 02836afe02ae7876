"""Animation playback in the running program, under a private X server:
Animate > Play, Step frames and Go to frame, driven by mnemonics, with
frame numbers and lines written to the program's standard input through a
pipe. The probe runs kurvo with an animated curve of three keys and prints
the model's control points whenever a window shows a new frame; each shown
shape must be the blend of the two keys around the time curve's value at
that frame, computed here with numpy and scipy."""
import os
import subprocess
import time
import unittest

import numpy as np
from scipy.interpolate import BSpline

import modelpair
from xsession import Program, XCase, screenshot, wait_until, xdotool

KURVO = os.environ.get("KURVO", "")
ANIM_PROBE = os.environ.get("ANIM_PROBE", "")
KURVO_SAMPLE = os.environ.get("KURVO_SAMPLE", "")
TIMEOUT = 20
WINDOW1 = (300, 300)
POS_EPS = 0.0001


def time_value(keys, frame):
    """The time curve at a frame: the cubic Hermite B-spline over the key
    frames whose inner keys take the mean slope of their neighbours, split
    by the lengths of the spans beside them; end keys are flat."""
    x = np.array([k[0] for k in keys])
    y = np.array([k[1] for k in keys])
    n = len(keys)
    din, dout = np.zeros(n), np.zeros(n)
    for i in range(1, n - 1):
        g = (y[i + 1] - y[i - 1]) / 2
        f = x[i + 1] - x[i - 1]
        din[i] = 2 * g * (x[i] - x[i - 1]) / f
        dout[i] = 2 * g * (x[i + 1] - x[i]) / f
    knots = [x[0]] + [xi for xi in x for _ in range(3)] + [x[-1]]
    coeffs = []
    for i in range(n):
        if i > 0:
            coeffs.append(y[i] - 0.333 * din[i])
        coeffs.append(y[i])
        if i < n - 1:
            coeffs.append(y[i] + 0.333 * dout[i])
    value = BSpline(np.array(knots), np.array(coeffs), 3)(np.clip(frame, x[0], x[-1]))
    return float(value), din, dout


def blend(keys, v):
    """The shape at time value v: the keys below and above v mixed
    linearly over all four homogeneous components."""
    below = [k for k in keys if k[0] - v < POS_EPS]
    above = [k for k in keys if k[0] - v >= POS_EPS]
    lower = max(below, key=lambda k: k[0]) if below else None
    upper = min(above, key=lambda k: k[0]) if above else None
    if lower is None:
        return upper[1]
    if upper is None:
        return lower[1]
    d = np.float32(upper[0] - lower[0])
    u = (v - lower[0]) / d if d >= POS_EPS else 1.0
    return (1 - u) * lower[1] + u * upper[1]


class AnimationCase(XCase):
    programs = ("KURVO", "ANIM_PROBE")

    def start(self, last_frame, *probe_words):
        self.p = self.start_program([ANIM_PROBE, KURVO, str(last_frame), *probe_words],
                                    stdin=subprocess.PIPE)
        self.assertTrue(self.p.wait_for_output("ready\n", TIMEOUT), self.p.stderr())
        self.kurvo_window(self.p)
        self.keys, self.timecurve = [], []
        for line in self.p.stdout().splitlines():
            words = line.split()
            if words[:1] == ["key"]:
                numbers = np.array([float(w) for w in words[1:]])
                self.keys.append((numbers[0], numbers[1:].reshape(-1, 4)))
            elif words[:1] == ["timecurve"]:
                self.timecurve.append(tuple(float(w) for w in words[1:]))
        # The main loop runs once the windows are drawn.
        self.assertTrue(wait_until(lambda: self.shown()), self.p.stdout())
        time.sleep(0.5)

    def menu(self, *keys):
        """A menu entry by mnemonics, the pointer over window 1."""
        xdotool(self.server, "mousemove", *map(str, WINDOW1))
        time.sleep(0.1)
        xdotool(self.server, "keydown", "Alt_L", "key", keys[0], "keyup", "Alt_L")
        for k in keys[1:]:
            time.sleep(0.4)
            xdotool(self.server, "key", k)

    def write(self, text):
        self.p.proc.stdin.write(text)
        self.p.proc.stdin.flush()

    def shown(self):
        """The frames shown in order, each with its control points."""
        out = []
        for line in self.p.stdout().splitlines():
            words = line.split()
            if words[:1] == ["shown"] and len(words) > 2:
                out.append((int(words[1]),
                            np.array([float(w) for w in words[2:]]).reshape(-1, 4)))
        return out

    def frames_shown(self):
        return [f for f, _ in self.shown()]

    def expected(self, frame):
        v, _, _ = time_value(self.timecurve, frame)
        return blend(self.keys, v)

    def widget(self, name):
        """The centre of a widget the probe placed, on the screen."""
        for line in self.p.stdout().splitlines():
            words = line.split()
            if words[:2] == ["widget", name]:
                x, y, w, h = map(int, words[2:6])
                return x + w // 2, y + h // 2
        self.fail(f"{name} not placed: {self.p.stdout()}")

    def assert_shapes(self, shown):
        for frame, points in shown:
            np.testing.assert_allclose(points, self.expected(frame), atol=2e-4,
                                       err_msg=f"frame {frame}")


class Step(AnimationCase):
    def test_one_frame_per_line_until_end_of_input(self):
        self.start(9)
        # The probe's time curve is the one this test computes.
        _, din, dout = time_value(self.timecurve, 0)
        np.testing.assert_allclose([k[2] for k in self.timecurve], din, atol=1e-5)
        np.testing.assert_allclose([k[3] for k in self.timecurve], dout, atol=1e-5)
        self.assertEqual([k[0] for k in self.keys], [0, 0.5, 1])

        before = len(self.shown())
        self.menu("a", "s")
        self.assertTrue(wait_until(lambda: 1 in self.frames_shown()[before:]), self.p.stdout())
        for frame in (2, 3, 4):
            # The next frame waits for its line.
            time.sleep(0.5)
            self.assertNotIn(frame, self.frames_shown()[before:])
            self.write("\n")
            self.assertTrue(wait_until(lambda: frame in self.frames_shown()[before:]),
                            self.p.stdout())
        # End of input: the remaining frames follow without waiting, and the
        # program goes on.
        self.p.proc.stdin.close()
        self.assertTrue(wait_until(lambda: 9 in self.frames_shown()[before:]), self.p.stdout())
        steps = self.shown()[before:]
        self.assertEqual([f for f, _ in steps], list(range(1, 10)))
        self.assert_shapes(steps)
        time.sleep(0.5)
        self.assertTrue(self.p.alive(), self.p.stderr())


class Play(AnimationCase):
    def test_every_frame_drawn_in_order(self):
        self.start(9)
        before = len(self.shown())
        self.menu("a", "p")
        self.assertTrue(wait_until(lambda: 9 in self.frames_shown()[before:]), self.p.stdout())
        played = self.shown()[before:]
        self.assertEqual([f for f, _ in played], list(range(1, 10)))
        self.assert_shapes(played)

    def test_a_key_press_stops_playback(self):
        last = 5000000
        self.start(last)
        before = len(self.shown())
        self.menu("a", "p")
        self.assertTrue(wait_until(lambda: len(self.shown()) > before + 20), self.p.stdout())
        xdotool(self.server, "key", "x")
        # Stopped: no new frames come, far before the end.
        stopped = wait_until(lambda: self._settled(), TIMEOUT)
        self.assertTrue(stopped, "playback did not stop")
        frames = self.frames_shown()[before:]
        self.assertLess(frames[-1], last)
        self.assertEqual(frames, list(range(1, frames[-1] + 1)))
        self.assert_shapes(self.shown()[before:][-3:])
        # The program takes commands again.
        self.menu("a", "g")
        self.assertTrue(self.p.wait_for_output("frame ?\n", TIMEOUT), self.p.stdout())
        self.write("2500000\n")
        self.assertTrue(wait_until(lambda: 2500000 in self.frames_shown()), self.p.stdout())
        self.assert_shapes([s for s in self.shown() if s[0] == 2500000])

    def test_a_fixed_key_extends_the_played_range(self):
        self.start(9)
        self.menu("v", "w", "1")
        time.sleep(0.4)
        self.menu("a", "f")
        time.sleep(0.4)
        xdotool(self.server, "type", "--delay", "20", "15")
        xdotool(self.server, "key", "Return")
        # The window showed frame 0 (the first key's shape); fixed at 15,
        # that shape becomes the last key.
        self.assertTrue(wait_until(lambda: 15 in self.frames_shown()), self.p.stdout())
        before = len(self.shown())
        self.menu("a", "p")
        self.assertTrue(wait_until(lambda: 15 in self.frames_shown()[before:]), self.p.stdout())
        played = self.shown()[before:]
        self.assertEqual([f for f, _ in played], list(range(1, 16)))
        np.testing.assert_allclose(played[-1][1], self.keys[0][1], atol=1e-6)
        np.testing.assert_allclose(played[0][1], self.keys[0][1], atol=1e-6)

    def test_a_key_shape_loaded_from_a_file(self):
        # Animate > Load key shape: the list dialog offers the project's
        # curves; the one taken is fixed at the frame typed and shown there.
        self.start(9)
        models = os.path.join(self.server.project_root.name, "projects", "demo_prj", "prxenv")
        # On the line y = 0.65 + 0.15 x, which no key of the probe follows.
        points = [(-1.0, 0.5, 0.0, 1.0), (-0.3, 0.605, 0.0, 1.0), (0.3, 0.695, 0.0, 1.0),
                  (1.0, 0.8, 0.0, 1.0)]
        modelpair.write(models, "key_c", [modelpair.curve(4, [0, 0, 0, 0, 1, 1, 1, 1], points)])
        self.menu("v", "w", "1")
        time.sleep(0.4)
        self.menu("a", "l")
        found = wait_until(lambda: xdotool(self.server, "search", "--onlyvisible", "--name",
                                           "^Load key shape").stdout.split())
        self.assertTrue(found, "no file dialog:\n" + self.p.stdout()[-1500:])
        time.sleep(0.4)
        xdotool(self.server, "type", "--delay", "20", "key")
        xdotool(self.server, "key", "Return")
        time.sleep(0.8)
        xdotool(self.server, "type", "--delay", "20", "15")
        xdotool(self.server, "key", "Return")
        self.assertTrue(wait_until(lambda: 15 in self.frames_shown()), self.p.stdout()[-1500:])
        # The key may come in refined to the animation's knots: the same
        # straight curve from (-1, 0.5) to (1, 0.8).
        shown = dict(self.shown())[15]
        xyz = shown[:, :3] / shown[:, 3:4]
        np.testing.assert_allclose(xyz[[0, -1]], [[-1, 0.5, 0], [1, 0.8, 0]], atol=1e-6)
        np.testing.assert_allclose(xyz[:, 1], 0.65 + 0.15 * xyz[:, 0], atol=1e-6)
        self.assertTrue(np.all(np.diff(xyz[:, 0]) > 0), xyz)
        self.assertTrue(self.p.alive())

    def _settled(self):
        n = len(self.shown())
        time.sleep(0.5)
        return len(self.shown()) == n


class GoToFrame(AnimationCase):
    def test_frames_typed_on_standard_input(self):
        self.start(9)
        cases = [
            ("6", 6, ""),
            ("-4", -4, ""),                    # before the first key: the first shape
            ("  30 frames", 30, ""),           # beyond the last: the last shape
            ("six", None, "not a frame number"),
            ("7" * 150, None, "longer than 100 characters"),
            ("3", 3, ""),                      # nothing of the long line is left over
            ("9999999", 9999999, ""),          # the highest frames stay what was typed
        ]
        for line, frame, message in cases:
            prompts = self.p.stdout().count("frame ?\n")
            before = len(self.shown())
            self.menu("a", "g")
            self.assertTrue(wait_until(lambda: self.p.stdout().count("frame ?\n") > prompts),
                            self.p.stdout())
            self.write(line + "\n")
            if frame is None:
                self.assertTrue(wait_until(lambda: message in self.p.stdout()), line)
                time.sleep(0.5)
                self.assertEqual(self.shown()[before:], [], line)
            else:
                self.assertTrue(wait_until(lambda: frame in self.frames_shown()[before:]),
                                self.p.stdout())
                self.assert_shapes(self.shown()[before:])
        np.testing.assert_allclose(dict(self.shown())[-4], self.keys[0][1], atol=1e-6)
        np.testing.assert_allclose(dict(self.shown())[30], self.keys[-1][1], atol=1e-6)

    def test_end_of_input_at_the_prompt(self):
        self.start(9)
        self.menu("a", "g")
        self.assertTrue(self.p.wait_for_output("frame ?\n", TIMEOUT), self.p.stdout())
        self.p.proc.stdin.close()
        self.assertTrue(self.p.wait_for_output("end of input: frame unchanged", TIMEOUT),
                        self.p.stdout())
        # Playing still works afterwards; stepping ends at once without input.
        before = len(self.shown())
        self.menu("a", "s")
        self.assertTrue(wait_until(lambda: 9 in self.frames_shown()[before:]), self.p.stdout())
        self.assertTrue(self.p.alive())


class KeyShapes(AnimationCase):
    WINDOW2 = (slice(128, 505), slice(645, 1270))   # the time-curve window

    def key_lines(self):
        """Rows of window 2 crossed by a long horizontal line (the key
        shapes' marks), as (row, first column, last column) on the screen,
        one per line, top to bottom."""
        rows, cols = self.WINDOW2
        area = screenshot(self.server)[rows, cols].max(axis=2) > 60
        lines = []
        for r in range(area.shape[0]):
            lit = np.where(area[r])[0]
            if len(lit) > area.shape[1] // 2 and not (lines and lines[-1][0] >= r - 2):
                lines.append((r + rows.start, lit[0] + cols.start, lit[-1] + cols.start))
        return lines

    def test_deleting_the_middle_key_through_the_time_curve_window(self):
        self.start(9)
        self.menu("v", "w", "1")
        time.sleep(0.4)
        self.menu("a", "t")
        lines = wait_until(lambda: len(self.key_lines()) == 3 and self.key_lines())
        self.assertEqual(len(lines or []), 3, "three key marks expected in window 2")
        self.menu("a", "d")
        time.sleep(0.4)
        row, first, last = lines[1]
        xdotool(self.server, "mousemove", str(first + (last - first) // 5), str(row))
        time.sleep(0.2)
        xdotool(self.server, "click", "1")
        self.assertTrue(wait_until(lambda: len(self.key_lines()) == 2), "the key mark stays")
        # Played, the animation blends the two keys left, over the same
        # time curve.
        self.keys = [self.keys[0], self.keys[2]]
        xdotool(self.server, "mousemove", *map(str, WINDOW1))
        before = len(self.shown())
        self.menu("a", "p")
        self.assertTrue(wait_until(lambda: 9 in self.frames_shown()[before:]), self.p.stdout())
        self.assert_shapes(self.shown()[before:])

    def saved_records(self, name):
        """File > Save model as under that name, read back by the tests' reader."""
        models = os.path.join(self.server.project_root.name, "projects", "demo_prj", "prxenv")
        self.menu("f", "s")
        time.sleep(1)
        xdotool(self.server, "type", "--delay", "20", name)
        xdotool(self.server, "key", "Return")
        found = wait_until(lambda: [n[:-4] for n in os.listdir(models)
                                    if n.startswith(name) and n.endswith(".dyn")]
                           if os.path.isdir(models) else [])
        self.assertTrue(found, "nothing saved:\n" + self.p.stdout()[-1500:])
        time.sleep(0.5)
        return modelpair.decode(*modelpair.read(models, found[0]))[1]

    def test_moving_the_middle_key_by_a_typed_answer(self):
        """Move key shape with Transform > Keyboard input: the answer to
        "move shape ?" is added to the key's time position, which stays
        within [0, 1]. The model stays an Animation with its time curve and
        three keys, saved as such, and plays the blend of the moved keys."""
        for i, (answer, pos) in enumerate((("-0.2", 0.3), ("13", 1.0))):
            with self.subTest(answer=answer):
                self.start(20)
                self.menu("v", "w", "1")
                time.sleep(0.4)
                self.menu("a", "t")
                lines = wait_until(lambda: len(self.key_lines()) == 3 and self.key_lines())
                self.assertEqual(len(lines or []), 3, "three key marks expected in window 2")
                self.menu("t", "k")
                time.sleep(0.4)
                self.menu("a", "m")
                time.sleep(0.4)
                row, first, last = lines[1]
                xdotool(self.server, "mousemove", str(first + (last - first) // 5), str(row))
                time.sleep(0.2)
                xdotool(self.server, "click", "1")
                time.sleep(0.6)
                xdotool(self.server, "type", "--delay", "20", "--", answer)
                xdotool(self.server, "key", "Return")
                time.sleep(0.8)
                records = self.saved_records(f"moved{i}")
                root = records[0]
                self.assertEqual(root.oper, 8, "the model is no animation any more")
                self.assertEqual(records[root.link("Operator_nu")].oper, 9)
                keys, k = [], root.link("Target")
                while k is not None:
                    keys.append(records[k])
                    k = records[k].link("Next2")
                self.assertEqual([key.oper for key in keys], [0, 0, 0])
                np.testing.assert_allclose([key.pos for key in keys], [0, pos, 1], atol=1e-6)
                for key, (_, points) in zip(keys, self.keys):
                    np.testing.assert_allclose(key.points, points, atol=1e-6)
                if pos < 1:
                    # Played, the frames blend the keys at their new positions.
                    self.keys[1] = (pos, self.keys[1][1])
                    xdotool(self.server, "mousemove", *map(str, WINDOW1))
                    before = len(self.shown())
                    self.menu("a", "p")
                    self.assertTrue(wait_until(lambda: 20 in self.frames_shown()[before:]),
                                    self.p.stdout()[-1500:])
                    self.assert_shapes(self.shown()[before:])
                self.p.stop()

    def test_dragging_the_frame_line(self):
        self.start(9)
        self.menu("v", "w", "1")
        time.sleep(0.4)
        self.menu("a", "t")
        self.assertTrue(wait_until(lambda: len(self.key_lines()) == 3), "no time-curve window")
        rows, cols = self.WINDOW2
        area = screenshot(self.server)[rows, cols].max(axis=2) > 60
        upright = np.where(area.sum(axis=0) > area.shape[0] // 2)[0]
        self.assertTrue(len(upright), "no frame line")
        x = upright[0] + cols.start
        y = rows.start + area.shape[0] // 2
        # Button 1 on the frame line starts the drag, button 2 drags to the
        # right, button 1 keeps the frame reached.
        before = len(self.shown())
        xdotool(self.server, "mousemove", str(x), str(y))
        time.sleep(0.2)
        xdotool(self.server, "click", "1")
        time.sleep(0.4)
        xdotool(self.server, "mousedown", "2")
        for step in range(1, 7):
            xdotool(self.server, "mousemove", str(x + 40 * step), str(y))
            time.sleep(0.1)
        xdotool(self.server, "mouseup", "2")
        time.sleep(0.3)
        xdotool(self.server, "click", "1")
        self.assertTrue(wait_until(lambda: len(self.shown()) > before), self.p.stdout())
        dragged = self.shown()[before:]
        frames = [f for f, _ in dragged]
        self.assertEqual(frames, sorted(frames))
        self.assertGreater(frames[-1], 0)
        self.assert_shapes(dragged)
        # Kept: going on from there shows the next frames.
        time.sleep(0.5)
        self.assertEqual(self.frames_shown()[-1], frames[-1])


class Fields(AnimationCase):
    def label(self, name):
        labels = [line.split(" ", 2)[2] for line in self.p.stdout().splitlines()
                  if line.startswith(f"label {name} ")]
        return labels[-1] if labels else None

    def test_frame_typed_into_the_frame_field(self):
        self.start(9)
        self.assertTrue(wait_until(lambda: self.label("frame_field") == "0"), self.p.stdout())
        x, y = self.widget("frame_field")
        before = len(self.shown())
        xdotool(self.server, "mousemove", str(x), str(y))
        time.sleep(0.2)
        xdotool(self.server, "click", "1")
        time.sleep(0.3)
        xdotool(self.server, "type", "--delay", "20", "7")
        xdotool(self.server, "key", "Return")
        self.assertTrue(wait_until(lambda: 7 in self.frames_shown()[before:]), self.p.stdout())
        self.assert_shapes(self.shown()[before:])
        self.assertTrue(wait_until(lambda: self.label("frame_field") == "7"), self.p.stdout())

    def places(self, name):
        """Every place (x, y, width, height) X gave the widget, in order."""
        return [tuple(map(int, line.split()[2:6])) for line in self.p.stdout().splitlines()
                if line.startswith(f"widget {name} ")]

    def ink_runs(self, name):
        """The label's glyphs as drawn in the widget: within the field's
        plain box (the colour most of the widget has, inside its shadows),
        the runs of columns that hold a pixel of another colour, as (first
        column, width) left to right, and the width of the box."""
        x, y, w, h = self.places(name)[-1]
        area = screenshot(self.server)[y:y + h, x:x + w].astype(int)
        colours, counts = np.unique(area.reshape(-1, 3), axis=0, return_counts=True)
        ground = np.all(area == colours[np.argmax(counts)], axis=2)
        cols = np.where(ground.mean(axis=0) > 0.5)[0]
        rows = np.where(ground[:, cols[0]:cols[-1] + 1].mean(axis=1) > 0.5)[0]
        box = ground[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]
        inked = ~np.all(box, axis=0)
        runs, start = [], None
        for col, on in enumerate(list(inked) + [False]):
            if on and start is None:
                start = col
            elif not on and start is not None:
                runs.append((start, col - start))
                start = None
        return runs, box.shape[1]

    def go_to(self, frame):
        prompts = self.p.stdout().count("frame ?\n")
        self.menu("a", "g")
        self.assertTrue(wait_until(lambda: self.p.stdout().count("frame ?\n") > prompts),
                        self.p.stdout()[-1500:])
        self.write(f"{frame}\n")
        self.assertTrue(wait_until(lambda: self.label("frame_field") == str(frame)),
                        self.p.stdout()[-1500:])
        time.sleep(0.5)

    def test_the_widest_frame_is_drawn_whole(self):
        """The lowest frame that can be set, -10000000, is drawn with all its
        nine glyphs inside the field, each 0 as wide as the 0 the field shows
        at start: none is cut off at the field's edge."""
        self.start(9)
        self.assertTrue(wait_until(lambda: self.label("frame_field") == "0"), self.p.stdout())
        time.sleep(0.5)
        runs, _ = self.ink_runs("frame_field")
        self.assertEqual(len(runs), 1, runs)
        zero = runs[0][1]
        self.go_to(-10000000)
        runs, inner = self.ink_runs("frame_field")
        self.assertEqual(len(runs), 9, f"glyphs drawn: {runs}")
        self.assertEqual([w for _, w in runs[2:]], [zero] * 7, runs)
        # Clear of the border on both sides.
        self.assertGreater(runs[0][0], 0, runs)
        self.assertLess(runs[-1][0] + runs[-1][1], inner, runs)

    def test_the_tool_strip_stays_in_place_whatever_frame_is_shown(self):
        """Played and sent to frames of ever more digits, the frame field
        keeps the width it had at start, and the buttons right of it stay
        where they were under the pointer."""
        self.start(9)
        self.assertTrue(wait_until(lambda: self.label("frame_field") == "0"), self.p.stdout())
        # The first two on the field's row, the others on the strip's
        # second row, which the field's width may also rearrange.
        right = ("timecurve_button", "pan_button", "wire_button", "mirror_button")
        for name in ("frame_field",) + right:
            self.assertTrue(self.places(name), f"{name} not placed: {self.p.stdout()}")
        field = self.places("frame_field")[0]
        for name in right[:2]:
            self.assertGreater(self.places(name)[0][0], field[0] + field[2], name)
            self.assertEqual(self.places(name)[0][1], field[1], name)
        before = len(self.shown())
        self.menu("a", "p")
        self.assertTrue(wait_until(lambda: 9 in self.frames_shown()[before:]), self.p.stdout())
        # The last frame is shown for its while too; a key pressed then ends
        # the play, and is taken by it.
        time.sleep(0.3)
        for frame in (123456, 9999999, -10000000, 7):
            self.go_to(frame)
        for name in ("frame_field",) + right:
            self.assertEqual(len(set(self.places(name))), 1,
                             f"{name} moved: {self.places(name)}")

    def test_the_frame_field_refuses_what_is_no_frame(self):
        """Texts that are no frame are refused with a message, the frame in
        force shown again."""
        self.start(9)
        x, y = self.widget("frame_field")

        def typed(text):
            xdotool(self.server, "mousemove", str(x), str(y))
            time.sleep(0.2)
            xdotool(self.server, "click", "1")
            time.sleep(0.3)
            xdotool(self.server, "type", "--delay", "20", text)
            xdotool(self.server, "key", "Return")
            time.sleep(0.5)

        typed("9999")
        self.assertTrue(wait_until(lambda: self.label("frame_field") == "9999"), self.p.stdout())
        for text in ("abc", "12x", "2.5", "99999999"):
            with self.subTest(text=text):
                start = len(self.p.stdout())
                typed(text)
                self.assertTrue(wait_until(
                    lambda: f'not a frame number: "{text}"' in self.p.stdout()[start:]),
                    self.p.stdout()[start:])
                self.assertTrue(wait_until(lambda: self.label("frame_field") == "9999"))

    def test_wire_button_cycles_its_modes(self):
        self.start(9)
        x, y = self.widget("wire_button")
        # Evaluation is on at start: "triangles" is skipped for the
        # control polygon, and the mode after it is the first again.
        for want in ("patch bounds", "cont polygon", "iso lines", "patch bounds"):
            xdotool(self.server, "mousemove", str(x), str(y))
            time.sleep(0.1)
            xdotool(self.server, "click", "1")
            self.assertTrue(wait_until(lambda: self.label("wire_button") == want),
                            f"{want}: {self.label('wire_button')}")


class Sample(AnimationCase):
    """The example project's sample model, written by its own writer: the
    animated patch hangs on the first patch's In link."""
    programs = ("KURVO", "ANIM_PROBE", "KURVO_SAMPLE")

    def go_to(self, frame):
        prompts = self.p.stdout().count("frame ?\n")
        before = len(self.shown())
        self.menu("a", "g")
        self.assertTrue(wait_until(lambda: self.p.stdout().count("frame ?\n") > prompts),
                        self.p.stdout()[-1500:])
        self.write(f"{frame}\n")
        self.assertTrue(wait_until(lambda: frame in self.frames_shown()[before:]),
                        f"frame {frame} not shown:\n" + self.p.stdout()[-1500:])
        # The drawing has reached the screen once nothing changes any more.
        previous = None
        for _ in range(40):
            shot = screenshot(self.server)
            if previous is not None and np.array_equal(shot, previous):
                break
            previous = shot
            time.sleep(0.1)
        return self.shown()[before:], shot

    def test_go_to_frame_shows_the_blend_of_the_keys(self):
        r = self.server.run(KURVO_SAMPLE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.start("model", "sample")
        # Three key shapes (a flat sheet, one bulging up, one down) at the
        # time values of frames 1, 25 and 50.
        self.assertEqual([k[0] for k in self.keys], [0, 0.5, 1])
        self.assertEqual([k[0] for k in self.timecurve], [1, 25, 50])
        heights = [k[1][:, 2] / k[1][:, 3] for k in self.keys]
        self.assertAlmostEqual(max(heights[1]), 0.8, places=6)
        self.assertAlmostEqual(min(heights[2]), -0.5, places=6)
        x, y = self.widget("frame_field")
        field = (slice(y - 30, y + 30), slice(x - 80, x + 80))
        pictures = {}
        for frame in (25, 0, 50, 13, 37, 25):
            shown, shot = self.go_to(frame)
            self.assert_shapes(shown)
            shot = shot.copy()
            shot[field] = 0
            pictures.setdefault(frame, shot)
            if frame == 25:
                # The same frame again draws the same picture.
                np.testing.assert_array_equal(shot, pictures[25])
        for a, b in ((0, 25), (25, 50), (0, 50), (13, 37)):
            changed = np.any(pictures[a] != pictures[b], axis=2).sum()
            self.assertGreater(changed, 100, f"frames {a} and {b} look the same")


class Pace(AnimationCase):
    """Play shows each frame for at least 1/25 s, and a key press still
    ends it at once."""
    programs = ("KURVO", "ANIM_PROBE", "KURVO_SAMPLE")

    def times_shown(self, before, until, timeout=TIMEOUT):
        """When each new frame was first seen, watching the probe's output
        closely, until the frame until is shown or nothing new comes."""
        seen, end = {}, time.monotonic() + timeout
        count, changed = 0, time.monotonic()
        while time.monotonic() < end:
            now = time.monotonic()
            frames = self.frames_shown()[before:]
            for f in frames:
                seen.setdefault(f, now)
            if until in seen:
                break
            if len(frames) != count:
                count, changed = len(frames), now
            elif frames and now - changed > 1.0:
                break
            time.sleep(0.005)
        return seen

    def play_sample(self):
        """Animate > Play on the example project's sample model; the number
        of frames shown before."""
        r = self.server.run(KURVO_SAMPLE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.start("model", "sample")
        before = len(self.shown())
        self.menu("a", "p")
        return before

    def test_the_sample_plays_for_about_two_seconds(self):
        before = self.play_sample()
        seen = self.times_shown(before, 50)
        self.assertEqual(sorted(seen), list(range(1, 51)), self.p.stdout()[-1500:])
        # 49 frames after the first, each shown for 1/25 s at least.
        self.assertGreaterEqual(seen[50] - seen[1], 49 / 25 - 0.1)
        # Not slowed beyond what drawing needs either.
        self.assertLess(seen[50] - seen[1], 10)

    def test_a_key_press_ends_the_paced_play_early(self):
        before = self.play_sample()
        self.assertTrue(wait_until(lambda: 10 in self.frames_shown()[before:]), self.p.stdout())
        pressed = time.monotonic()
        xdotool(self.server, "key", "x")
        seen = self.times_shown(before, 50)
        frames = self.frames_shown()[before:]
        self.assertEqual(frames, list(range(1, frames[-1] + 1)))
        self.assertLess(frames[-1], 40, "the key press did not end the play")
        # No frame comes long after the key (the time includes xdotool's run).
        self.assertLess(max(seen.values()) - pressed, 1.0)
        # The program takes commands again.
        self.menu("a", "g")
        self.assertTrue(self.p.wait_for_output("frame ?\n", TIMEOUT), self.p.stdout())
        self.write("45\n")
        self.assertTrue(wait_until(lambda: 45 in self.frames_shown()), self.p.stdout())


class NoAnimation(AnimationCase):
    """kurvo itself on its default sphere, which has no animation."""

    def test_commands_without_an_animation(self):
        self.p = Program(self.server, [KURVO, "debug", "2"], stdin=subprocess.PIPE)
        self.addCleanup(self.p.stop)
        r = xdotool(self.server, "search", "--sync", "--onlyvisible", "--name", "^kurvo$")
        self.assertTrue(r.stdout.split(), "no kurvo window: " + self.p.stderr())
        time.sleep(1.5)
        self.menu("v", "w", "1")
        for keys in (("a", "p"), ("a", "g"), ("a", "s"), ("a", "r"), ("a", "l")):
            self.menu(*keys)
            time.sleep(0.3)
        self.assertTrue(wait_until(lambda: "shows no animation" in self.p.stdout()),
                        self.p.stdout())
        # Neither the prompt of Go to frame nor a wait on the input: the
        # program goes on.
        self.assertNotIn("frame ?", self.p.stdout())
        self.assertEqual(self.p.stdout().count("cb_play_animation : 1\n"), 1, self.p.stdout())
        # Fixed at frame 3, the sphere is an animation that Play runs.
        self.menu("a", "f")
        time.sleep(0.4)
        xdotool(self.server, "type", "--delay", "20", "3")
        xdotool(self.server, "key", "Return")
        time.sleep(0.5)
        self.menu("a", "g")
        self.assertTrue(self.p.wait_for_output("frame ?\n", TIMEOUT), self.p.stdout())
        self.write("3\n")
        time.sleep(0.5)
        self.assertTrue(self.p.alive(), self.p.stderr())


if __name__ == "__main__":
    unittest.main()

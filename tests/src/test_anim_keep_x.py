"""What the user made on an animated record is kept, driven as a user
drives it on the example project's sample model under a private X server:
a point of the animated patch moved at a frame and fixed as a key at
another frame; tag sets saved on the animated patch through frame changes
and through Save model as and Open model; Animate > Edit time curve on a
window whose record is no animation; the frame labels of the time-curve
window.

The evidence is what Help > Diagnostics > Print model of current window
prints, the info line's texts (traced with "debug 6"), the model files
written, read by the tests' own reader of the file layout, and the
screen."""
import os
import re
import subprocess
import time
import unittest

import numpy as np

from test_filemenu_x import info_texts
from test_undo_follow_x import RIGHT_PATCH, FollowCase
from xsession import wait_until

KURVO = os.environ.get("KURVO", "")
KURVO_SAMPLE = os.environ.get("KURVO_SAMPLE", "")
# The drawing area of window 2, at 1280x1024.
WINDOW2_AREA = (slice(128, 505), slice(637, 1271))
# The middle of the tool strip's "time curve" button, at 1280x1024.
TIME_CURVE_BUTTON_CENTRE = (637, 40)


def records(text):
    """The records of a printed model, in print order: (depth, operator,
    tag-set names, points as an array of rows x y z w)."""
    out = []
    for block in re.split(r"(?m)^(?=\s*(?:\d+ )?type \w+ operator)", text):
        m = re.match(r"\s*(\d+ )?type \w+ operator (\w+)", block)
        if not m:
            continue
        body = re.split(r"\n(?:Operator_nu|Target|Defcurves|Next|In|Next2|Trims):", block)[0]
        names = re.findall(r'(?m)^tag name "([^"]*)"', body)
        rows = re.findall(r"(?m)^\s*\d+\s+\d+\s+\d+: (\S+) (\S+) (\S+) (\S+)$", body)
        points = np.array([[float(v) for v in row] for row in rows]).reshape(-1, 4)
        out.append((int(m.group(1) or 0), m.group(2), names, points))
    return out


def summary(model):
    """A printed model as comparable lists."""
    return [(depth, oper, names, points.round(5).tolist())
            for depth, oper, names, points in model]


class SampleCase(FollowCase):
    """kurvo on the sample, its standard input a pipe for Go to frame, the
    info line's texts traced."""

    def start(self, *words):
        p = self.start_program([KURVO, *words], stdin=subprocess.PIPE)
        self.window = self.kurvo_window(p)
        time.sleep(1.5)
        self.p = p
        return p

    def start_sample(self):
        r = self.server.run(KURVO_SAMPLE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.start("f", "sample", "debug", "6")
        self.menu("v", "w", "1")

    def go_to(self, frame):
        prompts = self.p.stdout().count("frame ?\n")
        self.menu("a", "g")
        self.assertTrue(wait_until(lambda: self.p.stdout().count("frame ?\n") > prompts),
                        self.p.stdout()[-1500:])
        self.p.proc.stdin.write(f"{frame}\n")
        self.p.proc.stdin.flush()
        time.sleep(0.8)

    def printed(self):
        return records(self.tagged_model())

    def animation(self, model):
        """The one animated record of a printed model."""
        found = [r for r in model if r[1] == "Animation"]
        self.assertEqual(len(found), 1, [r[:3] for r in model])
        return found[0]

    def key_frames(self, model):
        """The frames of the time curve's keys."""
        curves = [r for r in model if r[1] == "NurbsTimecurve"]
        self.assertEqual(len(curves), 1, [r[:3] for r in model])
        return sorted(curves[0][3][:, 0].tolist())


class FixOnTheSample(SampleCase):
    """At frame 10 a middle point of the animated patch is moved by 0 0.2 0
    with keyboard input; Fix shape at frame 40 makes that shape the
    animated patch's key at frame 40: every record and key stays, the root
    stays a plain patch, and the moved point is what frame 40 shows, also
    after other frames."""

    def move_middle_point(self):
        self.menu("t", "k")
        self.menu("t", "m")
        self.click(*self.centre(RIGHT_PATCH))
        for value in ("0", "0.2", "0"):
            self.answer(value)
        time.sleep(0.8)

    def fix(self, frame):
        self.menu("a", "f")
        self.answer(str(frame))
        time.sleep(0.8)

    def test_the_key_lands_on_the_edited_animation(self):
        self.start_sample()
        start = self.printed()
        self.go_to(10)
        self.move_middle_point()
        moved = self.printed()
        edited = self.animation(moved)[3]
        self.assertFalse(np.allclose(edited, self.animation(start)[3]), "the move moved nothing")
        self.fix(40)
        fixed = self.printed()
        # One record more (the new key); the root is still a plain patch.
        self.assertEqual(len(fixed), len(moved) + 1, [r[:3] for r in fixed])
        self.assertEqual(fixed[0][1], "Nonoperator")
        self.assertEqual(self.key_frames(fixed), [1, 25, 40, 50])
        np.testing.assert_allclose(self.animation(fixed)[3], edited, atol=1e-5)
        # The key holds the shape: another frame, then 40 again.
        self.go_to(25)
        self.assertFalse(np.allclose(self.animation(self.printed())[3], edited, atol=1e-5))
        self.go_to(40)
        np.testing.assert_allclose(self.animation(self.printed())[3], edited, atol=1e-5)
        self.check_end()

    def test_nothing_selected_nothing_lost(self):
        """Fix shape at frame with no point selected: the sample's root
        would become an animation that takes the animated patch apart;
        nothing changes and the info line says why."""
        self.start_sample()
        start = self.printed()
        mark = len(self.p.stdout())
        self.fix(40)
        after = self.printed()
        self.assertEqual(summary(after), summary(start))
        self.assertTrue(any("select a point of the animated record" in t
                            for t in info_texts(self.p, mark)), info_texts(self.p, mark))
        self.check_end()


class TagSetsOnTheAnimation(SampleCase):
    """Every point of the sample selected, Edit > Save tags as "setC": the
    set is kept on all three objects through Save model as and Open model
    and through frame changes."""

    def carriers(self, model):
        return [r[1] for r in model if "setC" in r[2]]

    def test_a_saved_set_stays_on_the_animated_patch(self):
        self.start_sample()
        self.menu("e", "s", "a")
        self.menu("e", "v")
        self.answer("setC")
        time.sleep(0.5)
        saved = self.printed()
        self.assertEqual(self.carriers(saved), ["Nonoperator", "Sweep", "Animation"])
        self.save_as("kept")
        self.wait_pair("kept_p")
        in_file = [r for r in self.decoded("kept_p")
                   if any(t.name.rstrip(b"\0") == b"setC" for t in r.tags)]
        self.assertEqual(len(in_file), 3)
        self.open_model("kept")
        self.assertEqual(self.carriers(self.printed()), ["Nonoperator", "Sweep", "Animation"])
        for frame in (10, 40):
            self.go_to(frame)
            self.assertEqual(self.carriers(self.printed()),
                             ["Nonoperator", "Sweep", "Animation"], f"frame {frame}")
        self.check_end()


class TimeCurveOnTheSample(SampleCase):
    """Animate > Edit time curve and the tool strip's "time curve" button
    on the sample, whose window record (the first patch) is no animation:
    nothing is edited and the info line says why."""

    def test_edit_time_curve_says_why_not(self):
        self.start_sample()
        mark = len(self.p.stdout())
        self.menu("a", "t")
        time.sleep(0.5)
        texts = info_texts(self.p, mark)
        self.assertTrue(any("no animation" in t for t in texts), self.p.stdout()[mark:][-3000:])
        mark = len(self.p.stdout())
        self.click(*TIME_CURVE_BUTTON_CENTRE)
        texts = info_texts(self.p, mark)
        self.assertTrue(any("no animation" in t for t in texts), self.p.stdout()[mark:][-3000:])
        self.check_end()



class TimeCurveLabels(SampleCase):
    """kurvo's sphere fixed at frames 1 and 20, its time curve edited in
    window 2: with the current frame at either end of the range its label
    shows whole between the curve's top and bottom lines, and nothing else (no other label, no
    line) is drawn where it stands. The label is found as what changes
    against frame 10, less the frame lines."""

    def shot(self, frame):
        self.go_to(frame)
        return self.settled(WINDOW2_AREA).astype(int)

    def test_the_current_frame_label_inside_and_apart(self):
        self.start("debug", "4")
        self.menu("v", "w", "1")
        self.menu("a", "f")
        self.answer("1")
        time.sleep(0.5)
        self.drag_point("m", self.wire_point(), 30, -20)
        self.menu("a", "f")
        self.answer("20")
        time.sleep(0.5)
        self.menu("a", "t")
        time.sleep(0.8)
        middle = self.shot(10)
        height, width = middle.shape[:2]
        # The key lines at time values 0 and 1 cross the window.
        across = np.nonzero(np.any(middle != 0, axis=2).sum(axis=1) > width // 2)[0]
        first_line, last_line = across.min(), across.max()
        for frame in (1, 20):
            shot = self.shot(frame)
            inked = np.any(shot != 0, axis=2)
            changed = np.any(shot != middle, axis=2)
            # The frame lines change whole columns.
            lines = changed.sum(axis=0) > height // 2
            label = changed & inked & ~lines[np.newaxis, :]
            rows, cols = np.nonzero(label)
            self.assertTrue(len(rows), f"frame {frame}: no label")
            top, bottom, left, right = rows.min(), rows.max(), cols.min(), cols.max()
            # Whole, inside the window and between the top and bottom key
            # lines: the window's edge lies close above the top one.
            self.assertTrue(first_line < top and bottom < last_line and 0 < left and
                            right < width - 1,
                            f"frame {frame}: the label at rows {top}-{bottom}, columns "
                            f"{left}-{right} leaves rows {first_line}-{last_line} of the curve")
            box = (slice(top, bottom + 1), slice(left, right + 1))
            others = inked[box] & ~label[box]
            self.assertFalse(others.any(), f"frame {frame}: something else drawn on the label "
                                           f"at rows {top}-{bottom}, columns {left}-{right}")
        self.check_end()

if __name__ == "__main__":
    unittest.main()

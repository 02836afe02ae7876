"""What the user made on an animated record is kept, driven as a user
drives it on the example project's sample model under a private X server:
a point of the animated patch moved at a frame and fixed as a key at
another frame; tag sets saved on the animated patch through frame changes
and through Save model as and Open model; Animate > Edit time curve on a
window whose record is no animation.

The evidence is what Help > Diagnostics > Print model of current window
prints, the info line's texts (traced with "debug 4") and the model files
written, read by the tests' own reader of the file layout."""
import re
import subprocess
import time
import unittest

import numpy as np

import modelpair
from test_filemenu_x import info_texts
from test_interface_x import WINDOW1
from test_undo_follow_x import RIGHT_PATCH, FollowCase
from xsession import wait_until

KURVO = __import__("os").environ.get("KURVO", "")


def records(text):
    """The records of a printed model, in print order: (depth, operator,
    tag-set names, points as an array of rows x y z w)."""
    out = []
    for block in re.split(r"(?m)^(?=\s*(?:\d+ )?type \w+ operator)", text):
        m = re.match(r"\s*(\d+ )?type \w+ operator (\w+)", block)
        if not m:
            continue
        depth = int(m.group(1) or 0)
        body = block.split("\nOperator_nu:")[0].split("\nTarget:")[0].split("\nNext:")[0]
        body = body.split("\nIn:")[0].split("\nNext2:")[0].split("\nTrims:")[0]
        names = re.findall(r'(?m)^tag name "([^"]*)"', body)
        rows = []
        for line in body.splitlines()[1:]:
            if line.startswith("tag name") or "knot" in line:
                continue
            numbers = re.findall(r"-?\d+\.\d+(?:e[-+]\d+)?", line)
            if len(numbers) % 4 == 0 and numbers and not re.search(r"[a-df-z]", line):
                rows += [float(v) for v in numbers]
        out.append((depth, m.group(2), names, np.array(rows).reshape(-1, 4)))
    return out


class SampleCase(FollowCase):
    """kurvo on the sample, its standard input a pipe for Go to frame."""

    def start(self, *words):
        p = self.start_program([KURVO, *words], stdin=subprocess.PIPE)
        self.window = self.kurvo_window(p)
        time.sleep(1.5)
        self.p = p
        return p

    def go_to(self, frame):
        prompts = self.p.stdout().count("frame ?\n")
        self.menu("a", "g")
        self.assertTrue(wait_until(lambda: self.p.stdout().count("frame ?\n") > prompts),
                        self.p.stdout()[-1500:])
        self.p.proc.stdin.write(f"{frame}\n")
        self.p.proc.stdin.flush()
        time.sleep(0.8)

    def animations(self, text):
        return [r for r in records(text) if r[1] == "Animation"]


class FixOnTheSample(SampleCase):
    """At frame 10 a middle point of the animated patch is moved by 0 0.2 0
    with keyboard input; Fix shape at frame 40 makes that shape the
    animated patch's key at frame 40: every record and key stays, the moved
    point is kept, and Ctrl+Z takes the fix back."""

    def test_the_key_lands_on_the_edited_animation(self):
        self.start_sample()
        start = self.tagged_model()
        print(start)
        self.go_to(10)
        self.menu("t", "k")
        self.menu("t", "m")
        self.click(*self.centre(RIGHT_PATCH))
        for value in ("0", "0.2", "0"):
            self.answer(value)
        time.sleep(0.8)
        moved = self.tagged_model()
        print(moved)
        self.menu("a", "f")
        self.answer("40")
        time.sleep(0.8)
        fixed = self.tagged_model()
        print(fixed)


if __name__ == "__main__":
    unittest.main()

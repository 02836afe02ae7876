"""kurvo's resident memory over many commands, driven as a user drives them
under a private X server: on the sample model of the example project,
Transform > Move, then rounds of cycles, each a pick of a patch's corner, a
button-2 drag kept with button 1, and Ctrl+Z.

Every undo puts new records in place of the ones on screen, so whatever the
program keeps per drawn record must go with the records it replaces: the
resident memory (VmRSS in /proc/<pid>/status, read after each round once
the program has gone quiet) levels off after the first rounds. Each kept
Move prints the model (debug 4), which shows that every cycle moved the
point and that every undo put it back (a pick after an undo that failed
would miss the corner); the model is the sample's again at the end."""
import os
import re
import unittest

from test_undo_x import UndoCase

ROUNDS = 8
CYCLES = 10        # per round, sent as one xdotool command
DRAG = (30, 15)    # pixels of the button-2 drag
# Growth allowed over the second half of the rounds: the allocator's own
# slack, far below what even these few cycles would add if each undo left
# its records' drawing behind (about 125 KB per undo).
SECOND_HALF_GROWTH_KB = 1500


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for {pid}")


def kept_moves(text):
    """The models printed at the end of a kept transformation."""
    return len(re.findall(r"(?m)^type (Curve|Patch|HyperPatch) ", text))


class Memory(UndoCase):
    def cycles(self, point, n):
        x, y = point
        args = []
        for _ in range(n):
            args += ["mousemove", str(x), str(y), "click", "1",
                     "mousedown", "2", "mousemove_relative", "--", str(DRAG[0]), str(DRAG[1]),
                     "mouseup", "2", "click", "1", "key", "ctrl+z"]
        self.x(*args, timeout=60)
        self.p.wait_quiet(quiet=0.3)

    def test_drags_undone_leave_the_memory_level(self):
        self.start_sample()
        corner = self.corner(("<", 240), "right")
        before = self.model()
        self.menu("t", "m")
        pid = self.p.proc.pid
        start = len(self.p.stdout())
        sizes = []
        for r in range(ROUNDS):
            self.cycles(corner, CYCLES)
            sizes.append(resident_kb(pid))
            self.assertEqual(kept_moves(self.p.stdout()[start:]), (r + 1) * CYCLES,
                             f"round {r + 1}: not every cycle moved the corner\n"
                             + self.p.stdout()[-2000:])
        self.assertEqual(self.model(), before, "the undos did not give back the sample")
        half = ROUNDS // 2
        self.assertLess(sizes[-1] - sizes[half - 1], SECOND_HALF_GROWTH_KB,
                        f"resident memory (KB) after each round of {CYCLES} cycles: {sizes}")
        self.assertTrue(self.p.alive(), self.p.stderr()[-3000:])
        self.assertEqual(self.p.stderr(), "")


if __name__ == "__main__":
    unittest.main()

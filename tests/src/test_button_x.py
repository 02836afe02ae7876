"""The custom buttons under a private X server: the probe's board of buttons is
clicked and typed into with xdotool; the callbacks and the probe's answers
on standard output tell what the buttons did."""
import os
import re
import subprocess
import time
import unittest

from xsession import OutputFile, XCase, XServer, terminate, xdotool

PROBE = os.environ.get("BUTTON_PROBE", "")
TIMEOUT = 15


class Probe:
    def __init__(self, server, *words):
        self.server = server
        self.out = OutputFile()
        self.proc = subprocess.Popen([PROBE, *words], env=server.env(), stdin=subprocess.PIPE,
                                     stdout=self.out.writer, stderr=subprocess.STDOUT, text=True)
        self.out.started()
        self.read_from = 0
        try:
            self.wait_for(r"^ready$")
        except BaseException:
            # The caller gets no probe to stop: stop it here.
            self.stop()
            raise
        self.sizes = {}
        for m in re.finditer(r"^size (\S+) (.*)$", self.text(), re.M):
            w, h, hm, lh, pw, ph, win = map(int, m.group(2).split())
            self.sizes[m.group(1)] = dict(w=w, h=h, hm=hm, lh=lh, pw=pw, ph=ph, win=win)

    def text(self):
        return self.out.text()

    def wait_for(self, pattern, timeout=TIMEOUT):
        """The first line after the last match that matches pattern."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            tail = self.text()[self.read_from:]
            m = re.search(pattern, tail, re.M)
            if m:
                self.read_from += tail.index(m.group(0)) + len(m.group(0))
                return m
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"no {pattern!r} in output:\n{self.text()}")

    def ask(self, line, pattern):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.wait_for(pattern)

    def new_lines(self, settle=0.5):
        """Lines printed since the last match, after the events settle."""
        time.sleep(settle)
        tail = self.text()[self.read_from:]
        self.read_from += len(tail)
        return [l for l in tail.splitlines() if l]

    def xdotool(self, *args):
        xdotool(self.server, *args)

    def click(self, name, x=None, y=None, button=1):
        s = self.sizes[name]
        x = s["hm"] + 3 if x is None else x
        y = s["h"] // 2 if y is None else y
        self.xdotool("mousemove", "--window", str(s["win"]), str(x), str(y))
        self.xdotool("click", str(button))

    def label(self, name, expected):
        """Polls until the button's label is expected; returns the answer."""
        end = time.monotonic() + TIMEOUT
        while True:
            m = self.ask(f"get {name}", rf"^label {name} (.*) editing (\d) depth (\d)$")
            if m.group(1) == expected or time.monotonic() > end:
                return m.group(1), int(m.group(2)), int(m.group(3))
            time.sleep(0.1)

    def states(self):
        m = self.ask("states", r"^states (.*)$")
        return dict((k, int(v)) for k, v in (p.split("=") for p in m.group(1).split()))

    def stop(self):
        terminate(self.proc)
        self.out.close()


class ButtonCase(XCase):
    programs = ("BUTTON_PROBE",)
    words = ()

    def setUp(self):
        super().setUp()
        self.p = Probe(self.server, *self.words)
        self.addCleanup(self.p.stop)


class Sizes(ButtonCase):
    def test_margins_preferred_size_and_minimum(self):
        s = self.p.sizes
        push = s["push"]
        # shadowThickness 2: horizontal margin trunc(3.7 * 2), height label + 2 + 8.
        self.assertEqual(push["hm"], 7)
        self.assertEqual(push["ph"], push["lh"] + 10)
        self.assertEqual((push["w"], push["h"]), (push["pw"], push["ph"]))
        # An empty label takes the last label height measured.
        self.assertEqual(s["empty"]["lh"], s["push"]["lh"])
        self.assertGreater(s["empty"]["lh"], 0)
        # Asked for 1 x 1, a button keeps 16 x 10.
        self.assertEqual((s["tiny"]["w"], s["tiny"]["h"]), (16, 10))

    def test_state_operations_only_for_plain_buttons(self):
        cases = [  # button, state asked, returned, state read back
            ("push", 1, 1, 1),
            ("push", 0, 1, 0),
            ("edit", 1, 0, 0),
            ("board", 1, 0, 0),
        ]
        for name, value, returned, read in cases:
            with self.subTest(name=name, value=value):
                m = self.p.ask(f"state {name} {value}", rf"^state {name} (\d) (\d)$")
                self.assertEqual((int(m.group(1)), int(m.group(2))), (returned, read))


class Actions(ButtonCase):
    def test_press_and_release_by_action_type(self):
        # button, callback lines of one click, state after the click; a
        # loop-latched button is popped up by the main loop before the release.
        cases = [
            ("push", ["arm push 1 push", "activate push 1 push"], 1),
            ("latch0", ["arm latch0 1 redraw", "activate latch0 1 redraw"], 1),
            ("latch1", ["arm latch1 1 loop", "activate latch1 0 loop"], 0),
            ("latch2", ["arm latch2 1 view", "activate latch2 1 view"], 1),
            ("toggle", ["arm toggle 1 toggle", "activate toggle 1 toggle"], 1),
            ("toggle", ["arm toggle 0 toggle", "activate toggle 0 toggle"], 0),
            ("other", ["arm other 0 other", "activate other 0 other"], 0),
        ]
        for name, lines, state in cases:
            with self.subTest(name=name, lines=lines):
                self.p.click(name)
                self.p.wait_for(re.escape(lines[-1]))
                self.assertEqual(self.p.states()[name], state)

    def test_latch_slots_pop_up_only_on_their_own_release(self):
        for name in ("latch0", "latch2"):
            self.p.click(name)
            self.p.wait_for(f"activate {name} 1")
        # The main loop's slot 1 and a slot beyond the three leave them down.
        for slot in ("1", "3", "-1"):
            self.p.ask(f"release {slot}", f"released {slot}")
        st = self.p.states()
        self.assertEqual((st["latch0"], st["latch2"]), (1, 1))
        self.p.ask("release 0", "released 0")
        st = self.p.states()
        self.assertEqual((st["latch0"], st["latch2"]), (0, 1))
        self.p.ask("release 2", "released 2")
        self.assertEqual(self.p.states()["latch2"], 0)

    def test_loop_latch_without_arm_callback_waits_for_a_press(self):
        self.p.click("latch1bare")
        self.p.wait_for("activate latch1bare 1")
        # The release set the pressed flag again: the next loop turn pops it.
        self.p.xdotool("mousemove", "--window", str(self.p.sizes["push"]["win"]), "1", "1")
        end = time.monotonic() + TIMEOUT
        while self.p.states()["latch1bare"] != 0 and time.monotonic() < end:
            time.sleep(0.1)
        self.assertEqual(self.p.states()["latch1bare"], 0)

    def test_presses_outside_the_face_or_other_buttons_do_nothing(self):
        # The shadow strip left of the face, below it, and button 3 inside.
        s = self.p.sizes["push"]
        self.p.click("push", x=2, y=s["h"] // 2)
        self.p.click("push", x=s["hm"] + 3, y=s["h"] - 1)
        self.p.click("push", button=3)
        self.assertEqual(self.p.new_lines(), [])
        self.assertEqual(self.p.states()["push"], 0)


class Editing(ButtonCase):
    def test_typing_into_an_edit_button(self):
        self.p.click("edit")
        self.p.wait_for("arm edit 1 12.5")
        # The release of the click that began editing does not activate.
        self.assertEqual(self.p.label("edit", "12.5"), ("12.5", 1, 1))
        self.assertEqual(self.p.new_lines(), [])
        steps = [  # keys, label after them
            (["7"], "7"),               # the first character replaces the label
            (["9"], "79"),              # the next is inserted after it
            (["Left", "Left", "Left"], "79"),  # the cursor stops at 0
            (["BackSpace"], "9"),       # at 0 it removes the first character
            (["Right", "Right", "x"], "9x"),   # and stops at the end
            (["Left", "Delete"], "9"),
            (["Escape"], ""),
            (["4", "2"], "42"),
        ]
        for keys, label in steps:
            with self.subTest(keys=keys):
                self.p.xdotool("key", *keys)
                self.assertEqual(self.p.label("edit", label)[0], label)
        self.p.xdotool("key", "Return")
        self.p.wait_for("activate edit 1 42")
        self.assertEqual(self.p.label("edit", "42"), ("42", 0, 0))

    def test_click_while_editing_ends_editing(self):
        self.p.click("edit")
        self.p.wait_for("arm edit")
        self.p.click("edit")
        self.p.wait_for("activate edit 1 12.5")
        self.assertEqual(self.p.label("edit", "12.5"), ("12.5", 0, 0))

    def test_destroying_a_button_being_edited_twice_frees_its_input_window(self):
        self.assertEqual(int(self.p.ask("edit edit2 abc", r"^edit (\d)$").group(1)), 1)
        self.assertEqual(int(self.p.ask("edit edit2 abcd", r"^edit (\d)$").group(1)), 1)
        self.assertEqual(self.p.label("edit2", "abcd"), ("abcd", 1, 1))
        self.assertEqual(int(self.p.ask("destroy edit2", r"^destroyed (\d)$").group(1)), 0)
        # Keys and clicks later go where the server sends them: no error.
        self.p.xdotool("key", "a")
        self.p.click("push")
        self.p.wait_for("activate push 1")
        self.assertNotIn("BadWindow", self.p.text())
        self.assertIsNone(self.p.proc.poll())


class Fonts(unittest.TestCase):
    cases = [  # screen, words, font name traced, label margin
        ((1280, 1024), [], "-adobe-helvetica-medium-r-normal--18-180-75-75-p-98-iso8859-1", 8),
        ((1024, 768), [], "-adobe-helvetica-bold-r-normal--14-100-100-100-p-82-iso8859-1", 5),
        ((1024, 768), ["font", "fixed"], "fixed", 5),
        ((1280, 1024), ["font", "no-such-font"], "no-such-font", 8),
    ]

    def test_default_font_by_screen_and_option(self):
        for screen, words, name, margin in self.cases:
            with self.subTest(screen=screen, words=words):
                with XServer(*screen) as server:
                    p = Probe(server, "debug", "2", *words)
                    try:
                        out = p.text()
                        self.assertIn(f'get_yb_default_font : name "{name}"\n', out)
                        self.assertIn(f"margin {margin}\n", out)
                        listed = server.run("xlsfonts", "-fn", name)
                        found = name in listed.stdout
                        missing = f'get_yb_default_font: font "{name}" not found\n'
                        self.assertEqual(missing in out, not found)
                        # Buttons work with the fallback font too.
                        p.click("push")
                        p.wait_for("activate push 1")
                    finally:
                        p.stop()


class Drawing(ButtonCase):
    def test_face_moves_onto_its_shadow_when_set(self):
        s = self.p.sizes["push"]
        yellow, black = (255, 255, 0), (0, 0, 0)
        corner = (2, 2)                                    # left of the raised face
        face_end = (s["w"] - 5, s["h"] - 5)                # last pixel of the raised face
        shadow = (s["w"] - 2, s["h"] - 2)                  # drop shadow
        def pixel(x, y):
            m = self.p.ask(f"pixel push {x} {y}", r"^pixel (\d+) (\d+) (\d+)$")
            return tuple(map(int, m.groups()))
        background = pixel(*corner)
        self.assertNotIn(background, (yellow, black))
        self.assertEqual(pixel(*face_end), yellow)
        self.assertEqual(pixel(*shadow), black)
        self.p.ask("state push 1", r"^state push 1 1$")
        self.assertEqual(pixel(*corner), yellow)
        self.assertEqual(pixel(*face_end), black)
        self.assertEqual(pixel(*shadow), black)
        self.p.ask("state push 0", r"^state push 1 0$")
        self.assertEqual(pixel(*corner), background)
        self.assertEqual(pixel(*face_end), yellow)


if __name__ == "__main__":
    unittest.main()

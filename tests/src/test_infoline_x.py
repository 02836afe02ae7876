"""What the info line says while a user works, under a private X server:
the prompt a command puts up when it is armed, and a refusal (a typed text,
a name, a file that is not taken) that stays until the user's next accepted
action or the next command's prompt replaces it. The texts the program
traces as it shows them (debug word 2) are the evidence."""
import os
import re
import time
import unittest

import numpy as np

from test_filemenu_x import FileMenuCase
from test_interface_x import WINDOW1
from test_ops_x import FRAME_FIELD
from test_transform_x import TransformCase
from test_undo_x import KURVO_SAMPLE, TYPE_MENUS, UndoCase
from xsession import wait_until


def shown(p, start=0):
    """The texts put into the info line since start, in order."""
    return re.findall(r'(?m)^set_info_text : "(.*)"$', p.stdout()[start:])


class Refusals(FileMenuCase):
    def type_into_frame_field(self, text):
        self.x("mousemove", *map(str, FRAME_FIELD), "click", "1")
        time.sleep(0.3)
        self.answer(text)

    def project_dialog(self, key, title, name):
        self.menu("f", "p", key)
        self.assertTrue(wait_until(lambda: self.dialog(title)), "no project dialog")
        self.answer(name)

    def open_model(self, name):
        self.menu("f", "o")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...")), "no open dialog")
        self.answer(name)

    def test_a_refusal_goes_at_the_next_accepted_action(self):
        """Each refusal is said in the info line and stays while nothing is
        taken; the next action that is taken (a frame set, a project chosen,
        a model opened) takes it away."""
        p = self.start("debug", "2")
        self.save_as("good")
        self.wait_pair("good_p")
        # A pair whose header is cut short: listed, but not loaded.
        for suffix in (".enn", ".dyn"):
            with open(os.path.join(self.models(), "broken_p" + suffix), "wb") as f:
                f.write(b"\0\0\0\1")
        cases = [
            ("frame field", lambda: self.type_into_frame_field("12x"), "not a frame number",
             lambda: self.type_into_frame_field("5")),
            ("project", lambda: self.project_dialog("n", "New project...", "../outside"),
             "project name", lambda: self.project_dialog("c", "Choose project...", "demo")),
            ("open", lambda: self.open_model("broken"), "not loaded",
             lambda: self.open_model("good")),
        ]
        for name, refuse, reason, accept in cases:
            with self.subTest(name=name):
                start = len(p.stdout())
                refuse()
                self.assertTrue(wait_until(lambda: any(reason in t for t in shown(p, start))),
                                "the refusal is not shown:\n" + p.stdout()[start:][-1500:])
                refusal = shown(p, start)[-1]
                self.assertIn(reason, refusal)
                # Nothing taken meanwhile: the pointer moved, a window made
                # current. The refusal stays.
                self.x("mousemove", *map(str, WINDOW1), "click", "1")
                time.sleep(0.5)
                self.assertEqual(shown(p, start)[-1], refusal)
                start = len(p.stdout())
                accept()
                self.assertTrue(wait_until(lambda: shown(p, start)[-1:] == [" "]),
                                f"the refusal stayed after the accepted action: {shown(p, start)}")
                for title in ("New project...", "Choose project...", "Open model..."):
                    self.assertIsNone(self.dialog(title))
        self.assertTrue(p.alive())


class Prompts(TransformCase):
    def test_each_transformation_armed_says_what_it_expects(self):
        """Move, Rotate, Scale and Move key shape each put up a prompt of
        their own when armed, replacing the text of the command before; with
        Keyboard input the prompt says that numbers are asked."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        prompts = {}
        for keys, word in ((("t", "m"), "move"), (("t", "r"), "rotate"), (("t", "s"), "scale"),
                           (("a", "m"), "key shape")):
            with self.subTest(command=word):
                # Curve > Reverse direction: a text of another command.
                self.menu("c", "v")
                before = shown(p)[-1]
                start = len(p.stdout())
                self.menu(*keys)
                self.assertTrue(wait_until(lambda: shown(p, start)), "nothing shown")
                prompt = shown(p, start)[-1]
                self.assertNotEqual(prompt, before)
                self.assertIn(word, prompt)
                prompts[word] = prompt
        self.assertEqual(len(set(prompts.values())), 4, prompts)
        # Keyboard input switched on while Move is armed: the prompt follows.
        self.menu("t", "m")
        self.assertEqual(shown(p)[-1], prompts["move"])
        self.menu("t", "k")
        typed = shown(p)[-1]
        self.assertIn("move", typed)
        self.assertNotEqual(typed, prompts["move"])
        self.menu("c", "v")
        self.menu("t", "m")
        self.assertEqual(shown(p)[-1], typed)

    def test_multiply_and_sketch_say_what_they_expect(self):
        """Transform > Multiply, a click on the object: the copy's prompt is
        put up and stays. Move armed to drag the copy, then Finish multiply:
        while its questions are asked the info line speaks of them, not of
        the Move; a factor below 2 gives up and the questions' text goes.
        Curve > Sketch curve puts up its own prompt, and a click in the
        model window, which takes no strokes, says where they go."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        self.command_on_wire("t", "u")
        copy = shown(p)[-1]
        self.assertTrue(copy.startswith("multiply: Move, pick the copy on one of its curves or edges"),
                        shown(p)[-3:])
        self.menu("t", "m")
        self.assertTrue(shown(p)[-1].startswith("move:"))
        self.menu("t", "f")
        asking = shown(p)[-1]
        self.assertTrue(asking.startswith("multiply:"), asking)
        self.assertNotEqual(asking, copy)
        self.answer("1")
        self.assertTrue(p.wait_for_output("the copy is removed"))
        time.sleep(0.3)
        self.assertNotIn(shown(p)[-1], (asking, copy))
        self.menu("c", "k")
        self.assertTrue(shown(p)[-1].startswith("sketch:"), shown(p)[-3:])
        # A click in the model window (window 3) starts no stroke: it says
        # where strokes go.
        start = len(p.stdout())
        self.x("mousemove", "200", "700", "click", "1")
        self.assertTrue(wait_until(lambda: [t for t in shown(p, start) if "no stroke" in t]),
                        p.stdout()[start:][-1500:])

    def test_refusals_of_commands_reach_the_info_line(self):
        """What a command refuses is said in the info line, not on
        standard output alone: a click on the model while a typed Move waits
        for its numbers, a multiply finished with a factor of 1, and Animate >
        Load key shape on a window that shows no animation."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)

        def click_during_typed_move():
            self.menu("t", "k")
            self.command_on_wire("t", "m")
            self.x("click", "1")

        def multiply_by_one():
            self.menu("t", "k")
            self.command_on_wire("t", "u")
            self.menu("t", "f")
            self.answer("1")

        cases = [("typed move", click_during_typed_move, "a transformation is running"),
                 ("multiply by 1", multiply_by_one, "the copy is removed"),
                 ("key shape", lambda: self.menu("a", "l"), "shows no animation")]
        for name, act, reason in cases:
            with self.subTest(command=name):
                start = len(p.stdout())
                act()
                self.assertTrue(wait_until(lambda: any(reason in t for t in shown(p, start))),
                                f"not in the info line: {shown(p, start)}")
                self.x("key", "Escape")
                self.menu("c", "v")
        self.assertTrue(p.alive())

    def test_a_command_of_many_picks_keeps_its_prompt(self):
        """Points > Add point drags each new point at once and then waits for
        the next click: its prompt stays for that click."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        start = len(p.stdout())
        self.menu("p", "a")
        prompt = shown(p, start)[-1]
        self.assertIn("click", prompt)
        self.x("mousemove", *map(str, self.wire_point()), "click", "1")
        time.sleep(0.5)
        self.x("click", "3")
        time.sleep(0.5)
        self.assertEqual(shown(p)[-1], prompt)

    def test_an_accepted_answer_brings_the_prompt_back(self):
        """A typed Move: a refused answer is said in the info line; the next
        answer taken puts the Move's prompt back in its place."""
        p = self.start("debug", "2")
        self.x("mousemove", *map(str, WINDOW1), "click", "1")
        time.sleep(0.5)
        self.menu("t", "k")
        self.menu("t", "m")
        prompt = shown(p)[-1]
        self.x("mousemove", *map(str, self.wire_point()), "click", "1")
        time.sleep(0.5)
        start = len(p.stdout())
        self.answer("abc")
        self.assertTrue(wait_until(lambda: any("refused" in t for t in shown(p, start))))
        start = len(p.stdout())
        self.answer("0.1")
        self.assertTrue(wait_until(lambda: shown(p, start)[-1:] == [prompt]),
                        f"after the accepted answer: {shown(p, start)}")
        self.answer("0")
        self.answer("0")
        time.sleep(0.5)
        self.assertEqual(shown(p)[-1], prompt)


class NoSweep(UndoCase):
    """The sweep's commands and Reverse trims on the sample, whose model is
    a trimmed patch and no sweep, its trims not edited: Insert contour and
    Reverse trims say why they do nothing, the printed model and the
    windows' set-up stay as they were, and neither takes an undo step (the
    Ctrl+Z after them takes back the move before them); the scale and twist
    curves are made and edited, and the info line says that the patch does
    not follow them."""

    def start_sample_speaking(self):
        r = self.server.run(KURVO_SAMPLE)
        self.assertEqual(r.returncode, 0, r.stderr)
        p = self.start("f", "sample", "debug", "2")
        self.menu("v", "w", "1")
        return p

    def set_up_shown(self):
        return [self.settled(region) for region in TYPE_MENUS]

    def test_each_says_why_and_changes_nothing(self):
        p = self.start_sample_speaking()
        left = self.corner(("<", 240), "right")

        def keyboard_insert():
            self.menu("t", "k")
            self.menu("s", "s", "i")
            self.menu("t", "k")

        cases = [
            ("Insert contour", lambda: self.menu("s", "s", "i"),
             "insert contour: the model is no sweep"),
            ("Insert contour, keyboard input", keyboard_insert,
             "insert contour: the model is no sweep"),
            ("Reverse trims", lambda: self.menu("s", "r"), "reverse trims: no trims are edited"),
        ]

        def refused(name, run, reason):
            def step():
                with self.subTest(command=name):
                    set_up = self.set_up_shown()
                    start = len(p.stdout())
                    run()
                    self.assertTrue(wait_until(lambda: any(reason in t for t in shown(p, start))),
                                    f"{name}: not said why: {shown(p, start)}")
                    self.assertIn(reason, shown(p, start)[-1])
                    self.assertNotIn('map_str "question_menu"', p.stdout()[start:],
                                     f"{name}: asked a question it can only refuse")
                    now = self.set_up_shown()
                    self.assertTrue(all(np.array_equal(a, b) for a, b in zip(set_up, now)),
                                    f"{name}: the windows' set-up changed")
            return (step, 0)

        self.walk_back([lambda: self.drag_point("m", left, 40, 20)]
                       + [refused(*case) for case in cases])

    def test_scale_and_twist_curve_say_that_the_shape_does_not_follow(self):
        """Scale curve and Twist curve make their curve on the patch too (it
        is kept with the model), and the info line says that the patch's
        shape does not follow it; pressed again, its editing ends, and
        pressed once more it is edited again, which is said too."""
        p = self.start_sample_speaking()
        for name, keys in (("scale curve", ("s", "s", "c")), ("twist curve", ("s", "s", "w"))):
            for press, said in ((1, "made"), (2, None), (3, "edited")):
                with self.subTest(command=name, press=press):
                    before = self.model()
                    start = len(p.stdout())
                    self.menu(*keys)
                    self.assertNotEqual(self.model(), before, "the press changed nothing")
                    if said:
                        self.assertIn(f"{name} {said}: the model is no sweep, its shape does not "
                                      "follow it", shown(p, start))
            self.menu(*keys)

    def test_reverse_trims_while_the_trims_are_edited_acts(self):
        """Edit trims and a pick on the left patch: Reverse trims then turns
        the trims round, one undo step."""
        self.start_sample_speaking()
        self.menu("s", "t")
        self.click(*self.corner(("<", 240), "left"))
        before = self.model()
        self.menu("s", "r")
        self.assertNotEqual(self.model(), before, "Reverse trims changed nothing")
        self.undo()
        self.assertEqual(self.model(), before, "one undo did not give the trims back")


class NewModel(FileMenuCase):
    """File > New starts with a blank info line: a refusal, a notice of the
    model before or a command's prompt on it goes."""

    def test_new_clears_the_info_line(self):
        p = self.start("debug", "2")
        cases = [
            ("a refusal", ("f", "n", "s"), ("s", "s", "i"), "the model is no sweep"),
            ("a prompt", ("f", "n", "w"), ("s", "s", "i"), "insert contour: pick on the spine"),
            ("a notice", ("f", "n", "s"), ("s", "t"), "trims: pick the surface to trim"),
        ]
        for name, model, keys, said in cases:
            for new in (("f", "n", "s"), ("f", "n", "w")):
                with self.subTest(text=name, new=new[-1]):
                    self.menu(*model)
                    start = len(p.stdout())
                    self.menu(*keys)
                    self.assertTrue(wait_until(lambda: any(said in t for t in shown(p, start))),
                                    f"{name}: not shown: {shown(p, start)}")
                    start = len(p.stdout())
                    self.menu(*new)
                    self.assertTrue(wait_until(lambda: shown(p, start)[-1:] == [" "]),
                                    f"{name} stayed after File > New: {shown(p, start)}")
        self.assertTrue(p.alive())


if __name__ == "__main__":
    unittest.main()

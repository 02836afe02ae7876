"""kurvo under a private X server, observed the way a user or a script sees it:
windows, their state, standard output and exit status."""
import ctypes
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from xsession import XCase, wait_until, xdotool

KURVO = os.environ.get("KURVO", "")
PROBE = os.environ.get("KURVO_X_PROBE", "")
TIMEOUT = 15


def main_window(server):
    """Id of kurvo's visible top-level window (it bears the program's name)."""
    r = xdotool(server, "search", "--sync", "--onlyvisible", "--name", "^kurvo$")
    ids = r.stdout.split()
    return int(ids[0]) if ids else None


def window_size(server, window):
    r = xdotool(server, "getwindowgeometry", str(window))
    m = re.search(r"Geometry: (\d+)x(\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


def descendants(server, window):
    r = server.run("xwininfo", "-tree", "-id", str(window))
    ids = re.findall(r"^\s+(0x[0-9a-f]+) ", r.stdout, re.M)
    return [int(i, 16) for i in ids if int(i, 16) != window]


def unmapped_windows(server, window):
    result = []
    for w in descendants(server, window):
        info = server.run("xwininfo", "-id", str(w)).stdout
        if "Map State: IsUnMapped" in info:
            result.append(w)
    return result


class KurvoCase(XCase):
    programs = ("KURVO",)

    def start(self, *words, env=None, program=KURVO, cwd=None):
        return self.start_program([program, *words], env=env, cwd=cwd)

    def stop(self, p):
        """Stops kurvo and waits until its window is gone."""
        p.stop()
        wait_until(lambda: not xdotool(self.server, "search", "--onlyvisible", "--name",
                                       "^kurvo$").stdout.strip())


class MainWindow(KurvoCase):
    def test_main_window_fills_the_screen(self):
        p = self.start()
        w = main_window(self.server)
        self.assertIsNotNone(w, p.stdout() + p.stderr())
        self.assertEqual(window_size(self.server, w), (1280, 1024))
        cls = self.server.run("xprop", "-id", str(w), "WM_CLASS").stdout
        self.assertIn('"kurvo", "example"', cls)
        self.assertTrue(p.alive())
        # Every colour literal of the start-up was found.
        self.assertEqual(p.stderr(), "")

    def test_interface_file_holds_the_select_set_names(self):
        r = subprocess.run([PROBE, "literals", KURVO], env=self.server.env(), capture_output=True,
                           text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        # A colour literal is not a text: null, with the message naming the
        # kind Mrm reported.
        self.assertRegex(r.stdout, r"\Apoints_str points\nprimitive_str primitive\n"
                                   r"operator_str operator\nanimation_str animation\n"
                                   r"get_string_literal : not a string \d+ != 3\nred_clr \(null\)\n\Z")

    def test_interface_file_is_found_beside_the_program_and_through_UIDPATH(self):
        build = os.path.dirname(KURVO)
        with tempfile.TemporaryDirectory() as alone:
            shutil.copy(KURVO, os.path.join(alone, "kurvo"))
            cases = [
                # started by name through PATH: the file beside the executable
                ({"PATH": build + ":" + os.environ["PATH"]}, "kurvo"),
                # a program without its file: found through UIDPATH
                ({"UIDPATH": os.path.join(build, "%U")}, os.path.join(alone, "kurvo")),
            ]
            for extra, program in cases:
                with self.subTest(program=program):
                    p = self.start(env=self.server.env(**extra), program=program)
                    self.assertIsNotNone(main_window(self.server), p.stdout() + p.stderr())
                    self.stop(p)


class Debug(KurvoCase):
    def test_trace_lines_follow_the_last_debug_word(self):
        started = "MyAppMainLoop : Started\n"
        # Bit 0x4 shows the widget walks of the start (one line per widget).
        walk = re.compile(r'^walk_widget_tree : 1 w [0-9a-f]+ "kurvo_main"$', re.M)
        cases = [
            (["debug", "2"], True, False),
            (["-debug", "6"], True, True),
            (["debug", "2", "debug", "4"], False, True),
            (["debug", "4", "-debug", "2"], True, False),
            ([], False, False),
            (["debug"], False, False),
        ]
        for words, with_start, with_walk in cases:
            with self.subTest(words=words):
                p = self.start(*words, "test")
                self.assertIsNotNone(main_window(self.server))
                if with_start:
                    self.assertTrue(p.wait_for_output(started, 5), p.stdout())
                else:
                    time.sleep(0.5)
                out = p.stdout()
                self.assertEqual(started in out, with_start, out)
                self.assertEqual(bool(walk.search(out)), with_walk, out)
                # The 3D windows trace their creation and drawing under bit
                # 0x2 too; without either bit nothing at all is printed.
                # (The one line the button font's fallback prints on a machine
                # without the default font is no trace.)
                if not with_start and not with_walk:
                    out = re.sub(r'^get_yb_default_font: font ".*" not found\n', "", out,
                                 flags=re.M)
                    self.assertEqual(out, "")
                self.stop(p)


class TestMode(KurvoCase):
    def test_test_mode_keeps_the_natural_size_and_maps_test_widgets(self):
        cases = [
            ([], {}, False),
            (["test"], {}, True),
            (["-test"], {}, True),
            ([], {"NU_TEST": "1"}, True),
            ([], {"NU_TEST": ""}, True),  # set, whatever its value
            (["f", "test"], {}, True),  # a value word is an option word too
        ]
        for words, extra, test_mode in cases:
            with self.subTest(words=words, env=extra):
                p = self.start(*words, env=self.server.env(**extra))
                w = main_window(self.server)
                self.assertIsNotNone(w, p.stdout() + p.stderr())
                size = window_size(self.server, w)
                # The question box and the trim-orientation label stay hidden
                # until a question is asked or trims are edited, the mirror
                # panel until it is asked for; the test-mode mark shows only
                # in test mode.
                if test_mode:
                    self.assertNotEqual(size, (1280, 1024))
                    self.assertTrue(wait_until(lambda: len(unmapped_windows(self.server, w)) == 3))
                else:
                    self.assertEqual(size, (1280, 1024))
                    time.sleep(0.3)
                    self.assertEqual(len(unmapped_windows(self.server, w)), 4)
                self.stop(p)


class Synchronous(KurvoCase):
    def test_xdebug_and_XSYNC_cover_the_start_up_only(self):
        cases = [
            ([], {}, "0"),
            (["xdebug"], {}, "1"),
            (["-xdebug"], {}, "1"),
            ([], {"XSYNC": ""}, "1"),
            ([], {"XSYNC": "1"}, "1"),
        ]
        for words, extra, sync in cases:
            with self.subTest(words=words, env=extra):
                r = subprocess.run([PROBE, "sync", KURVO, *words], env=self.server.env(**extra),
                                   capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stdout, f"synchronous after start-up {sync}\n"
                                           "synchronous after root 0\n")


class Profiling(KurvoCase):
    def test_profiling_runs_return_without_entering_the_loop(self):
        for words in (["prof", "3"], ["prof", "5"], ["prof3"], ["prof3", "7", "prof"], ["-prof"]):
            with self.subTest(words=words):
                r = subprocess.run([KURVO, *words, "debug", "2"], env=self.server.env(),
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn("MyAppMainLoop", r.stdout)


class MissingInterface(KurvoCase):
    def test_missing_interface_file_is_reported_and_fails(self):
        with tempfile.TemporaryDirectory() as alone:
            program = os.path.join(alone, "kurvo")
            shutil.copy(KURVO, program)
            env = self.server.env()
            env.pop("UIDPATH", None)
            for argv0 in (program, "kurvo"):
                with self.subTest(argv0=argv0):
                    env["PATH"] = alone + ":" + os.environ["PATH"]
                    r = subprocess.run([argv0], env=env, capture_output=True, text=True,
                                       timeout=TIMEOUT)
                    self.assertEqual(r.stdout, "can't open hierarchy\n")
                    self.assertNotEqual(r.returncode, 0)

    def test_damaged_interface_file_ends_the_program(self):
        # A file cut short still opens, but its main window cannot be read:
        # the program must end instead of running without an interface.
        uid = os.path.join(os.path.dirname(KURVO), "kurvo.uid")
        data = open(uid, "rb").read()
        with tempfile.TemporaryDirectory() as alone:
            program = os.path.join(alone, "kurvo")
            shutil.copy(KURVO, program)
            for size in (8192, len(data) - 2048):
                with self.subTest(size=size):
                    with open(os.path.join(alone, "kurvo.uid"), "wb") as f:
                        f.write(data[:size])
                    r = subprocess.run([program], env=self.server.env(), capture_output=True,
                                       text=True, timeout=TIMEOUT)
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    # Where the cut falls decides whether the widget's
                    # record is missing or unreadable.
                    self.assertRegex(r.stderr, 'MrmError in "MrmFetchWidget" : '
                                               '(Failed|Not Found) : "kurvo_main"\n')


class Display(unittest.TestCase):
    def test_no_display(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        root = tempfile.TemporaryDirectory(prefix="kurvo-root-")
        self.addCleanup(root.cleanup)
        env["YOT_D_ROOT"] = root.name
        env["YOT_F_CURPROJ"] = os.path.join(root.name, "curproject")
        r = subprocess.run([KURVO], env=env, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 1)
        self.assertIn(f"{KURVO}:  Can't open display\n", r.stderr)


class InputStack(KurvoCase):
    def test_key_and_button_events_go_to_the_top_window(self):
        p = self.start("input-stack", program=PROBE)
        self.assertTrue(p.wait_for_output("ready", TIMEOUT), p.stderr())
        left, right = map(int, re.search(r"ready (\d+) (\d+)", p.stdout()).groups())
        xdotool(self.server, "mousemove", "--window", str(left), "100", "100")
        xdotool(self.server, "click", "1")
        xdotool(self.server, "key", "a")
        expected = ["right ButtonPress", "right ButtonRelease", "right KeyPress", "left KeyRelease"]
        def events():
            return [l for l in p.stdout().splitlines()[1:] if not l.endswith("Expose")]
        wait_until(lambda: len(events()) >= len(expected))
        self.assertEqual(events(), expected)


    def test_drain_dispatches_until_a_press_and_consumes_it(self):
        r = subprocess.run([PROBE, "drain"], env=self.server.env(), capture_output=True,
                           text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "left Expose\ndrain 1\ndrain 0\n")


class XErrors(KurvoCase):
    def test_protocol_error_on_one_window_is_reported_and_the_program_goes_on(self):
        p = self.start("test")
        w = main_window(self.server)
        self.assertIsNotNone(w)
        # Another client destroys a window of kurvo's tree; kurvo's next
        # configuration of it fails with BadWindow.
        victim = wait_until(lambda: [d for d in descendants(self.server, w)
                                     if d != w and not descendants(self.server, d)])
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(self.server.display.encode())
        x11.XDestroyWindow(dpy, victim[-1])
        x11.XSync(dpy, 0)
        x11.XCloseDisplay(dpy)
        xdotool(self.server, "windowsize", str(w), "700", "500")
        self.assertTrue(p.wait_for_output("report_x_error : BadWindow", TIMEOUT), p.stdout())
        self.assertTrue(p.alive())
        # The program still answers: it follows another resize.
        xdotool(self.server, "windowsize", str(w), "640", "480")
        self.assertTrue(wait_until(lambda: window_size(self.server, w) == (640, 480)))
        self.assertTrue(p.alive())


if __name__ == "__main__":
    unittest.main()

"""A private X server for tests: Xvfb on a display number it picks itself,
stopped by its pid; programs started on it, and the tools that drive and
look at it (xdotool, screenshots)."""
import ctypes
import os
import subprocess
import time
import unittest

# How long a test waits for what it expects, at the most.
TIMEOUT = 20


class XWindowAttributes(ctypes.Structure):
    """Xlib's XWindowAttributes, for tests that read windows through libX11."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


def libx11():
    """libX11 with the argument types of the calls tests use to read the
    window tree: opening and closing the display, the root, the tree and
    each window's attributes."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(XWindowAttributes)]
    return x11


def terminate(proc):
    """Stops a started process by its pid, killing it when it does not end."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def xdotool(server, *args, timeout=TIMEOUT):
    """Runs xdotool with the arguments on the server's display."""
    return subprocess.run(["xdotool", *args], env=server.env(), capture_output=True, text=True,
                          timeout=timeout)


def wait_until(condition, timeout=TIMEOUT):
    """Polls condition until it gives a true value, returned; its last value
    when the time is up."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def screenshot(server, window=None):
    """The pixels of the whole screen, or of the window with that id, as an
    array of rows of (r, g, b)."""
    import numpy as np
    where = ["-root"] if window is None else ["-id", str(window)]
    xwd = subprocess.run(["xwd", "-silent", *where], env=server.env(), capture_output=True,
                         timeout=TIMEOUT, check=True).stdout
    ppm = subprocess.run(["convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd,
                         capture_output=True, timeout=TIMEOUT, check=True).stdout
    # Binary PPM: "P6", width, height, maximum value (with "#" comment lines
    # between them), then the pixels.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":
            pos = ppm.index(b"\n", pos)
            continue
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    data = np.frombuffer(ppm[pos + 1:pos + 1 + width * height * 3], dtype=np.uint8)
    return data.reshape(height, width, 3)


class XServer:
    def __init__(self, width=1280, height=1024):
        self.size = f"{width}x{height}x24"
        self.proc = None
        self.display = None
        self.project_root = None

    def __enter__(self):
        # kurvo sets up its project tree at start: programs run here get a
        # private one (root with its projects directory, and the
        # current-project file), removed with the server.
        import tempfile
        self.project_root = tempfile.TemporaryDirectory(prefix="kurvo-root-")
        os.mkdir(os.path.join(self.project_root.name, "projects"))
        read_fd, write_fd = os.pipe()
        # -noreset: by default the server resets when its last client leaves
        # (between two programs of a test, after an xdotool call), and a
        # client that connects during the reset is dropped, so that the next
        # program finds no display or its window is never seen.
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        return self

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        for name in ("NU_TEST", "XSYNC", "OLDYOTVARS"):
            env.pop(name, None)
        if self.project_root is not None:
            env["YOT_D_ROOT"] = self.project_root.name
            env["YOT_F_CURPROJ"] = os.path.join(self.project_root.name, "curproject")
            env.pop("YOT_D_PROJECTS", None)
        env.update(extra)
        return env

    def run(self, *args, timeout=10):
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True,
                              timeout=timeout)

    def stop(self):
        if self.proc is not None:
            terminate(self.proc)
            self.proc = None
        if self.project_root is not None:
            self.project_root.cleanup()
            self.project_root = None

    def __exit__(self, *exc):
        self.stop()


class OutputFile:
    """A temporary file that a child writes and the test reads while it runs.

    The child gets its own descriptor of the file, opened for appending: a
    descriptor shared with the reader would share its file offset, and a
    read (seek to 0, read to the end) racing with a write would let the
    write land at the start of the file, over earlier output."""

    def __init__(self):
        import tempfile
        self.reader = tempfile.TemporaryFile(mode="w+")
        self.writer = open(f"/proc/self/fd/{self.reader.fileno()}", "a")

    def started(self):
        """Call once the child holds the writer: the test's copy is closed."""
        self.writer.close()

    def text(self):
        self.reader.seek(0)
        return self.reader.read()

    def close(self):
        self.writer.close()
        self.reader.close()


class Program:
    """A program started in the background with its output collected in a file."""

    def __init__(self, server, args, env=None, cwd=None, stdin=None):
        """stdin: as for subprocess.Popen (subprocess.PIPE gives the test
        self.proc.stdin to write frame numbers and lines to)."""
        self._out = OutputFile()
        self._err = OutputFile()
        self.proc = subprocess.Popen(list(args), env=env or server.env(), cwd=cwd, stdin=stdin,
                                     stdout=self._out.writer, stderr=self._err.writer, text=True)
        self._out.started()
        self._err.started()

    def stdout(self):
        return self._out.text()

    def stderr(self):
        return self._err.text()

    def wait_quiet(self, quiet=0.6, timeout=TIMEOUT):
        """Waits until the program has printed nothing new for a while."""
        end = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < end:
            now = len(self.stdout())
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return True
            time.sleep(0.05)
        return False

    def wait_for_output(self, text, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.stdout():
                return True
            if self.proc.poll() is not None:
                return text in self.stdout()
            time.sleep(0.05)
        return False

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.stdin is not None and not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        terminate(self.proc)
        self._out.close()
        self._err.close()


class XCase(unittest.TestCase):
    """A test on an X server of its own (self.server, of size screen), stopped
    after the test. programs names the environment variables that hold the
    paths of the built programs the test runs."""
    screen = (1280, 1024)
    programs = ()

    def setUp(self):
        for name in self.programs:
            self.assertTrue(os.path.exists(os.environ.get(name, "")), f"set {name} to the built program")
        self.server = XServer(*self.screen).__enter__()
        self.addCleanup(self.server.stop)

    def start_program(self, args, **kwargs):
        """A Program on the server (keywords as for Program), stopped after the test."""
        p = Program(self.server, args, **kwargs)
        self.addCleanup(p.stop)
        return p

    def kurvo_window(self, p):
        """The id of kurvo's main window, once it shows (p: the program that
        opens it, for the message when it does not)."""
        r = xdotool(self.server, "search", "--sync", "--onlyvisible", "--name", "^kurvo$")
        ids = r.stdout.split()
        self.assertTrue(ids, "no kurvo window: " + p.stderr())
        return int(ids[0])

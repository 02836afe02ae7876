"""A private X server for tests: Xvfb on a display number it picks itself,
stopped by its pid."""
import os
import subprocess
import time


def terminate(proc):
    """Stops a started process by its pid, killing it when it does not end."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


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
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp"],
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

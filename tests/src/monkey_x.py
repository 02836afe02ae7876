"""A monkey test of kurvo: random actions of a user, drawn from a seeded
random generator, on a private X server, until the time is up or kurvo
fails.

The actions: a menu entry by its mnemonics (every entry of the interface
file ui/kurvo.uil, read from it, so that new entries are covered), clicks of
buttons 1, 2 and 3 in the views (some aimed at drawn lines and control
points), drags with button 2, typed answers (numbers, garbage, empty, long,
Escape), text and Return in the edit fields of the tool strips, clicks on the
tool strips' buttons, resizes of the main window, Edit > Undo, and, while a
dialog is up, its rows, text field, scroll bar, accept (or OK) and cancel (or
close). Typed text never starts an answer with "y", so File > Exit is never
confirmed except by the last, logged action that ends the run.

kurvo fails when it exits unexpectedly, prints a report of the address or
undefined-behaviour sanitizer, stops answering (its main thread busy for
long, or the X tools time out), does not end on File > Exit answered "y",
prints a line of its error log that shows a broken transformation, writes
anywhere outside its private project root, or leaves something in a
temporary folder. Writes count only when they are proven kurvo's: made or
written by kurvo's own user (run by root, kurvo runs as a user of its own,
and the system reports which process wrote a file, so an overwrite that
keeps the owner is seen too), or left in the run's folder or kurvo's own
temporary folder. Only files kurvo made are removed; other changes on the
machine during the run are listed and left alone.

Every action is written to the log, one line each, before it runs; the first
line holds the seed and the start. The log replays exactly: the actions are
concrete (window-relative positions, texts), nothing in a replay is drawn
again at random.

In CTest: MONKEY_SEED (default 1), MONKEY_SECONDS (default 60) and
MONKEY_LOG (default: a file beside the program, named on failure),
KURVO and KURVO_SAMPLE name the programs. Standalone:

    /usr/bin/python3 tests/src/monkey_x.py --seed 7 --seconds 600 --kurvo build-asan/src/kurvo
    /usr/bin/python3 tests/src/monkey_x.py --replay monkey.log --kurvo build-asan/src/kurvo
"""
import argparse
import ctypes
import grp
import json
import os
import pwd
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from xsession import XServer, XWindowAttributes as _XWindowAttributes, libx11, terminate  # noqa: E402

UIL = os.path.join(HERE, "..", "..", "ui", "kurvo.uil")
LSAN_SUPP = os.path.join(HERE, "..", "lsan.supp")

# How long an X tool may take before kurvo counts as not answering, and how
# long kurvo's main thread may stay busy after an action.
TOOL_TIMEOUT = 20
BUSY_LIMIT = 90

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "AddressSanitizer:DEADLYSIGNAL", "ERROR: LeakSanitizer",
                   "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer", "==ABORTING")

# Lines of kurvo's own error log that show a broken state: a transformation
# started twice on a record, or ended on one never started.
STATE_MARKS = ("startnutransf: tmppoint already exists", "endnutransf: tmppoint does not exist")


# ---- The menus of the interface file ------------------------------------------------

def parse_uil(path=UIL):
    """The objects of a UIL file: name -> {class, label, mnemonic, controls
    [(class, name)], callbacks text}."""
    text = open(path, encoding="latin-1").read()
    text = re.sub(r"(?m)!.*$", "", text)
    objects = {}
    for m in re.finditer(r"(?m)^object\s+(\w+)\s*:\s*([^{]+)\{", text):
        name, kind = m.group(1), m.group(2).strip()
        cls = kind.split()[0]
        # The body runs to the closing brace at the object's depth.
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        body = text[m.end():i]
        label = re.search(r"XmNlabelString\s*=\s*'([^']*)'", body)
        mnemonic = re.search(r"XmNmnemonic\s*=\s*keysym\('(.)'\)", body)
        controls = []
        c = re.search(r"controls\s*\{([^}]*)\}", body)
        if c:
            for line in c.group(1).split(";"):
                words = line.replace("user_defined", "").split()
                if len(words) >= 2:
                    controls.append((words[0], words[-1]))
                elif len(words) == 1 and "user_defined" in line:
                    controls.append(("user_defined", words[0]))
        callbacks = re.search(r"callbacks\s*\{(.*)\}", body, re.S)
        objects[name] = {"class": cls, "kind": kind, "label": label.group(1) if label else None,
                         "mnemonic": mnemonic.group(1).lower() if mnemonic else None,
                         "controls": controls, "callbacks": callbacks.group(1) if callbacks else "",
                         "body": body}
    return objects


def menu_entries(objects):
    """Every leaf entry of the menu bar: (keys, label path, callbacks), keys
    the mnemonics from the cascade down."""
    entries = []

    def walk(menu, keys, labels):
        for cls, name in objects.get(menu, {}).get("controls", []):
            o = objects.get(name)
            if o is None or o["mnemonic"] is None:
                continue
            k, lab = keys + [o["mnemonic"]], labels + [o["label"] or name]
            if cls == "XmCascadeButton":
                for _, sub in o["controls"]:
                    walk(sub, k, lab)
            else:
                entries.append((k, " > ".join(lab), o["callbacks"]))

    for _, cascade in objects["menu_bar"]["controls"]:
        o = objects[cascade]
        for _, sub in o["controls"]:
            walk(sub, [o["mnemonic"]], [o["label"]])
    return entries


def edit_buttons(objects):
    """The names of the edit fields (custom edit buttons)."""
    return {n for n, o in objects.items() if o["class"] == "user_defined" and "YotEditButtonCreate" in o["kind"]}


# ---- Windows on the display, read through Xlib ------------------------------------------


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("f_create_image", ctypes.c_void_p), ("f_destroy_image", ctypes.c_void_p),
                ("f_get_pixel", ctypes.c_void_p), ("f_put_pixel", ctypes.c_void_p),
                ("f_sub_image", ctypes.c_void_p), ("f_add_pixel", ctypes.c_void_p)]


class Display:
    """A connection to the display through Xlib, for looking only: the
    viewable windows and the pixels of the screen. Each look runs in a
    thread of its own with a time limit, so that a display that does not
    answer (held by a client) shows as a failure instead of a hang."""

    def __init__(self, name):
        x11 = self.x11 = libx11()
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        # A window that goes away while it is looked at is no error here.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x11.XSetErrorHandler(ctypes.cast(self._handler, ctypes.c_void_p))
        self.d = x11.XOpenDisplay(name.encode())
        if not self.d:
            raise MonkeyFailure("cannot open the display " + name)
        self.root = x11.XDefaultRootWindow(self.d)

    def close(self):
        if self.d:
            self.x11.XCloseDisplay(self.d)
            self.d = None

    def timed(self, what, fn):
        import threading
        result = {}

        def run():
            try:
                result["value"] = fn()
            except Exception as e:  # reported below
                result["error"] = e

        t = threading.Thread(target=run, daemon=True)
        t.start()
        t.join(TOOL_TIMEOUT)
        if t.is_alive():
            self.d = None  # held by the stuck thread: never used again
            raise MonkeyFailure(f"kurvo stopped answering: the display did not answer ({what})")
        if "error" in result:
            raise result["error"]
        return result["value"]

    def _children(self, w):
        x11 = self.x11
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x11.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                              ctypes.byref(n)):
            return []
        ids = [kids[i] for i in range(n.value)]
        if kids:
            x11.XFree(kids)
        return ids

    def _node(self, w, ox, oy, named):
        x11 = self.x11
        a = _XWindowAttributes()
        if not x11.XGetWindowAttributes(self.d, w, ctypes.byref(a)) or a.map_state != 2:
            return None
        name = ""
        if named:
            p = ctypes.c_char_p()
            if x11.XFetchName(self.d, w, ctypes.byref(p)) and p.value is not None:
                name = p.value.decode("latin-1")
        x, y = ox + a.x + a.border_width, oy + a.y + a.border_width
        kids = [k for k in (self._node(c, x, y, False) for c in self._children(w)) if k]
        return {"id": w, "name": name, "x": x, "y": y, "w": a.width, "h": a.height, "children": kids}

    def windows(self):
        """The viewable top-level windows as trees: {id, name, x, y, w, h
        (on the screen), children}."""
        def look():
            return [n for n in (self._node(c, 0, 0, True) for c in self._children(self.root)) if n]
        return self.timed("window tree", look)

    def pixels(self, x, y, w, h):
        """The screen's pixels in a rectangle, rows of (r, g, b) (numpy)."""
        import numpy as np

        def grab():
            img = self.x11.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
            if not img:
                return None
            im = img.contents
            size = im.bytes_per_line * h
            data = np.frombuffer(ctypes.string_at(im.data, size), dtype=np.uint8).copy()
            # The image's own destroy function frees it.
            destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(im.f_destroy_image)
            destroy(ctypes.cast(img, ctypes.c_void_p))
            return data.reshape(h, -1)[:, :w * 4].reshape(h, w, 4)[:, :, 2::-1]
        return self.timed("screen image", grab)


def leaves(node):
    if not node["children"]:
        return [node]
    out = []
    for c in node["children"]:
        out += leaves(c)
    return out


# ---- Failures ------------------------------------------------------------------------------

# ---- What kurvo writes, and what proves it was kurvo ----------------------------------

def searched_filesystems():
    """The folders whose file systems the write check searches: the root,
    and the temporary folders and shared memory when they are file systems
    of their own."""
    roots, devices = [], set()
    for path in ("/", tempfile.gettempdir(), "/tmp", "/var/tmp", "/dev/shm"):
        try:
            dev = os.stat(path).st_dev
        except OSError:
            continue
        if dev not in devices:
            devices.add(dev)
            roots.append(os.path.realpath(path))
    return roots


def temporary_folders():
    """Folders whose contents are temporary: a file that kurvo made there
    and left is removed after it is reported."""
    return [os.path.realpath(p) for p in {tempfile.gettempdir(), "/tmp", "/var/tmp", "/dev/shm"}
            if os.path.isdir(p)]


def named(paths):
    """File names for a message: the bytes of a name that is not UTF-8 (as
    another program may write) shown as escapes."""
    return ", ".join(os.fsencode(p).decode("utf-8", "backslashreplace") for p in paths)


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


# The ids from which kurvo's own user (and group) is drawn when root runs the
# check.
OWN_IDS = range(60000, 65000)


def ids_in_use(ids=OWN_IDS):
    """The ids of `ids` the machine already uses, as a user or a group: named
    in the user or group database, held by a running process, or owning a
    file on the searched file systems. A file or process of kurvo's own user
    counts as kurvo's, so that user must have none before the run."""
    lo, hi = ids.start, ids.stop
    used = {e.pw_uid for e in pwd.getpwall()} | {e.pw_gid for e in pwd.getpwall()}
    used |= {e.gr_gid for e in grp.getgrall()}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith(("Uid:", "Gid:")):
                        used |= {int(n) for n in line.split()[1:]}
        except OSError:
            pass  # ended meanwhile
    for top in searched_filesystems():
        try:
            r = subprocess.run(["find", top, "-xdev", "(", "-path", "/proc", "-o", "-path", "/sys", ")", "-prune",
                                "-o", "(", "-uid", f"+{lo - 1}", "-uid", f"-{hi}", ")", "-printf", "%U\\n",
                                "-o", "(", "-gid", f"+{lo - 1}", "-gid", f"-{hi}", ")", "-printf", "%G\\n"],
                               capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            raise MonkeyFailure("the search for the user ids in use did not end in 300 s")
        used |= {int(n) for n in r.stdout.split()}
    return {i for i in used if lo <= i < hi}


def free_id(ids=OWN_IDS):
    """An id of `ids` that no user, group, process or file uses, the first
    free one from a place drawn from the process id (runs side by side start
    apart)."""
    used = ids_in_use(ids)
    start = os.getpid() % len(ids)
    for k in range(len(ids)):
        candidate = ids[(start + k) % len(ids)]
        if candidate not in used:
            return candidate
    raise MonkeyFailure(f"every user id from {ids.start} to {ids.stop - 1} is in use")


class WriteWatch:
    """The files that processes of one user (kurvo's own) open for writing
    or write, on the searched file systems, told by the system (fanotify)
    while the run goes on: a file that kurvo overwrites keeps its owner, so
    only the writing process shows who wrote it. Needs root; `available`
    is False where the system refuses (then only what kurvo's user owns
    proves its writes)."""

    FAN_CLOEXEC, FAN_NONBLOCK = 0x1, 0x2
    FAN_MARK_ADD, FAN_MARK_FILESYSTEM = 0x1, 0x100
    FAN_MODIFY, FAN_CLOSE_WRITE, FAN_Q_OVERFLOW = 0x2, 0x8, 0x4000
    EVENT = struct.Struct("=IBBHQii")

    def __init__(self, uid, roots):
        self.uid = uid
        self.paths = set()
        self.overflowed = False
        self.uids = {}
        self.available = False
        self.fd = -1
        self.stopping = threading.Event()
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int,
                                           ctypes.c_char_p]
            self.fd = libc.fanotify_init(self.FAN_CLOEXEC | self.FAN_NONBLOCK, os.O_RDONLY | os.O_LARGEFILE)
        except (OSError, AttributeError):
            return
        if self.fd < 0:
            return
        for root in roots:
            if libc.fanotify_mark(self.fd, self.FAN_MARK_ADD | self.FAN_MARK_FILESYSTEM,
                                  self.FAN_MODIFY | self.FAN_CLOSE_WRITE, -100, root.encode()) != 0:
                os.close(self.fd)
                self.fd = -1
                return
        self.available = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _uid_of(self, pid):
        """The real user of a process, read while it still exists; a
        process seen once keeps its user (pids are not reused that fast)."""
        if pid not in self.uids:
            try:
                with open(f"/proc/{pid}/status") as f:
                    for line in f:
                        if line.startswith("Uid:"):
                            self.uids[pid] = int(line.split()[1])
                            break
            except OSError:
                return None
        return self.uids.get(pid)

    def _read(self):
        import select
        end = None
        while True:
            if self.stopping.is_set() and end is None:
                end = time.monotonic() + 2  # what was queued by then
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if end is not None and (not ready or time.monotonic() > end):
                return
            if not ready:
                continue
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                continue
            at = 0
            while at + self.EVENT.size <= len(data):
                length, _, _, _, mask, fd, pid = self.EVENT.unpack_from(data, at)
                at += max(length, self.EVENT.size)
                if mask & self.FAN_Q_OVERFLOW:
                    self.overflowed = True
                if fd < 0:
                    continue
                try:
                    if self._uid_of(pid) == self.uid:
                        self.paths.add(os.readlink(f"/proc/self/fd/{fd}"))
                except OSError:
                    pass
                finally:
                    os.close(fd)

    def stop(self):
        """Ends the watch once the events queued so far are read."""
        if self.available:
            self.stopping.set()
            self.thread.join(timeout=30)
            os.close(self.fd)
            self.available = False


class MonkeyFailure(Exception):
    pass


# ---- The monkey ------------------------------------------------------------------------------

NUMBERS = ["0", "1", "-1", "0.5", "-2.5", "3", "25", "50", "1e30", "-1e30", "1e-30", "nan", "inf",
           "-inf", "100000", "0.001", "2147483648", "-0", "12", "90", "360", "0.35", "4"]
GARBAGE_CHARS = "abcdefghijklmnopqrstuvwxz0123456789 .,-+*/_%$\"'`;:()[]{}<>!?#&|~\\="
NAMES = ["m1", "m2", "curve", "Test", "sample", "x", "../escape", "../../escape", "a/b", "...",
         "n" * 40, "Ab", "demo", "demo_prj", "tags1"]


class MonkeyRun:
    def __init__(self, kurvo, sample, log_path, seed=1, seconds=60, replay=None, verbose=False):
        self.kurvo = os.path.abspath(kurvo)
        self.sample = sample
        self.log_path = log_path
        self.seed = seed
        self.seconds = seconds
        self.replay = replay
        self.verbose = verbose
        self.rng = random.Random(seed)
        self.objects = parse_uil()
        self.entries = menu_entries(self.objects)
        self.edit_names = edit_buttons(self.objects)
        self.server = None
        self.proc = None
        self.stdin_queue = []
        self.actions_done = 0
        self.ended = False

    # ---- set-up and tear-down

    def start(self, start_word):
        self.sandbox = tempfile.mkdtemp(prefix="kurvo-monkey-")
        self.root = os.path.join(self.sandbox, "root")
        for d in ("projects", "cwd", "home"):
            os.makedirs(os.path.join(self.root, d))
        # kurvo's temporary folder: only kurvo and what it starts know it, so
        # whatever is left in it is kurvo's.
        self.tmpdir = os.path.join(self.sandbox, "tmp")
        os.makedirs(self.tmpdir)
        prefix = self.run_as()
        if prefix:
            for d in (self.root, self.tmpdir):
                for top, dirs, _ in os.walk(d):
                    os.chown(top, self.uid, self.uid)
            self.kurvo = self.reachable(self.kurvo, prefix)
        self.server = XServer(1280, 1024).__enter__()
        self.display = Display(self.server.display)
        # Whatever kurvo writes anywhere is newer than this stamp; what the
        # harness made before (the X server's socket and lock, the log) is
        # older or known by name.
        self.stamp = os.path.join(self.sandbox, "stamp")
        open(self.stamp, "w").close()
        time.sleep(0.01)
        number = self.server.display.lstrip(":")
        self.own_files = {os.path.realpath(self.log_path), os.path.realpath(self.log_path) + ".ppm",
                          f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock", "/tmp/.X11-unix"}
        self.own_folders = [os.path.realpath(self.server.project_root.name)]
        self.watch = WriteWatch(self.uid, searched_filesystems()) if prefix else None
        # Everything kurvo may write goes below root; the sandbox around it
        # shows a write that escapes.
        self.env = self.server.env(YOT_D_ROOT=self.root,
                                   YOT_F_CURPROJ=os.path.join(self.root, "curproject"),
                                   HOME=os.path.join(self.root, "home"), TMPDIR=self.tmpdir)
        for name in ("YOT_D_FONTS", "YOT_D_PROJECTS"):
            self.env.pop(name, None)
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:strict_string_checks=1:"
                                            "detect_stack_use_after_return=1")
        self.env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
        self.env.setdefault("LSAN_OPTIONS", f"suppressions={os.path.abspath(LSAN_SUPP)}:"
                                            "print_suppressions=0")
        words = []
        if start_word == "sample":
            r = subprocess.run([*self.run_as(), self.sample], env=self.env, cwd=os.path.join(self.root, "cwd"),
                               capture_output=True, text=True, timeout=60)
            if r.returncode != 0:
                raise MonkeyFailure("the sample model was not written: " + r.stdout + r.stderr)
            words += ["f", "sample"]
        self.out = tempfile.TemporaryFile(mode="w+", dir=self.sandbox)
        self.err = tempfile.TemporaryFile(mode="w+", dir=self.sandbox)
        self.proc = subprocess.Popen([*self.run_as(), self.kurvo, *words], env=self.env,
                                     cwd=os.path.join(self.root, "cwd"), stdin=subprocess.PIPE,
                                     stdout=self.out, stderr=self.err)
        end = time.monotonic() + 60
        self.main = None
        while self.main is None:
            self.check_alive()
            for w in self.windows():
                if w["name"] == "kurvo":
                    self.main = w
            if time.monotonic() > end:
                raise MonkeyFailure("kurvo's window did not show")
            time.sleep(0.2)
        self.settle()

    def reachable(self, program, prefix):
        """The program as kurvo's own user can start it. That user reads
        files through its capabilities, but the toolkit looks for the
        interface file beside the program with access(), which goes by the
        user alone: where the user may not reach it (a build below /root),
        the program and its interface file are copied into the run's
        folder."""
        interface = program + ".uid"
        if not os.path.exists(interface) or subprocess.run(
                [*prefix, sys.executable, "-c", "import os, sys; sys.exit(not os.access(sys.argv[1], os.R_OK))",
                 interface], capture_output=True).returncode == 0:
            return program
        folder = os.path.join(self.sandbox, "bin")
        os.makedirs(folder)
        os.chmod(self.sandbox, 0o711)
        for f in (program, interface):
            shutil.copy2(f, folder)
        return os.path.join(folder, os.path.basename(program))

    def run_as(self):
        """The command prefix that runs kurvo (and the sample maker) as a
        user of its own that may still read and write every file root may:
        each file kurvo makes is owned by that user, which tells its writes
        from those of the harness and of whatever else runs on the machine.
        That user is one that owns nothing yet (no file, no process, no
        entry in the user or group database), chosen once per run.
        Without root, kurvo runs as the harness's user, and only what it
        leaves in its own temporary folder is known to be kurvo's."""
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.uid = os.geteuid()
            self.private_uid = False
            return []
        if not getattr(self, "private_uid", False):
            self.uid = free_id()
        self.private_uid = True
        caps = "+dac_override,+dac_read_search,+fowner,+chown,+fsetid"
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups",
                f"--inh-caps={caps}", f"--ambient-caps={caps}"]

    def stop(self):
        if getattr(self, "watch", None) is not None:
            self.watch.stop()
        if self.proc is not None:
            if self.proc.stdin and not self.proc.stdin.closed:
                try:
                    self.proc.stdin.close()
                except OSError:
                    pass
            terminate(self.proc)
        if getattr(self, "display", None) is not None:
            self.display.close()
        if self.server is not None:
            self.server.stop()
        if getattr(self, "sandbox", None):
            shutil.rmtree(self.sandbox, ignore_errors=True)

    # ---- talking to the display

    def x(self, *args):
        try:
            r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                               timeout=TOOL_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise MonkeyFailure(f"kurvo stopped answering: xdotool {' '.join(map(str, args))} timed out")
        return r

    def windows(self):
        return self.display.windows()

    def look(self):
        """The main window and the dialogs now on the screen."""
        main, dialogs = None, []
        for w in self.windows():
            if w["name"] == "kurvo" and main is None:
                main = w
            elif w["w"] > 20 and w["h"] > 20 and w["name"]:
                dialogs.append(w)
        if main is not None:
            self.main = main
        return main, dialogs

    def question_box(self, main):
        """The question box (two fields in the status area) when it shows."""
        if main is None or not main["children"]:
            return None
        form = main["children"][0]
        for area in form["children"]:
            if area["y"] + area["h"] >= form["y"] + form["h"] - 4 and area["w"] > form["w"] // 2:
                for c in area["children"]:
                    if len(c["children"]) == 2:
                        return c
        return None

    def question_up(self, main):
        return self.question_box(main) is not None

    # ---- kurvo's state

    def text(self, f):
        f.seek(0)
        return f.read()

    def check_alive(self):
        err = self.text(self.err)
        for mark in SANITIZER_MARKS:
            if mark in err:
                time.sleep(1)
                raise MonkeyFailure("sanitizer report:\n" + self.text(self.err)[-12000:])
        for mark in STATE_MARKS:
            if mark in err:
                raise MonkeyFailure(f"kurvo's error log shows a broken transformation ({mark}):\n"
                                    + err[-6000:])
        if self.proc.poll() is not None and not self.ended:
            raise MonkeyFailure(f"kurvo exited with status {self.proc.returncode}:\n" + err[-6000:])

    def task_state(self):
        pid = self.proc.pid
        try:
            stat = open(f"/proc/{pid}/task/{pid}/stat").read()
            status = open(f"/proc/{pid}/task/{pid}/status").read()
        except OSError:
            return None
        fields = stat[stat.rindex(")") + 2:].split()
        switches = re.search(r"voluntary_ctxt_switches:\s*(\d+)", status)
        return fields[0], int(fields[11]) + int(fields[12]), int(switches.group(1)) if switches else 0

    def reading_stdin(self):
        try:
            words = open(f"/proc/{self.proc.pid}/syscall").read().split()
        except OSError:
            return False
        return len(words) > 1 and words[0] == "0" and int(words[1], 16) == 0

    def settle(self):
        """Waits until kurvo's main thread sleeps with nothing to do: no
        processor time and no wake-up over three looks. A wait for a line
        on standard input gets the queued lines, then empty ones."""
        end = time.monotonic() + BUSY_LIMIT
        last, quiet = None, 0
        time.sleep(0.02)
        while quiet < 3:
            self.check_alive()
            if self.proc.poll() is not None:
                return
            if self.reading_stdin():
                line = self.stdin_queue.pop(0) if self.stdin_queue else ""
                try:
                    self.proc.stdin.write((line + "\n").encode())
                    self.proc.stdin.flush()
                except OSError:
                    pass
                last, quiet = None, 0
                time.sleep(0.01)
                continue
            now = self.task_state()
            if now is None:
                continue
            if now == last and now[0] in "SD":
                quiet += 1
            else:
                quiet = 0
            last = now
            if time.monotonic() > end:
                raise MonkeyFailure(f"kurvo stopped answering: busy for {BUSY_LIMIT} s after the last action")
            time.sleep(0.03)

    # ---- positions

    def at(self, fx, fy, node=None):
        """Screen position of a point given as fractions of a window (the
        main window by default)."""
        n = node or self.main
        return int(n["x"] + fx * (n["w"] - 1)), int(n["y"] + fy * (n["h"] - 1))

    def view_band(self):
        """The part of the main window between the tool strip and the model
        strip, as fractions (top, bottom)."""
        form = self.main["children"][0] if self.main and self.main["children"] else None
        if form is None:
            return 0.12, 0.9
        tops = sorted(c["y"] + c["h"] for c in form["children"] if c["y"] - form["y"] < form["h"] * 0.2)
        bottoms = sorted(c["y"] for c in form["children"] if c["y"] - form["y"] > form["h"] * 0.7)
        top = (tops[-1] - form["y"]) / form["h"] if tops else 0.12
        bottom = (bottoms[0] - form["y"]) / form["h"] if bottoms else 0.9
        return top, max(bottom, top + 0.05)

    def strips(self):
        """Leaf widgets of the tool strips with their names from the
        interface file: [(name, node)]."""
        out = []
        form = self.main["children"][0] if self.main and self.main["children"] else None
        if form is None:
            return out
        for strip in ("tool_strip", "model_strip"):
            names = [n for _, n in self.objects[strip]["controls"]]
            count = len(names)
            for c in form["children"]:
                if len(c["children"]) == count:
                    kids = sorted(c["children"], key=lambda k: (k["y"], k["x"]))
                    out += list(zip(names, kids))
        return out

    # ---- drawing the next action

    def garbage(self):
        n = self.rng.choice([1, 2, 5, 12, 40, 300])
        return "".join(self.rng.choice(GARBAGE_CHARS) for _ in range(n))

    def answer_text(self):
        r = self.rng.random()
        if r < 0.5:
            return self.rng.choice(NUMBERS)
        if r < 0.65:
            return ""
        if r < 0.8:
            return self.rng.choice(NAMES)
        return self.garbage()

    def view_point(self):
        top, bottom = self.view_band()
        return round(self.rng.random(), 4), round(top + (bottom - top) * self.rng.random(), 4)

    def drawn_point(self):
        """A point on something drawn in the views (a line or a marker), as
        fractions of the main window; a random point when none is found."""
        import numpy as np
        top, bottom = self.view_band()
        m = self.main
        y0, y1 = m["y"] + int(top * m["h"]) + 30, m["y"] + int(bottom * m["h"]) - 4
        x0, x1 = max(m["x"], 0), m["x"] + m["w"]
        if y1 - y0 < 4:
            return self.view_point()
        band = self.display.pixels(x0, y0, x1 - x0, y1 - y0)
        if band is None:
            return self.view_point()
        # Wire (white), markers (cyan), tagged points and trims (magenta).
        mask = (band.max(axis=2) > 150) & ~((band[:, :, 1] > 200) & (band[:, :, 0] < 80) & (band[:, :, 2] < 80))
        rows, cols = np.nonzero(mask)
        # Half the time a control-point marker (cyan, or magenta when
        # tagged), where the transformations pick.
        markers = (band[:, :, 2] > 200) & (band[:, :, 1] < 80) & (band[:, :, 0] > 200) | \
                  (band[:, :, 2] > 200) & (band[:, :, 1] > 200) & (band[:, :, 0] < 80)
        if self.rng.random() < 0.5 and markers.any():
            rows, cols = np.nonzero(markers)
        if len(rows) == 0:
            return self.view_point()
        i = self.rng.randrange(len(rows))
        mx, my = self.main["x"], self.main["y"]
        return (round((int(cols[i]) + x0 - mx) / (self.main["w"] - 1), 4),
                round((int(rows[i]) + y0 - my) / (self.main["h"] - 1), 4))

    def draw_action(self, main, dialogs):
        rng = self.rng
        if dialogs and rng.random() < 0.75:
            d = rng.choice(dialogs)
            kind = rng.choices(["accept", "cancel", "leaf", "type"], [3, 3, 4, 3])[0]
            if kind == "type":
                return {"a": "dialog_type", "title": d["name"], "text": rng.choice(NAMES + [self.answer_text()]),
                        "key": rng.choice(["Return", "Return", "Escape"])}
            if kind == "leaf":
                n = len(leaves(d))
                return {"a": "dialog_leaf", "title": d["name"], "index": rng.randrange(max(n, 1)),
                        "button": rng.choice([1, 1, 1, 2, 3])}
            return {"a": "dialog_" + kind, "title": d["name"]}
        if self.question_up(main) and rng.random() < 0.6:
            r = rng.random()
            if r < 0.1:
                return {"a": "key", "key": "Escape"}
            if r < 0.25:
                return {"a": "answer", "text": self.answer_text(), "click": True}
            return {"a": "answer", "text": self.answer_text()}
        kind = rng.choices(["menu", "click", "pick", "drag", "answer", "field", "strip", "resize", "undo", "key"],
                           [30, 10, 14, 10, 6, 6, 6, 2, 7, 2])[0]
        if kind == "menu":
            keys, label, callbacks = rng.choice(self.entries)
            if "cb_exit" in callbacks and rng.random() < 0.7:
                keys, label, callbacks = rng.choice(self.entries)
            act = {"a": "menu", "keys": keys, "label": label, "at": self.view_point()}
            if "cb_play_animation" in callbacks:
                act["stdin"] = [rng.choice(NUMBERS + ["", "x", self.garbage()])]
            return act
        if kind == "click":
            return {"a": "click", "button": rng.choices([1, 2, 3], [6, 2, 3])[0], "at": self.view_point()}
        if kind == "pick":
            return {"a": "click", "button": rng.choices([1, 3], [8, 1])[0], "at": self.drawn_point()}
        if kind == "drag":
            steps = [[rng.randint(-60, 60), rng.randint(-60, 60)] for _ in range(rng.randint(1, 5))]
            return {"a": "drag", "at": self.drawn_point() if rng.random() < 0.5 else self.view_point(),
                    "steps": steps, "then": rng.choice([None, None, 1, 3])}
        if kind == "answer":
            if rng.random() < 0.1:
                return {"a": "key", "key": "Escape"}
            return {"a": "answer", "text": self.answer_text()}
        if kind in ("field", "strip"):
            strip = self.strips()
            fields = [n for n, _ in strip if n in self.edit_names]
            names = [n for n, _ in strip]
            if kind == "field" and fields:
                return {"a": "field", "name": rng.choice(fields), "text": self.answer_text(),
                        "key": rng.choice(["Return", "Return", "Return", "Escape"])}
            if names:
                return {"a": "strip", "name": rng.choice(names), "button": rng.choice([1, 1, 1, 2, 3])}
            return {"a": "undo"}
        if kind == "resize":
            return {"a": "resize", "w": rng.randint(300, 1280), "h": rng.randint(250, 1024)}
        if kind == "undo":
            return {"a": "undo"}
        return {"a": "key", "key": rng.choice(["Escape", "Return", "Tab", "space", "BackSpace", "Up", "a", "7"])}

    # ---- performing an action

    def menu_keys(self, keys):
        """Alt and the cascade's mnemonic, then each entry's mnemonic once
        the menu has posted."""
        self.x("keydown", "Alt_L", "key", keys[0], "keyup", "Alt_L")
        for k in keys[1:]:
            self.settle()
            self.x("key", k)

    def focus_main(self, at=None):
        fx, fy = at or (0.3, 0.3)
        self.x("mousemove", *self.at(fx, fy), "windowfocus", self.main["id"])

    def type_text(self, text):
        if text:
            self.x("type", "--delay", "5", "--", text)

    def find_dialog(self, title):
        _, dialogs = self.look()
        for d in dialogs:
            if d["name"] == title:
                return d
        return None

    def dialog_buttons(self, d):
        """The bottom row of a dialog, left to right: accept (or OK, reset)
        and cancel (or close)."""
        row = [n for n in leaves(d) if n["y"] + n["h"] >= d["y"] + d["h"] - 45 and n["h"] < 60]
        return sorted(row, key=lambda n: n["x"])

    def click_node(self, n, button=1):
        self.x("mousemove", n["x"] + n["w"] // 2, n["y"] + n["h"] // 2, "click", button)

    def perform(self, act):
        a = act["a"]
        if a == "menu":
            self.stdin_queue += act.get("stdin", [])
            self.focus_main(act["at"])
            self.menu_keys(act["keys"])
        elif a == "click":
            self.x("mousemove", *self.at(*act["at"]), "click", act["button"])
        elif a == "drag":
            moves = []
            for dx, dy in act["steps"]:
                moves += ["mousemove_relative", "--", dx, dy, "sleep", "0.02"]
            self.x("mousemove", *self.at(*act["at"]), "mousedown", 2, *moves, "mouseup", 2)
            if act.get("then"):
                self.settle()
                self.x("click", act["then"])
        elif a == "answer":
            box = self.question_box(self.look()[0]) if act.get("click") else None
            if box is not None:
                self.click_node(sorted(box["children"], key=lambda n: n["x"])[-1])
                self.settle()
            self.focus_main()
            self.type_text(act["text"])
            self.x("key", "Return")
        elif a == "key":
            self.focus_main()
            self.x("key", act["key"])
        elif a in ("field", "strip"):
            for name, node in self.strips():
                if name == act["name"]:
                    self.click_node(node, act.get("button", 1))
                    if a == "field":
                        self.x("windowfocus", self.main["id"])
                        self.type_text(act["text"])
                        self.x("key", act["key"])
                    break
        elif a == "resize":
            self.x("windowsize", self.main["id"], act["w"], act["h"])
            self.look()
        elif a == "undo":
            self.focus_main()
            self.menu_keys(["e", "u"])
        elif a.startswith("dialog_"):
            d = self.find_dialog(act["title"])
            if d is None:
                return
            self.x("mousemove", d["x"] + d["w"] // 2, d["y"] + 10, "windowfocus", d["id"])
            if a == "dialog_type":
                fields = [n for n in leaves(d) if n["y"] < d["y"] + 90]
                if fields:
                    self.click_node(fields[-1])
                self.type_text(act["text"])
                self.x("key", act["key"])
            elif a == "dialog_leaf":
                ls = leaves(d)
                if ls:
                    self.click_node(ls[act["index"] % len(ls)], act["button"])
            else:
                row = self.dialog_buttons(d)
                if row:
                    self.click_node(row[0] if a == "dialog_accept" else row[-1])
        elif a == "exit":
            self.exit_cleanly()
        self.settle()

    def exit_cleanly(self):
        """Ends what runs (a question by an answer, a dialog by cancel, a
        stream by button 3), then File > Exit answered "y"; kurvo must end
        with status 0."""
        for _ in range(8):
            main, dialogs = self.look()
            for d in dialogs:
                row = self.dialog_buttons(d)
                if row:
                    # Cancel (or close); while the dialog asks its own
                    # question there, the last place is its answer field:
                    # answered "n".
                    self.x("mousemove", d["x"] + d["w"] // 2, d["y"] + 10, "windowfocus", d["id"])
                    self.click_node(row[-1])
                    self.settle()
                    if self.find_dialog(d["name"]) is not None:
                        self.type_text("n")
                        self.x("key", "Return")
                        self.settle()
            main, dialogs = self.look()
            if self.question_up(main):
                # A narrow window may hide the answer field, and a click
                # elsewhere ends its editing: at full size, a click on the
                # field (again) takes the keys.
                self.x("windowsize", self.main["id"], 1280, 1024)
                self.settle()
                box = self.question_box(self.look()[0])
                if box is not None:
                    self.click_node(sorted(box["children"], key=lambda n: n["x"])[-1])
                    self.settle()
                self.focus_main()
                self.type_text("n")
                self.x("key", "Return")
                self.settle()
                continue
            self.focus_main((0.5, 0.5))
            self.x("click", 3)
            self.settle()
            self.x("key", "Escape")
            self.settle()
            main, dialogs = self.look()
            if dialogs or self.question_up(main):
                continue
            self.focus_main((0.5, 0.5))
            self.menu_keys(["f", "x"])
            self.settle()
            if not self.question_up(self.look()[0]):
                self.x("key", "Escape")
                self.settle()
                continue
            self.ended = True
            self.type_text("y")
            self.x("key", "Return")
            try:
                rc = self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                raise MonkeyFailure("File > Exit answered \"y\" did not end kurvo")
            time.sleep(0.2)
            self.check_alive()
            if rc != 0:
                raise MonkeyFailure(f"File > Exit answered \"y\" ended kurvo with status {rc}:\n"
                                    + self.text(self.err)[-6000:])
            return
        raise MonkeyFailure("kurvo could not be brought to File > Exit (a question or dialog stays up)")

    def changed_files(self):
        """Every file on the searched file systems changed (written,
        created, renamed, its mode changed) after the stamp, or owned by
        kurvo's own user, outside the run's folder and the kernel's virtual
        file systems, and not one the harness made itself."""
        prune = ["/proc", "/sys", "/dev", "/run", self.sandbox]
        expr = []
        for path in prune:
            expr += ["-path", path, "-o"]
        which = ["-newer", self.stamp, "-o", "-cnewer", self.stamp]
        if self.private_uid:
            which += ["-o", "-uid", str(self.uid)]
        found = set()
        for top in searched_filesystems():
            try:
                r = subprocess.run(["find", top, "-xdev", "(", *expr[:-1], ")", "-prune", "-o",
                                    "(", *which, ")", "-print"], capture_output=True, text=True,
                                   errors="surrogateescape", timeout=300)
            except subprocess.TimeoutExpired:
                raise MonkeyFailure("the search for kurvo's writes did not end in 300 s")
            found |= {f for f in r.stdout.splitlines() if f}
        return sorted(f for f in found if f not in self.own_files
                      and not any(inside(f, o) for o in self.own_folders))

    def check_writes(self):
        """What kurvo wrote outside its project root fails the run; what it
        made and left in a temporary folder is removed. Only what is proven
        kurvo's counts and only what kurvo made is removed: a file in the
        run's own folder or kurvo's temporary folder (no one else knows
        them), a file owned by kurvo's own user, a file that the system saw
        a process of that user write (an overwrite keeps the owner). Other
        changes on the machine during the run (other programs of the same
        user, the harness itself) are listed, never removed."""
        if self.watch is not None:
            self.watch.stop()
        stray = sorted(set(os.listdir(self.sandbox)) - {"root", "stamp", "tmp", "bin"})
        # The output files of this harness are unnamed temporary files.
        if stray:
            raise MonkeyFailure("kurvo wrote outside its project root: " + named(stray))
        left = []
        for top, dirs, files in os.walk(self.tmpdir):
            left += [os.path.join(top, n) for n in dirs + files]
        made, written, unproven = [], [], []
        watched = self.watch.paths if self.watch is not None else set()
        for f in self.changed_files():
            try:
                owner = os.lstat(f).st_uid
            except OSError:
                continue  # gone again: nothing to report or remove
            if self.private_uid and owner == self.uid:
                made.append(f)
            elif f in watched:
                written.append(f)
            else:
                unproven.append(f)
        # Written by kurvo's user and gone by now, or not found by the
        # search (its time stamps kept).
        written += sorted(p for p in watched - set(made) - set(written)
                          if not inside(p, self.sandbox) and not p.startswith(("/proc/", "/dev/pts", "/dev/null"))
                          and os.path.lexists(p) and not os.path.isdir(p))
        if unproven:
            sys.stderr.write("write check: changed during the run, not proven to be kurvo's (left alone): "
                             + named(unproven[:40]) + "\n")
        if self.watch is not None and self.watch.overflowed:
            sys.stderr.write("write check: the system dropped some write events; an overwrite may be missed\n")
        temporary = [f for f in made if any(inside(f, t) for t in temporary_folders())]
        for f in sorted(left + temporary, key=len, reverse=True):
            if os.path.isdir(f) and not os.path.islink(f):
                shutil.rmtree(f, ignore_errors=True)
            elif os.path.lexists(f):
                os.unlink(f)
        outside = sorted(set(made) - set(temporary)) + sorted(set(written))
        if outside or temporary or left:
            raise MonkeyFailure("kurvo wrote outside its project root: " + named(outside[:40])
                                + "\nkurvo left in the temporary folder (removed now): "
                                + named((left + temporary)[:40]))

    def save_screen(self, path):
        """The screen at a failure, as a PPM picture beside the log."""
        try:
            img = self.display.pixels(0, 0, 1280, 1024)
            with open(path, "wb") as f:
                f.write(b"P6 1280 1024 255\n" + img.tobytes())
        except Exception:
            pass

    # ---- the run

    def run(self):
        log = open(self.log_path, "w", buffering=1)
        try:
            if self.replay is not None:
                lines = [json.loads(line) for line in open(self.replay) if line.strip()]
                head, actions = lines[0], lines[1:]
                self.seed = head["seed"]
                log.write(json.dumps(head) + "\n")
                self.start(head["start"])
                for act in actions:
                    log.write(json.dumps(act) + "\n")
                    self.perform(act)
                    self.actions_done += 1
            else:
                start_word = "sample" if self.rng.random() < 0.7 else "sphere"
                log.write(json.dumps({"seed": self.seed, "start": start_word}) + "\n")
                self.start(start_word)
                end = time.monotonic() + self.seconds
                while time.monotonic() < end:
                    main, dialogs = self.look()
                    act = self.draw_action(main, dialogs)
                    log.write(json.dumps(act) + "\n")
                    if self.verbose:
                        print(self.actions_done, f"{time.monotonic():.2f}", json.dumps(act), flush=True)
                    self.perform(act)
                    self.actions_done += 1
                act = {"a": "exit"}
                log.write(json.dumps(act) + "\n")
                self.perform(act)
            self.check_writes()
        except MonkeyFailure as e:
            self.save_screen(self.log_path + ".ppm")
            raise MonkeyFailure(f"{e}\nseed {self.seed}, after {self.actions_done} actions; "
                                f"replay: {sys.executable} {os.path.abspath(__file__)} --replay {self.log_path} "
                                f"--kurvo {self.kurvo}\nlast actions:\n"
                                + "".join(open(self.log_path).readlines()[-8:]))
        finally:
            log.close()
            self.stop()


def default_sample(kurvo):
    return os.path.join(os.path.dirname(os.path.abspath(kurvo)), "..", "examples", "kurvo", "kurvo_sample")


class Monkey(unittest.TestCase):
    def test_random_actions_find_nothing(self):
        kurvo = os.environ.get("KURVO", "")
        self.assertTrue(os.path.exists(kurvo), "set KURVO to the built program")
        sample = os.environ.get("KURVO_SAMPLE") or default_sample(kurvo)
        seed = int(os.environ.get("MONKEY_SEED", "1"))
        seconds = float(os.environ.get("MONKEY_SECONDS", "60"))
        # Beside the program in its build folder: the run leaves nothing in
        # the temporary folder.
        log = os.environ.get("MONKEY_LOG") or os.path.join(os.path.dirname(os.path.abspath(kurvo)),
                                                           f"kurvo-monkey-{seed}.log")
        m = MonkeyRun(kurvo, sample, log, seed=seed, seconds=seconds)
        try:
            m.run()
        except MonkeyFailure as e:
            self.fail(str(e))
        self.assertGreater(m.actions_done, 0)


class WriteCheck(unittest.TestCase):
    """The check after a run finds what kurvo writes anywhere, and removes
    only what it made: a stand-in for kurvo writes, then runs kurvo. Both
    pass wherever the checkout lies (below /tmp, below /root, in a folder
    whose name has a space)."""

    def stand_in(self, folder, kurvo, lines):
        """A script `kurvo` in folder that runs the shell lines, then the
        program kurvo (its path as the stand-in sees it)."""
        wrapper = os.path.join(folder, "kurvo")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n" + "".join(line + "\n" for line in lines) + f'exec {shlex.quote(kurvo)} "$@"\n')
        os.chmod(wrapper, 0o755)
        return wrapper

    def lasting_folder(self, kurvo):
        """A new folder for files that outlast the run, outside the temporary
        folders and on a file system the check searches: beside the build,
        or, when the build lies in a temporary folder, in root's home."""
        searched = {os.stat(r).st_dev for r in searched_filesystems()}
        for near in (os.path.dirname(kurvo), os.path.expanduser("~")):
            near = os.path.realpath(near)
            if (os.path.isdir(near) and os.access(near, os.W_OK) and os.stat(near).st_dev in searched
                    and not any(inside(near, t) for t in temporary_folders())):
                folder = tempfile.mkdtemp(prefix="kurvo-writecheck-", dir=near)
                self.addCleanup(shutil.rmtree, folder, True)
                return folder
        self.skipTest("no folder outside the temporary folders on a searched file system (build and home "
                      "are both temporary)")

    def test_writes_outside_the_project_root_fail_the_run(self):
        """Run by root, kurvo as a user of its own: a file in the temporary
        folder, one in shared memory, one in its temporary folder, one in a
        folder outside the temporary ones, one there whose name is not
        UTF-8 (named with the byte escaped), and an existing file of root's
        that it overwrites (the owner stays root) fail the run, all named;
        the files it made in temporary places are gone afterwards, the
        others stay. Files that the user id the run would first think of
        owned before the run, in the temporary folder and outside, are
        not kurvo's: neither named nor removed."""
        kurvo = os.path.abspath(os.environ.get("KURVO", ""))
        self.assertTrue(os.path.exists(kurvo), "set KURVO to the built program")
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("kurvo's own user needs root and setpriv")
        outside = self.lasting_folder(kurvo)
        existing = os.path.join(outside, "existing")
        with open(existing, "w") as f:
            f.write("old\n")
        tmp_file = os.path.join(tempfile.gettempdir(), f"kurvo-writecheck-{os.getpid()}")
        shm_file = f"/dev/shm/kurvo-writecheck-{os.getpid()}"
        # Owned by the id drawn from this process before the run: another
        # user's files, whatever id kurvo gets.
        foreign = [os.path.join(outside, "foreign"), os.path.join(tempfile.gettempdir(),
                                                                   f"kurvo-writecheck-foreign-{os.getpid()}")]
        for f in (tmp_file, shm_file, *foreign):
            self.addCleanup(lambda f=f: os.path.lexists(f) and os.unlink(f))
        taken = OWN_IDS[os.getpid() % len(OWN_IDS)]
        for f in foreign:
            with open(f, "w") as out:
                out.write("another user's\n")
            os.chown(f, taken, taken)
        # The stand-in starts a copy of kurvo that its user reaches (see
        # MonkeyRun.reachable).
        reached = tempfile.mkdtemp(prefix="kurvo-writecheck-bin-")
        self.addCleanup(shutil.rmtree, reached, True)
        os.chmod(reached, 0o755)
        for f in (kurvo, kurvo + ".uid"):
            if os.path.exists(f):
                shutil.copy2(f, reached)
        q = shlex.quote
        wrapper = self.stand_in(outside, os.path.join(reached, os.path.basename(kurvo)), [
            f"echo x > {q(tmp_file)}", f"echo x > {q(os.path.join(outside, 'stray'))}", f"echo x >> {q(existing)}",
            f"echo x > {q(shm_file)}", 'echo x > "$TMPDIR/leftover"',
            f"echo x > \"$(printf '%s/caf\\361' {q(outside)})\""])
        sample = os.environ.get("KURVO_SAMPLE") or default_sample(kurvo)
        m = MonkeyRun(wrapper, sample, os.path.join(outside, "log"), seed=1, seconds=1)
        with self.assertRaises(MonkeyFailure) as caught:
            m.run()
        said = str(caught.exception)
        for f in (os.path.join(outside, "stray"), tmp_file, shm_file, "/leftover",
                  os.path.join(outside, "caf\\xf1")):
            self.assertIn(f, said)
        probe = WriteWatch(os.geteuid(), ["/"])
        seen = probe.available
        probe.stop()
        if seen:
            self.assertIn(existing, said, "the overwritten file was not seen")
        self.assertFalse(os.path.lexists(tmp_file), "the file in the temporary folder stayed")
        self.assertFalse(os.path.lexists(shm_file), "the file in shared memory stayed")
        with open(existing) as f:
            self.assertEqual(f.read(), "old\nx\n", "the overwritten file was not kurvo's to remove")
        self.assertEqual(os.stat(existing).st_uid, 0)
        self.assertTrue(os.path.exists(os.path.join(outside, "stray")))
        self.assertTrue(os.path.exists(os.path.join(outside, "log")))
        for f in foreign:
            self.assertNotIn(f, said, "another user's file counted as kurvo's")
            self.assertTrue(os.path.exists(f), f"another user's file was removed: {f}")

    def test_run_without_root_removes_nothing_it_cannot_prove(self):
        """The whole harness run by a user who is not root, with /tmp a file
        system of its own: kurvo runs as that same user, so its files are
        told from the user's other files only in kurvo's own temporary
        folder. What it leaves there fails the run and is removed; the file
        it overwrites, one in shared memory and one in /tmp are named as
        changed and left alone, as are the X server's socket, the log and
        the project folder of the run (the check ends without an error of
        its own). What that user runs (the harness, kurvo and its interface
        file, the sample maker) is copied into the new /tmp, as the
        checkout may lie where the user cannot read it (below /root) or
        where the new /tmp hides it."""
        kurvo = os.path.abspath(os.environ.get("KURVO", ""))
        self.assertTrue(os.path.exists(kurvo), "set KURVO to the built program")
        if os.geteuid() != 0 or not all(shutil.which(t) for t in ("setpriv", "unshare", "mount", "cp", "chown")):
            self.skipTest("a user without root is made from root with setpriv, unshare and mount")
        probe = tempfile.mkdtemp(prefix="kurvo-writecheck-mount-")
        self.addCleanup(os.rmdir, probe)
        if subprocess.run(["unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs", "tmpfs",
                           probe], capture_output=True).returncode != 0:
            self.skipTest("this system gives no mount namespace of one's own")
        user = 65000 + os.getpid() % 500
        sample = os.path.abspath(os.environ.get("KURVO_SAMPLE") or default_sample(kurvo))
        # Laid out here, copied as a whole to `inner` in the new /tmp.
        stage = tempfile.mkdtemp(prefix="kurvo-writecheck-stage-")
        self.addCleanup(shutil.rmtree, stage, True)
        inner = f"/tmp/kurvo-writecheck-user-{os.getpid()}"
        interface = kurvo + ".uid"
        for rel, src in (("tests/src/monkey_x.py", os.path.abspath(__file__)),
                         ("tests/src/xsession.py", os.path.join(HERE, "xsession.py")),
                         ("ui/kurvo.uil", UIL), ("tests/lsan.supp", LSAN_SUPP),
                         ("bin/kurvo", kurvo), ("bin/kurvo.uid", interface), ("bin/kurvo_sample", sample)):
            if os.path.exists(src):
                os.makedirs(os.path.dirname(os.path.join(stage, rel)), exist_ok=True)
                shutil.copy2(src, os.path.join(stage, rel))
        existing = os.path.join(inner, "existing")
        with open(os.path.join(stage, "existing"), "w") as f:
            f.write("old\n")
        shm_file = f"/dev/shm/kurvo-writecheck-user-{os.getpid()}"
        tmp_file = f"/tmp/kurvo-writecheck-user-{os.getpid()}-tmp"
        self.addCleanup(lambda: os.path.lexists(shm_file) and os.unlink(shm_file))
        wrapper = os.path.join(inner, os.path.basename(self.stand_in(stage, os.path.join(inner, "bin", "kurvo"), [
            f"echo x >> {existing}", f"echo x > {shm_file}", f"echo x > {tmp_file}",
            'echo x > "$TMPDIR/leftover"'])))
        log = os.path.join(inner, "log")
        harness = [sys.executable, os.path.join(inner, "tests", "src", "monkey_x.py"), "--kurvo", wrapper,
                   "--sample", os.path.join(inner, "bin", "kurvo_sample"), "--seconds", "1", "--log", log]
        q = shlex.quote
        # The shell keeps the stage as its working folder: still reached
        # there once the new /tmp hides it. What the run left is copied back
        # into it.
        script = (f"cd {q(stage)} && mount -t tmpfs -o mode=1777 tmpfs /tmp && mkdir -m 1777 /tmp/.X11-unix "
                  f"&& cp -a . {inner} && chown -R {user}:{user} {inner} || exit 99\n"
                  f"setpriv --reuid={user} --regid={user} --clear-groups {' '.join(map(q, harness))}\n"
                  "rc=$?\n"
                  f"cp {existing} existing.after; [ -e {log} ] && touch log.kept\n"
                  "exit $rc\n")
        env = dict(os.environ, HOME=inner)
        env.pop("TMPDIR", None)
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script], env=env,
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertIn("FAIL:", r.stdout)
        self.assertIn("/leftover", r.stdout.split("removed now")[-1].splitlines()[0], r.stdout)
        changed = [line for line in r.stderr.splitlines() if "not proven to be kurvo's" in line]
        self.assertTrue(changed, r.stderr)
        for f in (existing, shm_file, tmp_file):
            self.assertIn(f, changed[0])
        for f in (existing, shm_file, tmp_file, log, wrapper):
            self.assertNotIn(f, r.stdout.split("FAIL:")[-1].split("seed")[0])
        with open(os.path.join(stage, "existing.after")) as f:
            self.assertEqual(f.read(), "old\nx\n")
        self.assertTrue(os.path.exists(shm_file))
        self.assertTrue(os.path.exists(os.path.join(stage, "log.kept")), "the log was removed")


def main():
    ap = argparse.ArgumentParser(description="Random user actions on kurvo until it fails or the time is up.")
    ap.add_argument("--kurvo", required=True)
    ap.add_argument("--sample", default=None)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--replay", default=None, help="a log of an earlier run to replay")
    ap.add_argument("--log", default=None)
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    log = args.log or (args.replay + ".replay" if args.replay else f"kurvo-monkey-{args.seed}.log")
    m = MonkeyRun(args.kurvo, args.sample or default_sample(args.kurvo), log, seed=args.seed,
               seconds=args.seconds, replay=args.replay, verbose=args.verbose)
    try:
        m.run()
    except MonkeyFailure as e:
        print("FAIL:", e)
        return 1
    print(f"ok: seed {m.seed}, {m.actions_done} actions, log {log}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

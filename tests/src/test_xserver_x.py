"""The tests' private X server as its clients see it: the programs of a test
come and go one after another (kurvo started again, xdotool, xwd), so the
server must serve a client that connects right after the last one left,
and keep what the clients before left on it."""
import ctypes
import unittest

from xsession import XServer, libx11

ROUNDS = 100
MARK = b"KURVO_TEST_MARK"


def x11_with_properties():
    x11 = libx11()
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                    ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XListProperties.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XListProperties.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_int)]
    return x11


class LastClient(unittest.TestCase):
    def test_a_client_after_the_last_one_left_is_served_and_finds_its_mark(self):
        x11 = x11_with_properties()
        XA_STRING = 31
        with XServer(64, 64) as server:
            refused, lost = 0, 0
            for _ in range(ROUNDS):
                # The only client: marks the root window and leaves (it too
                # comes right after the last one of the round before).
                d = x11.XOpenDisplay(server.display.encode())
                if not d:
                    refused += 1
                    continue
                root = x11.XDefaultRootWindow(d)
                x11.XChangeProperty(d, root, x11.XInternAtom(d, MARK, 0), XA_STRING, 8, 0, b"x", 1)
                x11.XSync(d, 0)
                x11.XCloseDisplay(d)
                # The next one, at once.
                d = x11.XOpenDisplay(server.display.encode())
                if not d:
                    refused += 1
                    continue
                n = ctypes.c_int(0)
                names = x11.XListProperties(d, x11.XDefaultRootWindow(d), ctypes.byref(n))
                mark = x11.XInternAtom(d, MARK, 1)
                if mark == 0 or mark not in [names[i] for i in range(n.value)]:
                    lost += 1
                if names:
                    x11.XFree(names)
                x11.XCloseDisplay(d)
            self.assertEqual((refused, lost), (0, 0),
                             f"of the clients right after the last one left, {refused} were "
                             f"refused and {lost} found the server reset")
            self.assertIsNone(server.proc.poll(), "the server ended")


if __name__ == "__main__":
    unittest.main()

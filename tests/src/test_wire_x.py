"""The wire-frame drawing on a real X server: a circle drawn with draw_nurbs
into a 3D window slot shows up in the window's pixels and on a screenshot."""
import os
import subprocess
import tempfile
import unittest

from xsession import XServer, terminate

PROBE = os.environ.get("WIRE_PROBE", "")
TIMEOUT = 15


def histogram(png):
    """Colour -> pixel count of an image, through ImageMagick."""
    r = subprocess.run(["/usr/bin/convert", png, "-format", "%c", "histogram:info:-"],
                       capture_output=True, text=True, timeout=TIMEOUT)
    counts = {}
    for line in r.stdout.splitlines():
        count, _, rest = line.strip().partition(":")
        if "#" in rest:
            colour = rest[rest.index("#"):].split()[0][:7].upper()
            counts[colour] = counts.get(colour, 0) + int(count)
    return counts


class Circle(unittest.TestCase):
    def test_circle_is_drawn(self):
        with XServer() as server:
            proc = subprocess.Popen([PROBE], env=server.env(), stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                window = proc.stdout.readline().split()
                drawn = proc.stdout.readline().split()
                self.assertEqual(window[:1], ["window"], proc.stderr)
                self.assertEqual(drawn[:1], ["drawn"])
                curve, marker, other = (int(v) for v in drawn[1:4])
                # A circle of radius 0.8 in a 300-pixel window through the
                # standard camera: a few hundred pixels of the curve colour,
                # crosses at its control points, nothing in other colours.
                self.assertGreater(curve, 300)
                self.assertGreater(marker, 40)
                self.assertEqual(other, 0)

                with tempfile.TemporaryDirectory() as tmp:
                    png = os.path.join(tmp, "wire.png")
                    xwd = subprocess.run(["xwd", "-silent", "-id", window[1]],
                                         env=server.env(), capture_output=True, timeout=TIMEOUT)
                    self.assertEqual(xwd.returncode, 0, xwd.stderr)
                    subprocess.run(["/usr/bin/convert", "xwd:-", png], input=xwd.stdout,
                                   check=True, timeout=TIMEOUT)
                    counts = histogram(png)
                    self.assertGreater(len(counts), 1, "blank screenshot")
                    self.assertGreater(counts.get("#00FF00", 0), 300)
            finally:
                proc.stdin.close()
                terminate(proc)
                proc.stdout.close()
                proc.stderr.close()


class Cache(unittest.TestCase):
    def test_redraws_match_fresh_drawings(self):
        with XServer() as server:
            proc = subprocess.run([PROBE, "cache"], env=server.env(), capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            words = proc.stdout.split()
            self.assertEqual(words[:2], ["cache", "same"], proc.stdout + proc.stderr)
            # Unchanged, through a turned camera and after direct edits of
            # the points: the pixels are those of a drawing from scratch.
            self.assertEqual(words[2:5], ["1", "1", "1"], proc.stdout)
            # The camera turn and the edits did change the picture.
            self.assertEqual(words[5:8], ["changed", "1", "1"], proc.stdout)


if __name__ == "__main__":
    unittest.main()

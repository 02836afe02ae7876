"""The default model on screen: kurvo started without a model shows the sphere
in each of its four 3D views; started with a model it cannot read, it leaves
the views empty. Checked on screenshots of the main window."""
import os
import time
import unittest

import numpy as np

import modelpair as mp
from xsession import XCase, screenshot

KURVO = os.environ.get("KURVO", "")
TIMEOUT = 20

WIRE = (255, 255, 255)        # primactive_clr: the wire of the shown records
BACKGROUND = (0, 0, 0)        # winback_clr
AXIS_LINE = (153, 153, 153)   # priminactive_clr


def views(image):
    """The four drawing areas, found as the largest background-coloured
    rectangle of each quadrant: (row, column) slices, in reading order. A
    row of a drawing area is background across a third of the quadrant, which
    a row through the tool strip's buttons and their shadows is not; of the
    qualifying rows and columns the longest run is the area."""
    def longest_run(indices):
        # A gap of one row or column is a line across the area (the contour
        # window's axis line along y), not its end.
        if len(indices) == 0:
            return indices
        indices = np.union1d(indices, indices[np.where(np.diff(indices) == 2)[0]] + 1)
        breaks = np.where(np.diff(indices) != 1)[0]
        starts = np.concatenate(([0], breaks + 1))
        ends = np.concatenate((breaks + 1, [len(indices)]))
        k = int(np.argmax(ends - starts))
        return indices[starts[k]:ends[k]]

    height, width, _ = image.shape
    background = np.all(image == BACKGROUND, axis=2)
    areas = []
    for top in (0, 1):
        for left in (0, 1):
            rows = slice(top * height // 2, (top + 1) * height // 2)
            cols = slice(left * width // 2, (left + 1) * width // 2)
            quarter = background[rows, cols]
            r = longest_run(np.where(quarter.sum(axis=1) > quarter.shape[1] // 3)[0])
            c = longest_run(np.where(quarter.sum(axis=0) > quarter.shape[0] // 3)[0])
            if len(r) == 0 or len(c) == 0:
                areas.append(None)
                continue
            areas.append((slice(rows.start + r[0], rows.start + r[-1] + 1),
                          slice(cols.start + c[0], cols.start + c[-1] + 1)))
    return areas


def wire_pixels(image, area):
    rows, cols = area
    return int(np.all(image[rows, cols] == WIRE, axis=2).sum())


class DefaultModel(XCase):
    programs = ("KURVO",)

    def start(self, *words):
        p = self.start_program([KURVO, *words])
        return p, self.kurvo_window(p)

    def wire_counts(self, window, want):
        """Wire pixels of each view, once the views satisfy want (or at the
        timeout)."""
        end = time.monotonic() + TIMEOUT
        while True:
            image = screenshot(self.server, window)
            areas = views(image)
            counts = [wire_pixels(image, a) if a is not None else None for a in areas]
            if want(counts) or time.monotonic() > end:
                return counts
            time.sleep(0.2)

    def test_sphere_in_all_four_views(self):
        p, window = self.start()
        counts = self.wire_counts(window, lambda c: all(n is not None and n > 100 for n in c))
        self.assertTrue(p.alive(), p.stdout() + p.stderr())
        for i, n in enumerate(counts):
            self.assertIsNotNone(n, f"view {i + 1} not found")
            self.assertGreater(n, 100, f"view {i + 1} draws no wire: {counts}")
        # The contour view (view 1) of the swung sphere shows the axis line
        # that the contour turns about: x = 0 from edge to edge, in the
        # inactive colour.
        image = screenshot(self.server, window)
        rows, cols = views(image)[0]
        line = np.all(image[rows, cols] == AXIS_LINE, axis=2).mean(axis=0)
        centre = (cols.stop - cols.start) // 2
        self.assertGreater(line[centre - 1:centre + 2].max(), 0.75, "no axis line in the contour view")

    def test_model_that_cannot_be_read_leaves_the_views_empty(self):
        p, window = self.start("f", "no_such_model")
        time.sleep(2)  # several redraw passes
        counts = self.wire_counts(window, lambda c: True)
        self.assertTrue(p.alive(), p.stdout() + p.stderr())
        self.assertEqual(counts, [0, 0, 0, 0])
        model_dir = os.path.join(self.server.project_root.name, "projects", "demo_prj", "prxenv")
        self.assertIn('errormsgarg( 164 ) : name "%s/no_such_model_p.enn"\n' % model_dir,
                      p.stdout())

    def test_start_up_makes_the_project_tree(self):
        p, window = self.start("f", "no_such_model")
        root = self.server.project_root.name
        with open(os.path.join(root, "curproject")) as f:
            self.assertEqual(f.read(), "demo\n")
        for sub in ("prxdump", "prxenv", "prxlib", "prxmap", "rcrd", "production", "prxpixmap"):
            self.assertTrue(os.path.isdir(os.path.join(root, "projects", "demo_prj", sub)), sub)

    def test_saved_pair_named_on_the_command_line_is_shown(self):
        # A patch over [-1, 1] x [-1, 1], bulging in z, written by the
        # independent writer in big-endian order into the project's model
        # directory as "bump_p".
        model_dir = os.path.join(self.server.project_root.name, "projects", "demo_prj", "prxenv")
        os.makedirs(model_dir)
        points = [(x, y, 0.8 if (x, y) == (0, 0) else 0.0, 1.0)
                  for y in (-1.0, 0.0, 1.0) for x in (-1.0, 0.0, 1.0)]
        patch = mp.Record(type=1, knotv=[mp.Knots(), mp.Knots(3, 3, [0, 0, 0, 1, 1, 1]),
                                         mp.Knots(3, 3, [0, 0, 0, 1, 1, 1])],
                          points=points, flags=0x220f)
        mp.write(model_dir, "bump_p", [patch], order=">")
        p, window = self.start("f", "bump")
        counts = self.wire_counts(window, lambda c: all(n is not None and n > 50 for n in c))
        self.assertTrue(p.alive(), p.stdout() + p.stderr())
        for i, n in enumerate(counts):
            self.assertIsNotNone(n, f"view {i + 1} not found")
            self.assertGreater(n, 50, f"view {i + 1} draws no wire: {counts}")
        self.assertNotIn("errormsg", p.stdout())


if __name__ == "__main__":
    unittest.main()

"""The include check on the real tree, and on copies with an include
planted against the order of the rooms."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(HERE, "check_rooms.py")


def run_check(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stdout


class Layering(unittest.TestCase):
    def test_the_tree_keeps_the_order(self):
        code, out = run_check(ROOT)
        self.assertEqual(code, 0, out)

    def test_a_planted_include_fails(self):
        cases = [
            # file, include planted, words the complaint must hold
            ("geometry/core/nurbs.cpp", "build/sweep.h", "room core includes \"build/sweep.h\""),
            ("geometry/base/errlog.cpp", "linalg/dmatrix.h", "room base includes"),
            ("geometry/eval/evaluate.cpp", "x/appmsg.h", "room eval includes"),
            ("src/x/xapp.cpp", "startup.h", "room x includes \"startup.h\""),
            ("src/framework/property.cpp", "model/undo.h", "of the higher room model"),
            ("src/view/redraw.cpp", "nosuchroom/thing.h", "names no room"),
            ("geometry/pick/boxpick.cpp", "nurbs.h", "names no room"),
        ]
        for path, inc, words in cases:
            with self.subTest(path=path, inc=inc), tempfile.TemporaryDirectory() as tmp:
                for tree in ("geometry", "src"):
                    shutil.copytree(os.path.join(ROOT, tree), os.path.join(tmp, tree))
                target = os.path.join(tmp, path)
                with open(target) as f:
                    text = f.read()
                with open(target, "w") as f:
                    f.write(f'#include "{inc}"\n' + text)
                code, out = run_check(tmp)
                self.assertEqual(code, 1, out)
                self.assertIn(path, out)
                self.assertIn(words, out)

    def test_a_file_outside_the_rooms_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            for tree in ("geometry", "src"):
                shutil.copytree(os.path.join(ROOT, tree), os.path.join(tmp, tree))
            with open(os.path.join(tmp, "geometry", "loose.cpp"), "w") as f:
                f.write("int loose;\n")
            code, out = run_check(tmp)
            self.assertEqual(code, 1)
            self.assertIn("geometry/loose.cpp: not in a room", out)


if __name__ == "__main__":
    unittest.main()

"""4 x 4 matrices for the oracle scripts of the modeller's commands and
views (numpy, scipy): rotations, translations and scalings as the program
composes them, float32 rounding and the text of a matrix on a request line.

The scripts sit in the folders below this one and put it on sys.path."""
import numpy as np
from scipy.spatial.transform import Rotation


def rot(axis, angle):
    """Rotation about axis "x", "y" or "z" by angle (radians)."""
    m = np.eye(4)
    m[:3, :3] = Rotation.from_euler(axis, angle).as_matrix()
    return m


def trans(x, y, z):
    m = np.eye(4)
    m[:3, 3] = (x, y, z)
    return m


def scale(x, y, z, w=1.0):
    return np.diag([x, y, z, w])


def f32(m):
    """The values rounded to float32, held in doubles."""
    return np.asarray(m, float).astype(np.float32).astype(float)


def flat(values):
    """The values row by row, exactly (repr of each as a double)."""
    return " ".join(repr(float(v)) for v in np.asarray(values).flatten())

"""Vertex normals of the face mesh builder, computed independently with numpy:
each face's normal is the unit normal of its first non-degenerate corner
triple among (1,2,3), (2,3,4), (3,4,1), (4,1,2); each vertex sums the normal
of every face corner that lies on it (a triangle's repeated corner counts
twice) and the sum is normalised."""
import numpy as np


def face_normal(c):
    for a, b, d in ((0, 1, 2), (1, 2, 3), (2, 3, 0), (3, 0, 1)):
        p0, p1, p2 = c[a], c[b], c[d]
        if tuple(p0) != tuple(p1) and tuple(p0) != tuple(p2) and tuple(p1) != tuple(p2):
            n = np.cross(np.asarray(p0, float) - p2, np.asarray(p1, float) - p2)
            length = np.linalg.norm(n)
            return n / length if length > 0 else n
    return np.zeros(3)


def expected_face_mesh_normals(faces, vertices):
    """faces: lists of four corner points; vertices: the mesh's vertex points."""
    index = {tuple(np.float32(v)): i for i, v in enumerate(vertices)}
    acc = np.zeros((len(vertices), 3))
    for c in faces:
        n = face_normal(c)
        for p in c:
            acc[index[tuple(np.float32(p))]] += n
    length = np.linalg.norm(acc, axis=1, keepdims=True)
    return acc / np.maximum(length, 1e-30)


def check_unit_normals(normals, fail):
    lengths = np.linalg.norm(normals, axis=1)
    if np.abs(lengths - 1).max() > 2e-6:
        fail("a normal is not of unit length (%g)" % lengths[np.abs(lengths - 1).argmax()])

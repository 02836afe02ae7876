#!/usr/bin/python3
"""Whole-process benchmark of brannik against ezdxf on generated R12 drawings
of 3DFACEs on 8 layers: brannik_vs_ezdxf.py BRANNIK [faces] [runs] [anchor runs]

Prints, for 1/4, 1/2 and all of the faces (default 200,000): brannik's time
(median and range of the runs, default 7), its time per face (linear in the
drawing's size when that stays flat) and its peak memory per face; then
ezdxf's readfile plus one pass over the entities on the largest drawing (the
anchor, default 3 runs) and the ratio of the medians. The runs of the largest
drawing alternate with the anchor's. Run with Debian's python3 (it sees
python3-ezdxf)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

LAYERS = 8
COLUMNS = 500


def write_drawing(path, faces):
    """An R12 drawing: a LAYER table of 8 layers and a height field of faces
    whose neighbours share corners, each row of faces on the next layer."""
    with open(path, "w") as f:
        w = f.write
        w("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$AUNITS\n 70\n0\n  0\nENDSEC\n")
        w("  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n%d\n" % LAYERS)
        for k in range(LAYERS):
            w("  0\nLAYER\n  2\nL%d\n 70\n0\n 62\n%d\n  6\nCONTINUOUS\n" % (k, k + 1))
        w("  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n")

        def corner(x, y):
            return (x * 0.5, y * 0.5, ((x * 7 + y * 3) % 11) * 0.125)

        out = []
        for n in range(faces):
            i, j = n % COLUMNS, n // COLUMNS
            out.append("  0\n3DFACE\n  8\nL%d\n" % (j % LAYERS))
            for c, (x, y) in enumerate(((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1))):
                px, py, pz = corner(x, y)
                out.append(" 1%d\n%.6f\n 2%d\n%.6f\n 3%d\n%.6f\n" % (c, px, c, py, c, pz))
            if len(out) > 20000:
                w("".join(out))
                out = []
        w("".join(out))
        w("  0\nENDSEC\n  0\nEOF\n")


def run_measured(cmd, env=None):
    """Wall time, processor time (user + system) and peak resident size
    (bytes) of one process. The times come from the kernel's accounting of
    the child (to the microsecond); the size from /usr/bin/time, a small
    program, so that the size of this one (copied into the child before it
    becomes the program) does not count. On a loaded machine the processor
    time is the steadier figure."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-o", report.name, "-f", "%M"] + cmd, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit("%s failed with %d" % (" ".join(cmd), child.returncode))
        kbytes = report.read().split()[-1]
    return wall, usage.ru_utime + usage.ru_stime, int(kbytes) * 1024


def spread(values):
    """Median and range, as "median (low-high)"."""
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


ANCHOR = ("import ezdxf, sys\n"
          "doc = ezdxf.readfile(sys.argv[1])\n"
          "s = 0.0\n"
          "for e in doc.modelspace():\n"
          "    if e.dxftype() == '3DFACE':\n"
          "        s += e.dxf.vtx0.z + e.dxf.vtx1.z + e.dxf.vtx2.z + e.dxf.vtx3.z\n")


def main():
    brannik = os.path.abspath(sys.argv[1])
    faces = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    anchor_runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    env = dict(os.environ, PLAIN_PRAXTEL="1")
    print("load average %.1f on %d processors" % (os.getloadavg()[0], os.cpu_count()))
    with tempfile.TemporaryDirectory() as tmp:
        empty = os.path.join(tmp, "empty.dxf")
        write_drawing(empty, 0)
        _, _, base_rss = run_measured([brannik, "-i", empty, "-o", os.path.join(tmp, "empty")], env)
        print("%9s %22s %22s %12s %14s" % ("faces", "wall s", "cpu s", "cpu us/face", "bytes per face"))
        ezdxf_wall, ezdxf_cpu = [], []
        cpu_per_face = {}
        for n in (faces // 4, faces // 2, faces):
            path = os.path.join(tmp, "faces%d.dxf" % n)
            write_drawing(path, n)
            walls, cpus, rss = [], [], 0
            for k in range(runs):
                # The anchor's runs alternate with ours on the largest drawing.
                if n == faces and k * anchor_runs // runs != (k + 1) * anchor_runs // runs:
                    t, c, _ = run_measured(["/usr/bin/python3", "-c", ANCHOR, path])
                    ezdxf_wall.append(t)
                    ezdxf_cpu.append(c)
                t, c, r = run_measured([brannik, "-n", "-i", path, "-o", os.path.join(tmp, "out")], env)
                walls.append(t)
                cpus.append(c)
                rss = max(rss, r)
            cpu_per_face[n] = statistics.median(cpus) / n
            print("%9d %22s %22s %12.3f %14.1f" % (n, spread(walls), spread(cpus), 1e6 * cpu_per_face[n],
                                                    (rss - base_rss) / n))
        print("drawing of %d faces: %.1f MB" % (faces, os.path.getsize(path) / 1e6))
        print("ezdxf readfile + one pass: wall %s s, cpu %s s" % (spread(ezdxf_wall), spread(ezdxf_cpu)))
        print("brannik -n, script to a file: wall %s s, cpu %s s" % (spread(walls), spread(cpus)))
        print("ratio (ezdxf / brannik, medians): wall %.1f, cpu %.1f  (target >= 30)" %
              (statistics.median(ezdxf_wall) / statistics.median(walls),
               statistics.median(ezdxf_cpu) / statistics.median(cpus)))
        print("linearity (cpu per face at full size / at a quarter): %.2f" %
              (cpu_per_face[faces] / cpu_per_face[faces // 4]))


main()

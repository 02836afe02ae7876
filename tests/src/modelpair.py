"""An independent writer and reader of model file pairs (".enn" header and
".dyn" records), written from the file layout alone, for tests.

A model is a list of Record objects; links are indices into that list (or
None). The writer stores the records reachable from record 0 depth-first,
links in field order, each record once however many links reach it."""
import struct

FORMAT, VERSION = 2, 28
LINKS = ("Operator_nu", "Target", "Link2", "Trims", "Next", "Next2", "Defcurves", "In")
IDENTITY34 = (1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0)

# The 400-byte record image: type, operator, refcnt; three knot vectors of
# flags, order, n, reserved, knot marker; maxpoints; spare1; points marker;
# tmppoint; flags; tags marker; eight links; scratch; pad; pos; spare2;
# display matrix; auxmat; spare3.
IMAGE = "iii" + "iiiiI" * 3 + "i" + "3i" + "IIII" + "8i" + "Ii" + "d" + "6d" + "12d" + "12d" + "2i"
TAG = "10s2siIIi"


class Knots:
    def __init__(self, order=0, n=1, knots=None, flags=0, reserved=0):
        self.flags, self.order, self.n, self.reserved, self.knots = flags, order, n, reserved, knots


class Tag:
    def __init__(self, name=b"", data=b"", flags=0, size=None, pad=b"\0\0"):
        self.name = name.ljust(10, b"\0")[:10]
        self.pad = pad
        self.flags = flags
        self.data = data
        self.size = len(data) if size is None else size


class Record:
    def __init__(self, type=0, oper=0, knotv=None, points=None, flags=0x200, tags=None,
                 links=None, pos=0.0, maxpoints=None, refcnt=1, spare1=(0, 0, 0), pad=0,
                 spare2=(0,) * 6, display=IDENTITY34, aux=IDENTITY34):
        self.type, self.oper, self.refcnt = type, oper, refcnt
        self.knotv = knotv or [Knots(), Knots(), Knots()]
        self.points = points
        self.flags = flags
        self.tags = tags or []
        self.links = dict(links or {})
        self.pos = pos
        self.maxpoints = len(points) if maxpoints is None and points else (maxpoints or 0)
        self.spare1, self.pad, self.spare2 = tuple(spare1), pad, tuple(spare2)
        self.display, self.aux = tuple(display), tuple(aux)

    def link(self, name):
        return self.links.get(name)


def curve(order, knots, points, **kw):
    """A Curve record: knots order + n of them, points (x, y, z, w) stored
    multiplied by w."""
    return Record(type=0, knotv=[Knots(), Knots(), Knots(order, len(points), list(knots))],
                  points=[tuple(p) for p in points], **kw)


def encode(records, order="<", fmt=FORMAT, version=VERSION, root=0):
    """(enn bytes, dyn bytes) of the model whose root is records[root]."""
    dyn = bytearray()
    offsets = {}

    def block(i):
        if i is None:
            return -1
        if i in offsets:
            return offsets[i]
        r = records[i]
        at = len(dyn)
        offsets[i] = at
        dyn.extend(b"\0" * 400)
        for kv in r.knotv:
            if kv.knots is not None:
                dyn.extend(struct.pack(order + "%dd" % len(kv.knots), *kv.knots))
        if r.points is not None:
            for p in r.points:
                dyn.extend(struct.pack(order + "4d", *p))
        for j, t in enumerate(r.tags):
            more = 1 if j + 1 < len(r.tags) else 0
            dyn.extend(struct.pack(order + TAG, t.name, t.pad, t.flags, 1 if t.data else 0, more,
                                   t.size))
            dyn.extend(t.data)
        links = [block(r.link(name)) for name in LINKS]
        kvwords = []
        for kv in r.knotv:
            kvwords += [kv.flags, kv.order, kv.n, kv.reserved, 0 if kv.knots is None else 1]
        image = struct.pack(order + IMAGE, r.type, r.oper, r.refcnt, *kvwords, r.maxpoints,
                            *r.spare1, 0 if r.points is None else 1, 0, r.flags,
                            1 if r.tags else 0, *links, 0, r.pad, r.pos, *r.spare2, *r.display,
                            *r.aux, 0, 0)
        assert len(image) == 400
        dyn[at:at + 400] = image
        return at

    root_offset = block(root) if records else -1
    enn = struct.pack(order + "iii", fmt, version, root_offset)
    return enn, bytes(dyn)


def write(directory, name, records, **kw):
    enn, dyn = encode(records, **kw)
    with open(f"{directory}/{name}.enn", "wb") as f:
        f.write(enn)
    with open(f"{directory}/{name}.dyn", "wb") as f:
        f.write(dyn)


def decode(enn, dyn):
    """The records of a little- or big-endian pair in the order they are
    first met, with the byte ranges of their blocks."""
    order = ">" if enn[0] == 0 else "<"
    fmt, version, root = struct.unpack(order + "iii", enn[:12])
    records, index, spans = [], {}, []

    def block(at):
        if at == -1:
            return None
        if at in index:
            return index[at]
        i = len(records)
        index[at] = i
        v = struct.unpack(order + IMAGE, dyn[at:at + 400])
        r = Record()
        records.append(r)
        r.type, r.oper, r.refcnt = v[0:3]
        markers = []
        r.knotv = []
        for d in range(3):
            f, o, n, res, m = v[3 + 5 * d:8 + 5 * d]
            r.knotv.append(Knots(o, n, None, f, res))
            markers.append(m)
        r.maxpoints = v[18]
        r.spare1 = v[19:22]
        points_marker, tmppoint, r.flags, tags_marker = v[22:26]
        link_words = v[26:34]
        scratch, r.pad, r.pos = v[34:37]
        r.spare2, r.display, r.aux = v[37:43], v[43:55], v[55:67]
        r.spare3 = v[67:69]
        r.tmppoint, r.scratch = tmppoint, scratch
        p = at + 400
        for kv, m in zip(r.knotv, markers):
            if m and kv.order + kv.n:
                count = kv.order + kv.n
                kv.knots = list(struct.unpack(order + "%dd" % count, dyn[p:p + 8 * count]))
                p += 8 * count
        if points_marker:
            nw, nv, nu = (kv.n for kv in r.knotv)
            count = nw * nv * nu if nw else (nv * nu if nv else nu)
            flat = struct.unpack(order + "%dd" % (4 * count), dyn[p:p + 32 * count])
            r.points = [tuple(flat[4 * k:4 * k + 4]) for k in range(count)]
            p += 32 * count
        r.tags = []
        while tags_marker:
            name, pad, flags, data_marker, more, size = struct.unpack(order + TAG, dyn[p:p + 28])
            p += 28
            r.tags.append(Tag(name, dyn[p:p + size], flags, size, pad))
            r.tags[-1].data_marker = data_marker
            p += size
            tags_marker = more
        spans.append((at, p))
        for name, word in zip(LINKS, link_words):
            r.links[name] = block(word)
        return i

    block(root)
    return (fmt, version, root), records, spans


def read(directory, name):
    with open(f"{directory}/{name}.enn", "rb") as f:
        enn = f.read()
    with open(f"{directory}/{name}.dyn", "rb") as f:
        dyn = f.read()
    return enn, dyn
